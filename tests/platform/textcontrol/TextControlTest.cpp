#include "platform/pictures/PictureBudget.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/RtfWriter.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/ViewCopy.h"
#include "support/HeldPageBuilds.h"
#include "support/HostilePage.h"
#include "support/LayoutWork.h"
#include "support/PictureFiles.h"
#include "support/ShownPictures.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QPrinter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using zelto::TextControl;
using Format = TextControl::Format;

namespace {

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = zelto::testing::tempDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The character format at the first occurrence of `text` in the control.
QTextCharFormat formatOf(TextControl &c, const QString &text)
{
    QTextCursor found = c.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(c.document());
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// The two roads of a large page into the control: a page, and the same as plain text.
struct LargeLoad {
    const char *name;
    std::function<void(TextControl &)> load;
};

std::vector<LargeLoad> largeLoads(const QString &html, const QString &plain)
{
    return {
        {"HTML", [html](TextControl &c) { ASSERT_TRUE(c.LoadFromMemory(zelto::toAnsiHtml(html), Format::Html)); }},
        {"plain text", [plain](TextControl &c) { c.setText(plain); }},
    };
}

} // namespace

TEST(TextControl, LoadsEachFormatFromWindows1252Files)
{
    struct Case {
        const char *name;
        Format format;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", Format::PlainText, "Ligne \xe9t\xe9\r\nDeux\rTrois", QStringLiteral("Ligne été\r\nDeux\r\nTrois")},
        {"html: <BR> is a line break, no blank ends a line", Format::Html,
         "<HTML><BODY bgcolor=white text=black>\r\n\r\na &lt; b <BR>c\xe9\x80\r\n\r\n</BODY></HTML>",
         QStringLiteral("a < b\x0B" "cé€")},
        {"html: <pre> keeps its blanks", Format::Html, "<pre>a  \nb </pre>", QStringLiteral("a  \r\nb ")},
        {"html: a page that keeps its blanks keeps those ending a line, the file's line end is none",
         Format::Html, "<div style=\"white-space:pre-wrap\">  a  <br>\tb </div>\r\n", QStringLiteral("  a  \x0B\tb ")},
        {"rtf", Format::Rtf, "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\f0 Un \\'e9t\\'e9\\par\r\nDeux}",
         QStringLiteral("Un été")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextControl control;
        ASSERT_TRUE(control.Load(writeFile(QStringLiteral("in.txt"), c.bytes), c.format));
        if (c.format == Format::Rtf)
            EXPECT_TRUE(control.Text().startsWith(c.text)) << control.Text().toStdString();
        else
            EXPECT_EQ(control.Text(), c.text);
    }
}

TEST(TextControl, PlainTextSavesTheBytesItLoaded)
{
    const QByteArray bytes = "Premi\xe8re ligne\r\n\r\n\xabtroisi\xe8me\xbb";
    TextControl control;
    ASSERT_TRUE(control.Load(writeFile(QStringLiteral("p.txt"), bytes), Format::PlainText));
    const QString out = zelto::testing::tempDir() + QStringLiteral("/out.txt");
    ASSERT_TRUE(control.Save(out, Format::PlainText));
    EXPECT_EQ(readFile(out), bytes);
    EXPECT_EQ(QFile(out).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
}

TEST(TextControl, FailedLoadsReportAnErrorAndKeepTheDocument)
{
    struct Case {
        const char *name;
        QString path;
        Format format;
        int error;
    } cases[] = {
        {"missing file", zelto::testing::tempDir() + QStringLiteral("/none.rtf"), Format::Rtf, TextControl::FileNotFound},
        {"not RTF", writeFile(QStringLiteral("garbage.rtf"), "\x8f\x12garbage bytes"), Format::Rtf, TextControl::BadFormat},
        {"empty RTF", writeFile(QStringLiteral("empty.rtf"), ""), Format::Rtf, TextControl::BadFormat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextControl control;
        control.setText(QStringLiteral("avant"));
        QSignalSpy errors(&control, &TextControl::Error);
        EXPECT_FALSE(control.Load(c.path, c.format));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), c.error);
        EXPECT_EQ(control.Text(), QStringLiteral("avant"));
    }
}

TEST(TextControl, TextUsesCrLfForParagraphsAndCharacter11ForLineBreaks)
{
    TextControl control;
    control.setHtml(QStringLiteral("<p>un<br>deux</p><p>trois</p>"));
    EXPECT_EQ(control.Text(), QStringLiteral("un\x0B" "deux\r\ntrois"));
    control.setText(QStringLiteral("a\r\nb\x0B" "c"));
    EXPECT_EQ(control.document()->blockCount(), 2);
    EXPECT_EQ(control.Text(), QStringLiteral("a\r\nb\x0B" "c"));
}

TEST(RtfWriter, WritesEachFormatAsItsControlWords)
{
    struct Case {
        const char *name;
        std::function<void(QTextCharFormat &, QTextBlockFormat &)> format;
        QByteArray expected;
    } cases[] = {
        {"bold", [](QTextCharFormat &f, QTextBlockFormat &) { f.setFontWeight(QFont::Bold); }, "\\b "},
        {"italic", [](QTextCharFormat &f, QTextBlockFormat &) { f.setFontItalic(true); }, "\\i "},
        {"underline", [](QTextCharFormat &f, QTextBlockFormat &) { f.setFontUnderline(true); }, "\\ul "},
        {"size", [](QTextCharFormat &f, QTextBlockFormat &) { f.setFontPointSize(14); }, "\\fs28"},
        {"font", [](QTextCharFormat &f, QTextBlockFormat &) { f.setFontFamilies({QStringLiteral("Courier New")}); },
         "\\fnil Courier New;"},
        {"colour", [](QTextCharFormat &f, QTextBlockFormat &) { f.setForeground(QColor(255, 0, 0)); },
         "\\red255\\green0\\blue0;"},
        {"centred", [](QTextCharFormat &, QTextBlockFormat &b) { b.setAlignment(Qt::AlignHCenter); }, "\\pard\\qc"},
        {"right", [](QTextCharFormat &, QTextBlockFormat &b) { b.setAlignment(Qt::AlignRight); }, "\\pard\\qr"},
        {"justified", [](QTextCharFormat &, QTextBlockFormat &b) { b.setAlignment(Qt::AlignJustify); }, "\\pard\\qj"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        QTextCursor cursor(&doc);
        cursor.insertText(QStringLiteral("normal "));
        QTextCharFormat cf;
        QTextBlockFormat bf;
        c.format(cf, bf);
        cursor.mergeBlockFormat(bf);
        cursor.insertText(QStringLiteral("marked"), cf);
        const QByteArray rtf = zelto::toRtf(doc);
        EXPECT_TRUE(rtf.contains(c.expected)) << rtf.toStdString();
        EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252")) << rtf.toStdString();
        EXPECT_TRUE(rtf.endsWith("}"));
    }
}

TEST(RtfWriter, EscapesMarkupAndCharactersOutsideAscii)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("a{b}c\\d é € Ω\tx"));
    const QByteArray rtf = zelto::toRtf(doc);
    EXPECT_TRUE(rtf.contains("a\\{b\\}c\\\\d \\'e9 \\'80 \\u937?\\tab x")) << rtf.toStdString();
    for (char c : rtf)
        EXPECT_GE(static_cast<unsigned char>(c), 0) << "7-bit output";
}

TEST(RtfWriter, EveryCharacterSurvivesTheSuitesReader)
{
    const QString text = QStringLiteral("Taux \u2264 5 \u00b5g/l, \u03a9, 25 \u20ac, \u0153d\u00e8me, \u0141ukasz, \U0001F389 {x}\\");
    TextControl source;
    source.setPlainText(text);
    TextControl back;
    ASSERT_TRUE(back.LoadFromMemory(source.SaveToMemory(Format::Rtf), Format::Rtf));
    EXPECT_EQ(back.Text().trimmed().toStdString(), text.toStdString());
    // The page the view writes keeps them too.
    TextControl page;
    ASSERT_TRUE(page.LoadFromMemory(source.SaveToMemory(Format::Html), Format::Html));
    EXPECT_EQ(page.Text().trimmed().toStdString(), text.toStdString());
}

TEST(RtfWriter, ParagraphsListsAndFormatsSurviveTheSuitesReader)
{
    TextControl source;
    source.setHtml(QStringLiteral(
        "<p>Premier <b>gras</b> <i>italique</i> <u>souligne</u> <span style='color:#0000ff'>bleu</span> "
        "<span style='font-family:Courier New'>fixe</span></p>"
        "<p align=center>centre</p><ul><li>puce</li></ul><p>un<br>deux</p>"
        "<ol><li>premier</li><li>second</li></ol><ol type=a><li>alpha</li><li>beta</li></ol>"
        "<ol type=I><li>romain</li></ol>"));
    const QByteArray rtf = source.SaveToMemory(Format::Rtf);

    TextControl back;
    ASSERT_TRUE(back.LoadFromMemory(rtf, Format::Rtf)) << rtf.toStdString();
    const QString text = back.Text();
    for (const char *word : {"Premier", "gras", "centre", "puce", "un", "deux"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " in " << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("undeux"))) << "a line break must survive";
    EXPECT_GE(formatOf(back, QStringLiteral("gras")).fontWeight(), QFont::DemiBold);
    EXPECT_TRUE(formatOf(back, QStringLiteral("italique")).fontItalic());
    EXPECT_TRUE(formatOf(back, QStringLiteral("souligne")).fontUnderline());
    EXPECT_EQ(formatOf(back, QStringLiteral("bleu")).foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatOf(back, QStringLiteral("fixe")).font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(formatOf(back, QStringLiteral("Premier")).fontWeight(), QFont::Normal);
    EXPECT_TRUE(back.document()->find(QStringLiteral("centre")).block().blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_NE(back.document()->find(QStringLiteral("puce")).block().textList(), nullptr);
    // A numbered item keeps its number, as the list showed it.
    for (const char *item : {"1.\tpremier", "2.\tsecond", "a.\talpha", "b.\tbeta", "I.\tromain"})
        EXPECT_TRUE(text.contains(QLatin1String(item))) << item << " in " << text.toStdString();
    EXPECT_EQ(back.document()->find(QStringLiteral("puce")).block().text(), QStringLiteral("puce")) << "no blank before an item";
}

TEST(TextControl, ZoomScalesTheViewButNotTheDocument)
{
    TextControl control;
    control.resize(400, 300);
    control.show();
    control.setHtml(QStringLiteral("<p>ligne un</p><p style='font-size:14pt'>ligne deux</p>"));
    const QByteArray html = control.SaveToMemory(Format::Html);
    const QByteArray rtf = control.SaveToMemory(Format::Rtf);
    const qreal height = control.document()->size().height();

    control.setZoom(150);
    EXPECT_EQ(control.zoom(), 150);
    EXPECT_NEAR(control.document()->size().height() / height, 1.5, 0.2);
    EXPECT_EQ(control.SaveToMemory(Format::Html), html);
    EXPECT_EQ(control.SaveToMemory(Format::Rtf), rtf);

    // A new document is shown at the same zoom.
    ASSERT_TRUE(control.LoadFromMemory("<p>ligne un</p><p style='font-size:14pt'>ligne deux</p>", Format::Html));
    EXPECT_NEAR(control.document()->size().height() / height, 1.5, 0.2);
    control.setZoom(100);
    EXPECT_NEAR(control.document()->size().height(), height, 1.0);
}

// The zoom enlarges text however the page sizes it: in pixels (as most newsletters do, in its
// style, a sheet's class or the font shorthand) as in points.
TEST(TextControl, ZoomEnlargesTextSizedInPixels)
{
    const struct {
        const char *name;
        QByteArray html;
    } cases[] = {
        {"pixels", "<p style=\"font-size:14px\">Bonjour docteur, œdème ≥ 5 µg/l</p>"},
        {"a class of a sheet", "<style>.content { font-family: Arial, sans-serif; font-size: 14px }</style>"
                               "<table width=\"600\"><tr><td class=\"content\">Bonjour docteur, œdème ≥ 5 µg/l</td></tr></table>"},
        {"the font shorthand", "<p style=\"font: bold 13.5px/20px Arial\">Bonjour docteur, œdème ≥ 5 µg/l</p>"},
        {"points", "<p style=\"font-size:10.5pt\">Bonjour docteur, œdème ≥ 5 µg/l</p>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextControl control;
        control.resize(800, 600);
        control.show();
        ASSERT_TRUE(control.LoadFromMemory(zelto::toAnsiHtml(QString::fromUtf8(c.html)), Format::Html));
        const auto width = [&control](int zoom) {
            control.setZoom(zoom);
            control.document()->documentLayout()->documentSize();
            const QTextBlock b = control.document()->find(QStringLiteral("Bonjour")).block();
            return b.layout()->lineCount() > 0 ? b.layout()->lineAt(0).naturalTextWidth() : 0.0;
        };
        const qreal actual = width(100);
        ASSERT_GT(actual, 0);
        EXPECT_NEAR(width(150) / actual, 1.5, 0.1);
        EXPECT_NEAR(width(250) / actual, 2.5, 0.15);
        EXPECT_NEAR(width(100), actual, 0.5);
    }
}

// Copy puts on the clipboard the characters shown (Qt's own plain text makes no-break spaces
// spaces): tabs and blank runs as they are, paragraphs and line breaks as line ends, no
// picture; a large page's paragraph cut for its layout comes whole.
TEST(TextControl, CopyGivesTheTextAsShown)
{
    const QString dose = QStringLiteral("Dose\u00a0: 5\u00a0mg/l ; « texte »");
    const QString lines = dose + QStringLiteral("\r\nLAB002\t  Glycémie   1,02\r\n\r\n   fin");
    QString large;
    for (int i = 0; large.size() <= zelto::LargePageChars; ++i)
        large += QStringLiteral("Ligne %1 :\t%2   fin\r\n").arg(i).arg(dose);
    for (int i = 0; i < 4000; ++i)
        large += QStringLiteral("mot\u00a0%1 ").arg(i); // one paragraph over LongestBlockChars
    large += QStringLiteral("\r\nFin : œdème, Łukasz, 25 €");
    const auto asText = [](TextControl &c, const QString &text) {
        c.setText(text);
        c.FinishLoading();
    };
    struct Case {
        const char *name;
        std::function<void(TextControl &)> load;
        int start, length; // -1: all
        QString copied;
    } cases[] = {
        {"a text", [&](TextControl &c) { asText(c, lines); }, 0, -1,
         QString(lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))},
        {"up to the next paragraph's start", [&](TextControl &c) { asText(c, lines); }, 0, int(dose.size()) + 1,
         dose + QLatin1Char('\n')},
        {"a page with a line break and a picture",
         [](TextControl &c) {
             ASSERT_TRUE(c.LoadFromMemory("<p>Dose&nbsp;: 5&nbsp;mg/l ; &laquo; texte &raquo;<br>suite <img src=\"x.png\"> "
                                          "fin</p><p>deux</p>",
                                          Format::Html));
             c.FinishLoading();
         },
         0, -1, dose + QStringLiteral("\nsuite  fin\ndeux")},
        {"a large text", [&](TextControl &c) { asText(c, large); }, 0, -1,
         QString(large).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TextControl control;
        control.setReadOnly(true);
        control.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        k.load(control);
        if (k.length < 0)
            control.selectAll();
        else
            control.setSelection(k.start, k.length);
        QGuiApplication::clipboard()->clear();
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::sendEvent(&control, &copy);
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == k.copied)
            << QGuiApplication::clipboard()->text().left(200).toStdString();
        EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasHtml()) << "a rich editor takes the page";
    }
}

TEST(TextControl, SelectsCopiesAndRestoresItsOwnFormat)
{
    TextControl control;
    control.setHtml(QStringLiteral("<p><span style='font-family:Serif;font-size:14pt'>Bonjour</span> le monde</p>"));
    const QByteArray backup = control.SaveToMemory(Format::Native);

    control.setSelection(0, 7);
    EXPECT_EQ(control.SelStart(), 0);
    EXPECT_EQ(control.SelLength(), 7);
    EXPECT_EQ(control.SelText(), QStringLiteral("Bonjour"));
    control.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Bonjour"));

    control.setSelection(0, control.Text().size() + 10); // clamped to the document
    control.setSelectionFont(QStringLiteral("Courier New"), 10);
    EXPECT_EQ(control.SelText(), QStringLiteral("Bonjour le monde"));
    EXPECT_EQ(formatOf(control, QStringLiteral("Bonjour")).font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(formatOf(control, QStringLiteral("monde")).fontPointSize(), 10);

    ASSERT_TRUE(control.LoadFromMemory(backup, Format::Native));
    EXPECT_EQ(formatOf(control, QStringLiteral("Bonjour")).fontPointSize(), 14);
    EXPECT_NE(formatOf(control, QStringLiteral("monde")).font().family(), QStringLiteral("Courier New"));
}

TEST(TextControl, PrintsToAPdfPrinter)
{
    TextControl control;
    control.setText(QStringLiteral("Résultats du laboratoire\r\nGlycémie 1,02 g/l"));
    control.setZoom(250);
    const QString out = zelto::testing::tempDir() + QStringLiteral("/print.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    ASSERT_TRUE(control.Print(&printer));
    const QByteArray pdf = readFile(out);
    EXPECT_TRUE(pdf.startsWith("%PDF")) << pdf.left(16).toStdString();
    EXPECT_TRUE(pdf.contains("/Count 1")) << "one page";
}

TEST(TextControl, PageResourcesComeOnlyFromThePagesFolder)
{
    const QString root = zelto::testing::tempDir();
    QDir().mkpath(root + QStringLiteral("/page"));
    QImage(4, 4, QImage::Format_RGB32).save(root + QStringLiteral("/page/pic.png"));
    QImage(4, 4, QImage::Format_RGB32).save(root + QStringLiteral("/outside.png"));
    const QUrl folder = QUrl::fromLocalFile(root + QStringLiteral("/page/"));

    struct Case {
        const char *name;
        QUrl url;
        bool allowed;
    } cases[] = {
        {"relative name", QUrl(QStringLiteral("pic.png")), true},
        {"absolute inside", QUrl::fromLocalFile(root + QStringLiteral("/page/pic.png")), true},
        {"parent folder", QUrl(QStringLiteral("../outside.png")), false},
        {"absolute outside", QUrl::fromLocalFile(root + QStringLiteral("/outside.png")), false},
        {"remote", QUrl(QStringLiteral("http://example.com/pic.png")), false},
        {"missing", QUrl(QStringLiteral("none.png")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!zelto::localResourcePath(folder, c.url).isEmpty(), c.allowed);
    }

}

// Laid out and painted: Qt reads a refused picture by its bare name unless the control
// hands it a picture of its own.
// A large page is built apart from the view and gets its pictures the same way.
TEST(TextControl, CraftedPageShowsNoPictureFromOutsideItsFolder)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large page" : "page");
        const QByteArray padding = "<!-- " + QByteArray(zelto::LargePageChars, 'x') + " --><p>fin de page</p>";
        const zelto::testing::HostilePage crafted(zelto::testing::tempDir(), large ? padding : QByteArray());
        TextControl control;
        ASSERT_TRUE(control.Load(crafted.page(), Format::Html));
        control.FinishLoading();
        EXPECT_FALSE(control.Loading());
        EXPECT_EQ(control.Text().contains(QStringLiteral("fin de page")), large);
        EXPECT_TRUE(control.toPlainText().contains(QStringLiteral("œdème 25 €")));
        EXPECT_TRUE(zelto::testing::HostilePage::shows(control.document(), Qt::green));
        EXPECT_FALSE(zelto::testing::HostilePage::shows(control.document(), Qt::red));
        const QVariant refused = control.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("../scan.png")));
        EXPECT_EQ(refused.value<QImage>(), zelto::refusedPicture());
        EXPECT_TRUE(zelto::PagePictureBytes(refused.value<QImage>()).isEmpty());
    }
    const zelto::testing::HostilePage crafted(zelto::testing::tempDir());
    TextControl control;
    ASSERT_TRUE(control.Load(crafted.page(), Format::Html));
    // A data: picture is the message's own; one that does not decode is refused too.
    const QVariant inline_ = control.document()->resource(
        QTextDocument::ImageResource,
        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1([] {
                 QByteArray png;
                 QBuffer b(&png);
                 QImage(3, 3, QImage::Format_RGB32).save(&b, "PNG");
                 return png.toBase64();
             }())));
    QImage decoded;
    EXPECT_EQ(zelto::pictures::Decode(zelto::PagePictureBytes(inline_.value<QImage>()), decoded),
              zelto::pictures::Outcome::Read);
    EXPECT_EQ(decoded.size(), QSize(3, 3));
    const QImage bad =
        control.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("data:image/png,xx"))).value<QImage>();
    EXPECT_EQ(bad, zelto::refusedPicture());
    EXPECT_TRUE(zelto::PagePictureBytes(bad).isEmpty());
}

