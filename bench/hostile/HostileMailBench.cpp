// What mail of any size costs the window's thread: the file-name shortener on long names, the
// preview of an enclosed message whose subject is megabytes long, the viewer, the previews'
// text control and the message's web view showing a crafted page, one costly for Qt's reader
// or a large one, or a newsletter in nested layout tables (the time to the first answer, the
// longest wait until the page is whole and laid out, the time to the whole), Qt's own reading
// and layout of such newsletters, pictures of 8000 x 8000 drawn at
// 16 x 16 (the paint's time, then the time until all of them are drawn), and ZeltoMail's
// window clicked on a message whose enclosed message has a subject of 5 MB. Tabs in <pre>,
// rules, and plain texts of combining marks, tabs and empty lines in each view, and such mail in
// ZeltoMail's window (text view at 150 %, web view; the marks also copied and printed), and mail
// nested thousands deep there (shown in each view, replied to), are held to the window's longest
// wait and the memory above idle. Each prints
// the longest the window's thread was held; the peak memory is printed where it matters.
#include "common/misc/Globals.h"
#include "BenchRun.h"
#include "common/misc/OperationFichier.h"
#include "common/windows/Explorer.h"
#include "mainwindow/AttachmentPanel.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/text/Charsets.h"
#include "platform/pageclean/PageClean.h"
#include "platform/process/Process.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "practice/export/DocumentText.h"
#include "support/Newsletter.h"
#include "support/PictureFiles.h"
#include "LongestWait.h"
#include "MainWindowStart.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <malloc.h>

namespace {

QString folder;

double megabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A name of `chars` characters beyond Windows-1252, as an attachment or an enclosed subject.
QString longName(qsizetype chars)
{
    QString name;
    name.reserve(chars + 8);
    while (name.size() < chars)
        name += QStringLiteral("Compte rendu \u0153d\u00e8me \u2265 5 \u00b5g/l \U0001F389 ");
    name.truncate(chars);
    return name + QStringLiteral(".png");
}

void BM_FitFileName(benchmark::State &state)
{
    const QString name = longName(state.range(0));
    for (auto _ : state) {
        const QString fitted = OperationFichier::FitFileName(OperationFichier::SafeFileName(name));
        benchmark::DoNotOptimize(fitted);
    }
}

// The preview of an enclosed message whose subject is folded over `bytes`.
void BM_EnclosedMessagePreview(benchmark::State &state)
{
    QByteArray subject = "Sujet long";
    while (subject.size() < state.range(0))
        subject += "\r\n =?utf-8?q?=C5=93d=C3=A8me_=E2=89=A5_5_=C2=B5g/l?= glyc\xc3\xa9mie 1,02 g/l";
    const QByteArray eml = "From: labo@labo-central.fr\r\nTo: dr.durand@cabinet-durand.fr\r\nSubject: " + subject +
                           "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                           "<p>Corps du sujet long</p>\r\n";
    for (auto _ : state) {
        const QString preview = DocumentText::PreviewOf(eml, DocumentText::Kind::Message);
        benchmark::DoNotOptimize(preview);
    }
}

enum PageShape {
    UnclosedTags, EntityRuns, Ordinary,
    // Crafted pages of a few kilobytes that held the window for seconds before they were cleaned.
    Colspans, Descendants, Classes, Faces, Paddings, Reopened,
    // Units of layout each within the length bounds: pictures in one paragraph, floating
    // pictures, letters of 15,000 combining marks, the largest type, one long list, sibling
    // selectors that walk every paragraph before.
    Pictures, Floats, Marks, BigType, ListItems, Siblings,
    // A newsletter of the common templates' shape nested 8 layout tables deep.
    Newsletter,
    // A reply thread whose quotes, each with its bar, nest as deep as its messages go; a
    // newsletter quoted with a bar in a reply.
    Thread, QuotedNewsletter,
    // Tabs in <pre> (one line of them), and rules each a paragraph of its own; rules inside five
    // quotes with bars, each a table Qt lays its content out again for.
    PreTabs, Rules, BarsRules,
    // A sheet of thousands of rules that show, hide and make blocks, over thousands of elements
    // hidden by their own style: the cascade the page's own sheet is weighed by.
    Reveals,

