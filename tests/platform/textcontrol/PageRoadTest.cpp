#include "platform/pageclean/NestingGuard.h"
#include "platform/pageclean/PageClean.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PageLayout.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"
#include "support/HeldPageBuilds.h"
#include "support/LayoutWork.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

using zelto::TextControl;

namespace {

// `repeated` after a first paragraph until the text is about `chars` long, then a last one.
QString page(const QString &repeated, qsizetype chars, const QString &start = QStringLiteral("<p>DEBUT DE PAGE</p>"),
             const QString &end = QString())
{
    QString html = QStringLiteral("<html><body>") + start;
    while (html.size() < chars)
        html += repeated;
    return html + end + QStringLiteral("<p>FIN DE PAGE</p></body></html>");
}

struct Shape {
    const char *name;
    QString text;
    bool html = true;
};

// As the previews load a page file or a text.
void load(TextControl &control, const Shape &shape)
{
    if (shape.html) {
        ASSERT_TRUE(control.LoadFromMemory(zelto::toAnsiHtml(shape.text), TextControl::Format::Html));
    } else {
        control.setText(shape.text);
    }
}

// Shapes of a few kilobytes that held the window for seconds in Qt's reader, and further ones
// found by measuring it. Each is bounded: the clean page is laid out by Qt at once, or goes the
// large pages' road.
QList<Shape> hostileShapes(bool large)
{
    constexpr qsizetype Size = 250 * 1024;
    QString descendants = QStringLiteral("<style>");
    for (int i = 0; i < 7000; ++i)
        descendants += QStringLiteral(".c%1 p span { color: red }\n").arg(i);
    QString classes = QStringLiteral("<style>");
    for (int i = 0; i < 16000; ++i)
        classes += QStringLiteral(".c%1,").arg(i);
    QString faces;
    for (int i = 0; i < 4500; ++i)
        faces += QStringLiteral("<font face=\"Nofont%1\">x</font> ").arg(i);
    QString siblings = QStringLiteral("<style>");
    for (int i = 0; i < 100; ++i)
        siblings += QStringLiteral("h6.c%1 ~ p { color: red }\n").arg(i);
    QString word = QStringLiteral("DEBUT DE PAGE\n");
    while (word.size() < Size)
        word += QStringLiteral("glycémie≥5µg/l€œdème");
    const QList<Shape> atOnce = {
        {"7,000 descendant selectors over 3,000 elements",
         page(QStringLiteral("<p><span class=c1>x</span></p>"), descendants.size() + 40 * 1024, descendants + QStringLiteral("</style><p>DEBUT DE PAGE</p>"))},
        {"16,000 class selectors", page(QStringLiteral("<p class=c7>x</p>"), classes.size() + 64 * 1024, classes + QStringLiteral(".c{color:red}</style><p>DEBUT DE PAGE</p>"))},
        {"4,500 font faces the machine lacks", page(QStringLiteral("<p>x</p>"), faces.size(), QStringLiteral("<p>DEBUT DE PAGE</p>") + faces)},
        {"paddings of 100,000 px", page(QStringLiteral("<table><tr><td style=\"padding:100000px\">x</td></tr></table>"), 8 * 1024)},
        {"line heights of 100,000 px", page(QStringLiteral("<p style=\"line-height:100000px\">x</p>"), 8 * 1024)},
        {"margins of 100,000 px", page(QStringLiteral("<p style=\"margin:100000px; text-indent:100000px\">x</p>"), 8 * 1024)},
        {"font sizes of 20,000 px", page(QStringLiteral("<span style=\"font-size:20000px\">x</span>"), 2 * 1024)},
        {"pictures of 100,000 px", page(QStringLiteral("<img src=\"nulle.png\" width=100000 height=100000>"), 2 * 1024)},
        {"cell spacing of 100,000", page(QStringLiteral("<table cellspacing=100000 cellpadding=100000 border=100000><tr><td>x</td></tr></table>"), 8 * 1024)},
        {"formatting closed and reopened", page(QStringLiteral("<div><b id=1><b id=2><b id=3><b id=4></div>x"), 16 * 1024)},
        {"line breaks in many paragraphs", page(QStringLiteral("<p>x<br>x<br>x</p>"), 64 * 1024)},
        // Tables of one column are frames, laid out once, or unwrapped when they draw nothing.
        {"rows of one cell spanning 20,000 columns", page(QStringLiteral("<tr><td colspan=20000>x</td></tr>"), 2 * 1024, QStringLiteral("<p>DEBUT DE PAGE</p><table>"), QStringLiteral("</table>"))},
        {"tables of one cell nested 30 deep", page(QStringLiteral("<table><tr><td>x"), 500)},
        {"boxes nested 30 deep", page(QStringLiteral("<table width=\"100%\" bgcolor=\"#eeeeee\"><tr><td>x"), 1500)},
        {"5,000 floating pictures", page(QStringLiteral("<p><img style=\"float:left\">x<img align=right>y</p>"), 2500 * 44)},
        {"letters of 2,000 combining marks", page(QStringLiteral("<p>a") + QStringLiteral("&#769;").repeated(2000) + QStringLiteral("</p>"), 10 * 12000)},
        {"a plain text of letters of 2,000 combining marks",
         QStringLiteral("DEBUT DE PAGE\r\n") + (QStringLiteral("a") + QString(2000, QChar(0x301)) + QStringLiteral("\r\n")).repeated(40) +
             QStringLiteral("FIN DE PAGE"),
         false},
        {"tabs where blanks fold", page(QStringLiteral("<p>\t\t\t\t\t\t\t\tx</p>"), 64 * 1024)},
        {"100 sibling selectors over 5,000 paragraphs", page(QStringLiteral("<p>x</p>"), siblings.size() + 5000 * 8, siblings + QStringLiteral("</style><h6 class=c1>t</h6><p>DEBUT DE PAGE</p>"))},
    };
    const QList<Shape> apart = {
        {"a table of 60 rows spanning 20,000 columns", page(QStringLiteral("<tr><td colspan=20000>x</td></tr>"), 2 * 1024, QStringLiteral("<p>DEBUT DE PAGE</p><table><tr><td>a<td>b</tr>"), QStringLiteral("</table>"))},
        {"rows whose spans push each other aside", page(QStringLiteral("<tr><td rowspan=100>x</td><td>y</td></tr>"), 24 * 1024, QStringLiteral("<p>DEBUT DE PAGE</p><table>"), QStringLiteral("</table>"))},
        {"unclosed tags", page(QStringLiteral("<b><i><font color=red><div>glycémie "), Size)},
        {"entity runs", page(QStringLiteral("&eacute;&lt;&#233;&#x153;&amp;&nbsp;&ge;&mu;"), Size)},
        {"unclosed spans", page(QStringLiteral("<span>x"), 64 * 1024)},
        {"tables nested 30 deep", page(QStringLiteral("<table><tr><td>x<td>"), 500)},
        {"thousands of boxes", page(QStringLiteral("<table width=\"600\" bgcolor=\"#eeeeee\"><tr><td>x</td></tr></table>"), Size)},
        {"lists nested", page(QStringLiteral("<ul><li>x"), 32 * 1024)},
        {"a list of 24,000 items", page(QStringLiteral("<li>x"), 24000 * 5, QStringLiteral("<p>DEBUT DE PAGE</p><ul>"), QStringLiteral("</ul>"))},
        {"1,300 pictures in one paragraph", page(QStringLiteral("<img src=\"p.png\">"), 20 * 1024)},
        {"line breaks in one paragraph", page(QStringLiteral("x<br>"), Size)},
        {"a table of thousands of cells", page(QStringLiteral("<tr><td>Glyc&eacute;mie</td><td>1,02</td><td>g/l</td></tr>"), Size, QStringLiteral("<p>DEBUT DE PAGE</p><table>"), QStringLiteral("</table>"))},
        {"a plain text of one long word", word + QStringLiteral("\nFIN DE PAGE"), false},
        // Each tab kept is an item of Qt's, and each paragraph a layout of its own.
        {"a <pre> of 20,000 tabs", page(QStringLiteral("\t"), 20 * 1024, QStringLiteral("<p>DEBUT DE PAGE</p><pre>"), QStringLiteral("</pre>"))},
        {"tabs a style rule keeps", page(QStringLiteral("<div>\t\t\t\t\t\t\t\t\t\tx</div>"), 2000 * 27,
                                        QStringLiteral("<style>div { white-space: pre }</style><p>DEBUT DE PAGE</p>"))},
        {"40,000 rules", page(QStringLiteral("<hr>"), 40000 * 4)},
        {"a plain text of 20,000 tabs on a line", QStringLiteral("DEBUT DE PAGE\n") + QString(20000, u'\t') + QStringLiteral("\nFIN DE PAGE"), false},
        {"a plain text of 60,000 empty lines", QStringLiteral("DEBUT DE PAGE") + QStringLiteral("\r\n").repeated(60000) + QStringLiteral("FIN DE PAGE"), false},
    };
    return large ? apart : atOnce;
}

// What Qt built of a page stays within what a screen shows: tables of a bounded grid, a
// height far from the layout's overflow, fonts of the machine, at most 100 floating boxes and
// clusters of at most 31 characters.
void expectBounded(const QTextDocument &doc)
{
    const QSet<QString> families = [] {
        QSet<QString> f;
        for (const QString &family : QFontDatabase::families())
            f.insert(family.toCaseFolded());
        return f;
    }();
    QTextCursor cursor(const_cast<QTextDocument *>(&doc));
    int floats = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        EXPECT_LE(zelto::testing::longestCluster(b.text()), zelto::MostClusterMarks + 1);
        cursor.setPosition(b.position());
        if (const QTextTable *t = cursor.currentTable())
            EXPECT_LE(t->rows() * t->columns(), 10000) << "a table's grid";
        for (auto it = b.begin(); !it.atEnd(); ++it)
            for (const QString &family : it.fragment().charFormat().fontFamilies().toStringList())
                EXPECT_TRUE(families.contains(family.toCaseFolded()) || family == u"monospace" || family == u"serif" ||
                            family == u"sans-serif") << family.toStdString();
    }
    EXPECT_LT(doc.documentLayout()->documentSize().height(), 4e6);
    // Qt puts a floating picture or table in a frame of its own.
    for (QList<QTextFrame *> frames = {doc.rootFrame()}; !frames.isEmpty();) {
        const QTextFrame *f = frames.takeLast();
        floats += f->frameFormat().position() != QTextFrameFormat::InFlow;
        frames += f->childFrames();
    }
    EXPECT_LE(floats, 100);
}