// The pictures of a page are decoded when drawn, at the size drawn, through the one budget;
// the next page gives their memory back. Only PNG, JPEG, GIF and BMP are decoded: an SVG,
// whatever its name or road, is the placeholder and never reads the local file it names.
TEST(TextControl, PagePicturesAreDecodedSmallAndOnlyInTheFourFormats)
{
    const QColor marker(0x12, 0xE4, 0x56);
    const QString folder = zelto::testing::tempDir();
    const QByteArray large = zelto::testing::largePng(8000, 8000, marker);
    QByteArray page = "<p>\x9c" "d\xe8me</p>";
    for (int i = 0; i < 6; ++i) {
        zelto::testing::writeAll(folder + QStringLiteral("/part%1.png").arg(i), large);
        page += "<p><img src=\"part" + QByteArray::number(i) + ".png\"></p>";
    }
    zelto::testing::writeAll(folder + QStringLiteral("/Temp.html"), page);
    ASSERT_EQ(zelto::pictures::BytesInUse(), 0);
    TextControl control;
    control.resize(800, 600);
    ASSERT_TRUE(control.Load(folder + QStringLiteral("/Temp.html"), Format::Html));
    const QImage shown = zelto::testing::shownWhenDecoded(control.viewport());
    EXPECT_GT(zelto::testing::countPixels(shown, marker), 100000) << "a picture fills the view";
    EXPECT_GT(zelto::pictures::BytesInUse(), 0);
    EXPECT_LT(zelto::pictures::BytesInUse(), 6 * 800 * 600 * 4) << "decoded at the size drawn";
    ASSERT_TRUE(control.LoadFromMemory("<p>Message suivant</p>", Format::Html));
    EXPECT_EQ(zelto::pictures::BytesInUse(), 0) << "given back with the page";

    const QString local = zelto::testing::tempDir() + QStringLiteral("/dossier.png");
    zelto::testing::writeAll(local, zelto::testing::smallPicture(marker, "PNG", QSize(200, 150)));
    const QByteArray svg = zelto::testing::svgNaming(local);
    zelto::testing::writeAll(folder + QStringLiteral("/scan.png"), svg);
    zelto::testing::writeAll(folder + QStringLiteral("/scan.svg"), svg);
    zelto::testing::writeAll(folder + QStringLiteral("/Temp.html"),
                             "<p>Images</p><img src=\"scan.png\"><img src=\"scan.svg\">"
                             "<img src=\"data:image/svg+xml;base64," + svg.toBase64() + "\">"
                             "<img src=\"data:image/png;base64," + svg.toBase64() + "\">");
    zelto::testing::OpenWatch watch(local);
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(control.Load(folder + QStringLiteral("/Temp.html"), Format::Html));
    EXPECT_EQ(zelto::testing::countPixels(zelto::testing::shownWhenDecoded(control.viewport()), marker), 0);
    EXPECT_FALSE(watch.opened());
}