    // Five quotes with bars around a block the page's own sheet keeps pre: short lines, or line
    // ends alone.
    SheetPreLines, SheetPreLineEnds,
};

// A page of the sheet-kept shapes: `lines` lines in five quotes with bars.
QByteArray sheetPrePage(PageShape shape, qsizetype lines)
{
    QByteArray html = "<html><head><style>.w{white-space:pre}</style></head><body><p>DEBUT DE PAGE</p>";
    for (int i = 0; i < 5; ++i)
        html += "<blockquote style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">";
    html += "<div class=\"w\">" + QByteArray(shape == SheetPreLines ? "x\n" : "\n").repeated(lines) + "</div>";
    return html + QByteArray("</blockquote>").repeated(5) + "<p>FIN DE PAGE</p></body></html>";
}

// The newsletter of the tests' fixture, its article repeated to about `bytes`, in `wrappers`
// more tables of the full width (the letter alone is nested 4 deep).
QString newsletterOf(qsizetype bytes, int wrappers)
{
    const QString letter = zelto::testing::newsletterLetter(QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures"));
    int articles = 1;
    while (zelto::testing::newsletter(letter, articles, wrappers).toUtf8().size() < bytes)
        ++articles;
    return zelto::testing::newsletter(letter, articles, wrappers);
}

QByteArray viewerPage(PageShape shape, qsizetype bytes)
{
    if (shape == SheetPreLines || shape == SheetPreLineEnds)
        return sheetPrePage(shape, bytes);
    if (shape == Newsletter)
        return newsletterOf(bytes, 4).replace(QStringLiteral("</body>"), QStringLiteral("<p>FIN DE PAGE</p></body>")).toUtf8();
    if (shape == QuotedNewsletter)
        return "<p>DEBUT DE PAGE</p><div style=\"border:none;border-left:solid #1F497D 1.5pt;padding:0cm 0cm 0cm 4.0pt\">" +
               newsletterOf(bytes, 4).replace(QStringLiteral("</body>"), QStringLiteral("<p>FIN DE PAGE</p></body>")).toUtf8() +
               "</div>";
    QByteArray html = "<html><body><p>DEBUT DE PAGE</p>";
    html.reserve(bytes + 256);
    QByteArray sheet;
    int n = 0;
    switch (shape) {
    case Descendants: // one style rule of 7,000 selectors over 3,000 elements
        sheet = "<style>";
        for (int i = 0; i < 7000; ++i)
            sheet += ".c" + QByteArray::number(i) + " p span" + (i + 1 < 7000 ? ", " : "");
        html = "<html><head>" + sheet + " { color: red }</style></head><body><p>DEBUT DE PAGE</p>";
        break;
    case Classes:
        sheet = "<style>";
        for (int i = 0; i < 16000; ++i)
            sheet += ".c" + QByteArray::number(i) + "{color:red}";
        html = "<html><head>" + sheet + "</style></head><body><p>DEBUT DE PAGE</p>";
        break;
    case Colspans:
        html += "<table>";
        break;
    case Pictures:
        html += "<p>";
        break;
    case BigType:
        html += "<div style=\"font-size:192px\">";
        break;
    case ListItems:
        html += "<ul>";
        break;
    case PreTabs:
        html += "<pre>";
        break;
    case Reveals:
        sheet = "<style>@media screen and (min-width: 600px) {";
        for (int i = 0; i < 3000; ++i)
            sheet += ".r" + QByteArray::number(i) + " div span, .h ~ .h.r" + QByteArray::number(i) +
                     " { display: block !important; max-height: none !important }\n";
        sheet += "} .h:nth-child(2n) { display: block !important } div > .h span { display: none }";
        html = "<html><head>" + sheet + "</style></head><body><p>DEBUT DE PAGE</p>";
        break;
    case BarsRules:
        for (int i = 0; i < 5; ++i)
            html += "<blockquote style=\"margin:0 0 0 .8ex;border-left:2px #ccc solid;padding-left:1ex\">";
        break;
    case Siblings:
        sheet = "<style>";
        for (int i = 0; i < 100; ++i)
            sheet += "h6.c" + QByteArray::number(i) + " ~ p { color: red }\n";
        html = "<html><head>" + sheet + "</style></head><body><p>DEBUT DE PAGE</p>";
        break;
    default:
        break;
    }
    while (html.size() < bytes) {
        switch (shape) {
        case UnclosedTags: html += "<b><i><font color=red><div>glyc\xc3\xa9mie "; break;
        case EntityRuns: html += "&eacute;&lt;&#233;&#x153;&amp;&nbsp;&ge;&mu;"; break;
        case Ordinary:
            html += "<table width=\"100%\"><tr><td style=\"font-family:Arial\"><p>Bonjour <b>docteur</b>, "
                    "voici les <a href=\"https://labo.example/r\">r&eacute;sultats</a> du jour.</p>"
                    "</td><td>1,02 g/l</td></tr></table>\n";
            break;
        case Colspans: html += "<tr><td colspan=20000>x</td></tr>"; break;
        case Descendants: case Classes: html += "<p><span class=c1>x</span></p>"; break;
        case Faces: html += "<font face=\"Nofont" + QByteArray::number(n++) + "\">x</font> "; break;
        case Paddings: html += "<table><tr><td style=\"padding:100000px; line-height:100000px\">x</td></tr></table>"; break;
        case Reopened: html += "<div><b id=" + QByteArray::number(n++) + "><i id=" + QByteArray::number(n) + "></div>x"; break;
        case Pictures: html += "<img>"; break;
        case Floats: html += "<p><img src=\"p.png\" style=\"float:left\">x</p>"; break;
        case Marks:
            html += "<p>" + QByteArray(1, char('a' + n++ % 26));
            for (int m = 0; m < 15000; ++m)
                html += "\xcc\x81"; // U+0301
            html += "</p>";
            break;
        case BigType: html += "glyc\xc3\xa9mie 1,02 g/l "; break;
        case ListItems: html += "<li>x</li>"; break;
        case Siblings: html += "<p>x</p>"; break;
        case Reveals:
            html += "<div class=\"h r" + QByteArray::number(n++ % 3000) +
                    "\" style=\"display:none;max-height:0;overflow:hidden\"><span class=c1>x</span></div>";
            break;
        case Thread:
            html += "<blockquote style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\"><p>Le 5 mars, "
                    "Dr \xc5\x81ukasz a \xc3\xa9" "crit :</p>";
            for (int p = 0; p < 8; ++p)
                html += "<p>Bonjour <b>docteur</b>, glyc\xc3\xa9mie 1,02 g/l, \xc5\x93" "d\xc3\xa8me en r\xc3\xa9gression.</p>";
            break;
        case Newsletter: case QuotedNewsletter: case SheetPreLines: case SheetPreLineEnds: break;
        case PreTabs: html += '\t'; break;
        case Rules: case BarsRules: html += "<hr>"; break;
        }
    }
    if (shape == Colspans)
        html += "</table>";
    else if (shape == Pictures)
        html += "</p>";
    else if (shape == BigType)
        html += "</div>";
    else if (shape == ListItems)
        html += "</ul>";
    else if (shape == PreTabs)
        html += "</pre>";
    else if (shape == BarsRules)
        html += QByteArray("</blockquote>").repeated(5);
    return html + "<p>FIN DE PAGE</p></body></html>";
}

// The viewer, or the text control of the previews, shows a page: the time until the window
// answers again (manual time), the longest the window's thread was then held until the whole
// page is on show, and the time to the whole.
template <typename View>
void showFile(benchmark::State &state, const QString &path, const QByteArray &bytes, View &view,
              const std::function<void(const QString &)> &load)
{
    write(path, bytes);
    view.resize(1000, 700);
    view.show();
    double whole = 0, held = 0, above = 0, own = 0;
    LongestWait waits;
    for (auto _ : state) {
        load(QString());
        QApplication::processEvents();
        malloc_trim(0);
        const double idle = megabytes("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        waits.start();
        load(path);
        const qint64 answered = clock.nsecsElapsed();
        state.SetIterationTime(double(answered) / 1e9);
        qint64 longest = answered;
        while (!view.toPlainText().contains(QStringLiteral("FIN DE PAGE")) && clock.elapsed() < 3600000) {
            const qint64 from = clock.nsecsElapsed();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            longest = std::max(longest, clock.nsecsElapsed() - from);
        }
        whole += double(clock.nsecsElapsed()) / 1e6;
        // The layout that follows the page's arrival.
        for (QElapsedTimer after; !after.isValid() || after.elapsed() < 1000;) {
            if (!after.isValid())
                after.start();
            const qint64 from = clock.nsecsElapsed();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            longest = std::max(longest, clock.nsecsElapsed() - from);
        }
        waits.stop();
        own = std::max(own, waits.own());
        held = std::max(held, double(longest) / 1e6);
        above = std::max(above, megabytes("VmHWM:") - idle);
    }
    state.counters["whole_ms"] = benchmark::Counter(whole / double(state.iterations()));
    state.counters["longest_wait_ms"] = benchmark::Counter(held);
    // Less the time the window's thread stood ready for a processor another program held.
    state.counters["own_wait_ms"] = benchmark::Counter(own);
    state.counters["above_idle_MB"] = benchmark::Counter(above);
}

template <typename View>
void showPage(benchmark::State &state, PageShape shape, View &view, const std::function<void(const QString &)> &load,
              bool ansi = false)
{
    // In UTF-8 for the viewer; the preview and the web view read their page files in
    // Windows-1252, the rest as references, as the display writes them.
    const QByteArray page = viewerPage(shape, state.range(0));
    showFile(state, folder + QStringLiteral("/page.htm"), ansi ? zelto::toAnsiHtml(QString::fromUtf8(page)) : page, view,
             load);
}

void BM_ViewerPage(benchmark::State &state, PageShape shape)
{
    LocalBrowser viewer;
    showPage(state, shape, viewer, [&](const QString &path) { viewer.Navigate(path.isEmpty() ? QStringLiteral("/") : path); });
}

// The message's web view, as the display shows a page file in it.
void BM_WebViewPage(benchmark::State &state, PageShape shape)
{
    MailBrowser web;
    showPage(state, shape, web, [&](const QString &path) { web.Navigate(path.isEmpty() ? QStringLiteral("about:blank") : path); },
             true);
}

// The attachments' preview: a read-only text control; letters heavy with marks at the zoom a
// reader gives them.
void BM_PreviewPage(benchmark::State &state, PageShape shape)
{
    zelto::TextControl preview;
    preview.setReadOnly(true);
    if (shape == Marks)
        preview.setZoom(150);
    showPage(state, shape, preview, [&](const QString &path) {
        if (path.isEmpty())
            preview.setText(QString());
        else
            preview.Load(path, zelto::TextControl::Format::Html);
    }, true);
}

enum Road { Viewer, Preview, WebView };

// A page of units that Qt lays out at a cost above their length (tabs in <pre>, rules) in
// each view that shows a page.
void BM_PageShape(benchmark::State &state, Road road, PageShape shape)
{
    switch (road) {
    case Viewer: BM_ViewerPage(state, shape); break;
    case Preview: BM_PreviewPage(state, shape); break;
    case WebView: BM_WebViewPage(state, shape); break;
    }
}

// Pages whose sheets cost their matching and their reading: a paragraph whose class list is two
// thirds of the page under one rule of as many classes as a sixth of the page holds (180 KB:
// 120 K characters and 30,000 classes), a title of the page's length searched for a part of
// 20,000 characters that is not there, whatever its case, and a sheet of 170,000 rules (8 MB)
// over rows up to the page's length. Sheets nested as deep as `bytes` says: a selector of as many
// `:not()` inside one another, a rule inside as many `@media` blocks; and as many attributes of
// 1 MB (links, titles, languages) under 2,000 rules that compare their beginnings, ends, words
// and parts, whatever their case.
enum SelectorShape { ClassList, TitlePart, LargeSheet, NestedNot, NestedMedia, LargeAttributes };

QByteArray selectorPage(SelectorShape shape, qsizetype bytes)
{
    const QByteArray words = "Glyc\xc3\xa9mie \xe2\x89\xa5 5 \xc2\xb5g/l, \xc5\x93""d\xc3\xa8me, \xc5\x81ukasz";
    QByteArray sheet, body;
    switch (shape) {
    case ClassList:
        sheet = QByteArray(".a").repeated(int(bytes / 6)) + "{display:block}";
        body = "<p class=\"" + QByteArray("b ").repeated(int(bytes / 3)) + "a\">" + words + "</p>";
        break;
    case TitlePart:
        sheet = "[title*=\"" + QByteArray(20000, 'x') + "y\" i]{display:none}";
        body = "<p title=\"" + QByteArray(int(bytes), 'X') + "\">" + words + "</p>";
        break;
    case LargeSheet:
        for (int i = 0; i < 170000; ++i)
            sheet += ".c" + QByteArray::number(i) + " td.k" + QByteArray::number(i % 97) + ">p span{color:#" +
                     QByteArray::number(i * 7 % 0xffffff, 16).rightJustified(6, '0') + ";display:block}\n";
        for (int i = 0; sheet.size() + body.size() < bytes; ++i)
            body += "<table><tr><td class=\"k" + QByteArray::number(i % 97) + "\"><p class=\"c" + QByteArray::number(i) +
                    "\"><span>" + words + "</span></p></td></tr></table>\n";
        break;
    case NestedNot:
        sheet = "p:" + QByteArray("not(:").repeated(int(bytes)) + "not(.b" + QByteArray(")").repeated(int(bytes) + 1) +
                "{display:none}";
        body = "<p class=\"b\">" + words + "</p>";
        break;
    case NestedMedia:
        sheet = QByteArray("@media screen{").repeated(int(bytes)) + ".m{display:none}" + QByteArray("}").repeated(int(bytes));
        body = "<p class=\"m\">" + words + "</p>";
        break;
    case LargeAttributes: {
        const QByteArray value = QByteArray("Glyc\xc3\xa9mie 5 ").repeated((1 << 20) / 14);
        for (int i = 0; i < 2000; ++i) {
            const QByteArray n = QByteArray::number(i);
            const char *const rules[] = {"[href^=\"x", "[title$=\"x", "[title~=\"x", "[lang|=\"x", "[href*=\"x"};
            sheet += rules[i % 5] + n + (i % 5 == 4 ? "\" i]" : "\"]") + "{display:none}\n";
        }
        for (qsizetype i = 0; i < bytes; ++i)
            body += (i % 3 == 0   ? "<p><a href=\"" + value + "\">"
                     : i % 3 == 1 ? "<p><a title=\"" + value + "\">"
                                  : "<p><a lang=\"" + value + "\">") +
                    words + "</a></p>\n";
        break;
    }
    }
    return "<html><head><style>" + sheet + "</style></head><body><p>DEBUT DE PAGE</p>" + body +
           "<p>FIN DE PAGE</p></body></html>";
}

enum SelectorRoad { SelectorViewer, SelectorPreview, SelectorWebView, SelectorEditor };

// Such a page in each view that shows one, and in an editable text control, which reads what it
// is given on the window's thread (the composer's body).
void BM_SelectorPage(benchmark::State &state, SelectorRoad road, SelectorShape shape)
{
    const QByteArray page = selectorPage(shape, state.range(0));
    const QString path = folder + QStringLiteral("/selecteurs.htm");
    switch (road) {
    case SelectorViewer: {
        LocalBrowser viewer;
        showFile(state, path, page, viewer, [&](const QString &p) { viewer.Navigate(p.isEmpty() ? QStringLiteral("/") : p); });
        break;
    }
    case SelectorWebView: {
        MailBrowser web;
        showFile(state, path, zelto::toAnsiHtml(QString::fromUtf8(page)), web,
                 [&](const QString &p) { web.Navigate(p.isEmpty() ? QStringLiteral("about:blank") : p); });
        break;
    }
    case SelectorPreview: case SelectorEditor: {
        zelto::TextControl control;
        control.setReadOnly(road == SelectorPreview);
        showFile(state, path, zelto::toAnsiHtml(QString::fromUtf8(page)), control, [&](const QString &p) {
            if (p.isEmpty())
                control.setText(QString());
            else
                control.Load(p, zelto::TextControl::Format::Html);
        });
        break;
    }
    }
}

// Plain texts as mail brings them: 15 letters under 15,000 combining marks each, the same
// marks each parted by a joiner, 250,000 tabs on one line, 125,000 empty lines, 60,000 words in
// bidi controls; 10 lines of 7,500 Devanagari conjuncts, a script no font of the machine has.
enum TextShape { TextMarks, TextJoiners, TextTabs, TextLines, TextBidi, TextConjuncts };

QByteArray plainText(TextShape shape)
{
    QString text = QStringLiteral("DEBUT DU TEXTE : \u0153d\u00e8me \u2265 5 \u00b5g/l\r\n");
    switch (shape) {
    case TextMarks:
        for (int i = 0; i < 15; ++i)
            text += QChar(u'a' + i) + QString(15000, QChar(0x0301)) + QStringLiteral("\r\n");
        break;
    case TextJoiners:
        for (int i = 0; i < 15; ++i)
            text += QChar(u'a' + i) + QStringLiteral("\u0301\u200c").repeated(7500) + QStringLiteral("\r\n");
        break;
    case TextBidi: text += QStringLiteral("\u202ax\u202c ").repeated(60000) + QStringLiteral("\r\n"); break;
    case TextTabs: text += QString(250000, u'\t') + QStringLiteral("\r\n"); break;
    case TextLines: text += QStringLiteral("\r\n").repeated(125000); break;
    case TextConjuncts:
        for (int i = 0; i < 10; ++i)
            text += QStringLiteral("\u0915\u094d").repeated(7500) + QStringLiteral("\r\n");
        break;
    }
    return (text + QStringLiteral("FIN DE PAGE : \u0141ukasz \U0001F389\r\n")).toUtf8();
}

// A plain text in each view that shows one: the viewer a text file, the previews' control
// and the message's web view the text as the display gives it, the marks and conjuncts at
// 150 %.
void BM_TextShape(benchmark::State &state, Road road, TextShape shape)
{
    const QString path = folder + QStringLiteral("/texte.txt");
    const QByteArray bytes = plainText(shape);
    const auto text = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (road == Viewer) {
        LocalBrowser viewer;
        showFile(state, path, bytes, viewer,
                 [&](const QString &p) { viewer.Navigate(p.isEmpty() ? QStringLiteral("/") : p); });
    } else if (road == Preview) {
        zelto::TextControl preview;
        preview.setReadOnly(true);
        if (shape == TextMarks || shape == TextJoiners || shape == TextConjuncts)
            preview.setZoom(150);
        showFile(state, path, bytes, preview, [&](const QString &p) { preview.setText(p.isEmpty() ? QString() : text()); });
    } else {
        MailBrowser web;
        showFile(state, path, bytes, web, [&](const QString &p) {
            if (p.isEmpty())
                web.Navigate(QStringLiteral("about:blank"));
            else
                web.Show(zelto::PageContent::of(text(), false), QString());
        });
    }
}

// Qt's own reading and layout of a newsletter's clean page, 1000 pixels wide, on this thread:
// what the window's thread would wait for it. Counted apart: the layout alone, and whether
// the clean page goes the large pages' road instead.
void BM_QtLayoutNewsletter(benchmark::State &state)
{
    const QString page = newsletterOf(state.range(0), int(state.range(1)));
    const zelto::CleanPage clean = zelto::CleanMailPage(page);
    double layout = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QTextDocument doc;
        doc.setHtml(clean.html);
        const qint64 read = clock.nsecsElapsed();
        doc.setTextWidth(1000);
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        layout += double(clock.nsecsElapsed() - read) / 1e6;
    }
    state.counters["layout_ms"] = benchmark::Counter(layout / double(state.iterations()));
    state.counters["page_KB"] = benchmark::Counter(double(page.toUtf8().size()) / 1024);
    state.counters["large_road"] = benchmark::Counter(clean.large ? 1 : 0);
}

// 24 pictures of 8000 x 8000 drawn at 16 x 16 in the message view: the paint that meets them
// first (the window's wait, manual time), then the time until every one is drawn.
void BM_PicturesDrawnSmall(benchmark::State &state)
{
    constexpr int Count = 24;
    const QColor marker(0x12, 0xE4, 0x56);
    const QByteArray png = zelto::testing::largePng(8000, 8000, marker);
    QByteArray html = "<html><body><p>Vingt-quatre images</p><p>";
    for (int i = 0; i < Count; ++i) {
        write(folder + QStringLiteral("/p%1.png").arg(i), png);
        html += "<img src=\"p" + QByteArray::number(i) + ".png\" width=\"16\" height=\"16\"> ";
    }
    write(folder + QStringLiteral("/Temp.html"), html + "</p></body></html>");
    zelto::TextControl view;
    view.resize(900, 600);
    view.show();
    double whole = 0, peak = 0;
    for (auto _ : state) {
        view.clear();
        resetPeak();
        view.Load(folder + QStringLiteral("/Temp.html"), zelto::TextControl::Format::Html);
        QElapsedTimer clock;
        clock.start();
        QImage shown = view.viewport()->grab().toImage(); // the paint that meets the pictures
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Drawn whole: all the pictures' pixels are on show.
        while (zelto::testing::countPixels(shown, marker) < Count * (16 * 16 - 8) && clock.elapsed() < 600000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            shown = view.viewport()->grab().toImage();
        }
        whole += double(clock.nsecsElapsed()) / 1e6;
        peak = std::max(peak, megabytes("VmHWM:"));
    }
    state.counters["whole_ms"] = benchmark::Counter(whole / double(state.iterations()));
    state.counters["peak_MB"] = benchmark::Counter(peak);
}

// A message as the receive stores it, from its raw form, filed in the inbox.
qint64 storeReceived(const QByteArray &raw)
{
    MailRecord record;
    vbMime::ParseMail(raw, record);
    ReceivedMail::StoreRecords(Conn, {record}, QStringLiteral("Cabinet"), QDateTime::currentDateTime(), nullptr, true);
    return Conn.scalar(QStringLiteral("SELECT max(id) FROM Mails")).toLongLong();
}

// A press and release of the left button on the list's row of message `id`.
void clickMessage(frmMain &w, qint64 id)
{
    const int row = w.lvMessagesModel->rowOfId(id);
    w.lvMessages->scrollTo(w.lvMessagesModel->index(row, 0));
    const QPoint at = w.lvMessages->visualRect(w.lvMessagesModel->index(row, 1)).center();
    QWidget *viewport = w.lvMessages->viewport();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
}

void settle(int ms)
{
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// ZeltoMail's window, started on first use and shown; null (the benchmark told) when it did
// not start.
frmMain *startedWindow(benchmark::State &state)
{
    if (!MainWindowActivated) {
        installMainWindow(folder);
        startMainWindow();
    }
    if (!MainWindowActivated) {
        state.SkipWithError("ZeltoMail did not start");
        return nullptr;
    }
    frmMain &w = frmMain::instance();
    w.resize(1200, 800);
    w.show();
    return &w;
}

// A click on a message whose enclosed message's subject is folded over `bytes`, after a
// click on a short one: the window's longest wait from the press until a second after.
void BM_ClickEnclosedLongSubject(benchmark::State &state)
{
    frmMain *window = startedWindow(state);
    if (!window)
        return;
    frmMain &w = *window;
    QByteArray subject = "Sujet long";
    while (subject.size() < state.range(0))
        subject += "\r\n =?utf-8?q?=C5=93d=C3=A8me_=E2=89=A5_5_=C2=B5g/l?= glyc\xc3\xa9mie 1,02 g/l";
    const QByteArray head = "From: Laboratoire <labo@labo-central.fr>\r\nTo: cabinet@cabinet.fr\r\nMIME-Version: 1.0\r\n";
    const qint64 shortId = storeReceived(head + "Subject: Court\r\nDate: Tue, 05 Mar 2024 09:00:00 +0100\r\n"
                                                "Message-ID: <court@labo>\r\n\r\nBonjour.\r\n");
    const qint64 id = storeReceived(
        head + "Subject: Message joint " + QByteArray::number(state.range(0)) + "\r\nDate: Tue, 05 Mar 2024 10:00:00 +0100\r\n"
        "Message-ID: <joint" + QByteArray::number(state.range(0)) + "@labo>\r\n"
        "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
        "Voir le message joint.\r\n--m\r\nContent-Type: message/rfc822\r\n\r\nFrom: labo@labo-central.fr\r\n"
        "Subject: " + subject + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nCorps du message joint\r\n--m--\r\n");
    w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
    settle(500);
    LongestWait longest;
    double wait = 0;
    for (auto _ : state) {
        clickMessage(w, shortId);
        settle(1000);
        QElapsedTimer clock;
        clock.start();
        longest.start();
        clickMessage(w, id);
        settle(1000);
        wait = std::max(wait, longest.stop());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    if (w.ShownMessageId() != id)
        state.SkipWithError("the message was not shown");
    state.counters["wait_ms"] = benchmark::Counter(wait);
}

// Steps on mail in ZeltoMail's window: a plain text of 15 letters under 15,000 combining marks
// each (616 KB as sent), the same marks each parted by a joiner, a page of a <pre> of 250,000
// tabs, one of 60,000 rules and one of 20,000 rules inside five quotes with bars. Each is
// shown in the text view at 150 % and in the web view (the text view behind it builds too);
// the texts of marks are also copied whole, the first printed to a PDF file and replied to (until the
// composer is started, its quote made and handed over). Each step's window waits
// from its start until a second after it has ended: "wait_ms", and "own_wait_ms" less the time
// the window's thread stood ready for a processor another program held; "above_idle_MB" the
// peak memory above what the process held before the step.
enum MailShape {
    MarksText, TabsPage, RulesPage, JoinersText, BarsPage, SheetPrePage, ConjunctsText,
    // Mail nested 100,000 deep (quotes with their bars, lists, tables, SVG groups, RTF groups),
    // 10,000 multiparts within one another and 10,000 messages enclosed within one another.
    DeepQuotes, DeepLists, DeepTables, DeepSvg, DeepRtf, DeepParts, DeepEnclosed,
    MailShapes
};
enum MailStep { TextView150, HtmlView, CopyWhole, PrintPdf, ReplyQuote };

// Takes the composer's start without starting it.
struct StartsTaken final : zelto::process::Launcher {
    bool start(const QString &, const QStringList &, bool) override
    {
        ++starts;
        return true;
    }
    bool startDetached(const QString &, const QStringList &, qint64 *pid) override
    {
        ++starts;
        if (pid)
            *pid = 0;
        return true;
    }
    int starts = 0;
};

// The Content-Type and body of a message nested `depth` deep: its words at the top, at the
// bottom and after the nesting. `sideBySide` (a page or RTF): the same levels each closed before
// the next, the same mail with no depth.
QByteArray deepMessage(MailShape shape, int depth, bool sideBySide)
{
    const QByteArray top = "DEBUT DE PAGE", bottom = "AU FOND", end = "FIN DE PAGE";
    const auto page = [&](const QByteArray &before, const QByteArray &open, const QByteArray &inner,
                          const QByteArray &close, const QByteArray &after) {
        const QByteArray levels = sideBySide ? (open + close).repeated(depth) + inner
                                             : open.repeated(depth) + inner + close.repeated(depth);
        const QByteArray html = "<p>" + top + "</p>" + before + levels + after + "<p>" + end + "</p>";
        return "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + html.toBase64() +
               "\r\n";
    };
    QByteArray open, close;
    switch (shape) {
    case DeepQuotes:
        return page({}, "<blockquote type=\"cite\" style=\"border-left:2px solid #ccc;padding-left:1ex\">x ", bottom,
                    "</blockquote>", {});
    case DeepLists: return page({}, "<ul><li>x ", bottom, "</li></ul>", {});
    case DeepTables: return page({}, "<table><tr><td>x ", bottom, "</td></tr></table>", {});
    case DeepSvg: return page("<svg>", "<g>", "<text>" + bottom + "</text>", "</g>", "</svg>");
    case DeepRtf: {
        const QByteArray levels = sideBySide ? QByteArray("{\\b x }").repeated(depth) + bottom
                                             : QByteArray("{\\b x ").repeated(depth) + bottom + QByteArray("}").repeated(depth);
        const QByteArray rtf = "{\\rtf1\\ansi " + top + "\\par " + levels + "\\par " + end + "}";
        return "Content-Type: text/rtf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + rtf.toBase64() + "\r\n";
    }
    case DeepParts:
        // The outermost holds the first and last words; the innermost the text at the bottom.
        for (int i = 0; i < depth; ++i) {
            const QByteArray b = "p" + QByteArray::number(i);
            open += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" +
                    (i == 0 ? "Content-Type: text/plain\r\n\r\n" + top + "\r\n--" + b + "\r\n" : QByteArray());
        }
        for (int i = depth; i-- > 0;) {
            const QByteArray b = "p" + QByteArray::number(i);
            close += "\r\n--" + b + (i == 0 ? "\r\nContent-Type: text/plain\r\n\r\n" + end + "\r\n--" + b : QByteArray()) + "--\r\n";
        }
        return open + "Content-Type: text/plain\r\n\r\n" + bottom + "\r\n" + close;
    case DeepEnclosed:
        // Each message holds a line of text and the next; the outermost's header is the mail's.
        for (int i = 0; i < depth; ++i) {
            const QByteArray b = "e" + QByteArray::number(i);
            if (i > 0)
                open += "From: labo@labo-central.fr\r\nSubject: Niveau " + QByteArray::number(i) + "\r\nMIME-Version: 1.0\r\n";
            open += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\nContent-Type: text/plain\r\n\r\n" +
                    (i == 0 ? top + " " + end : QByteArray("Transfert")) + "\r\n--" + b + "\r\nContent-Type: message/rfc822\r\n\r\n";
        }
        for (int i = depth; i-- > 0;)
            close += "\r\n--e" + QByteArray::number(i) + "--\r\n";
        return open + "From: labo@labo-central.fr\r\nSubject: Fond\r\nContent-Type: text/plain\r\n\r\n" + bottom + "\r\n" + close;
    default:
        return {};
    }
}

void BM_WindowMail(benchmark::State &state, MailShape shape, MailStep step)
{
    frmMain *window = startedWindow(state);
    if (!window)
        return;
    frmMain &w = *window;
    static qint64 ids[MailShapes] = {}, twins[MailShapes] = {}, shortId = 0;
    const QByteArray head = "From: Laboratoire <labo@labo-central.fr>\r\nTo: cabinet@cabinet.fr\r\nMIME-Version: 1.0\r\n";
    if (shortId == 0)
        shortId = storeReceived(head + "Subject: Court\r\nDate: Tue, 05 Mar 2024 09:00:00 +0100\r\n"
                                       "Message-ID: <court-marques@labo>\r\n\r\nBonjour.\r\n");
    qint64 &id = ids[shape];
    // A reply to mail nested deep is measured beside one to the same mail side by side.
    const bool deep = shape >= DeepQuotes;
    qint64 &twinId = twins[shape];
    if (deep && id == 0) {
        // 100,000 list items are 100 MB in the web view, nested or not.
        const int depth = shape >= DeepParts ? 10000 : shape == DeepLists ? 50000 : 100000;
        for (const bool sideBySide : {false, true}) {
            const QByteArray n = QByteArray::number(shape) + (sideBySide ? "-cote" : "");
            (sideBySide ? twinId : id) =
                storeReceived(head + "Subject: Imbrication " + n + "\r\nDate: Tue, 05 Mar 2024 10:00:00 +0100\r\nMessage-ID: <imbrication" +
                              n + "@labo>\r\n" + deepMessage(shape, depth, sideBySide));
        }
    }
    if (id == 0) {
        const bool plain = shape == MarksText || shape == JoinersText || shape == ConjunctsText;
        const QByteArray body = shape == MarksText       ? plainText(TextMarks)
                                : shape == JoinersText   ? plainText(TextJoiners)
                                : shape == ConjunctsText ? plainText(TextConjuncts)
                                : shape == TabsPage      ? viewerPage(PreTabs, 250000)
                                : shape == BarsPage      ? viewerPage(BarsRules, 20000 * 4)
                                : shape == SheetPrePage  ? viewerPage(SheetPreLines, 20000)
                                                         : viewerPage(Rules, 60000 * 4);
        id = storeReceived(head + "Subject: Forme " + QByteArray::number(shape) +
                           "\r\nDate: Tue, 05 Mar 2024 10:00:00 +0100\r\nMessage-ID: <forme" + QByteArray::number(shape) +
                           "@labo>\r\nContent-Type: " + (plain ? "text/plain" : "text/html") +
                           "; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body.toBase64() + "\r\n");
    }
    w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
    settle(500);
    const int zoom = w.HtmlMailText->zoom();
    const auto webView = [&w](bool on) {
        w.CheckHTML->blockSignals(true);
        w.CheckHTML->setChecked(on);
        w.CheckHTML->blockSignals(false);
    };
    const auto shown = [&w] {
        while (w.DisplayUnderWay() || w.HtmlMailText->Loading() || zelto::PageBuild::of(w.HtmlMail)->pending())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    };
    webView(step == HtmlView);
    w.HtmlMailText->setZoom(step == HtmlView ? zoom : 150);
    const QString pdf = folder + QStringLiteral("/imprime.pdf");
    const AttachmentPanel::PrinterFactory printers = AttachmentPanel::SetPrinterFactory([pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });
    LongestWait longest;
    struct Measured {
        double wait = 0, own = 0, above = 0;
    } ours, twin;
    // The step on message `on`: its time.
    const auto measure = [&](qint64 on, Measured &m) {
        w.DisplayMessage(w.lvMessagesModel->rowOfId(shortId));
        shown();
        if (step == CopyWhole || step == PrintPdf || step == ReplyQuote) {
            w.DisplayMessage(w.lvMessagesModel->rowOfId(on));
            shown();
        }
        QApplication::clipboard()->clear();
        QFile::remove(pdf);
        settle(1000);
        malloc_trim(0);
        const double idle = megabytes("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        longest.start();
        switch (step) {
        case TextView150: case HtmlView:
            w.DisplayMessage(w.lvMessagesModel->rowOfId(on));
            shown();
            break;
        case CopyWhole:
            w.mnuSelectAll_Click();
            w.mnuCopy_Click();
            while (QApplication::clipboard()->text().isEmpty() && clock.elapsed() < 600000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            break;
        case PrintPdf:
            w.cmdPrintMessage_Click();
            break;
        case ReplyQuote: {
            StartsTaken composer;
            zelto::process::setLauncher(&composer);
            w.cmdReplyMessage_Click();
            while (composer.starts == 0 && clock.elapsed() < 600000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            zelto::process::setLauncher(nullptr);
            break;
        }
        }
        const qint64 time = clock.nsecsElapsed();
        settle(1000);
        m.wait = std::max(m.wait, longest.stop());
        m.own = std::max(m.own, longest.own());
        m.above = std::max(m.above, megabytes("VmHWM:") - idle);
        return time;
    };
    for (auto _ : state) {
        state.SetIterationTime(double(measure(id, ours)) / 1e9);
        if (deep && step == ReplyQuote) {
            measure(twinId, twin);
            // What is checked below is the message's own.
            w.DisplayMessage(w.lvMessagesModel->rowOfId(id));
            shown();
        }
    }
    AttachmentPanel::SetPrinterFactory(printers);
    w.HtmlMailText->setZoom(zoom);
    webView(false);
    if (w.ShownMessageId() != id)
        state.SkipWithError("the message was not shown");
    else if (step == CopyWhole && shape == MarksText && QApplication::clipboard()->text().count(QChar(0x0301)) != 15 * 15000)
        state.SkipWithError("the copy is not the whole text");
    else if (step == CopyWhole && shape == JoinersText &&
             (QApplication::clipboard()->text().count(QChar(0x0301)) != 15 * 7500 ||
              QApplication::clipboard()->text().count(QChar(0x200C)) != 15 * 7500))
        state.SkipWithError("the copy is not the whole text");
    else if (step == PrintPdf && QFileInfo(pdf).size() == 0)
        state.SkipWithError("nothing was printed");
    state.counters["wait_ms"] = benchmark::Counter(ours.wait);
    state.counters["own_wait_ms"] = benchmark::Counter(ours.own);
    state.counters["above_idle_MB"] = benchmark::Counter(ours.above);
    if (deep && step == ReplyQuote)
        state.counters["side_by_side_own_wait_ms"] = benchmark::Counter(twin.own);
}

} // namespace

BENCHMARK(BM_FitFileName)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnclosedMessagePreview)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);
// Pages just under 256 K characters are cleaned and go Qt's road unless its layout cannot take
// them whole.
BENCHMARK_CAPTURE(BM_ViewerPage, unclosed_tags, UnclosedTags)->Arg(250 << 10)->Arg(3700 << 10)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ViewerPage, entity_runs, EntityRuns)->Arg(250 << 10)->Arg(3200 << 10)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewPage, unclosed_tags, UnclosedTags)->Arg(64 << 10)->Arg(250 << 10)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewPage, entity_runs, EntityRuns)->Arg(64 << 10)->Arg(250 << 10)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewPage, ordinary, Ordinary)->Arg(128 << 10)->Arg(250 << 10)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Crafted pages of a few kilobytes, in the viewer, the text view (the previews' control) and the
// web view: each is cleaned, so its longest wait and memory follow its length.
#define CRAFTED(view, shape, bytes)                                                                                \
    BENCHMARK_CAPTURE(view, shape, shape)->Arg(bytes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
CRAFTED(BM_ViewerPage, Colspans, 2 << 10);
CRAFTED(BM_PreviewPage, Colspans, 2 << 10);
CRAFTED(BM_WebViewPage, Colspans, 2 << 10);
CRAFTED(BM_ViewerPage, Descendants, 160 << 10);
CRAFTED(BM_PreviewPage, Descendants, 160 << 10);
CRAFTED(BM_WebViewPage, Descendants, 160 << 10);
CRAFTED(BM_ViewerPage, Classes, 250 << 10);
CRAFTED(BM_PreviewPage, Classes, 250 << 10);
CRAFTED(BM_WebViewPage, Classes, 250 << 10);
CRAFTED(BM_ViewerPage, Faces, 150 << 10);
CRAFTED(BM_PreviewPage, Faces, 150 << 10);
CRAFTED(BM_WebViewPage, Faces, 150 << 10);
CRAFTED(BM_ViewerPage, Paddings, 16 << 10);
CRAFTED(BM_PreviewPage, Paddings, 16 << 10);
CRAFTED(BM_WebViewPage, Paddings, 16 << 10);
CRAFTED(BM_ViewerPage, Reopened, 64 << 10);
CRAFTED(BM_PreviewPage, Reopened, 64 << 10);
CRAFTED(BM_WebViewPage, Reopened, 64 << 10);
CRAFTED(BM_ViewerPage, Reveals, 400 << 10);
CRAFTED(BM_PreviewPage, Reveals, 400 << 10);
CRAFTED(BM_WebViewPage, Reveals, 400 << 10);
CRAFTED(BM_WebViewPage, UnclosedTags, 250 << 10);
// 4,000 pictures in one paragraph (20 KB) and 48,000 (240 KB); 5,000 floating pictures; 15
// letters of 15,000 marks (225 K characters); 200 KB in 192 px type; 24,000 list items; 100
// sibling selectors over 5,000 paragraphs.
#define LAYOUT_UNITS(view)                                                                                          \
    BENCHMARK_CAPTURE(view, Pictures, Pictures)->Arg(20 << 10)->Arg(240 << 10)->Unit(benchmark::kMillisecond)     \
        ->UseManualTime()->Iterations(1);                                                                          \
    CRAFTED(view, Floats, 5000 * 45);                                                                              \
    CRAFTED(view, Marks, 15 * 30000);                                                                              \
    CRAFTED(view, BigType, 200 << 10);                                                                             \
    CRAFTED(view, ListItems, 24000 * 10);                                                                          \
    CRAFTED(view, Siblings, 5000 * 8 + 2800)
LAYOUT_UNITS(BM_ViewerPage);
LAYOUT_UNITS(BM_PreviewPage);
LAYOUT_UNITS(BM_WebViewPage);
CRAFTED(BM_PreviewPage, Newsletter, 80 << 10);
CRAFTED(BM_WebViewPage, Newsletter, 80 << 10);
// A thread of 200 KB, its quotes nested as deep as the parser keeps them, and a newsletter of
// 80 KB quoted with a bar.
CRAFTED(BM_ViewerPage, Thread, 200 << 10);
CRAFTED(BM_PreviewPage, Thread, 200 << 10);
CRAFTED(BM_WebViewPage, Thread, 200 << 10);
CRAFTED(BM_PreviewPage, QuotedNewsletter, 80 << 10);
CRAFTED(BM_WebViewPage, QuotedNewsletter, 80 << 10);
// Newsletters of 35, 50 and 80 KB nested 5, 6 and 8 layout tables deep.
BENCHMARK(BM_QtLayoutNewsletter)->Args({35 << 10, 1})->Args({50 << 10, 2})->Args({80 << 10, 4})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
CRAFTED(BM_WebViewPage, EntityRuns, 250 << 10);
// Tabs in <pre>: 100,000 and 250,000 (a page just under the large pages' road); 60,000 rules.
#define PAGE_SHAPE(name, road, shape, bytes)                                                                      \
    BENCHMARK_CAPTURE(BM_PageShape, name, road, shape)->Arg(bytes)->Unit(benchmark::kMillisecond)->UseManualTime() \
        ->Iterations(1)
PAGE_SHAPE(viewer_pre_tabs, Viewer, PreTabs, 100000)->Arg(250000);
PAGE_SHAPE(preview_pre_tabs, Preview, PreTabs, 100000)->Arg(250000);
PAGE_SHAPE(web_view_pre_tabs, WebView, PreTabs, 100000)->Arg(250000);
PAGE_SHAPE(viewer_rules, Viewer, Rules, 60000 * 4);
PAGE_SHAPE(preview_rules, Preview, Rules, 60000 * 4);
PAGE_SHAPE(web_view_rules, WebView, Rules, 60000 * 4);
// 20,000 rules inside five quotes with bars.
PAGE_SHAPE(viewer_bars_rules, Viewer, BarsRules, 20000 * 4);
PAGE_SHAPE(preview_bars_rules, Preview, BarsRules, 20000 * 4);
PAGE_SHAPE(web_view_bars_rules, WebView, BarsRules, 20000 * 4);
// Five quotes with bars around 20,000 lines, and 60,000 line ends, a sheet keeps pre.
PAGE_SHAPE(viewer_sheet_pre, Viewer, SheetPreLines, 20000);
PAGE_SHAPE(preview_sheet_pre, Preview, SheetPreLines, 20000);
PAGE_SHAPE(web_view_sheet_pre, WebView, SheetPreLines, 20000);
PAGE_SHAPE(viewer_sheet_line_ends, Viewer, SheetPreLineEnds, 60000);
PAGE_SHAPE(preview_sheet_line_ends, Preview, SheetPreLineEnds, 60000);
PAGE_SHAPE(web_view_sheet_line_ends, WebView, SheetPreLineEnds, 60000);
#define TEXT_SHAPE(name, road, shape)                                                                             \
    BENCHMARK_CAPTURE(BM_TextShape, name, road, shape)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
TEXT_SHAPE(viewer_marks, Viewer, TextMarks);
TEXT_SHAPE(preview_marks, Preview, TextMarks);
TEXT_SHAPE(web_view_marks, WebView, TextMarks);
TEXT_SHAPE(viewer_joiners, Viewer, TextJoiners);
TEXT_SHAPE(preview_joiners, Preview, TextJoiners);
TEXT_SHAPE(web_view_joiners, WebView, TextJoiners);
TEXT_SHAPE(viewer_tabs, Viewer, TextTabs);
TEXT_SHAPE(preview_tabs, Preview, TextTabs);
TEXT_SHAPE(web_view_tabs, WebView, TextTabs);
TEXT_SHAPE(viewer_lines, Viewer, TextLines);
TEXT_SHAPE(preview_lines, Preview, TextLines);
TEXT_SHAPE(web_view_lines, WebView, TextLines);
TEXT_SHAPE(viewer_bidi, Viewer, TextBidi);
TEXT_SHAPE(preview_bidi, Preview, TextBidi);
TEXT_SHAPE(web_view_bidi, WebView, TextBidi);
TEXT_SHAPE(viewer_conjuncts, Viewer, TextConjuncts);
TEXT_SHAPE(preview_conjuncts, Preview, TextConjuncts);
TEXT_SHAPE(web_view_conjuncts, WebView, TextConjuncts);
#define MAIL_STEP(name, shape, step)                                                                              \
    BENCHMARK_CAPTURE(BM_WindowMail, name, shape, step)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)
MAIL_STEP(marks_text_view_150, MarksText, TextView150);
MAIL_STEP(marks_html_view, MarksText, HtmlView);
MAIL_STEP(marks_copy, MarksText, CopyWhole);
MAIL_STEP(marks_print, MarksText, PrintPdf);
MAIL_STEP(marks_reply, MarksText, ReplyQuote);
MAIL_STEP(pre_tabs_text_view_150, TabsPage, TextView150);
MAIL_STEP(pre_tabs_html_view, TabsPage, HtmlView);
MAIL_STEP(rules_text_view_150, RulesPage, TextView150);
MAIL_STEP(rules_html_view, RulesPage, HtmlView);
MAIL_STEP(joiners_text_view_150, JoinersText, TextView150);
MAIL_STEP(joiners_html_view, JoinersText, HtmlView);
MAIL_STEP(joiners_copy, JoinersText, CopyWhole);
MAIL_STEP(bars_rules_text_view_150, BarsPage, TextView150);
MAIL_STEP(bars_rules_html_view, BarsPage, HtmlView);
// A class list of 120 K characters under 30,000 classes (180 KB) and of 730 K (1.1 MB), a title of
// 1 MB searched whatever its case, a sheet of 8 MB on a page of 10 MB, attributes of 1 MB on a
// page of 13.7 MB.
#define SELECTOR_PAGE(name, road, shape, bytes)                                                                   \
    const auto *const selectorPage_##name =                                                                       \
        benchmark::RegisterBenchmark("BM_PageShape/selectors/" #name, BM_SelectorPage, road, shape)               \
            ->Arg(bytes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
SELECTOR_PAGE(viewer_class_list, SelectorViewer, ClassList, 180 << 10)->Arg(1100 << 10);
SELECTOR_PAGE(preview_class_list, SelectorPreview, ClassList, 180 << 10)->Arg(1100 << 10);
SELECTOR_PAGE(web_view_class_list, SelectorWebView, ClassList, 180 << 10)->Arg(1100 << 10);
SELECTOR_PAGE(editor_class_list, SelectorEditor, ClassList, 180 << 10)->Arg(1100 << 10);
SELECTOR_PAGE(viewer_title_part, SelectorViewer, TitlePart, 1 << 20);
SELECTOR_PAGE(preview_title_part, SelectorPreview, TitlePart, 1 << 20);
SELECTOR_PAGE(web_view_title_part, SelectorWebView, TitlePart, 1 << 20);
SELECTOR_PAGE(editor_title_part, SelectorEditor, TitlePart, 1 << 20);
SELECTOR_PAGE(viewer_large_sheet, SelectorViewer, LargeSheet, 10 << 20);
SELECTOR_PAGE(preview_large_sheet, SelectorPreview, LargeSheet, 10 << 20);
SELECTOR_PAGE(web_view_large_sheet, SelectorWebView, LargeSheet, 10 << 20);
SELECTOR_PAGE(editor_large_sheet, SelectorEditor, LargeSheet, 10 << 20);
// A selector of 7,000 `:not()` one inside another (58 KB), a rule in 40,000 nested `@media`
// (600 KB), 13 attributes of 1 MB under 2,000 rules that compare them (13.7 MB).
SELECTOR_PAGE(viewer_nested_not, SelectorViewer, NestedNot, 7000);
SELECTOR_PAGE(preview_nested_not, SelectorPreview, NestedNot, 7000);
SELECTOR_PAGE(web_view_nested_not, SelectorWebView, NestedNot, 7000);
SELECTOR_PAGE(editor_nested_not, SelectorEditor, NestedNot, 7000);
SELECTOR_PAGE(viewer_nested_media, SelectorViewer, NestedMedia, 40000);
SELECTOR_PAGE(preview_nested_media, SelectorPreview, NestedMedia, 40000);
SELECTOR_PAGE(web_view_nested_media, SelectorWebView, NestedMedia, 40000);
SELECTOR_PAGE(editor_nested_media, SelectorEditor, NestedMedia, 40000);
SELECTOR_PAGE(viewer_large_attributes, SelectorViewer, LargeAttributes, 13);
SELECTOR_PAGE(preview_large_attributes, SelectorPreview, LargeAttributes, 13);
SELECTOR_PAGE(web_view_large_attributes, SelectorWebView, LargeAttributes, 13);
SELECTOR_PAGE(editor_large_attributes, SelectorEditor, LargeAttributes, 13);
ZELTO_BENCH_FIGURE("Costly selectors, large sheets: the window's longest wait", "BM_PageShape/selectors", "own_wait_ms", 250);
ZELTO_BENCH_FIGURE("Costly selectors, large sheets: memory above idle", "BM_PageShape/selectors", "above_idle_MB", 100);
MAIL_STEP(sheet_pre_text_view_150, SheetPrePage, TextView150);
MAIL_STEP(sheet_pre_html_view, SheetPrePage, HtmlView);
MAIL_STEP(conjuncts_text_view_150, ConjunctsText, TextView150);
MAIL_STEP(conjuncts_html_view, ConjunctsText, HtmlView);
// Mail nested deep in ZeltoMail's window: 100,000 quotes with bars, tables, SVG groups and RTF
// groups and 50,000 lists within one another shown in each view, 10,000 multiparts within one
// another in each view, 10,000 enclosed messages (their results looked for as the message is
// shown), and the pages and RTF replied to, each reply beside one to the same mail side by side:
// a reply's wait follows the paragraphs it quotes, which no depth adds to.
#define DEEP_STEP(road, name, shape, step)                                                                        \
    const auto *const deepMail_##name = benchmark::RegisterBenchmark("BM_DeepMail/" road "/" #name, BM_WindowMail, shape, step) \
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)
DEEP_STEP("view", quotes_text_view_150, DeepQuotes, TextView150);
DEEP_STEP("view", quotes_html_view, DeepQuotes, HtmlView);
DEEP_STEP("view", lists_text_view_150, DeepLists, TextView150);
DEEP_STEP("view", lists_html_view, DeepLists, HtmlView);
DEEP_STEP("view", tables_text_view_150, DeepTables, TextView150);
DEEP_STEP("view", tables_html_view, DeepTables, HtmlView);
DEEP_STEP("view", svg_text_view_150, DeepSvg, TextView150);
DEEP_STEP("view", svg_html_view, DeepSvg, HtmlView);
DEEP_STEP("view", rtf_text_view_150, DeepRtf, TextView150);
DEEP_STEP("view", rtf_html_view, DeepRtf, HtmlView);
DEEP_STEP("view", parts_text_view_150, DeepParts, TextView150);
DEEP_STEP("view", parts_html_view, DeepParts, HtmlView);
DEEP_STEP("view", enclosed_text_view_150, DeepEnclosed, TextView150);
DEEP_STEP("reply", quotes, DeepQuotes, ReplyQuote);
DEEP_STEP("reply", lists, DeepLists, ReplyQuote);
DEEP_STEP("reply", tables, DeepTables, ReplyQuote);
DEEP_STEP("reply", rtf, DeepRtf, ReplyQuote);
ZELTO_BENCH_FIGURE("Mail nested thousands deep in ZeltoMail, shown: the window's longest wait", "BM_DeepMail/view", "own_wait_ms", 250);
ZELTO_BENCH_FIGURE("Mail nested thousands deep in ZeltoMail: memory above idle", "BM_DeepMail", "above_idle_MB", 100);
ZELTO_BENCH_FIGURE("Mail nested thousands deep in ZeltoMail, replied to: the window's longest wait", "BM_DeepMail/reply",
                   "own_wait_ms", 2.0, "", "the same mail side by side", "side_by_side_own_wait_ms");
ZELTO_BENCH_FIGURE("Tabs in <pre>, rules, quotes' bars: the window's longest wait", "BM_PageShape", "own_wait_ms", 250);
ZELTO_BENCH_FIGURE("Tabs in <pre>, rules, quotes' bars: memory above idle", "BM_PageShape", "above_idle_MB", 100);
ZELTO_BENCH_FIGURE("Plain texts: the window's longest wait", "BM_TextShape", "own_wait_ms", 250);
ZELTO_BENCH_FIGURE("Plain texts: memory above idle", "BM_TextShape", "above_idle_MB", 100);
ZELTO_BENCH_FIGURE("Marks, joiners, tabs, rules, bars in ZeltoMail: the window's longest wait", "BM_WindowMail", "own_wait_ms", 250);
ZELTO_BENCH_FIGURE("Marks, joiners, tabs, rules, bars in ZeltoMail: memory above idle", "BM_WindowMail", "above_idle_MB", 100);
BENCHMARK(BM_PicturesDrawnSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_ClickEnclosedLongSubject)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    folder = home.path();
    useOwnFolders(folder);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The floating pictures' file.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.save(folder + QStringLiteral("/p.png"));
    return runBenchmarks(argc, argv);
}
