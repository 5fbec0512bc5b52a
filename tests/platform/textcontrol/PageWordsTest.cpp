// What a reader shows of mail pages: every word a browser shows, in order, against an HTML5
// reference (html5lib, tests/support/page_words.py), and the sender's look (colours, columns,
// boxes) in the laid-out document, newsletters in nested layout tables included.
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/RtfWriter.h"
#include "platform/textcontrol/TextControl.h"
#include "support/Newsletter.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextBrowser>
#include <QTextTable>
#include <gtest/gtest.h>

#include <vector>

namespace {

QString fixture(const QString &name)
{
    QFile f(QStringLiteral(ZELTO_FIXTURES_DIR "/pages/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Characters no reader shows (soft hyphens, zero-width spaces and joiners) left out; the boxes
// of a browser's drawing are apart.
QStringList wordsOf(const QString &text)
{
    QStringList words;
    QString word;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else if (!QStringView(u"\u00ad\u200b\u200c\u200d\u2060\ufeff\ufffc").contains(c)) {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

// The words a browser shows of each page, by the reference.
QList<QStringList> referenceWords(const QStringList &pages)
{
    QTemporaryDir dir;
    QStringList files;
    for (const QString &page : pages) {
        files << dir.filePath(QStringLiteral("page%1.html").arg(files.size()));
        QFile f(files.last());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page.toUtf8());
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(ZELTO_SOURCE_DIR "/tests/support/page_words.py")} + files);
    // No bound: html5lib takes its time on a loaded machine.
    EXPECT_TRUE(python.waitForFinished(-1));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> words;
    for (const QJsonValue &page : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList w;
        for (const QJsonValue &word : page.toArray())
            w << word.toString();
        words << w;
    }
    EXPECT_EQ(words.size(), pages.size());
    return words;
}

// Where two lists of words part, for a readable failure.
std::string firstDifference(const QStringList &shown, const QStringList &expected)
{
    qsizetype i = 0;
    while (i < shown.size() && i < expected.size() && shown[i] == expected[i])
        ++i;
    const auto around = [i](const QStringList &w) { return w.mid(std::max<qsizetype>(0, i - 4), 10).join(u' ').toStdString(); };
    return "word " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": shown \"" + around(shown) +
           "\", a browser shows \"" + around(expected) + "\"";
}

QString newsletter(int articles, int wrappers)
{
    return zelto::testing::newsletter(fixture(QStringLiteral("lettre-cabinet.html")), articles, wrappers);
}

// 200 rules of one class each over about 3,400 elements, the last one for the last paragraph.
QString classSheetLetter()
{
    QString html = QStringLiteral("<html><head><style>\n");
    for (int i = 0; i < 199; ++i)
        html += QStringLiteral(".c%1 { color: #%2; }\n").arg(i).arg(0x100000 + i * 97, 6, 16);
    html += QStringLiteral(".fin { color:#00aa00; font-weight:bold }\n</style></head><body>");
    for (int i = 0; i < 1700; ++i)
        html += QStringLiteral("<p class=\"c%1\">Paragraphe %2 de la lettre : <span>œdème, ≥ 5 µg/l</span></p>\n").arg(i % 199).arg(i);
    return html + QStringLiteral("<p class=\"fin\">Bonne journée !</p></body></html>");
}

struct Shape {
    const char *name;
    QString html;
    QString words; // what a browser shows, when the case says it
};

} // namespace

// Shapes a reader dropped with their text, and real mail pages: the clean page read by Qt's
// reader shows the words a browser shows, in order.
TEST(PageWords, EveryWordABrowserShowsIsShown)
{
    QList<Shape> shapes = {
        {"a spacer before paragraphs", u"<table><tr><td><spacer type=\"block\" height=\"10\"><p>Rendez-vous confirmé le 3 mars</p><p>Salle Pasteur</p></td></tr></table>"_qs,
         u"Rendez-vous confirmé le 3 mars Salle Pasteur"_qs},
        {"noscript", u"<p>Avant</p><noscript><p>Activez les images</p></noscript><p>Après</p>"_qs, u"Avant Activez les images Après"_qs},
        {"fallback of objects and applets", u"<object data=\"x.swf\"><param name=a value=b><p>Vidéo indisponible</p></object><applet code=x>Courbe de poids</applet><embed src=x.swf>"_qs,
         u"Vidéo indisponible Courbe de poids"_qs},
        {"a text area", u"<p>Avis :<textarea>douleur ≥ 5/10</textarea></p>"_qs, u"Avis : douleur ≥ 5/10"_qs},
        {"a drop-down list and a list box", u"<select><option>Choisir<option selected>Mardi 14 h</select><select multiple><option>Lundi<optgroup label=x><option>Jeudi</optgroup></select>"_qs,
         u"Mardi 14 h Lundi Jeudi"_qs},
        {"fields", u"<form>Nom :<input value=\"Dupont\"><input type=hidden value=secret><input placeholder=\"Prénom\"><input type=submit value=Envoyer></form>"_qs,
         u"Nom : Dupont Prénom Envoyer"_qs},
        {"SVG text and HTML in a foreign object", u"<svg width=200 height=50><title>Graphique</title><g>x<text x=0 y=20>Poids <tspan>72 kg</tspan></text></g><foreignObject><p>Tension 13/8</p></foreignObject></svg>"_qs,
         u"Poids 72 kg Tension 13/8"_qs},
        {"MathML tokens", u"<p>Rein : <math><mi>DFG</mi><mo>=</mo><mn>90</mn><annotation encoding=\"TeX\">DFG=90</annotation></math></p>"_qs,
         u"Rein : DFG = 90"_qs},
        {"progress and meter", u"<p>Avancement<progress value=70 max=100>70 %</progress>et<meter value=0.6>60 %</meter></p>"_qs,
         u"Avancement 70 % et 60 %"_qs},
        {"ruby readings", u"<p><ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp>字<rt>ji</rt></ruby></p>"_qs, u"漢(kan)字(ji)"_qs},
        {"pictures not in the message", u"<p>Logo :<img src=\"https://x.example/logo.png\" alt=\"Laboratoire Central\"><img src=\"cid:sign@x\" alt=\"Signature\"><img src=\"logo.png\" alt=\"Local\"></p>"_qs,
         u"Logo : Laboratoire Central Signature"_qs},
        {"quotations", u"<p>Il dit <q>j'ai mal <q>ici</q></q>.</p>"_qs, u"Il dit “j'ai mal ‘ici’”."_qs},
        {"details", u"<details><summary>RÉSUMÉ</summary>DÉTAIL</details>"_qs, u"RÉSUMÉ DÉTAIL"_qs},
        {"text after a block in a block", u"<div>avant<div>milieu</div>après <b>gras</b></div><ul><li><div>un</div>deux</li></ul>"_qs,
         u"avant milieu après gras un deux"_qs},
        {"a button", u"<p>Cliquez<button>ici</button>maintenant</p>"_qs, u"Cliquez ici maintenant"_qs},
        {"what no reader shows", u"<head><title>Titre</title><script>x()</script></head><p>a<script>alert(1)</script>b</p><template><p>caché</p></template><style>p{}</style>"_qs,
         u"ab"_qs},
    };
    for (const QString &name : QDir(QStringLiteral(ZELTO_FIXTURES_DIR "/pages")).entryList({QStringLiteral("*.html")}))
        shapes.append({"a mail page", fixture(name), QString()});
    shapes.append({"a newsletter in 7 nested tables", newsletter(40, 3), QString()});

    QStringList pages;
    for (const Shape &s : shapes)
        pages << s.html;
    const QList<QStringList> reference = referenceWords(pages);
    ASSERT_EQ(reference.size(), shapes.size());
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].name);
        SCOPED_TRACE(shapes[i].html.left(80).toStdString());
        const QStringList shown = wordsOf(zelto::PageText(shapes[i].html));
        EXPECT_EQ(shown, reference[i]) << firstDifference(shown, reference[i]);
        if (!shapes[i].words.isNull()) {
            EXPECT_EQ(reference[i], wordsOf(shapes[i].words)) << "the reference";
            EXPECT_EQ(shown, wordsOf(shapes[i].words));
        }
    }
}