// Mail as it comes, long as it may be: Qt reads it at once, as ever.
QList<Shape> ordinaryShapes()
{
    QString news = QStringLiteral("<html><head><style>p { margin: 0 } .titre { font-weight: bold }</style></head><body>");
    for (int i = 0; news.size() < 120 * 1024; ++i)
        news += QStringLiteral("<table width=\"100%\" cellpadding=\"0\"><tr><td style=\"font-family:Arial;color:#333\">"
                               "<p class=\"titre\">Article %1</p><p><span style=\"font-size:11pt\">Bonjour <b>docteur</b>, "
                               "voici les <a href=\"https://labo.example/r\">r&eacute;sultats</a> du jour : œdème, ≥ 5 µg/l.</span>"
                               "</p></td><td><img src=\"cid:logo\" width=\"10\" height=\"10\"></td></tr></table>\n").arg(i);
    QString results = QStringLiteral("<p>Résultats</p><table border=1>");
    for (int i = 0; i < 400; ++i)
        results += QStringLiteral("<tr><td>Glycémie %1</td><td>1,02</td><td>g/l</td><td>0,70 - 1,10</td></tr>").arg(i);
    results += QStringLiteral("</table>");
    QString replies = QStringLiteral("<p>Réponse</p>");
    for (int i = 0; i < 30; ++i)
        replies += QStringLiteral("<blockquote type=\"cite\"><div>Le patient revient demain, %1.</div>").arg(i);
    QString lines;
    for (int i = 0; lines.size() < 40 * 1024; ++i)
        lines += QStringLiteral("Ligne %1 : créatinine 9 mg/l, Łukasz, 25 €<br>\n").arg(i);
    // A character beyond Windows-1252 (a picture character) may come from another face than its
    // line's: a run of its own, counted as it may be.
    QString text;
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += QStringLiteral("Ligne %1 : créatinine 9 mg/l, œdème%2\n").arg(i).arg(i % 4 ? QString() : QStringLiteral(", 🎉"));
    return {
        {"a newsletter of many tables", news + QStringLiteral("</body></html>")},
        {"a table of results", results},
        {"thirty quoted replies", replies},
        {"a text mail made a page", QStringLiteral("<html><body><font face=\"Courier New\">") + lines + QStringLiteral("</font></body></html>")},
        {"a long plain text", text, false},
    };
}


