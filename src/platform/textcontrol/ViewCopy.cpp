/*
 * Builds the clipboard form of a view's selection: the plain text at once, the HTML only when
 * asked for. SelectionText walks the selected blocks and joins them with '\n', except before a
 * block marked ContinuedBlock. It then maps the document's separators through plain.
 * SelectionMimeData pairs that text with a fragment in SelectionData, which converts the fragment
 * to HTML on the first request and then drops it.
 */
#include "platform/textcontrol/ViewCopy.h"

#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PlainText.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace zelto {

namespace {

// The document's separators and objects as a plain text has them.
QString plain(QString text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator: case QChar::LineSeparator:
        case 0xfdd0: case 0xfdd1: // a table's or frame's beginning and end
            out += QLatin1Char('\n');
            break;
        // Objects such as pictures have no text and are left out.
        case QChar::ObjectReplacementCharacter:
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The HTML is written only when a program asks for it: a whole large page is megabytes.
class SelectionData final : public QMimeData {
public:
    SelectionData(const QTextCursor &selection, QString text) : fragment_(selection)
    {
        setText(text);
    }
    QStringList formats() const override
    {
        QStringList kept = QMimeData::formats();
        // text/html is listed before it exists, so that a program asks for it and retrieveData
        // makes it.
        if (!fragment_.isEmpty() && !kept.contains(QLatin1String("text/html")))
            kept.append(QStringLiteral("text/html"));
        return kept;
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override
    {
        if (type == QLatin1String("text/html") && !fragment_.isEmpty()) {
            // retrieveData is const, but the HTML is stored in the object itself. Emptying the
            // fragment makes the conversion happen once; later requests read the stored HTML.
            auto *self = const_cast<SelectionData *>(this);
            self->setHtml(fragment_.toHtml());
            self->fragment_ = QTextDocumentFragment();
        }
        return QMimeData::retrieveData(type, preferred);
    }

private:
    QTextDocumentFragment fragment_;
};

} // namespace

QString SelectionText(const QTextCursor &selection)
{
    if (!selection.hasSelection())
        return {};
    // Cells chosen across a table: Qt's fragment knows which.
    if (selection.hasComplexSelection())
        return plain(QTextDocumentFragment(selection).toRawText());
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QString out;
    const QTextDocument *doc = selection.document();
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        // The first block starts at or before `from` and gets no separator.
        if (b.position() > from && !b.blockFormat().boolProperty(ContinuedBlock))
            out += QLatin1Char('\n');
        const int start = std::max(from, b.position()) - b.position();
        // The offsets are inside the block; length - 1 leaves out the block's separator. For a
        // block at 10 of length 6 with a selection from 12 to 20, start is 2 and end is 5.
        const int end = std::min(to, b.position() + b.length() - 1) - b.position();
        if (end > start)
            out += BlockText(b, start, end);
    }
    return plain(std::move(out));
}

QMimeData *SelectionMimeData(const QTextCursor &selection)
{
    return new SelectionData(selection, SelectionText(selection));
}

} // namespace zelto