namespace {

// A page read as a view reads it (both views take this road), laid out 800 pixels wide.
std::unique_ptr<QTextDocument> laidOut(const QString &html)
{
    auto doc = zelto::WholeDocument(zelto::ReadContent(zelto::PageContent::of(html, true)));
    doc->setTextWidth(800);
    doc->documentLayout()->documentSize();
    return doc;
}

// The pixels of the document drawn, by colour, on a canvas of a colour no page here holds.
QHash<QRgb, int> coloursDrawn(QTextDocument &doc)
{
    QImage canvas(doc.size().toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    canvas.fill(QColor(0xff, 0x00, 0xff));
    {
        QPainter p(&canvas);
        doc.drawContents(&p);
    }
    QHash<QRgb, int> colours;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            ++colours[canvas.pixel(x, y) & 0xFFFFFF];
    return colours;
}

// The table holding `text` in the document (in frames of its cell or not), and its column.
std::pair<QTextTable *, int> tableOf(QTextDocument &doc, const QString &text)
{
    const QTextCursor at = doc.find(text, 0, QTextDocument::FindCaseSensitively);
    EXPECT_FALSE(at.isNull()) << text.toStdString();
    QTextFrame *frame = at.currentFrame();
    while (frame && !qobject_cast<QTextTable *>(frame))
        frame = frame->parentFrame();
    auto *table = qobject_cast<QTextTable *>(frame);
    return {table, table ? table->cellAt(at.position()).column() : -1};
}

} // namespace

// Newsletters keep their columns, their boxes' and texts' colours, and stay on Qt's own
// layout (the large pages' road shows no table and no colour), however deep their layout tables.
TEST(PageWords, NewslettersKeepTheirLook)
{
    struct Case {
        const char *name;
        QString html;
    };
    const Case cases[] = {
        {"a letter", fixture(QStringLiteral("lettre-cabinet.html"))},
        {"a letter of 35 KB in 5 nested tables", newsletter(20, 1)},
        {"a letter of 80 KB in 8 nested tables", newsletter(50, 4)},
        // Bars are grids: a quote's bar never takes a letter off Qt's road.
        {"a letter of 35 KB quoted in a reply",
         u"<p>Pour information.</p><div style=\"border:none;border-left:solid #1F497D 1.5pt;padding:0cm 0cm 0cm 4.0pt\">"_qs +
             newsletter(20, 1) + u"</div>"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(zelto::ReadContent(zelto::PageContent::of(c.html, true)).large) << "Qt's road";
        auto doc = laidOut(c.html);
        // The two columns side by side.
        const auto [vaccination, left] = tableOf(*doc, QStringLiteral("Vaccination"));
        const auto [permanence, right] = tableOf(*doc, QStringLiteral("Permanence"));
        ASSERT_TRUE(vaccination);
        EXPECT_EQ(vaccination, permanence);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(right, 1);
        // The page's, the container's, the header's, the button's and the boxes' colours are drawn.
        const QHash<QRgb, int> drawn = coloursDrawn(*doc);
        for (const QRgb colour : {0xeef2f3u, 0xffffffu, 0x0a7c6eu, 0xe8590cu, 0xf6f8f8u, 0xf0f0f0u})
            EXPECT_GT(drawn.value(colour), 400) << std::hex << colour;
        // Texts keep their colours, the last rule of the sheet included.
        EXPECT_EQ(doc->find(QStringLiteral("Bonne journée")).charFormat().foreground().color(), QColor(0x00, 0xaa, 0x00));
        EXPECT_EQ(doc->find(QStringLiteral("Prendre rendez-vous")).charFormat().foreground().color(), QColor(Qt::white));
    }
    // The last of 200 rules of one class over 3,400 elements.
    auto letter = laidOut(classSheetLetter());
    const QTextCharFormat last = letter->find(QStringLiteral("Bonne journée")).charFormat();
    EXPECT_EQ(last.foreground().color(), QColor(0x00, 0xaa, 0x00));
    EXPECT_EQ(last.fontWeight(), QFont::Bold);
}

// The sender's look stays readable: a cell whose picture is remote keeps its dark colour behind
// its white text (no grey placeholder tiled), a reply's quote its bar on the left, nested ones
// each theirs, and the summary line the sender hid stays hidden.
TEST(PageWords, TheSendersLookStaysReadable)
{
    // A template's banner: white text on a dark cell with a remote background picture.
    auto banner = laidOut(fixture(QStringLiteral("modele-fond-sombre.html")));
    EXPECT_EQ(banner->find(QStringLiteral("Semaine de la vaccination")).charFormat().foreground().color(), QColor(Qt::white));
    const QHash<QRgb, int> drawn = coloursDrawn(*banner);
    EXPECT_GT(drawn.value(0x222222), 20000) << "the cell's colour behind its text";
    EXPECT_LT(drawn.value(0xc0c0c0), 200) << "no placeholder tiled";
    const QString bannerText = zelto::PageText(fixture(QStringLiteral("modele-fond-sombre.html")));
    EXPECT_FALSE(bannerText.contains(QStringLiteral("venez sans rendez-vous"))) << "the hidden summary line";
    EXPECT_TRUE(bannerText.contains(QStringLiteral("Dr Łukasz Nowak 🎉")));

    // The bar of a quote: the quoted text is in a cell with a left border of the quote's colour,
    // the reply is not.
    const auto barOf = [](QTextDocument &doc, const QString &text) {
        const QTextCursor at = doc.find(text, 0, QTextDocument::FindCaseSensitively);
        EXPECT_FALSE(at.isNull()) << text.toStdString();
        QTextFrame *frame = at.currentFrame();
        auto *table = qobject_cast<QTextTable *>(frame);
        return std::pair{table ? table->cellAt(at.position()).format().toTableCellFormat() : QTextTableCellFormat(), table};
    };
    auto outlook = laidOut(fixture(QStringLiteral("reponse-outlook.html")));
    for (const QString &quoted : {QStringLiteral("Laboratoire Central"), QStringLiteral("Le biologiste responsable")}) {
        SCOPED_TRACE(quoted.toStdString());
        const auto [bar, table] = barOf(*outlook, quoted);
        ASSERT_TRUE(table);
        EXPECT_EQ(bar.leftBorder(), 2);
        EXPECT_EQ(bar.leftBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
        EXPECT_EQ(bar.leftBorderBrush().color(), QColor(0x1f, 0x49, 0x7d));
        EXPECT_EQ(bar.topBorder(), 0);
        EXPECT_EQ(bar.rightBorder(), 0);
    }
    EXPECT_FALSE(barOf(*outlook, QStringLiteral("je vois la patiente")).second) << "the reply has no bar";
    EXPECT_GT(coloursDrawn(*outlook).value(0x1f497d), 2 * 60) << "a bar two pixels wide beside the quote";

    // Nested quotes as web mail writes them: the inner quote's bar is inside the outer one's.
    auto nested = laidOut(u"<div>Réponse</div><blockquote style=\"margin:0 0 0 .8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\">"
                          "Premier message<blockquote style=\"margin:0 0 0 .8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\">"
                          "Message cité</blockquote>Suite du premier</blockquote><p>Signature</p>"_qs);
    const auto [outer, outerTable] = barOf(*nested, QStringLiteral("Premier message"));
    const auto [inner, innerTable] = barOf(*nested, QStringLiteral("Message cité"));
    ASSERT_TRUE(outerTable && innerTable);
    EXPECT_NE(outerTable, innerTable);
    EXPECT_EQ(innerTable->parentFrame(), outerTable);
    EXPECT_EQ(inner.leftBorderBrush().color(), QColor(204, 204, 204));
    EXPECT_EQ(barOf(*nested, QStringLiteral("Suite du premier")).second, outerTable);
    EXPECT_FALSE(barOf(*nested, QStringLiteral("Signature")).second);

    // The summary line of a newsletter is not shown; its words further down are.
    const QString letter = zelto::PageText(fixture(QStringLiteral("lettre-cabinet.html")));
    EXPECT_FALSE(letter.contains(QStringLiteral("vaccination et permanence")));
    EXPECT_TRUE(letter.contains(QStringLiteral("Vaccination")));
}

// Pages whose own style sheets decide what shows and how: the words a desktop browser shows
// (written here, read once in a browser 1280 pixels wide), a counter's number apart from its name.
TEST(PageWords, ThePagesSheetsDecideWhatShows)
{
    const struct {
        const char *page;
        QString words;
    } pages[] = {
        {"feuilles/compteurs-lettre.html",
         u"Le cabinet en chiffres Merci à tous nos patients, de Łukasz à Zoé : une année de soins (œdème, ≥ 5 µg/l…) 🎉 "
         "20 Praticiens 1200 Consultations 35 Années 98 % Satisfaits Le secrétariat reste ouvert du lundi au vendredi."_qs},
        {"feuilles/colonne-revelee.html",
         u"Bonjour Docteur, Votre rendez-vous est confirmé. Salle Pasteur, 2e étage. Lundi : vaccination œdème ≥ 5 µg/l. "
         "Mardi : permanence du Dr Łukasz Nowak. Colonne de bureau : horaires 8 h – 19 h. Thème clair. "
         "Montré par son propre style. Bonne journée 🎉"_qs},
        {"feuilles/facture-classes.html",
         u"Laboratoire Pasteur-Lumière 12 rue de la République 69002 Lyon Tél. 1(250)222-2232 Facture n° 2025-00417 "
         "Date : 14/03/2025 Échéance : 13/04/2025 Désignation Montant Dosage de la ferritine (≥ 5 µg/l) 1 234,56 € "
         "Bilan œdème, Dr Łukasz Nowak 🎉 78,90 € Total TTC 1 313,46 €"_qs},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.page);
        const QStringList shown = wordsOf(zelto::PageText(fixture(QString::fromUtf8(p.page))));
        EXPECT_EQ(shown, wordsOf(p.words)) << firstDifference(shown, wordsOf(p.words));
    }
}

namespace {

// A run of text as a view draws it: its colour, and the colour most of its characters' boxes
// are painted in, what it sits on.
struct Drawn {
    QString text;
    QColor colour, background;
};

QList<Drawn> textsDrawn(QTextEdit &view)
{
    QTextDocument &doc = *view.document();
    const QImage shown = view.viewport()->grab().toImage();
    QList<Drawn> texts;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QHash<QRgb, int> under;
            QTextCursor c(&doc);
            for (int i = 0; i < f.length(); ++i) {
                if (!f.text().at(i).isLetterOrNumber())
                    continue;
                c.setPosition(f.position() + i);
                const QRect from = view.cursorRect(c);
                c.setPosition(f.position() + i + 1);
                const QRect to = view.cursorRect(c);
                if (to.top() != from.top())
                    continue;
                for (int y = from.top(); y <= from.bottom(); ++y)
                    for (int x = from.left(); x < to.left(); ++x)
                        if (shown.rect().contains(x, y))
                            ++under[shown.pixel(x, y) & 0xffffff];
            }
            if (under.isEmpty())
                continue;
            const auto most = std::max_element(under.cbegin(), under.cend());
            const QBrush brush = f.charFormat().foreground();
            texts.append({f.text().simplified(), brush.style() == Qt::NoBrush ? view.palette().text().color() : brush.color(),
                          QColor::fromRgb(most.key())});
        }
    }
    return texts;
}

} // namespace