// Past the budget a picture is a box with the French note in its place; once the pictures
// holding the budget are gone, the page's picture is drawn again.
TEST(TextControl, APictureOverTheBudgetIsANote)
{
    const QColor marker(0x12, 0xE4, 0x56);
    const QString folder = zelto::testing::tempDir();
    zelto::testing::writeAll(folder + QStringLiteral("/scan.png"), zelto::testing::largePng(3000, 3000, marker));
    zelto::testing::writeAll(folder + QStringLiteral("/Temp.html"), "<p>Radio</p><img src=\"scan.png\">");
    QImage held;
    ASSERT_EQ(zelto::pictures::Decode(zelto::testing::largePng(7800, 7800, Qt::black), held), zelto::pictures::Outcome::Read);
    TextControl control;
    control.resize(500, 400);
    ASSERT_TRUE(control.Load(folder + QStringLiteral("/Temp.html"), Format::Html));
    const QImage refused = zelto::testing::shownWhenDecoded(control.viewport());
    EXPECT_EQ(zelto::testing::countPixels(refused, marker), 0);
    EXPECT_GT(zelto::testing::countPixels(refused, QColor(0xF0, 0xF0, 0xF0)), 10000) << "the note's box";
    held = QImage();
    ASSERT_TRUE(control.Load(folder + QStringLiteral("/Temp.html"), Format::Html));
    EXPECT_GT(zelto::testing::countPixels(zelto::testing::shownWhenDecoded(control.viewport()), marker), 10000);
}

