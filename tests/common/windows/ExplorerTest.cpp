/*
 * Tests the Explorer viewer, a single shared dialog, and the DICOM rendering it uses for .dcm and
 * .v2 files. Each test sets the global ExplorerTarget and calls ShowModal;
 * scriptedDialogs().answerDialog then runs a callback while the modal Explorer is open, inspects
 * its widgets and closes it with Rejected. The fixture routes every external open into the opened
 * list, so tests can assert what left the viewer for the desktop. HeldPageBuilds pauses page
 * builds on a worker thread, so a test can look at the view halfway through a load.
 */
#include "common/windows/DicomView.h"
#include "common/windows/Explorer.h"
#include "common/windows/ExternalBrowser.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"
#include "support/BaitFolder.h"
#include "support/HeldPageBuilds.h"
#include "support/TestFiles.h"
#include "support/HostilePage.h"
#include "support/PictureFiles.h"
#include "support/Planted.h"
#include "support/ScriptedDialogs.h"
#include "support/ShownPictures.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>
#include <unistd.h>

using zelto::testing::scriptedDialogs;

namespace {

// A 64 x 32 monochrome image whose grey grows from left to right.
QString writeDicom(const QString &name)
{
    // The file is written to tempDir() under the given name, so a later call with the same name
    // replaces it.
    const QString path = zelto::testing::tempDir() + u'/' + name;
    DcmFileFormat file;
    DcmDataset *d = file.getDataset();
    const Uint16 width = 64, height = 32;
    std::vector<Uint8> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = Uint8(x * 4);
    d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    d->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.1");
    d->putAndInsertString(DCM_PatientName, "Test^Image");
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    // There is one unsigned 8-bit sample per pixel: BitsStored 8, HighBit 7 and
    // PixelRepresentation 0 describe values 0 to 255, matching the bytes above.
    d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d->putAndInsertUint16(DCM_Rows, height);
    d->putAndInsertUint16(DCM_Columns, width);
    d->putAndInsertUint16(DCM_BitsAllocated, 8);
    d->putAndInsertUint16(DCM_BitsStored, 8);
    d->putAndInsertUint16(DCM_HighBit, 7);
    d->putAndInsertUint16(DCM_PixelRepresentation, 0);
    d->putAndInsertUint8Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
    // A failed save is recorded only as an expectation failure, so the caller still gets the path.
    EXPECT_TRUE(file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good());
    return path;
}

QString writeFile(const QString &name, const QByteArray &content)
{
    // The folder is computed on the first call and reused, so every file this helper writes, in
    // any test, lands in the same folder.
    static const QString dir = zelto::testing::tempDir();
    const QString path = dir + u'/' + name;
    QFile f(path);
    // A failed open is recorded but the path is still returned; the QFile closes when it goes out
    // of scope at return.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

class ExplorerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each external open is recorded in opened and reported as a success, so nothing reaches
        // the desktop.
        ExternalBrowser::SetOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        // Explorer is one instance that outlives each test, so the flag a previous test set is
        // reset here.
        Explorer::instance().IsExplorer = false;
    }
    // The opener that captures this fixture is replaced with an empty one before the fixture is
    // destroyed.
    void TearDown() override { ExternalBrowser::SetOpener({}); }
    QStringList opened;
};

TEST(Dicom, RendersWrittenFile)
{
    const QImage image = Dicom::Render(writeDicom(QStringLiteral("gradient.dcm")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 32));
    // The ramp is checked at row 10: source greys 0 < 128 < 252 must stay increasing after
    // rendering, and column 5 must match between the top and bottom rows.
    EXPECT_LT(qGray(image.pixel(0, 10)), qGray(image.pixel(32, 10)));
    EXPECT_LT(qGray(image.pixel(32, 10)), qGray(image.pixel(63, 10)));
    EXPECT_EQ(qGray(image.pixel(5, 0)), qGray(image.pixel(5, 31)));
    // A .dcm name on plain text is not enough: content that is not DICOM renders as a null image.
    EXPECT_TRUE(Dicom::Render(writeFile(QStringLiteral("not.dcm"), "plain text")).isNull());
}

