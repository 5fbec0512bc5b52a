#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageLayout.h"
#include "platform/textcontrol/TextControl.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

using zelto::PageLayout;
using zelto::TextControl;

namespace {

QString picture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xC0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A page with what a large mail holds: paragraphs and headings with their margins, formats,
// links, lists and quotes as indents, a centred and a right-aligned block, a rule, a table's
// rows, preformatted lines longer than the view, a word longer than a line, text written
// right to left, pictures, and line breaks.
QString mixedPage()
{
    QString html = QStringLiteral("<html><body><h1>Résultats ≥ 5 µg/l</h1>");
    for (int i = 0; i < 12; ++i) {
        html += QStringLiteral("<p>Paragraphe %1 : glycémie à jeun <b>1,02 g/l</b> (0,70 – 1,10), "
                               "<i>créatinine</i> 9 mg/l, œdème, Łukasz, 25 €, "
                               "<a href=\"https://example.org/%1\">le lien</a> et la suite du texte "
                               "assez longue pour passer à la ligne.</p>")
                    .arg(i);
        if (i % 3 == 0)
            html += QStringLiteral("<ul><li>un point</li><li>un autre <u>souligné</u></li><ol><li>imbriqué</li></ol></ul>");
        if (i % 4 == 1)
            html += QStringLiteral("<blockquote>Cité : <font color=\"#aa0000\" size=\"+1\">rouge</font><br>"
                                   "seconde ligne<br>troisième</blockquote>");
        if (i % 5 == 2)
            html += QStringLiteral("<center>au centre</center><p align=\"right\">à droite</p><hr>");
        if (i % 4 == 3)
            html += QStringLiteral("<table><tr><td>LAB002</td><td>Glycémie</td><td>1,02</td></tr>"
                                   "<tr><td>LAB003</td><td>Urée</td><td>0,30</td></tr></table>");
    }
    html += QStringLiteral("<pre>  ligne préformatée   avec   des blancs et bien plus longue que la vue ne "
                           "l'est, sans retour possible, jusqu'ici\n\tseconde</pre>");
    html += QStringLiteral("<p>") + QString(300, QLatin1Char('x')) + QStringLiteral("</p>");
    html += QStringLiteral("<p>שלום עולם, מה שלומך היום? טקסט בעברית</p>");
    html += QStringLiteral("<p>Image <img src=\"") + picture() + QStringLiteral("\"> dans le texte, ") +
            QStringLiteral("<img src=\"") + picture() + QStringLiteral("\" width=\"80\" height=\"60\"></p>");
    html += QStringLiteral("<h3>Fin</h3><p>Dernier paragraphe : œdème, 25 €</p></body></html>");
    return html;
}

QString plainPage()
{
    QString text;
    for (int i = 0; i < 150; ++i)
        text += QStringLiteral("Ligne %1 : créatinine 9 mg/l\t(normal)%2\n").arg(i).arg(i % 7 == 0 ? QString(120, u'z') : QString());
    return text;
}

struct View {
    QTextEdit edit;
    explicit View(const std::function<void(QTextDocument *)> &fill, bool paged)
    {
        auto *doc = new QTextDocument(&edit);
        doc->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        fill(doc);
        if (paged)
            doc->setDocumentLayout(new PageLayout(doc));
        edit.setDocument(doc);
        edit.setReadOnly(true);
        edit.resize(420, 300);
        zelto::FitPicturesToView(&edit);
        edit.show();
        if (auto *layout = qobject_cast<PageLayout *>(doc->documentLayout()))
            while (!layout->layoutFor(1000)) {
            }
        QCoreApplication::processEvents();
    }
    QAbstractTextDocumentLayout *layout() { return edit.document()->documentLayout(); }
    QImage shot()
    {
        QCoreApplication::processEvents();
        return edit.viewport()->grab().toImage();
    }
};

int differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Both views show the same: layout, pictures and pixels, at the top, the middle and the end,
// with a selection, and where a point or a cursor position falls.
void expectSameLook(View &qt, View &paged, const char *when)
{
    SCOPED_TRACE(when);
    QCoreApplication::processEvents();
    QTextDocument *a = qt.edit.document();
    QTextDocument *b = paged.edit.document();
    ASSERT_EQ(a->blockCount(), b->blockCount());
    EXPECT_EQ(qt.layout()->documentSize(), paged.layout()->documentSize());
    for (QTextBlock x = a->begin(), y = b->begin(); x.isValid() && y.isValid(); x = x.next(), y = y.next())
        ASSERT_EQ(qt.layout()->blockBoundingRect(x), paged.layout()->blockBoundingRect(y))
            << "paragraph " << x.blockNumber() << ": " << x.text().left(40).toStdString();
    QScrollBar *barA = qt.edit.verticalScrollBar();
    QScrollBar *barB = paged.edit.verticalScrollBar();
    // (Qt's own view may keep a range from before its horizontal scroll bar came.)
    const int end = std::min(barA->maximum(), barB->maximum());
    for (const int at : {0, end / 2, end}) {
        barA->setValue(at);
        barB->setValue(at);
        EXPECT_EQ(differing(qt.shot(), paged.shot()), 0) << "scrolled to " << at;
    }
    QTextCursor selA(a), selB(b);
    for (QTextCursor *c : {&selA, &selB}) {
        c->setPosition(30);
        c->setPosition(a->characterCount() / 2, QTextCursor::KeepAnchor);
    }
    qt.edit.setTextCursor(selA);
    paged.edit.setTextCursor(selB);
    barA->setValue(end / 3);
    barB->setValue(end / 3);
    EXPECT_EQ(differing(qt.shot(), paged.shot()), 0) << "with a selection";
    const QSizeF size = qt.layout()->documentSize();
    for (qreal y = -5; y < size.height() + 10; y += 7)
        for (qreal x = -5; x < size.width() + 10; x += 23) {
            ASSERT_EQ(qt.layout()->hitTest({x, y}, Qt::FuzzyHit), paged.layout()->hitTest({x, y}, Qt::FuzzyHit))
                << x << "," << y;
            ASSERT_EQ(qt.layout()->hitTest({x, y}, Qt::ExactHit), paged.layout()->hitTest({x, y}, Qt::ExactHit))
                << x << "," << y;
        }
    for (int p = 0; p < a->characterCount(); p += 37) {
        QTextCursor ca(a), cb(b);
        ca.setPosition(p);
        cb.setPosition(p);
        ASSERT_EQ(qt.edit.cursorRect(ca), paged.edit.cursorRect(cb)) << "position " << p;
    }
}

} // namespace