// One picture file named many ways (a query, "./", a way through a folder, a fragment, its
// file: address, another hard link) is opened once, kept once and decoded once, and every name
// is drawn. A file changed since is read again, the page that showed it still on show.
TEST(TextControl, APictureNamedManyWaysIsReadAndKeptOnce)
{
    const QColor marker(0x12, 0xE4, 0x56);
    const QColor changed(0xD0, 0x20, 0x60);
    const QString folder = zelto::testing::tempDir();
    QDir().mkpath(folder + QStringLiteral("/sous"));
    const QString scan = folder + QStringLiteral("/scan.png");
    zelto::testing::writeAll(scan, zelto::testing::largePng(1000, 1000, marker));
    ASSERT_EQ(::link(QFile::encodeName(scan).constData(), QFile::encodeName(folder + QStringLiteral("/copie.png")).constData()), 0);
    QStringList names = {QStringLiteral("./scan.png"), QStringLiteral("sous/../scan.png"), QStringLiteral("scan.png#haut"),
                         QStringLiteral("copie.png"), QUrl::fromLocalFile(scan).toString()};
    for (int i = 1; i <= 200; ++i)
        names << QStringLiteral("scan.png?%1").arg(i);
    QString page = QStringLiteral("<p>Radio \u0153d\u00e8me</p><p>");
    for (const QString &name : names)
        page += QStringLiteral("<img src=\"%1\" width=\"30\" height=\"30\">").arg(name.toHtmlEscaped());
    page += QStringLiteral("</p>");
    const auto show = [&](TextControl &control) {
        control.resize(900, 700);
        control.Show(zelto::PageContent::of(page, true), folder);
        control.FinishLoading();
        return zelto::testing::shownWhenDecoded(control.viewport());
    };
    const auto bytesOf = [](TextControl &control, const QString &name) {
        return zelto::PagePictureBytes(
            control.document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>());
    };

    const qint64 decodedBefore = zelto::pictures::BytesInUse();
    zelto::testing::OpenWatch watch(scan);
    ASSERT_TRUE(watch.watching());
    TextControl first;
    const QImage shown = show(first);
    EXPECT_EQ(watch.opens(), 1);
    const QByteArray kept = bytesOf(first, names.first());
    ASSERT_FALSE(kept.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(bytesOf(first, name).constData(), kept.constData()) << "one copy";
    }
    EXPECT_LE(zelto::pictures::BytesInUse() - decodedBefore, 30 * 30 * 4) << "decoded once";
    EXPECT_GE(zelto::testing::countPixels(shown, marker), names.size() * (30 * 30 - 4 * 30)) << "every name drawn";

    zelto::testing::writeAll(scan, zelto::testing::largePng(1000, 999, changed));
    TextControl second;
    const QImage again = show(second);
    EXPECT_EQ(watch.opens(), 2);
    EXPECT_NE(bytesOf(second, names.first()), kept);
    EXPECT_EQ(zelto::testing::countPixels(again, marker), 0);
    EXPECT_GE(zelto::testing::countPixels(again, changed), names.size() * (30 * 30 - 4 * 30));
}