TEST(Dicom, ViewShrinksToFitOnlyWhenAsked)
{
    DicomView view;
    // The view is half the picture's 64 x 32, so fitting gives 32 x 16 and turning fitting off
    // gives back the full size.
    view.resize(32, 16);
    ASSERT_TRUE(view.LoadFile(writeDicom(QStringLiteral("fit.dcm"))));
    // Fitting is on by default and applies as soon as the file loads.
    EXPECT_TRUE(view.FitToWindow());
    EXPECT_EQ(view.pixmap().size(), QSize(32, 16));
    // Changing the setting rescales the shown pixmap at once, in both directions, without
    // reloading the file.
    view.setFitToWindow(false);
    EXPECT_EQ(view.pixmap().size(), QSize(64, 32));
    view.setFitToWindow(true);
    EXPECT_EQ(view.pixmap().size(), QSize(32, 16));
}

TEST(Explorer, DicomTargetsByExtension)
{
    // Only the suffix after the last dot counts, in any case: .dcm and .v2 qualify with or without
    // a folder.
    for (const char *t : {"/x/scan.DCM", "/x/scan.dcm", "/x/IRM.v2", "a.b.V2"})
        EXPECT_TRUE(Explorer::IsDicomTarget(QLatin1String(t))) << t;
    // A bare DCM with no dot, a .dcm followed by another suffix, and the empty string are all
    // rejected.
    for (const char *t : {"/x/page.htm", "DCM", "/x/scan.dcm.txt", ""})
        EXPECT_FALSE(Explorer::IsDicomTarget(QLatin1String(t))) << t;
}

TEST_F(ExplorerTest, ShowsDicomInsteadOfBrowser)
{
    // The V2 suffix sends the target to the DICOM view rather than to the page browser.
    ExplorerTarget = writeDicom(QStringLiteral("IRM.V2"));
    bool seen = false;
    // seen proves the callback ran, which means the dialog really opened.
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *w) {
        auto *e = static_cast<Explorer *>(w);
        EXPECT_TRUE(e->ezDICOMX1->isVisibleTo(e));
        EXPECT_FALSE(e->WebBrowser1->isVisibleTo(e));
        EXPECT_EQ(e->ezDICOMX1->image().size(), QSize(64, 32));
        // A DICOM target opens the viewer maximised.
        EXPECT_TRUE(e->windowState() & Qt::WindowMaximized);
        seen = true;
        return int(QDialog::Rejected);
    });
    Explorer::instance().ShowModal();
    EXPECT_TRUE(seen);
    // Showing a DICOM file hands nothing to the external opener.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ExplorerTest, LocalPageWithoutRemoteLoads)
{
    const QString second = writeFile(QStringLiteral("second.htm"), "<p>Deuxieme page</p>");
    // The page names an http image, a relative local link and an https link, so each kind of
    // address is exercised.
    ExplorerTarget = writeFile(QStringLiteral("page.htm"),
                               "<p>Compte rendu</p><img src=\"http://127.0.0.1:9/pixel.png\">"
                               "<a href=\"second.htm\">suite</a> <a href=\"https://www.zelto.example/x\">site</a>");
    Explorer &e = Explorer::instance();
    // Titre is the caption that Label2 shows; the check after ShowModal shows that closing the
    // viewer clears it.
    e.Titre = QStringLiteral("Résultats");
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        // FinishLoading lets the pending load complete, so the checks below see the rendered page.
        e.WebBrowser1->FinishLoading();
        EXPECT_TRUE(e.Picture1->isVisibleTo(&e));
        EXPECT_TRUE(e.Label2->isVisibleTo(&e));
        EXPECT_EQ(e.Label2->text(), QStringLiteral("Résultats"));
        EXPECT_FALSE(e.ezDICOMX1->isVisibleTo(&e));
        EXPECT_TRUE(e.WebBrowser1->toPlainText().contains(QStringLiteral("Compte rendu")));
        // Text1 is the address box and holds the path being shown.
        EXPECT_EQ(e.Text1->text(), ExplorerTarget);
        // The http image is not fetched: asking the browser for it returns the refusedPicture
        // image.
        EXPECT_EQ(e.WebBrowser1->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/pixel.png"))).value<QImage>(),
                  zelto::refusedPicture());

        // Links: a local page is followed inside and the box follows; a web page goes outside.
        emit e.WebBrowser1->anchorClicked(QUrl(QStringLiteral("second.htm")));
        e.WebBrowser1->FinishLoading();
        EXPECT_TRUE(e.WebBrowser1->toPlainText().contains(QStringLiteral("Deuxieme page")));
        // The relative link resolves against the shown page's folder, and the address box takes
        // the absolute path of second.htm.
        EXPECT_EQ(e.Text1->text(), second);
        emit e.WebBrowser1->anchorClicked(QUrl(QStringLiteral("https://www.zelto.example/x")));
        // Only the web link reaches the external opener, and the viewer stays on the second page.
        EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.zelto.example/x")});

        // Back and forward move between the two local pages only: the web link added no history
        // entry.
        e.Command1[2]->click(); // back
        EXPECT_EQ(e.Text1->text(), ExplorerTarget);
        e.Command1[3]->click(); // forward
        EXPECT_EQ(e.Text1->text(), second);

        // Enter in the address box goes to what was typed.
        e.Text1->setText(ExplorerTarget);
        // Return in the address box navigates to the typed path, here back to the first page.
        emit e.Text1->returnPressed();
        e.WebBrowser1->FinishLoading();
        EXPECT_TRUE(e.WebBrowser1->toPlainText().contains(QStringLiteral("Compte rendu")));
        return int(QDialog::Rejected);
    });
    e.ShowModal();
    EXPECT_TRUE(e.Titre.isEmpty());
    // allAnswered confirms that the scripted answer was used.
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

