#include "platform/textcontrol/PlainText.h"

#include "platform/pageclean/PageClean.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace zelto {

namespace {

// Keeps the marks left out of `kept`, inserted at `start`, on the characters before them.
void keepLeftOut(QTextDocument *doc, int start, const QString &kept, const std::vector<LeftOutMarks> &leftOut)
{
    if (leftOut.empty())
        return;
    // Not an edit the user could undo.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    for (const LeftOutMarks &run : leftOut) {
        if (run.at == 0)
            continue; // marks before anything: none are kept before them
        QTextCharFormat f;
        f.setProperty(LeftOutMarksProperty, run.marks);
        // The whole character: a format on one half of a pair would part the halves.
        const qsizetype from = run.at >= 2 && kept[run.at - 1].isLowSurrogate() && kept[run.at - 2].isHighSurrogate()
                                   ? run.at - 2
                                   : run.at - 1;
        c.setPosition(start + int(from));
        c.setPosition(start + int(run.at), QTextCursor::KeepAnchor);
        c.mergeCharFormat(f);
    }
    c.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

} // namespace

QString AsDocumentText(const QString &text)
{
    if (!text.contains(u'\r') && !text.contains(QChar(11)))
        return text;
    QString t;
    t.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            t += QLatin1Char('\n');
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == QChar(11)) {
            t += QChar(QChar::LineSeparator);
        } else {
            t += c;
        }
    }
    return t;
}

void SetPlainText(QTextDocument *doc, const QString &text)
{
    std::vector<LeftOutMarks> leftOut;
    ClusterState cluster;
    const QString kept = BoundClusterMarks(AsDocumentText(text), cluster, &leftOut);
    doc->setPlainText(kept);
    keepLeftOut(doc, 0, kept, leftOut);
}

void SetPlainText(QTextEdit *view, const QString &text)
{
    std::vector<LeftOutMarks> leftOut;
    ClusterState cluster;
    // The view sets the whole in the format at its cursor: the marks are kept after it.
    const QString kept = BoundClusterMarks(AsDocumentText(text), cluster, &leftOut);
    view->setPlainText(kept);
    keepLeftOut(view->document(), 0, kept, leftOut);
}

void InsertPlainText(QTextCursor &cursor, const QString &text)
{
    std::vector<LeftOutMarks> leftOut;
    ClusterState cluster;
    const int start = cursor.selectionStart();
    const QString kept = BoundClusterMarks(AsDocumentText(text), cluster, &leftOut);
    cursor.insertText(kept);
    keepLeftOut(cursor.document(), start, kept, leftOut);
}

QString BlockText(const QTextBlock &block, int from, int to)
{
    const int length = block.length() - 1;
    to = to < 0 ? length : std::min(to, length);
    QString out;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid())
            continue;
        const int start = f.position() - block.position();
        const int end = start + f.length();
        if (end <= from)
            continue;
        if (start >= to)
            break;
        out += QStringView(f.text()).sliced(std::max(from, start) - start, std::min(to, end) - std::max(from, start));
        // Left out after the fragment's last character: given with it.
        if (end <= to)
            if (const QVariant marks = f.charFormat().property(LeftOutMarksProperty); marks.isValid())
                out += marks.toString();
    }
    return out;
}

} // namespace zelto