// A loaded page is read (cleaned, its road decided) where it is loaded, and built on a worker
// when large. A view shown a page reads and builds it on a worker, the window never waiting
// for it, and so a text past the beginning a view shows at once.
void buildHeld(zelto::testing::HeldPageBuilds &builds, TextControl &control, const Shape &shape)
{
    control.resize(800, 600);
    load(control, shape);
    if (shape.html ? zelto::ReadContent(zelto::PageContent::of(shape.text, true)).large : zelto::IsLargeText(shape.text)) {
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        EXPECT_TRUE(control.Loading());
        builds.release();
    }
    control.FinishLoading();
    EXPECT_FALSE(control.Loading());
}

void showHeld(zelto::testing::HeldPageBuilds &builds, QTextBrowser &view, const Shape &shape)
{
    view.resize(800, 600);
    zelto::PageBuild::of(&view)->show(zelto::PageContent::of(shape.text, shape.html), {}, {});
    if (shape.html || zelto::TextLayoutLength(shape.text) > 32 * 1024) {
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        EXPECT_TRUE(zelto::PageBuild::of(&view)->pending());
        builds.release();
        zelto::PageBuild::of(&view)->finish();
    }
    EXPECT_FALSE(zelto::PageBuild::of(&view)->pending());
}

} // namespace