// An attached page under an XHTML name: shown as a page, with only its folder's pictures.
TEST_F(ExplorerTest, CraftedPageShowsNoPictureFromOutsideItsFolder)
{
    const zelto::testing::HostilePage crafted(zelto::testing::tempDir());
    ExplorerTarget = crafted.page();
    // The page is renamed from .html to .xhtml, so the viewer must still treat a file with that
    // suffix as a page.
    ExplorerTarget.replace(QStringLiteral(".html"), QStringLiteral(".xhtml"));
    ASSERT_TRUE(QFile::rename(crafted.page(), ExplorerTarget));
    Explorer &e = Explorer::instance();
    e.IsExplorer = false;
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        e.WebBrowser1->FinishLoading();
        // Plain text with the page's words and no literal <img means the markup was rendered, not
        // shown as source.
        EXPECT_TRUE(e.WebBrowser1->toPlainText().contains(QStringLiteral("me 25"))) << "a page, not its source";
        EXPECT_FALSE(e.WebBrowser1->toPlainText().contains(QStringLiteral("<img")));
        // Green must be painted and red must not, so pictures come only from the page's own
        // folder.
        EXPECT_TRUE(zelto::testing::HostilePage::shows(e.WebBrowser1->document(), Qt::green));
        EXPECT_FALSE(zelto::testing::HostilePage::shows(e.WebBrowser1->document(), Qt::red));
        return int(QDialog::Rejected);
    });
    e.ShowModal();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