// A large page's layout shows a page as Qt's own layout does, also after edits.
TEST(PageLayout, LooksAsQtsOwnLayout)
{
    struct Case {
        const char *name;
        std::function<void(QTextDocument *)> fill;
    } cases[] = {
        {"page", [](QTextDocument *d) { zelto::FillLargePage(d, mixedPage()); }},
        {"plain text", [](QTextDocument *d) { d->setPlainText(plainPage()); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        View qt(k.fill, false);
        View paged(k.fill, true);
        ASSERT_TRUE(qobject_cast<PageLayout *>(paged.layout()));
        expectSameLook(qt, paged, "as built");

        // The same edits on both: words in a paragraph, paragraphs added, one removed.
        for (View *v : {&qt, &paged}) {
            QTextDocument *d = v->edit.document();
            QTextCursor c(d->findBlockByNumber(3));
            c.insertText(QStringLiteral("ajouté au début, assez pour une ligne de plus dans la vue étroite "));
            c.movePosition(QTextCursor::EndOfBlock);
            c.insertBlock();
            c.insertText(QStringLiteral("paragraphe neuf"));
            c.insertBlock();
            QTextCursor gone(d->findBlockByNumber(8));
            gone.select(QTextCursor::BlockUnderCursor);
            gone.removeSelectedText();
            QTextCursor bold(d->findBlockByNumber(1));
            bold.select(QTextCursor::BlockUnderCursor);
            QTextCharFormat f;
            f.setFontWeight(QFont::Bold);
            f.setFontPointSize(14);
            bold.mergeCharFormat(f);
            if (auto *layout = qobject_cast<PageLayout *>(v->layout()))
                while (!layout->layoutFor(1000)) {
                }
        }
        expectSameLook(qt, paged, "after edits");

        // Another width, and a zoom (a paint device of another resolution).
        for (View *v : {&qt, &paged}) {
            v->edit.resize(300, 260);
            if (auto *layout = qobject_cast<PageLayout *>(v->layout()))
                while (!layout->layoutFor(1000)) {
                }
        }
        expectSameLook(qt, paged, "narrower");

        // Zoomed: laid out for a device of a higher resolution, as the view's zoom does it.
        QImage zoom(1, 1, QImage::Format_RGB32);
        zoom.setDotsPerMeterX(int(qt.edit.logicalDpiY() * 1.5 / 0.0254));
        zoom.setDotsPerMeterY(int(qt.edit.logicalDpiY() * 1.5 / 0.0254));
        for (View *v : {&qt, &paged}) {
            v->layout()->setPaintDevice(&zoom);
            v->edit.document()->markContentsDirty(0, v->edit.document()->characterCount());
            if (auto *layout = qobject_cast<PageLayout *>(v->layout()))
                while (!layout->layoutFor(1000)) {
                }
        }
        expectSameLook(qt, paged, "zoomed");
        for (View *v : {&qt, &paged})
            v->layout()->setPaintDevice(nullptr);
    }
}

// On a large page any place is reached at once, the end too, and what the view shows stays
// where it is while the rest of the page is laid out, after a zoom as well; the page after it
// is laid out as any other (its tables too).
TEST(PageLayout, ALargePageIsReachedAnywhereAtOnceAndStaysPut)
{
    QString text;
    for (int i = 0; text.size() <= zelto::LargePageChars * 3; ++i)
        text += QStringLiteral("Ligne %1 : créatinine 9 mg/l%2\r\n").arg(i).arg(QString((i * 37) % 300, u'x'));
    text += QStringLiteral("Fin : œdème, Łukasz, 25 €");
    TextControl control;
    control.setReadOnly(true);
    control.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    control.resize(500, 300);
    control.show();
    zelto::PageBuild *build = zelto::PageBuild::of(&control);
    const auto laidOut = [&](const std::function<void()> &check) {
        QDeadlineTimer deadline(120000);
        while (!build->laidOut()) {
            ASSERT_FALSE(deadline.hasExpired());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            check();
        }
    };
    const auto shown = [&](int position) {
        QTextCursor c(control.document());
        c.setPosition(position);
        return control.viewport()->rect().intersects(control.cursorRect(c));
    };

    control.setText(text);
    control.FinishLoading();
    ASSERT_TRUE(qobject_cast<PageLayout *>(control.document()->documentLayout()));
    ASSERT_FALSE(build->laidOut());
    const int end = control.document()->characterCount() - 1;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(&control, &press);
    EXPECT_EQ(control.textCursor().position(), end);
    EXPECT_TRUE(shown(end)) << "the end is on screen at once";
    laidOut([&] { ASSERT_TRUE(shown(end)) << "and stays there"; });

    // The reader in the middle of the page: the same words at the same height.
    const auto readerAt = [&] { return control.cursorForPosition(QPoint(10, 10)).position(); };
    control.setText(text);
    control.FinishLoading();
    control.verticalScrollBar()->setValue(control.verticalScrollBar()->maximum() / 2);
    const int read = readerAt();
    QTextCursor at(control.document());
    at.setPosition(read);
    const int height = control.cursorRect(at).top();
    laidOut([&] { ASSERT_EQ(control.cursorRect(at).top(), height); });
    EXPECT_EQ(readerAt(), read);

    // A zoom lays the page out again bit by bit, the reader's words still on screen.
    control.setZoom(150);
    EXPECT_FALSE(build->laidOut()) << "not laid out whole at once";
    const int top = control.cursorRect(at).top();
    EXPECT_TRUE(shown(read));
    laidOut([&] { ASSERT_EQ(control.cursorRect(at).top(), top); });
    control.setZoom(100);

    // The next message, a small page with a table: its cells side by side.
    ASSERT_TRUE(control.LoadFromMemory("<table><tr><td>gauche</td><td>droite</td></tr></table>", TextControl::Format::Html));
    control.FinishLoading();
    const QTextCursor left = control.document()->find(QStringLiteral("gauche"));
    const QTextCursor right = control.document()->find(QStringLiteral("droite"));
    ASSERT_TRUE(left.currentTable());
    EXPECT_EQ(control.cursorRect(left).top(), control.cursorRect(right).top());
    EXPECT_LT(control.cursorRect(left).left(), control.cursorRect(right).left());
}

// End and Ctrl+End reach a large table page's last words at once in every view that shows
// mail: the web view (End scrolls), the text view that moves its cursor with the keys
// (Ctrl+End moves it after the last words) and the one that does not; they stay on screen
// while the page above them is laid out. A row of cells is laid out taller than its length
// alone says, so a move to the end reckoned from the page's estimated height stops short.
// Pressed while only the page's beginning is shown, the key reaches the whole page's end once
// it is in, not the beginning's.
TEST(PageLayout, EndReachesATablePagesLastWordsInEveryView)
{
    const QString words = QStringLiteral("Fin du tableau : œdème, Łukasz, 25 €");
    QString html = QStringLiteral("<html><body><table border=\"1\">");
    for (int i = 0; html.size() <= zelto::LargePageChars * 2; ++i)
        html += QStringLiteral("<tr><td>%1</td><td>glycémie 1,02 g/l ≥ 0,70 – œdème, Łukasz</td><td>N</td></tr>\r\n").arg(i);
    html += QStringLiteral("</table><p>") + words + QStringLiteral("</p></body></html>");

    enum Kind { Web, KeyboardText, MouseText };
    struct Case {
        const char *name;
        Kind kind;
        Qt::KeyboardModifiers modifiers;
        bool whileBuilt = false;
    } cases[] = {
        {"web view, End", Web, Qt::NoModifier},
        {"web view, Ctrl+End", Web, Qt::ControlModifier},
        {"text view, Ctrl+End", KeyboardText, Qt::ControlModifier},
        {"text view without keys, End", MouseText, Qt::NoModifier},
        {"text view without keys, Ctrl+End", MouseText, Qt::ControlModifier},
        {"web view, End while built", Web, Qt::NoModifier, true},
        {"text view, Ctrl+End while built", KeyboardText, Qt::ControlModifier, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<QTextEdit> view;
        if (k.kind == Web) {
            view = std::make_unique<QTextBrowser>();
        } else {
            view = std::make_unique<TextControl>();
            view->setReadOnly(true);
            if (k.kind == KeyboardText)
                view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        view->resize(500, 300);
        view->show();
        zelto::PageBuild *build = zelto::PageBuild::of(view.get());
        build->show(zelto::PageContent::of(html, true), QUrl(), {});
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, k.modifiers);
        if (k.whileBuilt) {
            ASSERT_TRUE(build->pending());
            QCoreApplication::sendEvent(view.get(), &press);
        }
        build->finish();
        QTextDocument *doc = view->document();
        ASSERT_TRUE(qobject_cast<PageLayout *>(doc->documentLayout()));
        ASSERT_FALSE(build->laidOut());
        const QTextBlock last = doc->lastBlock();
        ASSERT_EQ(last.text(), words);
        // On screen without being laid out for the question.
        const auto shown = [&] {
            if (!last.layout() || last.layout()->lineCount() == 0)
                return false;
            const QRectF r = doc->documentLayout()->blockBoundingRect(last);
            const int top = view->verticalScrollBar()->value();
            return r.bottom() > top && r.top() < top + view->viewport()->height();
        };

        if (k.whileBuilt) {
            // Run from the window's loop once the whole is in.
            for (QDeadlineTimer deadline(120000); !shown() && !deadline.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        } else {
            QCoreApplication::sendEvent(view.get(), &press);
        }
        EXPECT_TRUE(shown()) << "at once";
        if (k.kind == KeyboardText) {
            EXPECT_EQ(view->textCursor().position(), doc->characterCount() - 1);
        }
        QDeadlineTimer deadline(120000);
        while (!build->laidOut()) {
            ASSERT_FALSE(deadline.hasExpired());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ASSERT_TRUE(shown()) << "and stays there";
        }
    }
}
