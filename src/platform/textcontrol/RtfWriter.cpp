#include "platform/textcontrol/RtfWriter.h"

#include "platform/pageclean/Colour.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PlainText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <cmath>

namespace zelto {

namespace {

// The colour a view paints under a run: its own background, its paragraph's, then each cell
// and frame around it, outward, what lets what is behind it show drawn over that; none where
// only the paper shows.
QColor backgroundUnder(const QTextBlock &b, const QTextCharFormat &cf)
{
    QList<QColor> brushes; // from the run outward
    const auto take = [&brushes](const QBrush &brush) {
        if (brush.style() != Qt::NoBrush && brush.color().alpha() > 0)
            brushes.append(brush.color());
        return !brushes.isEmpty() && brushes.last().alpha() == 255;
    };
    bool opaque = take(cf.background()) || take(b.blockFormat().background());
    for (QTextFrame *f = QTextCursor(b).currentFrame(); f && !opaque; f = f->parentFrame()) {
        if (const auto *table = qobject_cast<QTextTable *>(f)) {
            const QTextTableCell cell = table->cellAt(b.position());
            if (cell.isValid() && take(cell.format().background()))
                break;
        }
        opaque = take(f->frameFormat().background());
    }
    if (brushes.isEmpty())
        return {};
    QColor under = brushes.last().alpha() == 255 ? brushes.takeLast() : QColor(Qt::white);
    while (!brushes.isEmpty())
        under = Composited(brushes.takeLast(), under);
    return under;
}

// Document pixels (96 per inch) to twips.
int twips(qreal pixels)
{
    return int(std::lround(pixels * 15.0));
}

class Writer {
public:
    explicit Writer(const QTextDocument &doc) : doc_(doc)
    {
        const QFont def = doc.defaultFont();
        defaultFamily_ = def.family();
        defaultPoints_ = def.pointSizeF() > 0 ? def.pointSizeF() : 12.0;
        fonts_.append(defaultFamily_);
    }

    QByteArray write()
    {
        QByteArray body;
        bool first = true;
        for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) {
            // A paragraph cut for its layout goes on as one.
            const bool continued = !first && b.blockFormat().boolProperty(ContinuedBlock);
            if (!first && !continued)
                body += "\\par\r\n";
            first = false;
            if (continued)
                runs(b, body);
            else
                paragraph(b, body);
        }
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
        for (qsizetype i = 0; i < fonts_.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + "\\fnil " + escapeName(fonts_[i]) + ";}";
        out += "}\r\n{\\colortbl ;";
        for (const QColor &c : std::as_const(colours_))
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
                   QByteArray::number(c.blue()) + ";";
        out += "}\r\n\\viewkind4\\uc1\r\n";
        out += body;
        out += "\r\n}";
        return out;
    }

private:
    void paragraph(const QTextBlock &b, QByteArray &out)
    {
        const QTextBlockFormat bf = b.blockFormat();
        out += "\\pard";
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter)
            out += "\\qc";
        else if (a & Qt::AlignJustify)
            out += "\\qj";
        else if (a & Qt::AlignRight)
            out += "\\qr";
        else
            out += "\\ql";
        if (QTextList *list = b.textList()) {
            const QTextListFormat lf = list->format();
            const bool bullet = lf.style() == QTextListFormat::ListDisc || lf.style() == QTextListFormat::ListCircle ||
                                lf.style() == QTextListFormat::ListSquare;
            const int level = std::max(1, lf.indent());
            out += "\\fi-360\\li" + QByteArray::number(360 * (level + 1));
            if (bullet) {
                out += "{\\pntext\\f0 \\bullet\\tab}{\\*\\pn\\pnlvlblt\\pnf0\\pnindent360{\\pntxtb\\bullet}}";
            } else {
                // The label as the view shows it ("3.", "c.", "iv."), for every reader.
                const QTextListFormat::Style style = lf.style();
                const char *numbering = style == QTextListFormat::ListLowerAlpha   ? "\\pnlcltr"
                                        : style == QTextListFormat::ListUpperAlpha ? "\\pnucltr"
                                        : style == QTextListFormat::ListLowerRoman ? "\\pnlcrm"
                                        : style == QTextListFormat::ListUpperRoman ? "\\pnucrm"
                                                                                   : "\\pndec";
                out += "{\\pntext\\f0 " + escaped(list->itemText(b)) + "\\tab}{\\*\\pn\\pnlvlbody" + numbering +
                       "\\pnstart1\\pnindent360{\\pntxtb " + escaped(lf.numberPrefix()) + "}{\\pntxta " +
                       escaped(lf.numberSuffix()) + "}}";
            }
        } else {
            if (bf.leftMargin() > 0)
                out += "\\li" + QByteArray::number(twips(bf.leftMargin()));
            if (bf.textIndent() != 0)
                out += "\\fi" + QByteArray::number(twips(bf.textIndent()));
            out += ' '; // ends the last word; after the label's group a blank would be text
        }
        runs(b, out);
    }