// The viewer's links, every road: a page of the attachment's folder may lead to the other
// pages of that folder (and below), never to a file outside it, whether by a click, back,
// forward or a reload; each page takes its pictures from its own folder on every road.
TEST_F(ExplorerTest, LinksNeverLeaveThePagesFolderOnAnyRoad)
{
    // root holds work, and work holds sub, so a path can either climb out of work or go down into
    // it.
    const QString root = zelto::testing::tempDir() + QStringLiteral("/links");
    const QString work = root + QStringLiteral("/work");
    QDir().mkpath(work + QStringLiteral("/sub"));
    // Each square is one solid colour, so the colour found in the rendered document shows which
    // folder's pic.png was used.
    const auto square = [](const QString &path, Qt::GlobalColor colour) {
        QImage picture(12, 12, QImage::Format_RGB32);
        picture.fill(colour);
        picture.save(path);
    };
    // Outside: a page, a style sheet and a picture in red. Below the page: a page whose
    // own picture is blue. The page itself: a green picture.
    square(root + QStringLiteral("/pic.png"), Qt::red);
    square(work + QStringLiteral("/pic.png"), Qt::green);
    square(work + QStringLiteral("/sub/pic.png"), Qt::blue);
    // dehors.htm and its red picture sit in root; lien.htm, created next, is a symlink inside work
    // that resolves to dehors.htm.
    zelto::testing::writeAll(root + QStringLiteral("/dehors.htm"), "<p>DEHORS</p><img src=\"pic.png\">");
    zelto::testing::writeAll(root + QStringLiteral("/style.css"), "p { color: #ff0000 }");
    ::symlink(QFile::encodeName(root + QStringLiteral("/dehors.htm")).constData(),
              QFile::encodeName(work + QStringLiteral("/lien.htm")).constData());
    // outside holds the raw bytes of the outside page's path, used for both the absolute-path link
    // and the file: URL below.
    const QByteArray outside = QFile::encodeName(root + QStringLiteral("/dehors.htm"));
    const QString page = work + QStringLiteral("/page.htm");
    // The page's text is multi-byte UTF-8, and style.css resolves inside work, where no style
    // sheet exists; the red style sheet is only in root.
    zelto::testing::writeAll(page, "<html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"style.css\">"
                                   "</head><body><p>Œdème ≥ 5 µg/l, Łukasz 🎉</p><img src=\"pic.png\"></body></html>");
    zelto::testing::writeAll(work + QStringLiteral("/sub/detail.htm"), "<p>Detail</p><img src=\"pic.png\">");
    zelto::testing::writeAll(work + QStringLiteral("/suite.htm"), "<p>Suite</p>");

    Explorer &e = Explorer::instance();
    ExplorerTarget = page;
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        LocalBrowser *b = e.WebBrowser1;
        // onPage checks one full state: the expected text, nothing from the outside page, the
        // expected colour painted, no red, and the address box showing address.
        const auto onPage = [&](const char *text, Qt::GlobalColor colour, const QString &address) {
            b->FinishLoading();
            EXPECT_TRUE(b->toPlainText().contains(QString::fromUtf8(text))) << b->toPlainText().toStdString();
            EXPECT_FALSE(b->toPlainText().contains(QStringLiteral("DEHORS")));
            // A first painting loads the pictures, which lays the page out again.
            zelto::testing::HostilePage::shows(b->document(), colour);
            EXPECT_TRUE(zelto::testing::HostilePage::shows(b->document(), colour)) << text;
            EXPECT_FALSE(zelto::testing::HostilePage::shows(b->document(), Qt::red)) << text;
            EXPECT_EQ(e.Text1->text(), address);
        };
        onPage("≥ 5 µg/l", Qt::green, page);

        // Clicks that lead out: a climb, an absolute path, a file: address, a link in the folder.
        for (const QUrl &link : {QUrl(QStringLiteral("../dehors.htm")), QUrl(QString::fromUtf8(outside)),
                                 QUrl(QStringLiteral("file://") + QString::fromUtf8(outside)), QUrl(QStringLiteral("lien.htm")),
                                 QUrl(QStringLiteral("../pic.png")), QUrl(QStringLiteral("/etc/passwd"))}) {
            // SCOPED_TRACE names the current link in any failure from this iteration.
            SCOPED_TRACE(link.toString().toStdString());
            emit b->anchorClicked(link);
            onPage("≥ 5 µg/l", Qt::green, page);
            // A refused link adds no history entry, so Back stays unavailable after each one.
            EXPECT_FALSE(b->isBackwardAvailable());
        }

        // Inside the folder and below: followed, each page with its own folder's picture.
        emit b->anchorClicked(QUrl(QStringLiteral("sub/detail.htm")));
        // A link down into sub is followed, and its picture comes from sub, so blue shows instead
        // of green.
        onPage("Detail", Qt::blue, work + QStringLiteral("/sub/detail.htm"));
        emit b->anchorClicked(QUrl(QStringLiteral("../../dehors.htm"))); // from below: still outside
        onPage("Detail", Qt::blue, work + QStringLiteral("/sub/detail.htm"));

        e.Command1[2]->click(); // "Précédente"
        onPage("≥ 5 µg/l", Qt::green, page);
        EXPECT_FALSE(zelto::testing::HostilePage::shows(b->document(), Qt::blue)) << "the page's own folder again";
        e.Command1[3]->click(); // "Suivante"
        onPage("Detail", Qt::blue, work + QStringLiteral("/sub/detail.htm"));
        // A reload reads the current page again and must still take its pictures from that page's
        // own folder: sub here, work after going back.
        b->reload();
        onPage("Detail", Qt::blue, work + QStringLiteral("/sub/detail.htm"));
        e.Command1[2]->click();
        b->reload();
        onPage("≥ 5 µg/l", Qt::green, page);

        // Every road to another page passes the same gate, not only the clicks.
        b->setSource(QUrl::fromLocalFile(root + QStringLiteral("/dehors.htm")));
        // Setting the source directly to the outside page is refused in the same way as a click:
        // the first page and its address stay.
        onPage("≥ 5 µg/l", Qt::green, page);
        return int(QDialog::Rejected);
    });
    e.ShowModal();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    // No link in this test was a web address, so the external opener was never called.
    EXPECT_TRUE(opened.isEmpty());
}