// A large page or text shows its beginning at once; the whole is built off the window's
// thread and replaces it, with the view's settings, unless the view was loaded again.
TEST(TextControl, ALargePageShowsItsBeginningThenTheWhole)
{
    QString body;
    for (int i = 0; body.size() <= zelto::LargePageChars; ++i)
        body += QStringLiteral("<p>Ligne %1 : glycémie 1,02 g/l   </p>\n").arg(i);
    const QString html = QStringLiteral("<html><body><p>Début ≥ 5 µg/l</p>") + body +
                         QStringLiteral("<p>Fin : œdème, Łukasz, 25 €, &#127881;</p></body></html>\r\n");
    QString plain;
    for (int i = 0; plain.size() <= zelto::LargePageChars * 3 / 2; ++i) // CR LF counts one
        plain += QStringLiteral("Ligne %1 : créatinine 9 mg/l\r\n").arg(i);
    plain = QStringLiteral("Début ≥ 5 µg/l\r\n") + plain + QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉");

    // The worker waits until the test lets it build.
    QSemaphore entered;
    QSemaphore gate;
    QThread *worker = nullptr;
    zelto::SetPageBuildHook([&] {
        worker = QThread::currentThread();
        entered.release();
        gate.acquire();
    });
    for (const LargeLoad &k : largeLoads(html, plain)) {
        SCOPED_TRACE(k.name);
        TextControl control;
        control.document()->setDefaultFont(QFont(QStringLiteral("Courier New"), 9));
        k.load(control);
        ASSERT_TRUE(entered.tryAcquire(1, 120000)) << "built on a worker";
        EXPECT_TRUE(control.Loading());
        EXPECT_TRUE(control.Text().startsWith(QStringLiteral("Début ≥ 5 µg/l")));
        EXPECT_FALSE(control.Text().contains(QStringLiteral("Fin")));
        // What is stored or sent right after it was set is the whole, not the view's beginning.
        EXPECT_TRUE(control.WholeText().endsWith(QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉")));
        const QString rtf = zelto::PageText(zelto::RtfPage(zelto::fromAnsi(control.SaveToMemory(Format::Rtf))));
        EXPECT_TRUE(rtf.trimmed().endsWith(QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉"))) << rtf.right(40).toStdString();
        const QString saved = zelto::PageText(zelto::fromAnsi(control.SaveToMemory(Format::Html)));
        EXPECT_TRUE(saved.trimmed().endsWith(QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉"))) << saved.right(40).toStdString();
        EXPECT_TRUE(control.Loading()) << "the view's own build goes on";
        gate.release();
        control.FinishLoading();
        EXPECT_FALSE(control.Loading());
        const QString text = control.Text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Début ≥ 5 µg/l")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉"))) << text.right(40).toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("g/l \r\n"))) << "blanks ending a paragraph are layout";
        EXPECT_EQ(control.document()->defaultFont().family(), QStringLiteral("Courier New"));
        EXPECT_EQ(control.document()->parent(), &control);

        // Loaded again while it is built: the newer text stays.
        k.load(control);
        ASSERT_TRUE(entered.tryAcquire(1, 120000));
        ASSERT_TRUE(control.LoadFromMemory("<p>Autre message</p>", Format::Html));
        EXPECT_FALSE(control.Loading());
        gate.release();
        worker->wait();
        QCoreApplication::processEvents();
        EXPECT_EQ(control.Text(), QStringLiteral("Autre message"));
    }
    zelto::SetPageBuildHook({});
}

// The view goes (its window closed) while its page is read and built on the worker: nothing
// handed back or waiting for the whole reaches it, and the page built for it is freed (the
// sanitizers of the test build see both).
TEST(TextControl, AViewThatGoesWhileItsPageIsBuiltIsLeftAlone)
{
    QString large;
    for (int i = 0; large.size() <= zelto::LargePageChars; ++i)
        large += QStringLiteral("<p>Ligne %1 : glycémie 1,02 g/l</p>\n").arg(i);
    const struct {
        const char *name;
        zelto::PageContent content;
    } cases[] = {
        {"a page not yet read", zelto::PageContent::of(QStringLiteral("<p>Résultats ≥ 5 µg/l</p>"), true)},
        {"a large page", zelto::PageContent::of(large, true)},
    };
    zelto::testing::HeldPageBuilds builds;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto control = std::make_unique<TextControl>();
        control->show();
        control->Show(c.content, QString());
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        bool stepRan = false;
        zelto::PageBuild::of(control.get())->whenWhole([&stepRan] { stepRan = true; });
        control.reset();
        builds.releaseToEnd();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(stepRan);
    }
}