// The page Qt would lay out for too long whole goes the large pages' road, in the text control
// and in a view shown by PageBuild, and is shown to its end.
TEST(PageRoad, PagesTooLargeForQtsLayoutAreBuiltApart)
{
    zelto::testing::HeldPageBuilds builds;
    for (const Shape &shape : hostileShapes(true)) {
        SCOPED_TRACE(shape.name);
        ASSERT_LE(shape.text.size(), zelto::LargePageChars);
        EXPECT_TRUE(shape.html ? zelto::ReadContent(zelto::PageContent::of(shape.text, true)).large
                               : zelto::IsLargeText(shape.text));

        TextControl control;
        buildHeld(builds, control, shape);
        EXPECT_TRUE(control.Text().startsWith(QStringLiteral("DEBUT DE PAGE"))) << control.Text().left(60).toStdString();
        EXPECT_TRUE(control.Text().endsWith(QStringLiteral("FIN DE PAGE"))) << control.Text().right(60).toStdString();

        QTextBrowser view;
        showHeld(builds, view, shape);
        EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("FIN DE PAGE")));

        // The preview of an enclosed message reads it with the same reader.
        if (shape.html) {
            EXPECT_TRUE(zelto::PageText(shape.text).contains(QStringLiteral("FIN DE PAGE")));
        }
    }
}

// A message's two views read its large page at the same time (its clean page made once for
// both), while another view reads another page of the same length: each shows its own page,
// whole, and the two views of the one page the same text.
TEST(PageRoad, ViewsReadingLargePagesAtOnceEachShowTheirOwn)
{
    const QString one = page(QStringLiteral("<p>≥ 5 µg/l, <b>œdème</b>, Łukasz, 🎉</p>"), 600 * 1024,
                             QStringLiteral("<p>DEBUT DE PAGE</p>"), QStringLiteral("<p>PREMIERE</p>"));
    QString other = one;
    other.replace(QStringLiteral("PREMIERE"), QStringLiteral("SECONDE!"));
    ASSERT_EQ(one.size(), other.size());
    const zelto::PageContent content = zelto::PageContent::of(one, true);
    ASSERT_TRUE(content.large);

    TextControl text;
    QTextBrowser web, beside;
    for (QWidget *view : {static_cast<QWidget *>(&text), static_cast<QWidget *>(&web), static_cast<QWidget *>(&beside)})
        view->resize(800, 600);
    text.Show(content);
    zelto::PageBuild::of(&web)->show(content, {}, {});
    zelto::PageBuild::of(&beside)->show(zelto::PageContent::of(other, true), {}, {});
    text.FinishLoading();
    zelto::PageBuild::of(&web)->finish();
    zelto::PageBuild::of(&beside)->finish();

    const QString shown = text.Text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("DEBUT DE PAGE"))) << shown.left(60).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("PREMIERE\r\nFIN DE PAGE"))) << shown.right(60).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("≥ 5 µg/l, œdème, Łukasz, 🎉")));
    EXPECT_EQ(zelto::ViewText(*web.document()), shown);
    const QString besideText = zelto::ViewText(*beside.document());
    EXPECT_TRUE(besideText.endsWith(QStringLiteral("SECONDE!\r\nFIN DE PAGE"))) << besideText.right(60).toStdString();
    EXPECT_EQ(besideText.size(), shown.size());
}