// Pictures whose headers declare more than the picture budget are refused before decoding.
TEST_F(ExplorerTest, PicturesOverTheBudgetAreNamedNotDecoded)
{
    // A DICOM header of 30000 x 30000 with a few bytes of pixels.
    DcmFileFormat file;
    DcmDataset *d = file.getDataset();
    d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    // Rows and Columns declare 30000 each, which is 900,000,000 pixels, while only 16 bytes of
    // pixel data follow.
    d->putAndInsertUint16(DCM_Rows, 30000);
    d->putAndInsertUint16(DCM_Columns, 30000);
    d->putAndInsertUint16(DCM_BitsAllocated, 8);
    d->putAndInsertUint16(DCM_BitsStored, 8);
    d->putAndInsertUint16(DCM_HighBit, 7);
    d->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const Uint8 pixels[16] = {};
    d->putAndInsertUint8Array(DCM_PixelData, pixels, sizeof pixels);
    const QString dicom = zelto::testing::tempDir() + QStringLiteral("/grand.dcm");
    ASSERT_TRUE(file.saveFile(QFile::encodeName(dicom).constData(), EXS_LittleEndianExplicit).good());
    QSize tooLarge;
    // Render refuses the image by its declared size and reports that size through the optional out
    // parameter.
    EXPECT_TRUE(Dicom::Render(dicom, &tooLarge).isNull());
    EXPECT_EQ(tooLarge, QSize(30000, 30000));

    // A PNG whose header says 30000 x 30000, followed by a few bytes.
    ExplorerTarget = writeFile(QStringLiteral("grande.png"), zelto::testing::pngHeader(30000, 30000) +
                                                                  zelto::testing::pngChunk("IDAT", QByteArray(16, '\0')));
    // The PNG header declares 30000 x 30000 and is followed by a 16-byte IDAT; the browser must
    // show the refusal message instead of the picture.
    Explorer &e = Explorer::instance();
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        EXPECT_TRUE(e.WebBrowser1->toPlainText().contains(QStringLiteral("trop grande pour être affichée")))
            << e.WebBrowser1->toPlainText().toStdString();
        return int(QDialog::Rejected);
    });
    e.ShowModal();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(ExplorerTest, AddressBandHiddenForExplorerCallers)
{
    ExplorerTarget = writeFile(QStringLiteral("fiche.htm"), "<p>Fiche</p>");
    Explorer &e = Explorer::instance();
    // When IsExplorer is set, the dialog opens with Picture1 hidden.
    e.IsExplorer = true;
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        EXPECT_FALSE(e.Picture1->isVisibleTo(&e));
        return int(QDialog::Rejected);
    });
    e.ShowModal();
}