// While a large page is built the reader moves in its beginning and gives commands; the whole
// comes with the reader's place, the commands act on it in their order, and a move to the end
// reaches its last words.
TEST(TextControl, ALargePageKeepsTheReadersPlaceAndTakesCommandsInOrder)
{
    QString html = QStringLiteral("<html><body><p>Début ≥ 5 µg/l</p>");
    for (int i = 0; html.size() <= zelto::LargePageChars * 2; ++i)
        html += QStringLiteral("<p>Ligne %1 : glycémie 1,02 g/l</p>\n").arg(i);
    html += QStringLiteral("<p>Fin : œdème, Łukasz, 25 €</p></body></html>");
    QString plain = QStringLiteral("Début ≥ 5 µg/l\r\n");
    for (int i = 0; plain.size() <= zelto::LargePageChars * 2; ++i)
        plain += QStringLiteral("Ligne %1 : créatinine 9 mg/l\r\n").arg(i);
    plain += QStringLiteral("Fin : œdème, Łukasz, 25 €");

    QSemaphore entered;
    QSemaphore gate;
    zelto::SetPageBuildHook([&] {
        entered.release();
        gate.acquire();
    });
    const auto key = [](QWidget *to, int k, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QCoreApplication::sendEvent(to, &press);
    };
    for (const LargeLoad &k : largeLoads(html, plain)) {
        SCOPED_TRACE(k.name);
        TextControl control;
        control.setReadOnly(true); // as the message view: its cursor moves with the keys
        control.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        control.resize(500, 300);
        control.show();
        zelto::PageBuild *build = zelto::PageBuild::of(&control);

        // The place: a selection and the scroll bar moved, in the beginning.
        k.load(control);
        ASSERT_TRUE(entered.tryAcquire(1, 120000));
        const int preview = control.document()->characterCount();
        control.setSelection(preview / 2, 40);
        control.verticalScrollBar()->setValue(control.verticalScrollBar()->maximum() / 3);
        const int top = control.verticalScrollBar()->value();
        const QString selected = control.SelText();
        ASSERT_GT(top, 0);
        gate.release();
        control.FinishLoading();
        EXPECT_GT(control.document()->characterCount(), preview * 4);
        EXPECT_EQ(control.SelStart(), preview / 2);
        EXPECT_EQ(control.SelText(), selected);
        EXPECT_EQ(control.verticalScrollBar()->value(), top);

        // A move to the end reaches the last words, laid out or not yet.
        key(&control, Qt::Key_End, Qt::ControlModifier);
        QDeadlineTimer deadline(120000);
        while (!build->laidOut() || control.textCursor().position() != control.document()->characterCount() - 1) {
            ASSERT_FALSE(deadline.hasExpired());
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        const QRect cursor = control.cursorRect();
        EXPECT_TRUE(control.viewport()->rect().intersects(cursor)) << "the last words are on screen";

        // Select all and copy while the next page is built: the whole is copied, once it is
        // there, and what the user does after them waits for them.
        QGuiApplication::clipboard()->setText(QStringLiteral("ancien"));
        k.load(control);
        ASSERT_TRUE(entered.tryAcquire(1, 120000));
        key(&control, Qt::Key_A, Qt::ControlModifier);
        key(&control, Qt::Key_C, Qt::ControlModifier);
        key(&control, Qt::Key_Home, Qt::ControlModifier); // refused: it would come before them
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ancien"));
        EXPECT_EQ(control.SelLength(), 0);
        bool after = false;
        build->whenWhole([&] { after = QGuiApplication::clipboard()->text() != QStringLiteral("ancien"); });
        gate.release();
        control.FinishLoading();
        EXPECT_TRUE(after) << "steps run in their order";
        EXPECT_EQ(QGuiApplication::clipboard()->text(), control.document()->toPlainText());
        EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("Fin : œdème, Łukasz, 25 €")));
        EXPECT_EQ(control.SelLength(), control.document()->characterCount() - 1);
    }
    zelto::SetPageBuildHook({});
}

namespace {

const QString LastWords = QStringLiteral("Fin : œdème ≥ 5 µg/l, Łukasz, 25 €, 🎉");

// Pages and texts of every road, each ending with LastWords.
std::vector<std::pair<const char *, zelto::PageContent>> endedContents()
{
    QString paragraphs = QStringLiteral("<html><body><p>Début</p>");
    for (int i = 0; paragraphs.size() <= zelto::LargePageChars; ++i)
        paragraphs += QStringLiteral("<p>Ligne %1 : <b>glycémie</b> 1,02 g/l</p>\n").arg(i);
    // One paragraph longer than a view lays out at once.
    paragraphs += QStringLiteral("<p>") + QStringLiteral("créatinine ").repeated(4000) + QStringLiteral("</p>");
    QString unclosed = QStringLiteral("<p>Début</p>");
    while (unclosed.size() < 139 * 1024)
        unclosed += QStringLiteral("<b>glycémie ");
    QString plain = QStringLiteral("Début\r\n");
    for (int i = 0; plain.size() <= zelto::LargePageChars * 2; ++i)
        plain += QStringLiteral("Ligne %1 : créatinine 9 mg/l\r\n").arg(i);
    return {
        {"a large page", zelto::PageContent::of(paragraphs + QStringLiteral("<p>") + LastWords + QStringLiteral("</p>"), true)},
        {"a page of unclosed tags", zelto::PageContent::of(unclosed + QStringLiteral("<p>") + LastWords, true)},
        {"a large text", zelto::PageContent::of(plain + LastWords, false)},
        {"a small page", zelto::PageContent::of(QStringLiteral("<p>Début</p>") +
                                                    QStringLiteral("<p>Ligne <b>glycémie</b></p>").repeated(80) +
                                                    QStringLiteral("<p>") + LastWords + QStringLiteral("</p>"),
                                                true)},
    };
}

QString textOf(const QTextDocument &doc)
{
    return zelto::ViewText(doc);
}

} // namespace