// The other crafted shapes are bounded by the clean page itself: Qt's reader takes it.
TEST(PageRoad, CraftedPagesAreBoundedForQtsReader)
{
    zelto::testing::HeldPageBuilds builds;
    for (const Shape &shape : hostileShapes(false)) {
        SCOPED_TRACE(shape.name);
        ASSERT_LE(shape.text.size(), zelto::LargePageChars);
        EXPECT_FALSE(shape.html ? zelto::ReadContent(zelto::PageContent::of(shape.text, true)).large
                                : zelto::IsLargeText(shape.text));
        TextControl control;
        buildHeld(builds, control, shape);
        expectBounded(*control.document());
        EXPECT_TRUE(control.Text().contains(QStringLiteral("FIN DE PAGE")));
        QTextBrowser view;
        showHeld(builds, view, shape);
        expectBounded(*view.document());
    }
}

TEST(PageRoad, OrdinaryMailIsReadByQt)
{
    zelto::testing::HeldPageBuilds builds;
    for (const Shape &shape : ordinaryShapes()) {
        SCOPED_TRACE(shape.name);
        EXPECT_FALSE(shape.html ? zelto::ReadContent(zelto::PageContent::of(shape.text, true)).large
                                : zelto::IsLargeText(shape.text));
        TextControl control;
        buildHeld(builds, control, shape);
        EXPECT_FALSE(qobject_cast<zelto::PageLayout *>(control.document()->documentLayout())) << "Qt's own layout";
        QTextBrowser view;
        showHeld(builds, view, shape);
    }
}