TEST_F(ExplorerTest, WebAddressesGoToTheDesktop)
{
    // An empty target opens the PublisherSite value stored under Zelto_Mail / Services.
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                 QStringLiteral("PublisherSite"), QStringLiteral("https://editeur.example/"));
    // With no target, the publisher site goes to the opener with its trailing slash dropped, as
    // the expectation below shows.
    ExplorerTarget.clear();
    Explorer::instance().ShowModal();
    // A web address goes to the external opener unchanged instead of being shown in the viewer.
    ExplorerTarget = QStringLiteral("http://www.example.org/page");
    Explorer::instance().ShowModal();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("https://editeur.example"), QStringLiteral("http://www.example.org/page")}));
    // shown() being empty confirms that neither call opened the Explorer dialog.
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// Pages of the viewer go the message views' road, read and built off the window's thread on
// every road to them: a large one by the project's own reader (shown by its beginning
// meanwhile), a small one by Qt's (the view empty meanwhile). Whatever a page names, nothing outside its folder is read, and a
// pipe or a link to a device planted in its folder never holds the window.
TEST_F(ExplorerTest, PagesAreReadOnTheViewsRoadAndHoldNothing)
{
    // BaitFolder records any file opened under its folder; opened() must still be empty at the
    // end.
    zelto::testing::BaitFolder bait(zelto::testing::tempDir() + QStringLiteral("/dossiers"));
    ASSERT_TRUE(bait.watching());
    const QString work = zelto::testing::tempDir() + QStringLiteral("/viewer");
    QDir().mkpath(work);
    // tube.htm is a named pipe and zero.png is a symlink to /dev/zero, both in the page's folder;
    // the page names them as a style sheet, pictures and a link.
    zelto::testing::plant(work + QStringLiteral("/tube.htm"), zelto::testing::Planted::Pipe);
    zelto::testing::plant(work + QStringLiteral("/zero.png"), zelto::testing::Planted::Link, QStringLiteral("/dev/zero"));
    const QByteArray named = "<link rel=\"stylesheet\" type=\"text/css\" href=\"tube.htm\"><img src=\"zero.png\">"
                             "<img src=\"tube.htm\"><a href=\"tube.htm\">tube</a> <a href=\"petit.htm\">petit</a>";
    // The large page starts with a known UTF-8 line, so the partial view can be checked by its
    // beginning.
    QByteArray large = "<html><body><p>DEBUT DE PAGE \xc5\x93" "d\xc3\xa8me \xe2\x89\xa5 5 \xc2\xb5g/l</p>" + named;
    large += bait.page("appât").replace("<html>", "").replace("</html>", "");
    // Unclosed tags are repeated until the markup reaches three times LargePageChars, which puts
    // the page on the large-page path.
    while (large.size() < 3 * zelto::LargePageChars)
        large += "<b><i><font color=red><div>glyc\xc3\xa9mie ";
    // The end marker is added last, so seeing it proves the whole page was built.
    large += "<p>FIN DE PAGE</p></body></html>";
    zelto::testing::writeAll(work + QStringLiteral("/grande.htm"), large);
    zelto::testing::writeAll(work + QStringLiteral("/petit.htm"), "<html><head><meta charset=\"utf-8\"></head><body>"
                                                                  "<p>Petite page \xc5\x93" "d\xc3\xa8me</p>" + named + bait.page("petit") + "</body></html>");

    // HeldPageBuilds holds each worker build until release(); begun() reports that a build has
    // started.
    zelto::testing::HeldPageBuilds builds;
    Explorer &e = Explorer::instance();
    ExplorerTarget = work + QStringLiteral("/grande.htm");
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        LocalBrowser *b = e.WebBrowser1;
        // A large page shows its beginning while its build is held, and shows FIN DE PAGE only
        // after release and FinishLoading.
        const auto builtApart = [&] {
            ASSERT_TRUE(builds.begun()) << "built on a worker";
            EXPECT_TRUE(b->toPlainText().startsWith(QStringLiteral("DEBUT DE PAGE œdème ≥ 5 µg/l")));
            EXPECT_FALSE(b->toPlainText().contains(QStringLiteral("FIN DE PAGE")));
            builds.release();
            b->FinishLoading();
            EXPECT_TRUE(b->toPlainText().contains(QStringLiteral("FIN DE PAGE")));
        };
        // A small page shows nothing until its held build is released.
        const auto smallApart = [&] {
            ASSERT_TRUE(builds.begun()) << "built on a worker";
            EXPECT_TRUE(b->toPlainText().isEmpty());
            builds.release();
            b->FinishLoading();
            EXPECT_TRUE(b->toPlainText().startsWith(QStringLiteral("Petite page œdème"))) << b->toPlainText().left(80).toStdString();
        };
        builtApart();
        zelto::testing::shownWhenDecoded(b->viewport());

        emit b->anchorClicked(QUrl(QStringLiteral("tube.htm"))); // a pipe is no page
        // Clicking the pipe leaves the complete large page in place.
        EXPECT_TRUE(b->toPlainText().contains(QStringLiteral("FIN DE PAGE")));
        emit b->anchorClicked(QUrl(QStringLiteral("petit.htm")));
        smallApart();
        zelto::testing::shownWhenDecoded(b->viewport());
        // Back, forward and reload each build the page on a worker again, so each is checked
        // through the held build.
        e.Command1[2]->click(); // "Précédente"
        builtApart();
        e.Command1[3]->click(); // "Suivante"
        smallApart();
        b->reload();
        smallApart();
        return int(QDialog::Rejected);
    });
    e.ShowModal();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    // No page opened any file in the bait folder, whichever way it was reached.
    EXPECT_EQ(bait.opened(), QStringList());
}