// Every copy of what a view shows is taken from the whole: the RTF copy the control makes as
// it reads (waited for while a large one is built), and a document read whole apart from any
// view. A paragraph cut for its layout stays one paragraph in the copy.
TEST(TextControl, CopiesOfWhatIsShownHoldTheWhole)
{
    const QString longParagraph = QStringLiteral("créatinine ").repeated(4000).trimmed();
    for (const auto &[name, content] : endedContents()) {
        SCOPED_TRACE(name);
        TextControl control;
        control.setKeepsRtf(true);
        control.Show(content);
        // A large page, and a page of mail not yet read clean, are built on the worker.
        EXPECT_EQ(control.Loading(), content.large || (content.html && !content.read));
        const QByteArray rtf = control.ContentRtf();
        EXPECT_FALSE(control.Loading()) << "the copy waits for the whole";
        const std::unique_ptr<QTextDocument> copy =
            zelto::WholeDocument(zelto::PageContent::of(zelto::RtfPage(zelto::fromAnsi(rtf)), true));
        const QString copied = textOf(*copy);
        EXPECT_TRUE(copied.startsWith(QStringLiteral("Début"))) << copied.left(40).toStdString();
        EXPECT_TRUE(copied.endsWith(LastWords)) << copied.right(60).toStdString();
        if (QString(name) == QLatin1String("a large page")) {
            EXPECT_TRUE(copied.contains(longParagraph)) << "one paragraph";
        }

        const std::unique_ptr<QTextDocument> whole = zelto::WholeDocument(content);
        EXPECT_EQ(textOf(*whole), control.Text());
        EXPECT_TRUE(textOf(*whole).endsWith(LastWords));
    }
}