// A preview (a read-only control) reads and builds every page it loads off the window's
// thread, as the message views do, empty meanwhile, and a text past its beginning, shown at
// once; an editor has what it loaded at once, as the user types into it.
TEST(PageRoad, PreviewsReadPagesApartEditorsAtOnce)
{
    zelto::testing::HeldPageBuilds builds;
    const struct Case {
        const char *name;
        QByteArray data;
        TextControl::Format format;
    } cases[] = {
        {"a page", "<p>Compte rendu &oelig;d&egrave;me</p><p>FIN DE PAGE</p>", TextControl::Format::Html},
        {"an RTF text", "{\\rtf1\\ansi Compte rendu \\u339?d\\'e8me\\par FIN DE PAGE\\par}", TextControl::Format::Rtf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = [](const TextControl &control) {
            const QString text = control.Text().trimmed();
            return text.startsWith(QStringLiteral("Compte rendu œdème")) && text.endsWith(QStringLiteral("FIN DE PAGE"));
        };
        TextControl preview;
        preview.setReadOnly(true);
        ASSERT_TRUE(preview.LoadFromMemory(c.data, c.format));
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        EXPECT_TRUE(preview.Loading());
        EXPECT_FALSE(preview.Text().contains(QStringLiteral("Compte rendu")));
        builds.release();
        preview.FinishLoading();
        EXPECT_TRUE(whole(preview)) << preview.Text().toStdString();

        TextControl editor;
        ASSERT_TRUE(editor.LoadFromMemory(c.data, c.format));
        EXPECT_FALSE(editor.Loading());
        EXPECT_TRUE(whole(editor)) << editor.Text().toStdString();
    }
    const QByteArray text = "Compte rendu \x9c" "d\xe8me\r\n" + QByteArray("R\xe9sultat\t1,02 g/l\r\n").repeated(3000) + "FIN DE PAGE";
    TextControl preview;
    preview.setReadOnly(true);
    ASSERT_TRUE(preview.LoadFromMemory(text, TextControl::Format::PlainText));
    ASSERT_TRUE(builds.begun()) << "read and built on a worker";
    EXPECT_TRUE(preview.Loading());
    EXPECT_TRUE(preview.Text().startsWith(QStringLiteral("Compte rendu œdème\r\nRésultat\t1,02 g/l"))) << "its beginning at once";
    EXPECT_FALSE(preview.Text().endsWith(QStringLiteral("FIN DE PAGE")));
    builds.release();
    preview.FinishLoading();
    EXPECT_EQ(preview.Text(), zelto::fromAnsi(text));
    TextControl editor;
    ASSERT_TRUE(editor.LoadFromMemory(text, TextControl::Format::PlainText));
    EXPECT_FALSE(editor.Loading());
    EXPECT_EQ(editor.Text(), zelto::fromAnsi(text));
}

// What a view shows of a large text or page while the whole is built, and what is read of a
// page's beginning: one cutter for every road.
TEST(PageRoad, TheBeginningIsCutAtALineEndOrBeforeATag)
{
    const QString line = QStringLiteral("Glycémie ≥ 5 µg/l, œdème\r\n"); // 26 characters
    const QString lines = line.repeated(100);
    const QString emoji = QStringLiteral("a🎉b");
    const struct Case {
        const char *name;
        QString text;
        bool html;
        qsizetype chars;
        QString beginning;
    } cases[] = {
        {"a short text is whole", line, false, 1000, line},
        {"after the last line end near the limit", lines, false, 27 * 10 - 1, line.repeated(10)},
        {"at the limit when no line ends near it", QString(400, u'x'), false, 100, QString(100, u'x')},
        {"never between a pair of surrogates", emoji, false, 2, QStringLiteral("a")},
        {"a page before its last tag near the limit", QStringLiteral("<p>un</p><p>deux</p>"), true, 18,
         QStringLiteral("<p>un</p><p>deux")},
        {"never inside a reference", QStringLiteral("<p>aaaaaaaaaa&eacute;</p>"), true, 16, QStringLiteral("<p>aaaaaaaaaa")},
        {"a page without tags near the limit", QStringLiteral("<p>") + QString(400, u'x'), true, 100,
         QStringLiteral("<p>") + QString(97, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zelto::PageBeginning(c.text, c.html, c.chars).toString(), c.beginning);
    }
}

// A paragraph too long to lay out is cut after a blank near its end, else at the limit,
// never between the halves of a character.
TEST(PageRoad, ALongParagraphIsCutAfterABlank)
{
    const QString words = QStringLiteral("glycémie ").repeated(100); // a blank every 9 characters
    const QString far = QStringLiteral("a ") + QString(600, u'x');
    const QString split = QString(9, u'x') + QStringLiteral("🎉").left(1);
    const struct Case {
        const char *name;
        QString piece;
        qsizetype cut;
    } cases[] = {
        {"after the last blank", words.left(95), 90},
        {"at the limit when the last blank is far", far, far.size()},
        {"before a character cut in half", split, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zelto::ParagraphCut(c.piece), c.cut);
    }
}

namespace {

// How many times the documents a view is handed are laid out anew, whole or in part: each
// such change of their layout tells the view what to paint again.
class LayoutChanges : public QObject {
public:
    explicit LayoutChanges(QTextEdit &view) { view.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded)
            if (auto *doc = qobject_cast<QTextDocument *>(static_cast<QChildEvent *>(e)->child()))
                connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] { ++count; });
        return false;
    }
};

int picturesIn(const QTextDocument &doc)
{
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            n += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
    return n;
}

} // namespace

// Pages of thousands of pictures are laid out once by the view they are handed to, whatever
// the number of their pictures (fitting them to the view one by one laid the page out once a
// picture, for minutes): in the text control and in a view shown by PageBuild.
TEST(PageRoad, APageOfManyPicturesIsLaidOutOnce)
{
    const struct Case {
        const char *name;
        QString repeated;
        int count;
        QString open, close;
        int shown; // pictures the page must hold once laid out
    } cases[] = {
        // Pictures with no source show nothing: the large pages' road leaves them out.
        {"pictures with no source in one paragraph", QStringLiteral("<img>"), 2000, QStringLiteral("<p>"),
         QStringLiteral("</p>"), 0},
        {"named pictures in one paragraph", QStringLiteral("<img src=\"vignette.png\">"), 1500, QStringLiteral("<p>"),
         QStringLiteral("</p>"), 1500},
        {"floating pictures", QStringLiteral("<img src=\"logo.png\" style=\"float:left\">x "), 1000, QStringLiteral("<p>"),
         QStringLiteral("</p>"), 1000},
        {"a picture a paragraph", QStringLiteral("<p><img src=\"p.png\" width=\"20\" height=\"20\"></p>"), 3000, {}, {},
         3000},
    };
    zelto::testing::HeldPageBuilds builds;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = QStringLiteral("<html><body><p>DEBUT DE PAGE</p>") + c.open + c.repeated.repeated(c.count) +
                             c.close + QStringLiteral("<p>FIN DE PAGE</p></body></html>");
        const auto laidOut = [](QTextEdit &view) {
            // Laid out to its end, as a paint of the whole would.
            view.document()->documentLayout()->documentSize();
            QCoreApplication::processEvents();
        };

        TextControl control;
        control.resize(800, 600);
        LayoutChanges controlLayouts(control);
        control.Show(zelto::PageContent::of(html, true), zelto::testing::tempDir());
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        builds.release();
        control.FinishLoading();
        laidOut(control);
        EXPECT_TRUE(control.Text().endsWith(QStringLiteral("FIN DE PAGE")));
        EXPECT_GE(picturesIn(*control.document()), c.shown);
        EXPECT_LT(controlLayouts.count, 50);

        QTextBrowser view;
        view.resize(800, 600);
        zelto::FitPicturesToView(&view);
        LayoutChanges viewLayouts(view);
        zelto::PageBuild::of(&view)->show(zelto::PageContent::of(html, true), {}, {});
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        builds.release();
        zelto::PageBuild::of(&view)->finish();
        laidOut(view);
        EXPECT_GE(picturesIn(*view.document()), c.shown);
        EXPECT_LT(viewLayouts.count, 50);
    }
}