// A block's background reaches what it holds, as a browser draws it: a template's light
// container on a dark page, the hero's colour around its table in a white cell, a box of the
// page's sheet, a button's colour behind its label made a block. Colours reach the text in
// every form CSS writes them (rgb() with commas or blanks, hsl(), custom properties, a
// gradient, `inherit`, the body's `text`). Each text sits on the colour a browser draws under
// it, in the text view at 100 % and 150 % and in the web view, and none on a colour too close
// to its own.
TEST(PageWords, EachTextSitsOnTheBackgroundABrowserDraws)
{
    // What a browser 1280 pixels wide draws under these texts (read once in one).
    struct Expected {
        const char *text;
        QRgb background;
    };
    const struct {
        const char *page;
        std::vector<Expected> expected;
    } pages[] = {
        {"modele-corps-sombre.html",
         {{"Horaires", 0xf1f1f1},
          {"Cabinet médical Durand", 0xffffff},
          {"Semaine de la vaccination", 0x0b5394},
          {"Sans rendez-vous", 0x0b5394},
          {"Bonjour, vos résultats", 0xffffff},
          {"Pensez à apporter", 0xfff4e0},
          {"Vous recevez cette lettre", 0xf1f1f1}}},
        // A one-time code: backgrounds written rgb(), a grey of rgb() with blanks.
        {"code-connexion-rgb.html",
         {{"Bonjour Dr Łukasz Nowak", 0xffffff},
          {"482 913", 0xffffff},
          {"Ce code expire", 0xffffff},
          {"Coffre-fort médical", 0xf1f1f1}}},
        // A builder's newsletter: buttons whose label is a block, on a dark section and a light
        // one; a gradient (its first colour: a browser draws the gradient); a footer's links
        // coloured by the sheet and by `inherit`.
        {"lettre-boutons-sections.html",
         {{"Semaine de la vaccination", 0x002e9f},
          {"Prendre rendez-vous", 0xffffff},
          {"Nos consultations de pédiatrie", 0xffffff},
          {"En savoir plus", 0x0b6445},
          {"Journée portes ouvertes", 0x6a1b9a},
          {"Se désabonner", 0x3f3f3f},
          {"Préférences", 0x3f3f3f}}},
        // A framework's build with dark-mode rules (not for a light screen): custom properties,
        // the body's own colours, a table's colour inside a light block, a block span holding a
        // table.
        {"rappel-cadre-sombre.html",
         {{"Rappel de rendez-vous", 0x0b5394},
          {"Bonjour Zoé", 0x202020},
          {"Votre rendez-vous avec le Dr Durand", 0xffffff},
          {"Résultats disponibles en ligne", 0x2e7d32},
          {"Annuler", 0xc62828}}},
    };
    zelto::TextControl text;
    text.setReadOnly(true);
    QTextBrowser web;
    struct View {
        const char *name;
        QTextEdit *view;
        int zoom;
    };
    for (const auto &p : pages) {
        const QString page = fixture(QString::fromUtf8(p.page));
        for (const View &v : {View{"text view", &text, 100}, View{"text view", &text, 150}, View{"web view", &web, 100}}) {
            SCOPED_TRACE(p.page + std::string(", ") + v.name + " at " + std::to_string(v.zoom) + " %");
            v.view->resize(1280, 800);
            if (v.view == &text) {
                text.setZoom(v.zoom);
                text.Show(zelto::PageContent::of(page, true));
                text.FinishLoading();
            } else {
                zelto::PageBuild::of(&web)->show(zelto::PageContent::of(page, true), {}, {});
                zelto::PageBuild::of(&web)->finish();
            }
            // All of it on show.
            v.view->resize(1280, int(v.view->document()->size().height()) + 40);
            const QList<Drawn> texts = textsDrawn(*v.view);
            for (const auto &e : p.expected) {
                const auto found = std::find_if(texts.cbegin(), texts.cend(),
                                                [&e](const Drawn &d) { return d.text.contains(QString::fromUtf8(e.text)); });
                ASSERT_NE(found, texts.cend()) << e.text;
                EXPECT_EQ(found->background.rgb() & 0xffffff, e.background)
                    << e.text << " sits on " << found->background.name().toStdString();
            }
            for (const Drawn &d : texts)
                EXPECT_GE(zelto::ContrastRatio(d.colour, d.background), 2.0)
                    << d.text.toStdString() << ": " << d.colour.name().toStdString() << " on " << d.background.name().toStdString();
        }
    }
}

