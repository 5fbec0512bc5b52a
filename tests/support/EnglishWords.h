/*
 * Returns the distinct words from a fixed lowercase list that appear in a text, in order of first
 * appearance, after cutting the text at the first quoted server reply. Words are runs of ASCII
 * letters lowered before lookup, so "Couldn't" yields "couldn" and "t".
 */
#pragma once
// Finds English in a text the user reads: words of the libraries' and the system's messages
// ("reset by peer", "Couldn't connect to server", "Folder", "KiB") that no French sentence of
// the suite holds ("Connection" and "Login" are left out: the suite's French says them).
// A server's own reply quoted after "Réponse du serveur :" is the server's, and is not checked.
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelto::testing {

inline QStringList englishWords(const QString &text)
{
    // Entries are lowercase because matches are lowered; "couldn" is listed because the apostrophe
    // ends a letter run. Short words like "no", "to" and "is" match only as whole runs, never
    // inside longer words.
    static const QSet<QString> words = {
        QStringLiteral("the"),        QStringLiteral("cannot"),    QStringLiteral("couldn"),
        QStringLiteral("could"),      QStringLiteral("invalid"),   QStringLiteral("error"),
        QStringLiteral("failed"),     QStringLiteral("unable"),    QStringLiteral("found"),
        QStringLiteral("file"),       QStringLiteral("folder"),    QStringLiteral("denied"),
        QStringLiteral("missing"),    QStringLiteral("unknown"),   QStringLiteral("too"),
        QStringLiteral("small"),      QStringLiteral("with"),      
        QStringLiteral("server"),     QStringLiteral("reset"),     QStringLiteral("peer"),
        QStringLiteral("refused"),    QStringLiteral("weird"),     QStringLiteral("reply"),
              QStringLiteral("write"),     QStringLiteral("read"),
        QStringLiteral("database"),   QStringLiteral("gave"),      QStringLiteral("row"),
        QStringLiteral("number"),     QStringLiteral("counter"),   QStringLiteral("filter"),
        QStringLiteral("desc"),       QStringLiteral("host"),      QStringLiteral("timed"),
        QStringLiteral("out"),        QStringLiteral("kib"),       QStringLiteral("mib"),
        QStringLiteral("bytes"),      QStringLiteral("size"),      
        QStringLiteral("modified"),   QStringLiteral("name"),      
        QStringLiteral("look"),       QStringLiteral("cancel"),    QStringLiteral("open"),
        QStringLiteral("save"),       QStringLiteral("attempt"),   QStringLiteral("reason"),
        QStringLiteral("sent"),       QStringLiteral("complete"),  QStringLiteral("no"),
        QStringLiteral("not"),        QStringLiteral("nonexistent"),
        QStringLiteral("permission"), QStringLiteral("specified"), QStringLiteral("attachment"),
        QStringLiteral("such"),       QStringLiteral("directory"), QStringLiteral("unreachable"),
        QStringLiteral("network"),    QStringLiteral("is"),        QStringLiteral("of"),
        QStringLiteral("to"),         QStringLiteral("and"),       QStringLiteral("was"),
        QStringLiteral("monday"),     QStringLiteral("tuesday"),   QStringLiteral("wednesday"),
        QStringLiteral("thursday"),   QStringLiteral("friday"),    QStringLiteral("saturday"),
        QStringLiteral("sunday"),     QStringLiteral("january"),   QStringLiteral("february"),
        QStringLiteral("march"),      QStringLiteral("april"),     QStringLiteral("june"),
        QStringLiteral("july"),       QStringLiteral("august"),    QStringLiteral("september"),
        QStringLiteral("october"),    QStringLiteral("november"),  QStringLiteral("december"),
    };
    QString own = text;
    // Everything from the first "Réponse du serveur :" on is dropped, the marker included; with no
    // marker the whole text is checked.
    const qsizetype quoted = own.indexOf(QStringLiteral("Réponse du serveur :"));
    if (quoted >= 0) own.truncate(quoted);
    QStringList found;
    // Only ASCII letters form words: the é in "Réponse" splits it into "R" and "ponse", neither of
    // which is listed.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(own); it.hasNext();) {
        const QString w = it.next().captured().toLower();
        // Each word is kept once, in first-seen order: "Error: the file, the folder" gives error,
        // the, file, folder.
        if (words.contains(w) && !found.contains(w)) found << w;
    }
    return found;
}

} // namespace zelto::testing