// A block the page's sheet keeps pre keeps its lines on every road, as one whose style or tag
// says so: a short page read by Qt, a long one built apart, in quotes or not.
TEST(PageRoad, ABlockTheSheetKeepsPreKeepsItsLinesOnEveryRoad)
{
    const struct {
        const char *name, *open, *close;
    } blocks[] = {
        {"the sheet's class", "<div class='w'>", "</div>"},
        {"its own style", "<div style='white-space:pre'>", "</div>"},
        {"pre", "<pre>", "</pre>"},
    };
    for (const int lines : {200, 20000}) {
        for (const auto &b : blocks) {
            for (const int quotes : {0, 5}) {
                SCOPED_TRACE(std::to_string(lines) + " lines, " + b.name + ", " + std::to_string(quotes) + " quotes");
                QString html = QStringLiteral("<html><head><style>.w{white-space:pre}</style></head><body><p>Avant</p>") +
                               QStringLiteral("<blockquote type='cite'>").repeated(quotes) + QLatin1String(b.open);
                for (int i = 0; i < lines; ++i)
                    html += QStringLiteral("ligne %1 du bloc\n").arg(i, 5, 10, QLatin1Char('0'));
                html += QLatin1String(b.close) + QStringLiteral("</blockquote>").repeated(quotes) + QStringLiteral("<p>Fin.</p></body></html>");
                TextControl control;
                control.setReadOnly(true);
                control.Show(zelto::PageContent::of(html, true));
                control.FinishLoading();
                const QTextDocument &doc = *control.document();
                for (const int i : {0, lines / 2, lines - 1}) {
                    const QString line = QStringLiteral("ligne %1 du bloc").arg(i, 5, 10, QLatin1Char('0'));
                    EXPECT_EQ(doc.find(line).block().text().trimmed(), line);
                }
            }
        }
    }
}