// A page file past what the window reads at once is read on the worker that builds it, in the
// charset its bytes are in.
TEST_F(ExplorerTest, LargePageFilesAreReadOffTheWindowsThread)
{
    const QString page = zelto::testing::tempDir() + QStringLiteral("/viewer/tres-grande.htm");
    QDir().mkpath(QFileInfo(page).absolutePath());
    QByteArray html = "<html><body><p>DEBUT DE PAGE \xc5\x93" "d\xc3\xa8me</p>";
    // The file is padded to just past ReadAtOnceBytes; each line repeats multi-byte UTF-8, so a
    // wrong charset would garble the text.
    while (html.size() <= zelto::ReadAtOnceBytes)
        html += "<p>glyc\xc3\xa9mie \xe2\x89\xa5 5 \xc2\xb5g/l</p>\n";
    zelto::testing::writeAll(page, html + "<p>FIN DE PAGE</p></body></html>");
    zelto::testing::HeldPageBuilds builds;
    LocalBrowser b;
    // Navigate returns true before the content is read, so the view is still empty.
    ASSERT_TRUE(b.Navigate(page));
    EXPECT_TRUE(b.toPlainText().trimmed().isEmpty()) << "not read on the window's thread";
    ASSERT_TRUE(builds.begun()) << "built on a worker";
    builds.release();
    b.FinishLoading();
    // The decoded start and end show that the whole file was read as UTF-8.
    EXPECT_TRUE(b.toPlainText().startsWith(QStringLiteral("DEBUT DE PAGE œdème"))) << b.toPlainText().left(80).toStdString();
    EXPECT_TRUE(b.toPlainText().endsWith(QStringLiteral("FIN DE PAGE")));
}

} // namespace

// What the viewer copies is what it shows: no-break spaces stay, as do a preformatted line's
// tabs and blank runs.
TEST_F(ExplorerTest, CopyKeepsWhatThePageShows)
{
    // The &nbsp; entities must reach the clipboard as U+00A0, and the pre line keeps its tab and
    // runs of spaces.
    ExplorerTarget = writeFile(QStringLiteral("dose.htm"),
                               "<p>Dose&nbsp;: 5&nbsp;mg/l ; &laquo; texte &raquo;</p>"
                               "<pre>LAB002\t  Glyc&eacute;mie   1,02</pre>");
    Explorer &e = Explorer::instance();
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        e.WebBrowser1->FinishLoading();
        // Clearing the clipboard first ensures the compared text comes from this copy.
        QGuiApplication::clipboard()->clear();
        e.WebBrowser1->selectAll();
        e.WebBrowser1->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QStringLiteral("Dose\u00a0: 5\u00a0mg/l ; « texte »\nLAB002\t  Glycémie   1,02"));
        return int(QDialog::Rejected);
    });
    e.ShowModal();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}