// Past 30 characters after a cluster's first (combining marks, and the joiners that part them)
// the rest only stack on one place, and Qt lays a cluster out in a time of the square of its
// characters: a plain text is laid out without them in a preview, an editor, a large text and
// the copy printed. Every copy gives them back in their places, with
// the blanks and tabs of a result's columns: the text, the selection copied, the RTF copy and
// the document a quote is read from.
TEST(TextControl, MarksPastTheBoundAreLeftOutOfTheLayoutAndGivenBack)
{
    const QString acute(QChar(0x301)), stem = QString::fromUcs4(U"\U0001D165"), zwnj(QChar(0x200C));
    const QString text = QStringLiteral("NOM       PRENOM\tGLY  1,02 g/l\r\n") + u'a' + acute.repeated(40) + u'b' +
                         stem.repeated(35) + u" c"_qs + (acute + zwnj).repeated(20) + QStringLiteral("\r\n") + acute.repeated(33) +
                         QStringLiteral(" \u2265 5 \u00b5g/l, \u0153d\u00e8me, \u0141ukasz, \U0001F389");
    QString large = text;
    while (large.size() <= zelto::LargePageChars)
        large += QStringLiteral("\r\nLigne : cr\u00e9atinine 9 mg/l, a") + acute.repeated(31);
    const struct Case {
        const char *name;
        QString text;
        bool readOnly;
    } cases[] = {
        {"a preview", text, true},
        {"an editor", text, false},
        {"a large text", large, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextControl control;
        control.setReadOnly(c.readOnly);
        control.setKeepsRtf(true);
        control.setText(c.text);
        control.FinishLoading();
        const QString laidOut = control.document()->toPlainText();
        EXPECT_EQ(zelto::testing::longestCluster(laidOut), 31);
        EXPECT_TRUE(laidOut.startsWith(QStringLiteral("NOM       PRENOM\tGLY  1,02 g/l\n") + u'a' + acute.repeated(30) +
                                       u'b' + stem.repeated(30) + u" c"_qs + (acute + zwnj).repeated(15) + u'\n' +
                                       acute.repeated(31) + QStringLiteral(" \u2265")));
        EXPECT_EQ(control.Text(), c.text);

        control.selectAll();
        const std::unique_ptr<QMimeData> copied(zelto::SelectionMimeData(control.textCursor()));
        EXPECT_EQ(copied->text(), QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

        const std::unique_ptr<QTextDocument> quoted =
            zelto::WholeDocument(zelto::PageContent::of(zelto::RtfPage(zelto::fromAnsi(control.ContentRtf())), true));
        // The suite's RTF reader gives paragraphs back as line breaks.
        EXPECT_EQ(textOf(*quoted).replace(QChar(11), QStringLiteral("\r\n")), c.text)
            << "the RTF copy, and the quote read from it";

        const std::unique_ptr<QTextDocument> printed = zelto::PageCopy(*control.document());
        EXPECT_EQ(zelto::testing::longestCluster(printed->toPlainText()), 31);
        EXPECT_EQ(textOf(*printed), c.text);
    }
}

// The fixed-pitch font is set on the whole as the page is read again (off the window's thread
// for a large one or a page of mail not yet read clean, the view keeping the page meanwhile);
// the paragraph at the top of the view and the selection stay, and taking the font away gives
// the page its own fonts back.
TEST(TextControl, AFixedFontSetsTheWholeAgainWhereTheReaderIs)
{
    const zelto::FixedFont courier{QStringLiteral("Courier New"), 10};
    for (const auto &[name, content] : endedContents()) {
        SCOPED_TRACE(name);
        TextControl control;
        control.setReadOnly(true);
        control.resize(500, 300);
        control.show();
        control.Show(content);
        control.FinishLoading();
        QCoreApplication::processEvents();
        // The reader at a paragraph of the middle, a few words selected there.
        const QTextBlock middle = control.document()->findBlockByNumber(control.document()->blockCount() / 2);
        control.setSelection(middle.position(), 5);
        control.verticalScrollBar()->setValue(
            int(control.document()->documentLayout()->blockBoundingRect(middle).top()));
        QDeadlineTimer laidOut(120000);
        while (!zelto::PageBuild::of(&control)->laidOut() && !laidOut.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const int top = control.cursorForPosition(QPoint(0, 0)).block().blockNumber();
        const QString selected = control.SelText();
        ASSERT_GT(top, 0);

        zelto::testing::HeldPageBuilds builds;
        for (const zelto::FixedFont &font : {courier, zelto::FixedFont()}) {
            SCOPED_TRACE(font.family.toStdString());
            control.setFixedFont(font);
            const auto notice = [&control] { return control.findChild<QLabel *>(QStringLiteral("rebuildNotice")); };
            if (content.large || (content.html && !content.read)) {
                ASSERT_TRUE(builds.begun()) << "set again on a worker";
                EXPECT_TRUE(control.Text().endsWith(LastWords)) << "the view keeps the page meanwhile";
                ASSERT_NE(notice(), nullptr);
                EXPECT_TRUE(notice()->isVisible()) << "the reader sees the page is being set again";
                EXPECT_EQ(notice()->text(), zelto::RebuildNotice());
                EXPECT_EQ(control.viewport()->cursor().shape(), Qt::BusyCursor);
                builds.release();
                control.FinishLoading();
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(!notice() || !notice()->isVisible()) << "gone once the page is in";
            EXPECT_NE(control.viewport()->cursor().shape(), Qt::BusyCursor);
            const bool fixed = !font.family.isEmpty();
            EXPECT_EQ(formatOf(control, QStringLiteral("Début")).font().family() == font.family, fixed);
            EXPECT_EQ(formatOf(control, LastWords.left(6)).font().family() == font.family, fixed);
            if (!control.document()->find(QStringLiteral("glycémie")).isNull()) {
                EXPECT_EQ(formatOf(control, QStringLiteral("glycémie")).fontWeight(), QFont::Bold) << "its own formats kept";
            }
            EXPECT_EQ(control.cursorForPosition(QPoint(0, 0)).block().blockNumber(), top);
            EXPECT_EQ(control.SelText(), selected);
            EXPECT_TRUE(control.Text().endsWith(LastWords));
        }
        if (content.large) {
            // Another message chosen before the page is set again: the notice goes with the build.
            control.setFixedFont(courier);
            ASSERT_TRUE(builds.begun());
            control.setText(QStringLiteral("Bonjour"));
            const auto *notice = control.findChild<QLabel *>(QStringLiteral("rebuildNotice"));
            ASSERT_NE(notice, nullptr);
            EXPECT_FALSE(notice->isVisible());
            EXPECT_NE(control.viewport()->cursor().shape(), Qt::BusyCursor);
        }
    }
}

// A page is laid out in a view as a browser lays it out: its tables as wide as its style sheet
// makes them, no column narrower than a word it holds, so that a number, a date or an amount
// is never broken inside, at any zoom and however narrow the view; an editor still breaks a
// word wider than its window.
TEST(TextControl, AValueOfAPageIsNeverBrokenInside)
{
    QFile file(QStringLiteral(ZELTO_FIXTURES_DIR "/pages/feuilles/facture-classes.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString invoice = QString::fromUtf8(file.readAll());
    // Qt finds a no-break space as a space.
    const QString values[] = {u"1(250)222-2232"_qs, u"14/03/2025"_qs, u"2025-00417"_qs, u"1 234,56 €"_qs, u"1 313,46 €"_qs};
    // The lines of the block holding a text, from its first character to its last.
    const auto lines = [](QTextDocument *doc, const QString &text) {
        const QTextCursor at = doc->find(text, 0, QTextDocument::FindCaseSensitively);
        const QTextBlock b = at.block();
        if (at.isNull() || !b.layout())
            return std::pair{-1, -2};
        return std::pair{b.layout()->lineForTextPosition(at.selectionStart() - b.position()).lineNumber(),
                         b.layout()->lineForTextPosition(at.selectionEnd() - 1 - b.position()).lineNumber()};
    };
    // A column Qt gives less than its words when the other holds more.
    const QString squeezed = u"<table width=\"200\"><tr><td>Tél. 1(250)222-2232 le 14/03/2025, facture 2025-00417 : "
                             "1&nbsp;234,56&nbsp;€ et 1&nbsp;313,46&nbsp;€</td><td>"_qs +
                             u"Bilan œdème du Dr Łukasz Nowak, ferritine ≥ 5 µg/l. "_qs.repeated(8) + u"</td></tr></table>"_qs;
    for (const int width : {900, 420}) {
        for (const int zoom : {100, 150}) {
            for (const QString &page : {invoice, squeezed}) {
            SCOPED_TRACE(width);
            SCOPED_TRACE(zoom);
            SCOPED_TRACE(page.left(60).toStdString());
            TextControl control;
            control.setReadOnly(true);
            control.resize(width, 600);
            control.show();
            control.Show(zelto::PageContent::of(page, true));
            control.FinishLoading();
            control.setZoom(zoom);
            QTextDocument *doc = control.document();
            doc->documentLayout()->documentSize();
            for (const QString &value : values) {
                SCOPED_TRACE(value.toStdString());
                const auto [first, last] = lines(doc, value);
                EXPECT_EQ(first, last);
            }
            if (width == 900 && zoom == 100 && page == invoice) {
                // The amounts' column at the right of the container of 600 pixels, not in a
                // layout shrunk to its words.
                const QTextBlock amount = doc->find(u"1 313,46 €"_qs).block();
                EXPECT_GT(doc->documentLayout()->blockBoundingRect(amount).left(), 400);
            }
            }
        }
    }
    // An editor, and a text that is read, break such a word within the window.
    const QString word = QString(u'7').repeated(80);
    TextControl editor, text;
    text.setReadOnly(true);
    for (const auto &[control, content] : {std::pair{&editor, zelto::PageContent::of(u"<p>"_qs + word + u"</p>"_qs, true)},
                                           std::pair{&text, zelto::PageContent::of(word, false)}}) {
        control->resize(200, 300);
        control->show();
        control->Show(content);
        control->FinishLoading();
        control->document()->documentLayout()->documentSize();
        EXPECT_GT(control->document()->firstBlock().layout()->lineCount(), 1);
    }
}