// Mail nested as deep as its sender makes it: each depth is bounded before it is read, so each
// view, the reply's copy and the preview's text show the words at the top, at the bottom and
// after the nesting, the documents nest no deeper than the bounds, and what is built follows
// the length of the mail.
TEST(PageRoad, NestingThousandsDeepIsShownWithItsWords)
{
    constexpr int Deep = 10000;
    // Past the RTF reader's own bound of groups it keeps.
    constexpr int DeepGroups = 120000;
    const struct Nested {
        const char *name;
        QString open, bottom, close;
        bool rtf = false;
    } cases[] = {
        {"quotes", u"<blockquote type=\"cite\">x "_qs, u"AU FOND"_qs, u"</blockquote>"_qs},
        {"quotes with bars", u"<blockquote style=\"border-left:2px solid #ccc;padding-left:1ex\">x "_qs, u"AU FOND"_qs, u"</blockquote>"_qs},
        {"lists", u"<ul><li>x "_qs, u"AU FOND"_qs, u"</li></ul>"_qs},
        {"numbered lists left open", u"<ol><li>x "_qs, u"AU FOND"_qs, {}},
        {"tables", u"<table><tr><td>x "_qs, u"AU FOND"_qs, u"</td></tr></table>"_qs},
        {"tables of two cells left open", u"<table><tr><td>x<td>"_qs, u"AU FOND"_qs, {}},
        {"coloured blocks", u"<div style=\"background:#eeeeee\"><p>x</p>"_qs, u"AU FOND"_qs, u"</div>"_qs},
        {"fonts", u"<font color=\"red\">x "_qs, u"AU FOND"_qs, u"</font>"_qs},
        {"spans", u"<span>x "_qs, u"AU FOND"_qs, u"</span>"_qs},
        // SVG and MathML show the text of some elements only: the one cut off may be it.
        {"SVG groups", u"<svg>"_qs + u"<g>"_qs.repeated(Deep), u"<text>AU FOND</text>"_qs, u"</svg>"_qs},
        {"MathML rows", u"<math>"_qs + u"<mrow>"_qs.repeated(Deep), u"<mi>AU FOND</mi>"_qs, u"</math>"_qs},
        {"RTF groups", u"{\\b x "_qs, u"AU FOND"_qs, u"}"_qs, true},
        {"RTF fields", u"{\\field{\\*\\fldinst x}{\\fldrslt "_qs, u"AU FOND"_qs, u"}}"_qs, true},
        {"RTF rows", u"{\\trowd\\intbl x\\cell "_qs, u"AU FOND"_qs, u"\\row}"_qs, true},
    };
    const auto nestingOf = [](const QTextDocument &doc) {
        int deepest = 0;
        for (std::vector<std::pair<QTextFrame *, int>> open{{doc.rootFrame(), 0}}; !open.empty();) {
            const auto [frame, depth] = open.back();
            open.pop_back();
            deepest = std::max(deepest, depth);
            for (QTextFrame *child : frame->childFrames())
                open.emplace_back(child, depth + 1);
        }
        return deepest;
    };
    for (const Nested &c : cases) {
        SCOPED_TRACE(c.name);
        const bool foreign = c.open.startsWith(u"<svg") || c.open.startsWith(u"<math");
        const int depth = c.rtf ? DeepGroups : Deep;
        const QString nested = (foreign ? c.open : c.open.repeated(depth)) + c.bottom + (foreign ? c.close : c.close.repeated(depth));
        const QString mail = c.rtf ? u"{\\rtf1\\ansi DEBUT DE PAGE\\par "_qs + nested + u"\\par FIN DE PAGE}"_qs
                                   : u"<html><body><p>DEBUT DE PAGE</p>"_qs + nested + u"<p>FIN DE PAGE</p></body></html>"_qs;
        // An RTF body is shown as the page the RTF reader makes of it.
        const QString html = c.rtf ? zelto::RtfPage(mail) : mail;
        ASSERT_LE(html.size(), 8 * mail.size());
        const auto expectWords = [](const QString &text, const char *where) {
            for (const QString &words : {u"DEBUT DE PAGE"_qs, u"AU FOND"_qs, u"FIN DE PAGE"_qs})
                EXPECT_TRUE(text.contains(words)) << where << " lacks " << words.toStdString() << ": "
                                                  << text.left(80).toStdString() << "..." << text.right(80).toStdString();
        };

        TextControl text;
        text.setReadOnly(true);
        text.resize(800, 600);
        text.Show(zelto::PageContent::of(html, true));
        text.FinishLoading();
        expectWords(text.WholeText(), "the text view");
        EXPECT_LE(text.document()->characterCount(), mail.size());
        EXPECT_LE(nestingOf(*text.document()), zelto::pageclean::MaxOpenElements);

        QTextBrowser web;
        web.resize(800, 600);
        zelto::PageBuild::of(&web)->show(zelto::PageContent::of(html, true), {}, {});
        zelto::PageBuild::of(&web)->finish();
        expectWords(web.toPlainText(), "the web view");
        EXPECT_LE(nestingOf(*web.document()), zelto::pageclean::MaxOpenElements);

        const QByteArray copy = text.SaveToMemory(TextControl::Format::Rtf);
        EXPECT_LE(copy.size(), 8 * mail.size());
        TextControl composer;
        ASSERT_TRUE(composer.LoadFromMemory(copy, TextControl::Format::Rtf));
        expectWords(composer.WholeText(), "the reply's copy");

        expectWords(zelto::PageText(html), "the preview's text");
    }
}
