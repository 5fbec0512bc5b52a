#pragma once
// Rule values that hold the rule text's separators ("°", "#", "¤"), quotes and the LIKE
// wildcards ("%", "_"), with the mails each must file and no other: shared by the tests of
// the rules on receipt and of the rules window's "Appliquer".
#include "mailstore/mime/vbMime.h"
#include "mailstore/rules/RuleText.h"
#include "platform/text/Cp1252.h"

#include <QList>
#include <QString>

namespace rule_cases {

struct Mail {
    QString subject; // as typed by the sender
    QString body;
};

inline const QList<Mail> &mails()
{
    static const QList<Mail> m = {
        {"Résultat N° 12", "bilan"},  {"Résultat N 12", "bilan"},      {"Ticket #5", "voir le ticket #5"},
        {"Ticket 5", "voir le ticket 5"}, {"Prix", "total 5¤ à régler"}, {"Prix", "total 5 à régler"},
        {"l'été", "x"},               {"Bilan", "il a dit \"oui\""},   {"100% remboursé", "y"},
        {"1000 remboursé", "y"},      {"a_b", "z"},                    {"axb", "z"},
        {"Code", "code A#¤B"},        {"Code", "code A"},
    };
    return m;
}

// A mail as it is received: its raw message through the parser (subject in UTF-8, body
// in the Windows code page).
inline MailRecord received(const Mail &m)
{
    const QByteArray raw = "From: labo@bio.fr\r\nTo: moi@cabinet.fr\r\nSubject: " + m.subject.toUtf8() +
                           "\r\nDate: Mon, 15 Mar 2004 14:05:09 +0100\r\nContent-Type: text/plain\r\n\r\n" +
                           zelto::toAnsi(m.body) + "\r\n";
    MailRecord r;
    vbMime::ParseMail(raw, r);
    return r;
}

struct Case {
    QString label;
    QString value;
    QString folder;
    QList<int> moved;            // indexes into mails()
    bool textReadsBack = true;   // the rule text alone (older programs' rows) gives the rule
};

inline const QList<Case> &cases()
{
    static const QList<Case> c = {
        {"Sujet du message", "N° 12", "Labo", {0}},
        {"Sujet du message", "Ticket #5", "Labo", {2}},
        {"Corps du message", "ticket #5", "Labo", {2}},
        {"Corps du message", "5¤", "Labo", {4}},
        {"Sujet du message", "l'été", "Labo", {6}},
        {"Corps du message", "dit \"oui\"", "Labo", {7}},
        {"Sujet du message", "100%", "Labo", {8}},
        {"Sujet du message", "a_b", "Labo", {10}},
        {"Sujet du message", "bilan", "Dossier #1 ¤ N°2 'x'", {7}},
        {"Corps du message", "A#¤B", "Labo", {12}, false},
    };
    return c;
}

inline Rules::Rule ruleOf(const Case &c)
{
    return Rules::Rule{{{QStringLiteral("Si"), c.label, c.value}}, c.folder};
}

} // namespace rule_cases