    void runs(const QTextBlock &b, QByteArray &out)
    {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            // The marks left out of the layout are the text's (PlainText.h).
            const QVariant leftOut = f.charFormat().property(LeftOutMarksProperty);
            run(b, f.charFormat(), leftOut.isValid() ? f.text() + leftOut.toString() : f.text(), out);
        }
    }

    void run(const QTextBlock &b, const QTextCharFormat &cf, const QString &text, QByteArray &out)
    {
        QByteArray codes = "{\\f" + QByteArray::number(fontIndex(family(cf)));
        codes += "\\fs" + QByteArray::number(int(std::lround(points(cf) * 2)));
        if (cf.fontWeight() >= QFont::DemiBold)
            codes += "\\b";
        if (cf.fontItalic())
            codes += "\\i";
        if (cf.fontUnderline())
            codes += "\\ul";
        if (cf.fontStrikeOut())
            codes += "\\strike";
        if (cf.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            codes += "\\super";
        else if (cf.verticalAlignment() == QTextCharFormat::AlignSubScript)
            codes += "\\sub";
        if (cf.foreground().style() != Qt::NoBrush && showsOnPaper(b, cf))
            codes += "\\cf" + QByteArray::number(colourIndex(cf.foreground().color()));
        out += codes;
        out += ' ';
        for (const QChar c : text) {
            if (c == QChar::LineSeparator) {
                // Keeps the paragraph's format for the next line.
                out += "}\\par\r\n" + codes + ' ';
            } else {
                character(c.unicode(), out);
            }
        }
        out += '}';
    }

    // The text carries no background: a colour chosen for a background the page painted
    // under it, too close to the white paper the text is then read on, gives way to the
    // text's own colour. A light text on white in the page keeps its colour, as shown there.
    static bool showsOnPaper(const QTextBlock &b, const QTextCharFormat &cf)
    {
        const QColor paper(Qt::white);
        if (ContrastRatio(cf.foreground().color(), paper) >= 2.0)
            return true;
        const QColor under = backgroundUnder(b, cf);
        return !under.isValid() || ContrastRatio(under, paper) < 1.1;
    }

    static void character(char16_t u, QByteArray &out)
    {
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == QChar::Nbsp) {
            out += "\\~";
        } else if (u == QChar::ObjectReplacementCharacter || u < 0x20) {
            // Pictures and control characters are not written.
        } else if (u < 0x80) {
            out += char(u);
        } else if (const int b = unicodeToAnsi(u); b >= 0x80) {
            static const char hex[] = "0123456789abcdef";
            out += "\\'";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }

    static QByteArray escaped(const QString &text)
    {
        QByteArray out;
        for (const QChar c : text)
            character(c.unicode(), out);
        return out;
    }

    QString family(const QTextCharFormat &cf) const
    {
        if (cf.hasProperty(QTextFormat::FontFamilies) || cf.hasProperty(QTextFormat::FontFamily)) {
            const QString f = cf.font().family();
            if (!f.isEmpty())
                return f;
        }
        return defaultFamily_;
    }

    qreal points(const QTextCharFormat &cf) const
    {
        if (cf.hasProperty(QTextFormat::FontPointSize) && cf.fontPointSize() > 0)
            return cf.fontPointSize();
        if (cf.hasProperty(QTextFormat::FontSizeAdjustment)) {
            // HTML's relative sizes scale the application font; keep the same ratio
            // over the document's own default.
            const qreal app = QFont().pointSizeF();
            const qreal scaled = cf.font().pointSizeF();
            if (app > 0 && scaled > 0)
                return defaultPoints_ * scaled / app;
        }
        return defaultPoints_;
    }

    int fontIndex(const QString &family)
    {
        const qsizetype i = fonts_.indexOf(family);
        if (i >= 0)
            return int(i);
        fonts_.append(family);
        return int(fonts_.size() - 1);
    }

    int colourIndex(const QColor &c)
    {
        const QColor rgb = c.toRgb();
        for (qsizetype i = 0; i < colours_.size(); ++i)
            if (colours_[i].rgb() == rgb.rgb())
                return int(i + 1);
        colours_.append(rgb);
        return int(colours_.size());
    }

    static QByteArray escapeName(const QString &name)
    {
        QByteArray out;
        for (const QChar c : name) {
            const char16_t u = c.unicode();
            if (u == u';' || u == u'{' || u == u'}' || u == u'\\' || u < 0x20)
                continue;
            if (u < 0x80) {
                out += char(u);
            } else if (const int b = unicodeToAnsi(u); b >= 0x80) {
                out += "\\'" + QByteArray::number(b, 16);
            } else {
                out += '?';
            }
        }
        return out;
    }

    const QTextDocument &doc_;
    QString defaultFamily_;
    qreal defaultPoints_ = 12;
    QStringList fonts_;
    QList<QColor> colours_;
};

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QByteArray toRtf(const QTextDocument &document)
{
    return Writer(document).write();
}

} // namespace zelto