// A reply or forward takes the shown page as RTF, which carries no background: each text is
// then read on the composer's white paper. A colour chosen for a background the page painted
// gives way to the text's own; a colour the page showed on white, or that stands on white,
// is kept.
TEST(PageWords, TheReplysCopyKeepsEachTextReadableOnItsPaper)
{
    const struct {
        const char *name;
        QString page;
        const char *text;
        QRgb colour; // as the composer shows it
    } cases[] = {
        {"the dark template's hero", fixture(QStringLiteral("modele-corps-sombre.html")), "Semaine de la vaccination", 0x000000},
        {"white on a blue cell", QStringLiteral("<table><tr><td bgcolor='#0b5394'><font color='#ffffff'>Blanc sur bleu</font></td></tr></table>"),
         "Blanc sur bleu", 0x000000},
        {"yellow on a dark paragraph", QStringLiteral("<p style='background:#222222;color:#ffff66'>Jaune sur noir</p>"), "Jaune sur noir", 0x000000},
        {"light grey on white", QStringLiteral("<p><font color='#dddddd'>Gris clair</font></p>"), "Gris clair", 0xdddddd},
        {"blue on white", QStringLiteral("<p><font color='#0b5394'>Bleu</font></p>"), "Bleu", 0x0b5394},
        {"dark on a light cell", QStringLiteral("<table><tr><td bgcolor='#fff4e0'><font color='#663300'>Brun</font></td></tr></table>"),
         "Brun", 0x663300},
        // What is transparent shows the dark block behind it.
        {"white on a dark block behind a transparent one",
         QStringLiteral("<div style='background-color:#111111;color:#ffffff;padding:20px'><div style='background-color:transparent'>"
                        "<p>HAPPY NEW YEAR!</p><a href='https://exemple.fr' style='color:#ffffff;background-color:rgba(0,0,0,0)'>Get Your Ticket Now</a></div></div>"),
         "HAPPY NEW YEAR", 0x000000},
        {"a link on a dark block behind a transparent one",
         QStringLiteral("<div style='background-color:#111111;color:#ffffff;padding:20px'><div style='background-color:transparent'>"
                        "<p>HAPPY NEW YEAR!</p><a href='https://exemple.fr' style='color:#ffffff;background-color:rgba(0,0,0,0)'>Get Your Ticket Now</a></div></div>"),
         "Get Your Ticket Now", 0x000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zelto::TextControl shown;
        shown.setReadOnly(true);
        shown.Show(zelto::PageContent::of(c.page, true));
        shown.FinishLoading();
        zelto::TextControl composer;
        ASSERT_TRUE(composer.LoadFromMemory(shown.SaveToMemory(zelto::TextControl::Format::Rtf), zelto::TextControl::Format::Rtf));
        const QTextCursor found = composer.document()->find(QString::fromUtf8(c.text));
        ASSERT_FALSE(found.isNull()) << composer.Text().toStdString();
        QTextCursor at(found);
        at.setPosition(found.selectionStart() + 1);
        const QBrush brush = at.charFormat().foreground();
        const QColor colour = brush.style() == Qt::NoBrush ? composer.palette().text().color() : brush.color();
        EXPECT_EQ(colour.rgb() & 0xffffff, c.colour) << colour.name().toStdString();
    }
    // A document whose runs let what is behind them show (transparent, one tenth of white): the
    // frame's dark colour is what they sit on.
    {
        SCOPED_TRACE("runs over a dark frame");
        QTextDocument framed;
        framed.setHtml(QStringLiteral("<table style='-qt-table-type: frame' bgcolor='#111111'><tr><td>"
                                      "<p style='background-color: transparent; color: #ffffff'>JOIN NOW</p>"
                                      "<p><span style='background-color: #1affffff; color: #ffffff'>DONATE NOW</span></p></td></tr></table>"));
        zelto::TextControl composer;
        ASSERT_TRUE(composer.LoadFromMemory(zelto::toRtf(framed), zelto::TextControl::Format::Rtf));
        for (const QString &text : {QStringLiteral("JOIN NOW"), QStringLiteral("DONATE NOW")}) {
            QTextCursor at(composer.document()->find(text));
            ASSERT_FALSE(at.isNull()) << text.toStdString();
            at.setPosition(at.selectionStart() + 1);
            const QBrush brush = at.charFormat().foreground();
            const QColor colour = brush.style() == Qt::NoBrush ? composer.palette().text().color() : brush.color();
            EXPECT_EQ(colour.rgb() & 0xffffff, 0x000000u) << text.toStdString() << ": " << colour.name().toStdString();
        }
    }
    // Nothing of the template, the newsletter nor the reminder vanishes on the composer's paper.
    for (const char *page : {"modele-corps-sombre.html", "lettre-boutons-sections.html", "rappel-cadre-sombre.html"}) {
        SCOPED_TRACE(page);
        zelto::TextControl shown;
        shown.setReadOnly(true);
        shown.Show(zelto::PageContent::of(fixture(QString::fromUtf8(page)), true));
        shown.FinishLoading();
        zelto::TextControl composer;
        ASSERT_TRUE(composer.LoadFromMemory(shown.SaveToMemory(zelto::TextControl::Format::Rtf), zelto::TextControl::Format::Rtf));
        for (QTextBlock b = composer.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.text().trimmed().isEmpty() || f.charFormat().foreground().style() == Qt::NoBrush)
                    continue;
                EXPECT_GE(zelto::ContrastRatio(f.charFormat().foreground().color(), composer.palette().base().color()), 2.0)
                    << f.text().toStdString() << ": " << f.charFormat().foreground().color().name().toStdString();
            }
    }
}

