#include "platform/text/Charsets.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"
#include "support/HeldPageBuilds.h"

#include <QTextBrowser>
#include <gtest/gtest.h>

using zelto::TextControl;

namespace {

// `repeated` after a first paragraph until the text is about `chars` long, then a last one.
QString page(const QString &repeated, qsizetype chars, const QString &start = QStringLiteral("<p>DEBUT DE PAGE</p>"))
{
    QString html = QStringLiteral("<html><body>") + start;
    while (html.size() < chars)
        html += repeated;
    return html + QStringLiteral("<p>FIN DE PAGE</p></body></html>");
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

// Pages under LargePageChars that Qt's reader reads or lays out for seconds to minutes on the
// window's thread.
QList<Shape> costlyShapes()
{
    constexpr qsizetype Size = 250 * 1024;
    QString sheet = QStringLiteral("<style>");
    for (int i = 0; i < 3000; ++i)
        sheet += QStringLiteral(".c%1 p span { color: red }\n").arg(i);
    QString word = QStringLiteral("DEBUT DE PAGE\n");
    while (word.size() < Size)
        word += QStringLiteral("glycémie≥5µg/l€œdème");
    return {
        {"unclosed tags", page(QStringLiteral("<b><i><font color=red><div>glycémie "), Size)},
        {"entity runs", page(QStringLiteral("&eacute;&lt;&#233;&#x153;&amp;&nbsp;&ge;&mu;"), Size)},
        {"unclosed spans", page(QStringLiteral("<span>x"), 64 * 1024)},
        {"tables nested 30 deep", page(QStringLiteral("<table><tr><td>x"), 500)},
        {"lists nested", page(QStringLiteral("<ul><li>x"), 32 * 1024)},
        {"line breaks in one paragraph", page(QStringLiteral("x<br>"), Size)},
        {"a style sheet matched by each element", page(QStringLiteral("<span class=c1>x</span> "), 128 * 1024, sheet + QStringLiteral("</style><p>DEBUT DE PAGE</p>"))},
        {"a table of thousands of cells", page(QStringLiteral("<tr><td>Glyc&eacute;mie</td><td>1,02</td><td>g/l</td></tr>"), Size, QStringLiteral("<p>DEBUT DE PAGE</p><table>"))},
        {"a plain text of one long word", word + QStringLiteral("\nFIN DE PAGE"), false},
    };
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
    QString text;
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += QStringLiteral("Ligne %1 : créatinine 9 mg/l, œdème, 🎉\n").arg(i);
    return {
        {"a newsletter of many tables", news + QStringLiteral("</body></html>")},
        {"a table of results", results},
        {"thirty quoted replies", replies},
        {"a text mail made a page", QStringLiteral("<html><body><font face=\"Courier New\">") + lines + QStringLiteral("</font></body></html>")},
        {"a long plain text", text, false},
    };
}

} // namespace

// Qt's reader would hold the window: the page goes the large pages' road (its beginning at
// once, the whole built on a worker), in the text control and in a view shown by PageBuild,
// and is shown to its end.
TEST(PageRoad, PagesCostlyForQtsReaderAreBuiltApart)
{
    zelto::testing::HeldPageBuilds builds;
    for (const Shape &shape : costlyShapes()) {
        SCOPED_TRACE(shape.name);
        ASSERT_LE(shape.text.size(), zelto::LargePageChars);
        EXPECT_FALSE(zelto::QtReadsQuickly(shape.text, shape.html));

        TextControl control;
        load(control, shape);
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        EXPECT_TRUE(control.Loading());
        builds.release();
        control.FinishLoading();
        EXPECT_TRUE(control.Text().startsWith(QStringLiteral("DEBUT DE PAGE"))) << control.Text().left(60).toStdString();
        EXPECT_TRUE(control.Text().endsWith(QStringLiteral("FIN DE PAGE"))) << control.Text().right(60).toStdString();

        QTextBrowser view;
        zelto::PageBuild::of(&view)->show(zelto::PageContent::of(shape.text, shape.html), {}, {});
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        EXPECT_TRUE(zelto::PageBuild::of(&view)->pending());
        builds.release();
        zelto::PageBuild::of(&view)->finish();
        EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("FIN DE PAGE")));

        // The preview of an enclosed message reads it with the same reader.
        if (shape.html) {
            EXPECT_TRUE(zelto::PageText(shape.text).contains(QStringLiteral("FIN DE PAGE")));
        }
    }
}

TEST(PageRoad, OrdinaryMailIsReadByQtAtOnce)
{
    zelto::testing::HeldPageBuilds builds;
    for (const Shape &shape : ordinaryShapes()) {
        SCOPED_TRACE(shape.name);
        EXPECT_TRUE(zelto::QtReadsQuickly(shape.text, shape.html));
        TextControl control;
        load(control, shape);
        EXPECT_FALSE(control.Loading());
        QTextBrowser view;
        zelto::PageBuild::of(&view)->show(zelto::PageContent::of(shape.text, shape.html), {}, {});
        EXPECT_FALSE(zelto::PageBuild::of(&view)->pending());
    }
    EXPECT_FALSE(builds.begun(0)) << "nothing built apart";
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
