// The attachment panel of ZeltoMail (preview, fit, open, save) and the commands on the shown
// message as text (print, save, header, copy, select all), driven offscreen.
#include "MainWindowFixture.h"
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/misc/OperationFichier.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "common/windows/DicomView.h"
#include "common/windows/Explorer.h"
#include "common/windows/cmDlg.h"
#include "crypt/EnCryptX.h"
#include "mainwindow/AttachmentPanel.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/text/Cp1252.h"
#include "support/BaitFolder.h"
#include "support/PictureFiles.h"
#include "support/ShownPictures.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSet>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "controls/scrollpicture/ZeltoScrollPictBox.h"

#include <dcmtk/dcmdata/dctk.h>
#include <sys/resource.h>

using AttachmentPanel::PreviewKind;
using zelto::dialogs::vbOK;
using zelto::testing::scriptedDialogs;

namespace {

// The work folder the panel writes attachments into before it opens them, built from
// XDG_RUNTIME_DIR and ending in a slash. A file name is therefore appended directly, as in
// workFolder() + name, and chopped(1) gives the folder itself.
QString workFolder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zelto/Tmp/");
}

// Returns an empty array both when the file is missing and when it is empty, so a comparison
// cannot tell those apart. Tests that need proof of a fresh write remove the file first.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encodes a solid red picture of the given size as PNG in memory. redSamples and the
// inline-picture checks look for exactly this red.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A DICOM file of a few hundred bytes whose header declares width × height pixels of
// `samples` samples each, with almost no pixel data.
QByteArray dicom(Uint16 width, Uint16 height, Uint16 samples)
{
    // Sets only the tags that declare the geometry and 8-bit unsigned samples, plus the SOP class
    // and instance UIDs that a saved DICOM file carries.
    DcmFileFormat file;
    DcmDataset *data = file.getDataset();
    data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    data->putAndInsertUint16(DCM_Rows, height);
    data->putAndInsertUint16(DCM_Columns, width);
    data->putAndInsertUint16(DCM_SamplesPerPixel, samples);
    data->putAndInsertString(DCM_PhotometricInterpretation, samples == 1 ? "MONOCHROME2" : "RGB");
    if (samples > 1)
        data->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    data->putAndInsertUint16(DCM_BitsAllocated, 8);
    data->putAndInsertUint16(DCM_BitsStored, 8);
    data->putAndInsertUint16(DCM_HighBit, 7);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The product is taken in qsizetype because three Uint16 factors overflow 32 bits: 65535 ×
    // 65535 × 3 is about 12.9 billion. Up to 4096 samples the pixel data is complete, so 8 × 8 × 1
    // gives 64 bytes and a readable picture. Beyond that only 64 bytes are written, so 30000 ×
    // 30000 × 1 declares 900 million bytes while the file stays small.
    const qsizetype pixels = qsizetype(width) * height * samples <= 4096 ? qsizetype(width) * height * samples : 64;
    QByteArray bytes(pixels, '\x40');
    data->putAndInsertUint8Array(DCM_PixelData, reinterpret_cast<const Uint8 *>(bytes.constData()), unsigned(bytes.size()));
    // DcmFileFormat saves to a path, so the file is written to disk and read back. Every call
    // overwrites the same made.dcm, which holds because the bytes are returned at once.
    const QString path = zelto::testing::tempDir() + QStringLiteral("/made.dcm");
    EXPECT_TRUE(file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good());
    return readFile(path);
}

// The bitwise CRC-32 that PNG chunks carry, computed over the bytes given. It keeps a patched IHDR
// chunk's checksum consistent with its new content.
quint32 crc32(const QByteArray &bytes)
{
    // Starts from all ones and is inverted on return, as CRC-32 requires.
    quint32 crc = 0xFFFFFFFFu;
    // Each byte is folded in low bit first. For each bit, 0u - (crc & 1u) is all ones when the low
    // bit is set and zero otherwise, so the polynomial is XORed in only after a 1 bit is shifted
    // out, without a branch.
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the low `size` bytes of value at offset `at`, most significant first, overwriting what is
// there. The array must already be long enough. Example: 30000 (0x7530) with size 2 writes 0x75,
// then 0x30.
void putBigEndian(QByteArray &bytes, qsizetype at, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * (size - 1 - i))) & 0xFF);
}

// A small PNG whose header says width × height (its checksum made right).
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // A real 8 × 8 PNG from Qt. Its IHDR chunk comes first after the signature, as PNG requires,
    // so the fixed offsets below hold.
    QByteArray bytes = png(8, 8);
    // Signature (8), chunk length (4), "IHDR" at 12, then width and height.
    putBigEndian(bytes, 16, width, 4);
    // Width at 16 and height at 20 take four bytes each. The thirteen IHDR data bytes end at
    // offset 28.
    putBigEndian(bytes, 20, height, 4);
    // The CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12, and is stored
    // right after them at 29. The image data still describes 8 × 8, so the file stays a few
    // hundred bytes while its header declares the new size.
    putBigEndian(bytes, 29, crc32(bytes.mid(12, 17)), 4);
    return bytes;
}

// A small JPEG whose frame header says width × height.
QByteArray jpegDeclaring(quint16 width, quint16 height)
{
    // Qt's JPEG writer supplies a valid baseline file. Only its frame header is patched, so the
    // scan data still describes 8 × 8.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // The first FF C0 marker is taken as the baseline start of frame. The expectation reports a
    // file that has none.
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(frame, 0);
    // Marker (2), length (2), precision (1), then height and width.
    putBigEndian(bytes, frame + 5, height, 2);
    putBigEndian(bytes, frame + 7, width, 2);
    return bytes;
}

// The most memory the process has held, in KB.
long peakKilobytes()
{
    // ru_maxrss is the process's high-water mark, in kilobytes on Linux. It never goes down, so
    // the difference of two readings measures how far a step pushed the peak above any earlier
    // one.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts red pixels on a grid of every fourth pixel in each direction, about a sixteenth of the
// red area. For example, a fully red 400 × 300 viewport gives 100 × 75 = 7500.
int redSamples(QWidget *view)
{
    const QImage shot = zelto::testing::shownWhenDecoded(view);
    int red = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            red += shot.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    return red;
}

// Waits pass at once.
class FastClock final : public Wait::Clock {
public:
    // Each reading is 1000 ms after the previous one, starting at 1000, so every check made
    // through Wait's clock sees a further second pass.
    qint64 nowMs() override { return now += 1000; }
    qint64 now = 0;
};

// The fixture installs its own clock, desktop opener and printer factory for each test and
// restores the previous ones in TearDown. `opened` and `pdf` are where tests read what the window
// handed out.
class Attachments : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // Each setter returns what it replaces. Those values are kept so that TearDown can put
        // them back and nothing of one test leaks into the next.
        previousClock = Wait::setClock(&clock);
        // Records every URL meant for the desktop and reports success, so nothing is launched and
        // tests compare `opened` with the files they expect.
        previousOpener = AttachmentPanel::SetOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // Every print goes to a high-resolution PDF at `pdf`, which pdfPages reads back. The
        // lambda reads the member only when called, so assigning `pdf` just after this is enough.
        previousPrinter = AttachmentPanel::SetPrinterFactory([this] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        pdf = zelto::testing::tempDir() + QStringLiteral("/out.pdf");
        // The web view may be put in front without the warning (and is, at start).
        setting("Account", "DisplayHTML", QStringLiteral("0"));
    }
    // Restores in the reverse order of SetUp, before the base fixture tears the window down.
    void TearDown() override
    {
        AttachmentPanel::SetPrinterFactory(previousPrinter);
        AttachmentPanel::SetOpener(previousOpener);
        Wait::setClock(previousClock);
        MainWindow::TearDown();
    }

    // Inserts a message straight into Mails, in box '§' of owner 'Cabinet' (the box shown() lists
    // as "Inbox1-§"), with the raw header "X-Raw: 1" and the given date. Returns the new row's id,
    // used to attach files to it and to show it.
    static qint64 addMessage(const QString &subject, const QString &body, const QString &html = {},
                             const QString &date = QStringLiteral("2024/03/01 10:00:00"))
    {
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, "
                                 "Size, Box, NotRead, Priority) VALUES ('Cabinet', 'moi@x.org', 'labo@x.org', ?, ?, ?, ?, "
                                 "'X-Raw: 1', 12, '§', 0, 3)"),
                  {date, subject, body, html});
        return Conn.lastInsertId();
    }
    // Stores the bytes unchanged as the attachment's data. Tests that check list positions rely on
    // the list showing rows in insertion order.
    static void addAttachment(qint64 mail, const QString &name, const QByteArray &data)
    {
        Conn.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, ?, ?)"), {mail, name, data});
    }
    // A linear search of the message model for the row holding id. Returns -1 when the message is
    // not listed.
    static int rowOf(frmMain &w, qint64 id)
    {
        for (int r = 0; r < w.lvMessagesModel->rowCount(); ++r)
            if (w.lvMessagesModel->idAt(r) == id)
                return r;
        return -1;
    }
    // Until the display under way has ended and its page is in: a large row, and a page of
    // mail, are read off the window's thread.
    static void displayed(frmMain &w)
    {
        // Real time, not the fixture's fast clock, bounds this loop at two minutes, so a display
        // that never ends stops the wait instead of hanging it.
        QElapsedTimer clock;
        clock.start();
        // Events are processed in slices of at most 20 ms so that results posted back from the
        // worker thread reach the window.
        while (w.DisplayUnderWay() && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Both views are finished, whichever is in front, so later checks read complete pages.
        w.HtmlMailText->FinishLoading();
        w.HtmlMail->FinishLoading();
    }
    // Selects the row in column 1, then calls the click handler itself. The message is thus
    // displayed whether or not the selection alone would do it; the method then waits for the
    // display to end.
    static void show(frmMain &w, qint64 id)
    {
        const QModelIndex index = w.lvMessagesModel->index(rowOf(w, id), 1);
        w.lvMessages->setCurrentIndex(index);
        w.lvMessages_ItemClick(index);
        displayed(w);
    }
    // The inbox listed again with the message `id` shown (the first row when 0).
    static void shown(frmMain &w, qint64 id = 0)
    {
        // Clicking the inbox node lists it again, so messages inserted after start() are in the
        // model before a row is looked up.
        w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
        // With id 0, the id of the first listed row is read after that relisting.
        show(w, id ? id : w.lvMessagesModel->idAt(0));
        // Frame5 is made visible because the fit checks size pictures from its width and height.
        w.Frame5->show();
    }
    // Matches the first column's text exactly and case-sensitively. Returns the first match when
    // names repeat, and nullptr when there is none.
    static QTreeWidgetItem *item(frmMain &w, const QString &name)
    {
        const auto found = w.lvAttachments->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // ItemClick chooses the attachment and Click builds its preview, so they are called in that
    // order.
    static void preview(frmMain &w, const QString &name)
    {
        w.lvAttachments_ItemClick(item(w, name));
        w.lvAttachments_Click();
    }
    // "/Type /Page" also matches inside every "/Type /Pages", so those are subtracted. A one-page
    // file with one page tree counts 2 − 1 = 1.
    static int pdfPages(const QByteArray &pdf) { return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages")); }

    FastClock clock;
    Wait::Clock *previousClock = nullptr;
    AttachmentPanel::Opener previousOpener;
    AttachmentPanel::PrinterFactory previousPrinter;
    // Every URL the opener received, in order. Tests clear it before a step whose result they
    // check.
    QList<QUrl> opened;
    // The file the fixture's printer writes, under the test's temp folder.
    QString pdf;
};

} // namespace

// Only the last suffix decides, whatever its case. So "note.txt.pdf" and "archive.dcm.gz" are
// pictures, not text or DICOM, and a name without a dot falls to the picture view like the other
// suffixes the table does not list.
TEST(AttachmentPanel, PreviewKindByExtension)
{
    const struct {
        const char *name;
        PreviewKind kind;
    } cases[] = {
        {"Scan.dcm", PreviewKind::Dicom},        {"IRM.V2", PreviewKind::Dicom},
        {"lettre.rtf", PreviewKind::Rtf},        {"compte-rendu.txt", PreviewKind::PlainText},
        {"res.HPR", PreviewKind::PlainText},     {"a.csv", PreviewKind::PlainText},
        {"b.asc", PreviewKind::PlainText},       {"c.doc", PreviewKind::Word},
        {"d.DOCX", PreviewKind::OfficeOpenXml},  {"e.xml", PreviewKind::Xml},
        {"Photo.JPG", PreviewKind::Picture},     {"sanspoint", PreviewKind::Picture},
        {"note.txt.pdf", PreviewKind::Picture},  {"archive.dcm.gz", PreviewKind::Picture},
    };
    // The name is streamed with each failure, so every failing case says which it is.
    for (const auto &c : cases)
        EXPECT_EQ(AttachmentPanel::PreviewKindOf(QString::fromUtf8(c.name)), c.kind) << c.name;
}

// The smaller of the two ratios scales both sides. 4000 × 3000 in 6000 × 2000 gives min(1.5,
// 0.667), hence 2667 × 2000 after rounding. 100 × 100 gives min(60, 20) = 20, enlarging it to 2000
// × 2000. An empty picture or a negative area returns QSize() instead of dividing.
TEST(AttachmentPanel, FitKeepsProportionsAndNeverDividesByZero)
{
    const struct {
        QSize picture, available, fitted;
    } cases[] = {
        {{4000, 3000}, {6000, 2000}, {2667, 2000}}, // height-bound
        {{8000, 2000}, {6000, 2000}, {6000, 1500}}, // width-bound
        {{100, 100}, {6000, 2000}, {2000, 2000}},   // enlarged to the area
        {{0, 0}, {6000, 2000}, {}},                 // no picture
        {{4000, 3000}, {-10, 2000}, {}},            // no room
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttachmentPanel::FitSize(c.picture, c.available), c.fitted) << c.picture.width() << "x" << c.picture.height();
}

// Each file is written with real content before the check, because the verdict reads the bytes as
// well as the name. A ".pdf" that starts with a shell line, or a ".txt.pdf" holding a page, is
// refused. A trailing dot or blank, or no suffix at all, is refused even with PDF content.
TEST(AttachmentPanel, DesktopNeverGetsProgramsOrLaunchers)
{
    const QString dir = zelto::testing::tempDir() + QLatin1Char('/');
    const struct {
        const char *name;
        QByteArray data;
        bool allowed;
    } cases[] = {
        {"rapport.pdf", "%PDF-1.4\n", true},
        {"prog.exe", "MZ\x90", false},
        {"lance.desktop", "[Desktop Entry]\nExec=x\n", false},
        {"script.sh", "#!/bin/sh\necho\n", false},
        {"deguise.pdf", "#!/bin/sh\nrm -rf ~\n", false}, // a script whatever its name
        // Pages the desktop's browser would run scripts in, and launchers and installers.
        {"page.xhtml", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><script>x()</script></html>", false},
        {"page.xht", "<html><body>x</body></html>", false},
        {"page.shtml", "<html><body>x</body></html>", false},
        {"dessin.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>", false},
        {"archive.mht", "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n--b\r\n", false},
        {"archive.mhtml", "MIME-Version: 1.0\r\n", false},
        {"lance.jnlp", "<?xml version=\"1.0\"?><jnlp codebase=\"http://127.0.0.1/\"></jnlp>", false},
        {"site.url", "[InternetShortcut]\r\nURL=file:///bin/sh\r\n", false},
        {"app.flatpakref", "[Flatpak Ref]\nName=x\n", false},
        {"paquet.deb", "!<arch>\ndebian-binary   ", false},
        {"paquet.rpm", "\xed\xab\xee\xdb", false},
        {"deguise.txt.pdf", "<html><script>x()</script></html>", false}, // a page whatever its name
        // Outside the allow-list: remote sessions that connect out, torrents, playlists,
        // PostScript, add-ons, documents with macros, trailing dots and blanks.
        {"poste.rdp", "full address:s:127.0.0.1\r\n", false},
        {"session.ica", "[ApplicationServers]\r\n", false},
        {"bureau.vnc", "[connection]\r\nhost=127.0.0.1\r\n", false},
        {"bureau.remmina", "[remmina]\nserver=127.0.0.1\n", false},
        {"film.torrent", "d8:announce", false},
        {"liste.m3u", "#EXTM3U\nhttp://127.0.0.1/x\n", false},
        {"page.ps", "%!PS-Adobe-3.0\n", false},
        {"module.xpi", "PK\x03\x04", false},
        {"lettre.docm", "PK\x03\x04", false},
        {"modele.dot", "\xd0\xcf\x11\xe0", false},
        {"base.mdb", "\x00\x01\x00\x00Standard Jet DB", false},
        {"rapport.pdf.", "%PDF-1.4\n", false},
        {"rapport.pdf ", "%PDF-1.4\n", false},
        {"sansextension", "%PDF-1.4\n", false},
        // Documents without macros, pictures, text, enclosed messages.
        {"tableau.ods", "PK\x03\x04", true},
        {"lettre.odt", "PK\x03\x04", true},
        {"lettre.docx", "PK\x03\x04", true},
        {"lettre.doc", "\xd0\xcf\x11\xe0", true},
        {"radio.tif", "II*\x00", true},
        {"message.eml", "From: a@b.fr\r\nSubject: x\r\n\r\ncorps\r\n", true},
    };
    for (const auto &c : cases) {
        const QString path = dir + QString::fromUtf8(c.name);
        QFile f(path);
        // Stops at the first file that cannot be created, since every later verdict would rest on
        // a missing file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.data);
        f.close();
        EXPECT_EQ(AttachmentPanel::DesktopMayOpen(path), c.allowed) << c.name;
    }
}

// Five attachments of different kinds are previewed in turn on one window, so each step also
// checks that the views of the previous kind are hidden.
TEST_F(Attachments, PreviewShowsEachKindInItsView)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    addAttachment(id, QStringLiteral("compte-rendu.txt"), "Ligne un\r\nDUPONT Jean");
    addAttachment(id, QStringLiteral("Photo.png"), png(40, 30));
    addAttachment(id, QStringLiteral("lettre.rtf"), "{\\rtf1\\ansi Cher confr\\'e8re}");
    addAttachment(id, QStringLiteral("sanspoint"), "pas une image");
    addAttachment(id, QStringLiteral("Scan.dcm"), "pas du DICOM");
    shown(w);
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 5);

    // Text: Courier New 9 points, the export button, the box cleared at 100 percent.
    preview(w, QStringLiteral("compte-rendu.txt"));
    // The index is 1-based: the first attachment listed gives 1.
    EXPECT_EQ(w.ChosenAttachmentIndex, 1);
    EXPECT_TRUE(w.cmdSave->isEnabled());
    EXPECT_FALSE(w.TXTextPreview->isHidden());
    EXPECT_EQ(w.TXTextPreview->Text(), QStringLiteral("Ligne un\r\nDUPONT Jean"));
    EXPECT_EQ(w.TXTextPreview->document()->defaultFont().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(w.TXTextPreview->document()->defaultFont().pointSize(), 9);
    EXPECT_FALSE(w.ExportPJ->isHidden());
    EXPECT_FALSE(w.Check1->isChecked());
    EXPECT_FALSE(w.Check1->isHidden());
    EXPECT_EQ(w.TXTextPreview->zoom(), 100);
    // Ticking the box fits one printer page's height into the view.
    w.Check1->setChecked(true);
    w.Check1_Click();
    // The zoom is the view's height × 100 / 1056, and at least 1. A view 528 pixels high gives 50.
    EXPECT_EQ(w.TXTextPreview->zoom(), std::max(1, w.TXTextPreview->height() * 100 / 1056));
    EXPECT_EQ(w.ShownItemIndex, 0) << "choosing an attachment never changes the shown message";

    // A picture is fitted to the panel at once.
    preview(w, QStringLiteral("Photo.png"));
    EXPECT_TRUE(w.ExportPJ->isHidden());
    EXPECT_TRUE(w.TXTextPreview->isHidden());
    EXPECT_TRUE(w.Check1->isChecked());
    EXPECT_TRUE(w.Preview->isHidden());
    EXPECT_FALSE(w.PreView1->isHidden());
    // The available area is the frame's size in twips less two constants, and FitSize is
    // recomputed from it, so the expectation follows whatever size the frame has.
    const QSize available(int(Forms::toTwips(w.Frame5->width())) - 5385, int(Forms::toTwips(w.Frame5->height())) - 390);
    const QSize fitted = AttachmentPanel::FitSize({600, 450}, available);
    // PreView1 holds the fitted picture and PreView2 the picture at its natural size. The fitted
    // size comes back from FitSize in the twips of `available` and is converted to pixels for the
    // comparison.
    EXPECT_EQ(w.PreView1->size(), QSize(Forms::toPixels(fitted.width()), Forms::toPixels(fitted.height())));
    EXPECT_EQ(w.PreView2->size(), QSize(40, 30)) << "the natural size";
    // Clearing the box shows the picture at its own size again.
    w.Check1->setChecked(false);
    w.Check1_Click();
    // Unticking swaps in Preview, which holds the decoded picture at 40 × 30.
    EXPECT_FALSE(w.Preview->isHidden());
    EXPECT_TRUE(w.PreView1->isHidden());
    EXPECT_EQ(w.Preview->Picture().size(), QSize(40, 30));

    preview(w, QStringLiteral("lettre.rtf"));
    // The preview shows the RTF's text alone, the escape in the source giving the è of the
    // expected string.
    EXPECT_EQ(w.TXTextPreview->Text(), QStringLiteral("Cher confrère"));
    EXPECT_FALSE(w.ExportPJ->isHidden());

    // A DICOM kind goes to the DICOM view, fitted when the box is ticked.
    preview(w, QStringLiteral("Scan.dcm"));
    // The content is not DICOM, yet the suffix alone routes it here. FitToWindow then follows the
    // box both ways.
    EXPECT_FALSE(w.ezDICOMX1->isHidden());
    EXPECT_TRUE(w.Check1->isChecked());
    EXPECT_TRUE(w.ezDICOMX1->FitToWindow());
    w.Check1->setChecked(false);
    w.Check1_Click();
    EXPECT_FALSE(w.ezDICOMX1->FitToWindow());
}

// A laboratory's message forwarded as an attachment: listed under its subject, previewed by its
// header and text, saved whole, and handed to the desktop as a document on double-click.
TEST_F(Attachments, AnEnclosedMessageIsListedPreviewedSavedAndOpened)
{
    // The enclosed message mixes encoded-word headers with 8-bit UTF-8 body text, including a
    // character outside the Basic Multilingual Plane, so header decoding and body text are both
    // checked.
    const QByteArray enclosed =
        "From: =?UTF-8?Q?Laboratoire_=C5=81ukasz?= <labo@labo-central.fr>\r\n"
        "To: Dr Martin <martin@cabinet.fr>\r\n"
        "Date: Mon, 07 Mar 2024 10:15:00 +0100\r\n"
        "Subject: =?UTF-8?Q?R=C3=A9sultats_DUPONT_=E2=89=A5_5_=C2=B5g/l?=\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n"
        "Glyc\xC3\xA9mie \xE2\x89\xA5 5 \xC2\xB5g/l, 25 \xE2\x82\xAC, \xC5\x93" "d\xC3\xA8me \xF0\x9F\x8E\x89\r\n"
        "LAB001     LABO CENTRAL\r\n";
    // The forward wraps it as a message/rfc822 part after a plain-text part, and ParseMail must
    // count only the enclosed message as an attachment.
    const QByteArray forward = "From: martin@cabinet.fr\r\nSubject: TR: bilan\r\n"
                               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                               "Content-Type: text/plain\r\n\r\nVoir le message joint.\r\n--b\r\n"
                               "Content-Type: message/rfc822\r\n\r\n" + enclosed + "\r\n--b--\r\n";
    MailRecord r;
    vbMime::ParseMail(forward, r);
    ASSERT_EQ(r.AttachmentCount(), 1);
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("TR: bilan"), r.Message);
    // As the receive stores it: a plain name, the decoded part.
    const QString name = OperationFichier::SafeFileName(r.Attachments[0].Name);
    // The file name is the decoded subject plus ".eml", with the slash of "µg/l" turned into an
    // underscore by SafeFileName.
    EXPECT_EQ(name, QStringLiteral("Résultats DUPONT ≥ 5 µg_l.eml"));
    // DecodeAttachment turns the part's lines back into bytes. The save further down requires
    // these bytes to equal the enclosed message exactly.
    addAttachment(id, name, vbMime::DecodeAttachment(r.Attachments[0].Lines));
    shown(w);
    ASSERT_TRUE(item(w, name));

    preview(w, name);
    EXPECT_FALSE(w.TXTextPreview->isHidden());
    // section(…, 0, 3) keeps the first four CRLF-separated lines: the header block, with French
    // labels and the encoded words decoded.
    EXPECT_EQ(w.TXTextPreview->Text().section(QStringLiteral("\r\n"), 0, 3),
              QStringLiteral("De : Laboratoire Łukasz <labo@labo-central.fr>\r\nÀ : Dr Martin <martin@cabinet.fr>\r\n"
                             "Date : Mon, 07 Mar 2024 10:15:00 +0100\r\nObjet : Résultats DUPONT ≥ 5 µg/l"));
    EXPECT_TRUE(w.TXTextPreview->Text().contains(QStringLiteral("Glycémie ≥ 5 µg/l, 25 €, œdème 🎉\r\nLAB001     LABO CENTRAL")))
        << w.TXTextPreview->Text().toStdString();
    // A screenshot of the panel is left beside the test binary for a look. Nothing checks it.
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/mainwindow");
    QDir().mkpath(shots);
    w.Frame5->grab().save(shots + QStringLiteral("/enclosed-message-preview.png"));

    // The scripted file dialog answers with this path, so cmdSave writes there without any window.
    const QString target = zelto::testing::tempDir() + QStringLiteral("/bilan.eml");
    scriptedDialogs().answerFile({target});
    w.cmdSave_Click();
    EXPECT_EQ(readFile(target), enclosed) << "saved whole, byte for byte";

    opened.clear();
    // Double-clicking hands the decoded file to the opener. The recorded URL must point at a file
    // holding the same bytes.
    w.lvAttachments_DblClick();
    ASSERT_EQ(opened.size(), 1) << "a document the desktop opens";
    EXPECT_EQ(readFile(opened.first().toLocalFile()), enclosed);
    // The risk class is asserted as well, since the class settings decide whether the desktop may
    // have a file.
    EXPECT_EQ(AttachmentRiskClass(name), RiskClass::NoRisk);
}

// Files of a few hundred bytes that declare huge pictures are refused before they are
// decoded: the preview says why, memory stays as it was, and the file can still be saved.
TEST_F(Attachments, PicturesOverTheBudgetAreNamedNotDecoded)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Images"), QStringLiteral("Texte"));
    // Four files under 2000 bytes declare pictures of 30000 × 30000 or 65535 × 65535, in DICOM,
    // PNG and JPEG. The small DICOM added after them must still be shown.
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"scanner.dcm", dicom(30000, 30000, 1)},
        {"couleur.dcm", dicom(65535, 65535, 3)},
        {"photo.png", pngDeclaring(30000, 30000)},
        {"photo.jpg", jpegDeclaring(30000, 30000)},
    };
    for (const auto &c : cases)
        addAttachment(id, QString::fromUtf8(c.name), c.data);
    addAttachment(id, QStringLiteral("petit.dcm"), dicom(8, 8, 1));
    shown(w);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.data.size(), 2000);
        // The peak is read just before each preview. An allocation of the declared size, 900
        // million bytes or more, would raise it far past 200 × 1024 KB.
        const long before = peakKilobytes();
        preview(w, QString::fromUtf8(c.name));
        EXPECT_LT(peakKilobytes() - before, 200 * 1024) << "nothing near the declared size was allocated";
        // PNG and JPEG refusals are also reported in the DICOM view: its text carries the reason
        // and its image stays null.
        EXPECT_FALSE(w.ezDICOMX1->isHidden());
        EXPECT_TRUE(w.ezDICOMX1->text().contains(QStringLiteral("trop grande pour être affichée"))) << w.ezDICOMX1->text().toStdString();
        EXPECT_TRUE(w.ezDICOMX1->image().isNull());
        EXPECT_TRUE(w.Preview->Picture().isNull());
        // Saving goes through the scripted dialog to a file of the same name and must write the
        // stored bytes unchanged, because the refusal concerns display only.
        const QString target = zelto::testing::tempDir() + QLatin1Char('/') + QString::fromUtf8(c.name);
        scriptedDialogs().answerFile({target});
        w.cmdSave_Click();
        EXPECT_EQ(readFile(target), c.data) << "saved as it came";
    }
    // A picture within the budget is shown.
    preview(w, QStringLiteral("petit.dcm"));
    // 8 × 8 × 1 is within the 4096 samples that dicom() writes in full, so the picture decodes at
    // 8 × 8.
    EXPECT_EQ(w.ezDICOMX1->image().size(), QSize(8, 8));
}

// A picture larger than the pane is painted, scaled down to it, in both views.
TEST_F(Attachments, ALargeInlinePictureIsPaintedInThePane)
{
    // The page refers to the picture by cid while the attachment row has only a file name, no
    // Content-ID, and the picture is still expected to be drawn.
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Photo"), QString(),
                                 QStringLiteral("<p>Plaie au jour 3 :</p><p><img src=\"cid:plaie.png@01\"></p>"));
    addAttachment(id, QStringLiteral("plaie.png"), png(3000, 2400));
    shown(w);
    ASSERT_TRUE(w.CheckHTML->isChecked());
    for (const bool webView : {true, false}) {
        SCOPED_TRACE(webView ? "web view" : "text view");
        w.CheckHTML->setChecked(webView);
        displayed(w);
        // Both views are used as QTextEdit, so the same viewport capture serves each.
        QTextEdit *view = webView ? static_cast<QTextEdit *>(w.HtmlMail) : static_cast<QTextEdit *>(w.HtmlMailText);
        ASSERT_TRUE(view->isVisibleTo(&w));
        const int red = redSamples(view->viewport());
        // The sample grid has (width / 4) × (height / 4) points, so the threshold asks that more
        // than a tenth of the sampled points be red.
        const QSize pane = view->viewport()->size();
        // Drawn, and large: a good part of the pane is the picture's.
        EXPECT_GT(red, (pane.width() / 4) * (pane.height() / 4) / 10) << pane.width() << "x" << pane.height();
        // Left beside the test program for a look at the window.
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/mainwindow");
        QDir().mkpath(shots);
        w.grab().save(shots + (webView ? QStringLiteral("/inline-picture-web.png") : QStringLiteral("/inline-picture-text.png")));
    }
}

// Inline pictures as mailers send them, received and stored as the receive stores them, then
// shown in both views: each reference of the page draws the part whose Content-ID it names
// (else whose name it gives), whatever the names: one of each colour per reference, never
// another part's picture, never a placeholder.
TEST_F(Attachments, EachInlinePictureDrawsItsOwnPart)
{
    // ZELTO_SOURCE_DIR is a compile-time string joined by literal concatenation, so the fixtures
    // are read from the source tree.
    const QString fixtures = QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures/mime/");
    // A name of a megabyte, with blanks, named by its Content-ID and by itself.
    QByteArray longName;
    // Repeats a 21-byte phrase until the name passes 1 MiB, then adds ".png". The name thus
    // contains blanks and lies far beyond a 255-byte file name.
    while (longName.size() < (1 << 20))
        longName += "radio thorax de face ";
    longName += ".png";
    const QByteArray cyan = zelto::testing::smallPicture(Qt::cyan, "PNG", QSize(60, 40));
    // Builds one picture part whose name and Content-ID both use the long name. The page refers to
    // it twice, once by cid and once by plain name, hence the two cyan pictures expected.
    const QByteArray longMail = "From: labo@labo-central.fr\r\nSubject: Nom long\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
                                "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Radio :</p><img src=\"cid:" + longName +
                                "@01DA6F\"><img src=\"" + longName + "\">\r\n--r\r\nContent-Type: image/png; name=\"" +
                                longName + "\"\r\nContent-ID: <" + longName + "@01DA6F>\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" + cyan.toBase64() + "\r\n--r--\r\n";
    struct Case {
        const char *what;
        QByteArray raw;
        QList<std::pair<QColor, int>> drawn; // each colour, and how many pictures of it
        bool storedBefore = false;           // rows as older versions stored them, without Content-IDs
    } cases[] = {
        {"same names", readFile(fixtures + QStringLiteral("page-images-memes-noms.eml")), {{Qt::blue, 1}, {Qt::red, 1}}},
        {"same names stored before",
         readFile(fixtures + QStringLiteral("page-images-memes-noms.eml")).replace("Subject: TR:", "Subject: TR: avant"),
         {{Qt::blue, 1}, {Qt::red, 1}}, true},
        {"unnamed Content-ID", readFile(fixtures + QStringLiteral("page-image-cid-sans-nom.eml")), {{Qt::green, 1}}},
        {"names with blanks", readFile(fixtures + QStringLiteral("page-images-noms-blancs.eml")),
         {{Qt::yellow, 1}, {Qt::magenta, 1}}},
        {"a name of a megabyte", longMail, {{Qt::cyan, 2}}},
    };
    frmMain &w = start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.raw.isEmpty());
        MailRecord r;
        vbMime::ParseMail(c.raw, r);
        // Stores the message the way the receive does. kept.value(0) is false when the record was
        // not kept, and also when the list is empty.
        ASSERT_TRUE(ReceivedMail::StoreRecords(Conn, {r}, QStringLiteral("Cabinet"), QDateTime::currentDateTime(), nullptr, true)
                        .kept.value(0));
        // Each case stores one message, so the largest id is the one just stored.
        const qint64 id = Conn.scalar(QStringLiteral("SELECT max(id) FROM Mails")).toLongLong();
        // With contentid cleared for this message's attachments, the page's references can be
        // matched only by name.
        if (c.storedBefore)
            Conn.exec(QStringLiteral("UPDATE attachments SET contentid = NULL WHERE email = ?"), {id});
        shown(w, id);
        // CurrentMessageId is a string, hence the conversion.
        ASSERT_EQ(w.CurrentMessageId, QString::number(id));
        for (const bool webView : {true, false}) {
            SCOPED_TRACE(webView ? "web view" : "text view");
            w.CheckHTML->setChecked(webView);
            displayed(w);
            QTextEdit *view = webView ? static_cast<QTextEdit *>(w.HtmlMail) : static_cast<QTextEdit *>(w.HtmlMailText);
            ASSERT_TRUE(view->isVisibleTo(&w));
            const QImage shot = zelto::testing::shownWhenDecoded(view->viewport());
            for (const auto &[colour, pictures] : c.drawn) {
                const qint64 pixels = zelto::testing::countPixels(shot, colour);
                // Pixel counts are rounded to whole pictures of 2400 pixels, the 60 × 40 area of
                // the cyan part. For example, 4700 pixels gives (4700 + 1200) / 2400 = 2, and a
                // colour that is absent gives 0.
                EXPECT_EQ((pixels + 1200) / 2400, pictures) << colour.name().toStdString() << ": " << pixels << " pixels";
            }
            const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/mainwindow");
            QDir().mkpath(shots);
            w.grab().save(shots + QStringLiteral("/inline-own-%1-%2.png").arg(QString::fromLatin1(c.what).replace(u' ', u'-'),
                                                                             webView ? "web" : "text"));
        }
    }
}

// A name without a suffix goes to the picture view. When its bytes do not decode, neither the
// fitted nor the natural picture is set, and the fit box and Label3 stay hidden.
TEST_F(Attachments, UnreadablePictureLeavesTheFitBoxHidden)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    addAttachment(id, QStringLiteral("sanspoint"), "pas une image");
    shown(w);
    preview(w, QStringLiteral("sanspoint"));
    EXPECT_TRUE(w.Preview->Picture().isNull());
    EXPECT_TRUE(w.PreView1->pixmap().isNull()) << "the fit of no picture stays empty";
    EXPECT_TRUE(w.Check1->isHidden());
    EXPECT_TRUE(w.Label3->isHidden());
}

TEST_F(Attachments, RiskSettingsGuardPreviewOpenAndSave)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    addAttachment(id, QStringLiteral("note.txt"), "contenu");
    // With NoRisk at 1, a .txt is kept from the preview, the viewer and the work file, while
    // "Sauver sous" still writes it.
    setting("Account", "NoRisk", QStringLiteral("1"));
    shown(w);
    EXPECT_FALSE(QFile::exists(workFolder() + QStringLiteral("note.txt"))) << "written when it is opened or saved";

    preview(w, QStringLiteral("note.txt"));
    EXPECT_TRUE(w.TXTextPreview->isHidden()) << "no preview";
    EXPECT_TRUE(w.ExportPJ->isHidden());
    // No viewer (an unscripted window would fail the test): the user reads why.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("décodée"));
    w.lvAttachments_DblClick();
    EXPECT_TRUE(opened.isEmpty());
    // Savetmp, the viewer's road, is refused with the same box.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("décodée"));
    w.Savetmp();
    EXPECT_TRUE(scriptedDialogs().allAnswered());

    // At this level the explicit save still writes the stored bytes.
    const QString target = zelto::testing::tempDir() + QStringLiteral("/copie.txt");
    scriptedDialogs().answerFile({target});
    w.cmdSave_Click();
    EXPECT_EQ(readFile(target), QByteArray("contenu"));
}

// Every web-like and launcher attachment, double-clicked at each level of every class:
// pages open in the script-free viewer when their class allows it, the rest never leaves.
TEST_F(Attachments, WebLikeAndLauncherAttachmentsNeverReachTheDesktop)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces ≥ 5 µg/l"), QStringLiteral("Texte"));
    // The page carries a script and non-ASCII text. Every name in `never` gets a desktop entry as
    // content, whatever its suffix.
    const QByteArray page = "<html><body><p>\xc5\x93" "d\xc3\xa8me</p><script>x()</script></body></html>";
    const QStringList pages = {QStringLiteral("page.xhtml"), QStringLiteral("page.xht"), QStringLiteral("page.shtml")};
    const QStringList never = {QStringLiteral("archive.mht"), QStringLiteral("archive.mhtml"),
                               QStringLiteral("lance.jnlp"),  QStringLiteral("site.url"),
                               QStringLiteral("app.flatpakref"), QStringLiteral("paquet.deb"),
                               QStringLiteral("paquet.rpm"),  QStringLiteral("Łukasz.desktop")};
    for (const QString &name : pages)
        addAttachment(id, name, page);
    for (const QString &name : never)
        addAttachment(id, name, "[Desktop Entry]\nExec=/bin/sh\n");
    addAttachment(id, QStringLiteral("rapport.pdf"), "%PDF-1.4\n");

    // Each round sets every class to the same level, and only level 0 lets anything open. The
    // message is shown again after the settings change.
    for (const char *level : {"0", "1", "2"}) {
        for (const char *cls : {"UltraSensible", "Sensible", "Fichiers", "NoRisk"})
            setting("Account", cls, QLatin1String(level));
        shown(w, id);
        const bool open = qstrcmp(level, "0") == 0;
        for (const QString &name : pages) {
            QString viewed;
            // At level 0 a page goes to the internal viewer, which is scripted to record its
            // target and close. At the other levels the security-options box is expected instead.
            if (open)
                scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&viewed](QDialog *) {
                    viewed = ExplorerTarget;
                    return int(QDialog::Rejected);
                });
            else
                scriptedDialogs().answerMessage(vbOK, QStringLiteral("options de sécurité"));
            w.lvAttachments_ItemClick(item(w, name));
            w.lvAttachments_DblClick();
            // `viewed` stays empty when the viewer was not reached.
            EXPECT_EQ(viewed, open ? workFolder() + name : QString()) << name.toStdString() << " at " << level;
        }
        for (const QString &name : never) {
            // Said once: kept from the desktop at the level that lets it be opened, refused by
            // the security options where the level forbids.
            scriptedDialogs().answerMessage(vbOK, open ? QStringLiteral("« Sauver sous... »")
                                                       : QStringLiteral("options de sécurité"));
            w.lvAttachments_ItemClick(item(w, name));
            w.lvAttachments_DblClick();
        }
        // At levels 1 and 2 the PDF is refused with a box too. At level 0 it is the only file the
        // opener receives in the round.
        if (!open)
            scriptedDialogs().answerMessage(vbOK, QStringLiteral("options de sécurité"));
        w.lvAttachments_ItemClick(item(w, QStringLiteral("rapport.pdf")));
        w.lvAttachments_DblClick();
        EXPECT_EQ(opened, open ? QList<QUrl>{QUrl::fromLocalFile(workFolder() + QStringLiteral("rapport.pdf"))} : QList<QUrl>{})
            << "at " << level;
        // allAnswered confirms that every scripted box was shown, so a refusal that skipped its
        // message would fail here.
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        // Cleared so that each round's comparison sees only its own openings.
        opened.clear();
    }
}

// What a double-click hands to the desktop, level by level of the classes' settings:
// kinds of the allow-list go to the stand-in opener, which records them; any other kind
// is never handed over, and the user reads why and what to do.
TEST_F(Attachments, TheDesktopGetsOnlyTheAllowListAtEachRiskLevel)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces ≥ 5 µg/l"), QStringLiteral("Texte"));
    // Each case names the class whose setting governs it, and whether the desktop gets it at level
    // 0.
    const struct {
        const char *name;
        QByteArray data;
        const char *riskClass; // whose setting governs it
        bool desktop;
    } cases[] = {
        {"rapport.pdf", "%PDF-1.4\n", "Fichiers", true},
        {"lettre œdème.odt", "PK\x03\x04", "Fichiers", true},
        {"compte-rendu.doc", "\xd0\xcf\x11\xe0", "Sensible", true},
        {"message joint.eml", "From: a@b.fr\r\nSubject: x\r\n\r\ncorps\r\n", "NoRisk", true},
        {"cabinet.rdp", "full address:s:127.0.0.1\r\n", "Fichiers", false},
        {"citrix.ica", "[ApplicationServers]\r\n", "Fichiers", false},
        {"poste.vnc", "[connection]\r\nhost=127.0.0.1\r\n", "Fichiers", false},
        {"poste.remmina", "[remmina]\nserver=127.0.0.1\n", "Fichiers", false},
        {"imagerie.torrent", "d8:announce", "Fichiers", false},
        {"dictee.m3u", "#EXTM3U\nhttp://127.0.0.1/x\n", "Fichiers", false},
        {"planche.ps", "%!PS-Adobe-3.0\n", "Fichiers", false},
        {"extension.xpi", "PK\x03\x04", "Fichiers", false},
        {"courrier.docm", "PK\x03\x04", "Fichiers", false},
        {"modele.dot", "\xd0\xcf\x11\xe0", "Sensible", false},
        {"Łukasz.exe", "MZ\x90", "UltraSensible", false},
    };
    for (const auto &c : cases)
        addAttachment(id, QString::fromUtf8(c.name), c.data);
    for (const char *level : {"0", "1", "2"}) {
        SCOPED_TRACE(level);
        for (const char *cls : {"UltraSensible", "Sensible", "Fichiers", "NoRisk"})
            setting("Account", cls, QLatin1String(level));
        shown(w, id);
        const bool allowed = qstrcmp(level, "0") == 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const QString name = QString::fromUtf8(c.name);
            opened.clear();
            // reset drops the answers and shown dialogs of the previous case, so shown() counts
            // this double-click alone.
            scriptedDialogs().reset();
            // There are three outcomes. At level 0, an allow-listed file opens with no box. At
            // level 0, a file outside the list gets one box naming it in guillemets and pointing
            // to "Sauver sous...". At a higher level, every file gets the security-options box.
            if (allowed && !c.desktop)
                scriptedDialogs().answerMessage(vbOK, QStringLiteral("« %1 »").arg(name));
            else if (!allowed)
                scriptedDialogs().answerMessage(vbOK, QStringLiteral("options de sécurité"));
            w.lvAttachments_ItemClick(item(w, name));
            w.lvAttachments_DblClick();
            EXPECT_EQ(opened, allowed && c.desktop ? QList<QUrl>{QUrl::fromLocalFile(workFolder() + name)} : QList<QUrl>{});
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            if (allowed && !c.desktop) {
                ASSERT_EQ(scriptedDialogs().shown().size(), 1);
                EXPECT_TRUE(scriptedDialogs().shown()[0].text.contains(QStringLiteral("Sauver sous...")));
            } else {
                EXPECT_EQ(scriptedDialogs().shown().size(), allowed ? 0 : 1);
            }
        }
    }
    // The setting of the class the file falls in governs it, the others do not.
    setting("Account", "Sensible", QStringLiteral("0"));
    setting("Account", "Fichiers", QStringLiteral("1"));
    shown(w, id);
    opened.clear();
    // The .doc falls under Sensible, now 0, so it opens without a box. The .pdf falls under
    // Fichiers, now 1, and is refused.
    w.lvAttachments_ItemClick(item(w, QStringLiteral("compte-rendu.doc")));
    w.lvAttachments_DblClick();
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("options de sécurité"));
    w.lvAttachments_ItemClick(item(w, QStringLiteral("rapport.pdf")));
    w.lvAttachments_DblClick();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(workFolder() + QStringLiteral("compte-rendu.doc"))});
}

// A name that reads otherwise than it is ("rapport" + right-to-left override + "fdp.sh"
// shows as "rapporths.pdf") is listed, said and offered as what it really is.
TEST_F(Attachments, ANameThatLiesIsListedSaidAndOfferedAsItIs)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Résultats"), QStringLiteral("Texte"));
    // U+202E reverses what follows it on display. The second name has a zero-width space and an
    // isolate pair around ".txt". The list must show both names with these controls removed, so
    // the real suffix ends the name.
    addAttachment(id, QStringLiteral("rapport\u202Efdp.sh"), "#!/bin/sh\necho\n");
    addAttachment(id, QStringLiteral("\u200Bbilan\u2067.txt\u2069.pdf"), "%PDF-1.4\n");
    shown(w);
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 2);
    EXPECT_EQ(w.lvAttachments->topLevelItem(0)->text(0), QStringLiteral("rapportfdp.sh"));
    EXPECT_EQ(w.lvAttachments->topLevelItem(1)->text(0), QStringLiteral("bilan.txt.pdf"));

    // The note names the true kind; the desktop gets nothing.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("« rapportfdp.sh »"));
    w.lvAttachments_ItemClick(item(w, QStringLiteral("rapportfdp.sh")));
    w.lvAttachments_DblClick();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(scriptedDialogs().allAnswered());

    // "Sauver sous" proposes the true name.
    const QString target = zelto::testing::tempDir() + QStringLiteral("/rapportfdp.sh");
    scriptedDialogs().answerFile({target});
    w.cmdSave_Click();
    ASSERT_EQ(scriptedDialogs().fileRequests().size(), 1);
    // The name proposed in the dialog is the cleaned one, read from the recorded request.
    EXPECT_EQ(scriptedDialogs().fileRequests().first().fileName, QStringLiteral("rapportfdp.sh"));

    // The other one opens by its true name, a PDF.
    w.lvAttachments_ItemClick(item(w, QStringLiteral("bilan.txt.pdf")));
    w.lvAttachments_DblClick();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(workFolder() + QStringLiteral("bilan.txt.pdf"))});
}

// Names the file system cannot take are cut inside the work folder, never asked about:
// any box would fail the test.
TEST_F(Attachments, OverLongNamesAreShortenedWithoutAsking)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    // 300 × é is 600 bytes in UTF-8, beyond the 255 bytes checked below. The two names share that
    // prefix, so the two shortened files must still differ.
    const QString longName = QString(300, QChar(u'é')) + QStringLiteral(" 🎉.pdf");
    const QString other = QString(300, QChar(u'é')) + QStringLiteral(" 2.pdf");
    addAttachment(id, longName, "%PDF-1.4 un\n");
    addAttachment(id, other, "%PDF-1.4 deux\n");
    shown(w);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 2);
    EXPECT_EQ(w.lvAttachments->topLevelItem(0)->text(0), longName) << "the list keeps the whole name";

    // Each name is opened in turn and must land in the work folder, keep ".pdf", fit in 255 bytes
    // and hold its own content.
    for (const auto &[name, data] : {std::pair{longName, QByteArray("%PDF-1.4 un\n")}, std::pair{other, QByteArray("%PDF-1.4 deux\n")}}) {
        opened.clear();
        w.lvAttachments_ItemClick(item(w, name));
        w.lvAttachments_DblClick();
        ASSERT_EQ(opened.size(), 1);
        const QString path = opened.first().toLocalFile();
        EXPECT_TRUE(path.startsWith(workFolder()));
        EXPECT_TRUE(path.endsWith(QLatin1String(".pdf")));
        EXPECT_LE(QFile::encodeName(QFileInfo(path).fileName()).size(), 255);
        EXPECT_EQ(readFile(path), data) << "each long name keeps its own file";
    }
    // No box at any point: listing, shortening and opening all happen without asking.
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(Attachments, OpenShowsTheViewerOrHandsTheFileToTheDesktop)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    addAttachment(id, QStringLiteral("note.txt"), "contenu");
    addAttachment(id, QStringLiteral("rapport.pdf"), "%PDF-1.4\n");
    addAttachment(id, QStringLiteral("prog.exe"), "MZ\x90");
    shown(w);

    // The viewer is scripted to record ExplorerTarget and close, so the .txt road ends in the
    // recorded path.
    QString viewed;
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&viewed](QDialog *) {
        viewed = ExplorerTarget;
        return int(QDialog::Rejected);
    });
    w.lvAttachments_ItemClick(item(w, QStringLiteral("note.txt")));
    w.lvAttachments_DblClick();
    EXPECT_EQ(viewed, workFolder() + QStringLiteral("note.txt"));
    EXPECT_FALSE(Explorer::instance().IsExplorer);

    w.lvAttachments_ItemClick(item(w, QStringLiteral("rapport.pdf")));
    w.lvAttachments_DblClick();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(workFolder() + QStringLiteral("rapport.pdf"))});

    scriptedDialogs().answerMessage(vbOK, QStringLiteral("n'ouvre pas ce type de fichier : « prog.exe »"));
    w.lvAttachments_ItemClick(item(w, QStringLiteral("prog.exe")));
    w.lvAttachments_DblClick();
    // `opened` still holds only the PDF.
    EXPECT_EQ(opened.size(), 1) << "a program is never handed to the desktop";
    EXPECT_TRUE(scriptedDialogs().allAnswered());

    // The outbox lists its attachments by their own paths, and they open there.
    const QString own = zelto::testing::tempDir() + QStringLiteral("/joint.txt");
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("joint");
    f.close();
    // The Attachements column lists paths, each followed by ';'. The viewer must open this file at
    // its own path, not a copy in the work folder.
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject, Message, [Date], Attachements) VALUES ('d@x.org', 'S', "
                             "'corps', '2024-05-06 07:08:09', ?)"),
              {own + QLatin1Char(';')});
    w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Outbox1")));
    w.lvMessages_ItemClick(w.lvMessagesModel->index(0, 1));
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 1);
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&viewed](QDialog *) {
        viewed = ExplorerTarget;
        return int(QDialog::Rejected);
    });
    w.lvAttachments_ItemClick(w.lvAttachments->topLevelItem(0));
    w.lvAttachments_DblClick();
    EXPECT_EQ(viewed, own);
}

TEST_F(Attachments, SaveAsWritesTheAttachmentsBytesOrSaysWhy)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    // The length 14 is passed so that the leading zero byte and the high bytes are kept; the
    // constructor from a C string alone would stop at the zero.
    QByteArray bytes("\x00\x01\xff\x81 binaire\r\n", 14);
    addAttachment(id, QStringLiteral("donnees.bin"), bytes);
    addAttachment(id, QStringLiteral("note.txt"), "texte");
    addAttachment(id, QStringLiteral("vide.txt"), "   ");
    shown(w);
    const QString dir = zelto::testing::tempDir() + QLatin1Char('/');

    struct Case {
        const char *attachment;
        QString chosen; // empty: the dialog is cancelled
        const char *settingKey;
        const char *settingValue;
        const char *message; // expected box, or nullptr
        QByteArray written;
    };
    // Four outcomes: the exact bytes written; a cancelled dialog writing nothing; a target ending
    // in .exe refused while UltraSensible is 2, even for a text attachment; and an attachment of
    // blanks refused.
    const Case cases[] = {
        {"donnees.bin", dir + "a.bin", nullptr, nullptr, nullptr, bytes},
        {"note.txt", {}, nullptr, nullptr, nullptr, {}},
        {"note.txt", dir + "b.exe", "UltraSensible", "2", "format potentiellement dangeureux", {}},
        {"vide.txt", dir + "c.txt", nullptr, nullptr, "ne peut être sauvegardée", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attachment);
        if (c.settingKey)
            setting("Account", c.settingKey, QLatin1String(c.settingValue));
        scriptedDialogs().reset();
        w.lvAttachments_ItemClick(item(w, QString::fromUtf8(c.attachment)));
        // An empty list answers the file dialog as cancelled.
        scriptedDialogs().answerFile(c.chosen.isEmpty() ? QStringList() : QStringList{c.chosen});
        if (c.message)
            scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        w.cmdSave_Click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        // The file dialog counts among the shown dialogs, so a case with a box shows two.
        EXPECT_EQ(scriptedDialogs().shown().size(), c.message ? 2 : 1);
        if (!c.chosen.isEmpty()) {
            EXPECT_EQ(readFile(c.chosen), c.written);
        }
        if (c.message) {
            EXPECT_EQ(scriptedDialogs().shown().last().icon(), zelto::dialogs::vbExclamation);
        }
    }
    // After cmdSave the dialog holds the French all-files filter. A freshly shown window reports
    // the English one, as the message-save test checks.
    EXPECT_EQ(w.SaveDialog().Filter(), QStringLiteral("Tous les fichiers (*.*)|*.*"));
}

TEST_F(Attachments, SaveAsProposesTheOwnNameWhereTheUserSavesAndWritesWhatIsConfirmed)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    const QString name = QStringLiteral("Łukasz œdème ≥ 5 µg 🎉.txt");
    // toAnsi gives Windows-1252 bytes. The test only needs the saved file to equal the stored
    // bytes, not any particular rendering of ≥.
    const QByteArray bytes = zelto::toAnsi(QStringLiteral("25 € ; ≥ 5 µg/l"));
    addAttachment(id, name, bytes);
    shown(w);
    w.lvAttachments_ItemClick(item(w, name));

    // First save: the attachment's own name, in the save folder, never in the work folder.
    const QString before = zelto::dialogs::saveFolder();
    const QString first = zelto::testing::tempDir();
    scriptedDialogs().answerFile({first + QLatin1Char('/') + name});
    w.cmdSave_Click();
    ASSERT_EQ(scriptedDialogs().fileRequests().size(), 1);
    const auto &offered = scriptedDialogs().fileRequests().first();
    EXPECT_EQ(offered.fileName, name);
    // The first proposal is the save folder as it was before, never the work folder. chopped(1)
    // drops the trailing slash so the prefix test also catches the folder itself.
    EXPECT_EQ(offered.directory, before);
    EXPECT_FALSE(offered.directory.startsWith(workFolder().chopped(1)));
    EXPECT_EQ(readFile(first + QLatin1Char('/') + name), bytes);

    // Next time the dialog opens where the user saved; accepting the proposal as it stands writes it.
    QFile::remove(first + QLatin1Char('/') + name);
    scriptedDialogs().reset();
    scriptedDialogs().answerFile({first + QLatin1Char('/') + name});
    w.cmdSave_Click();
    ASSERT_EQ(scriptedDialogs().fileRequests().size(), 1);
    // The second proposal starts in the folder of the first save.
    EXPECT_EQ(scriptedDialogs().fileRequests().first().directory, first);
    EXPECT_EQ(scriptedDialogs().fileRequests().first().fileName, name);
    EXPECT_EQ(readFile(first + QLatin1Char('/') + name), bytes);

    // A place that cannot take the file (its "folder" is a file): the user is told why.
    const QString notAFolder = first + QStringLiteral("/fichier");
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    scriptedDialogs().reset();
    // A path through a regular file cannot be created, and the save reports it in a box beginning
    // "Erreur : ".
    scriptedDialogs().answerFile({notAFolder + QStringLiteral("/refus.txt")});
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Erreur : "));
    w.cmdSave_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

// Two, then three, rows of one name with bytes of their own (one patient each): every road
// of a row reaches that row's bytes, whichever row of the name went first.
TEST_F(Attachments, EachRowOfOneNameIsItsOwnBytesOnEveryRoad)
{
    frmMain &w = start();
    enum class Open { Viewer, Desktop };
    const struct Kind {
        const char *name;
        bool previews;
        Open open;
        // A plain function pointer, filled by captureless lambdas, gives each patient's bytes with
        // the marker "Patient n" inside.
        QByteArray (*bytes)(int patient);
    } kinds[] = {
        {"resultat.txt", true, Open::Viewer,
         [](int p) { return "Potassium 6,8 mmol/l\r\nPatient " + QByteArray::number(p) + "\r\n"; }},
        {"message.eml", true, Open::Desktop,
         [](int p) {
             return "From: labo@labo-central.fr\r\nSubject: Resultat\r\n\r\nPatient " + QByteArray::number(p) + "\r\n";
         }},
        {"resultat.pdf", false, Open::Desktop, [](int p) { return "%PDF-1.4\n% Patient " + QByteArray::number(p) + "\n"; }},
    };
    const QString saved = zelto::testing::tempDir() + QStringLiteral("/sauve");
    int message = 0;
    for (const int count : {2, 3}) {
        // ++message + 1 gives the dates 03/02, then 03/03, and the subject carries the row count.
        const qint64 id = addMessage(QStringLiteral("Même nom %1").arg(count), QStringLiteral("Texte"), {},
                                     QStringLiteral("2024/03/0%1 10:00:00").arg(++message + 1));
        struct Row {
            const Kind *kind;
            QByteArray bytes;
            QString marker;
        };
        QList<Row> rows;
        for (int patient = 1; patient <= count; ++patient) {
            for (const Kind &k : kinds) {
                // Rows are added patient by patient, three kinds each, so names repeat every three
                // rows. With 2 patients, rows 0 and 3 are both resultat.txt.
                rows.append({&k, k.bytes(patient), QStringLiteral("Patient %1").arg(patient)});
                addAttachment(id, QLatin1String(k.name), rows.last().bytes);
            }
        }
        shown(w, id);
        ASSERT_EQ(w.lvAttachments->topLevelItemCount(), rows.size());

        // Forward, then backward, so that each row of a name comes after another.
        QList<qsizetype> order;
        for (qsizetype i = 0; i < rows.size(); ++i)
            order << i;
        // With 6 rows the order is 0 to 5, then 5 to 0. Row 3 of resultat.txt is visited after row
        // 0 going forward, and row 0 after row 3 going back.
        for (qsizetype i = rows.size() - 1; i >= 0; --i)
            order << i;
        for (const qsizetype i : order) {
            const Row &row = rows[i];
            SCOPED_TRACE((QStringLiteral("%1 rows: %2 of ").arg(count).arg(row.kind->name) + row.marker).toStdString());
            EXPECT_EQ(w.lvAttachments->topLevelItem(int(i))->text(0), QLatin1String(row.kind->name));
            w.lvAttachments_ItemClick(w.lvAttachments->topLevelItem(int(i)));
            // Reset after the selection, so each check reads only this row's dialogs.
            scriptedDialogs().reset();

            w.lvAttachments_Click();
            if (row.kind->previews) {
                EXPECT_TRUE(w.TXTextPreview->Text().contains(row.marker)) << w.TXTextPreview->Text().toStdString();
            }

            QString viewed;
            const auto viewer = [&viewed](QDialog *) {
                viewed = ExplorerTarget;
                return int(QDialog::Rejected);
            };
            opened.clear();
            if (row.kind->open == Open::Viewer)
                scriptedDialogs().answerDialog(QStringLiteral("Explorer"), viewer);
            w.lvAttachments_DblClick();
            // The road ends at the viewer's target for text and at the opener's URL otherwise. Its
            // content must be this row's bytes, not another row's of the same name, and its suffix
            // must be kept.
            const QString reached = row.kind->open == Open::Viewer ? viewed
                                                                   : opened.value(0).toLocalFile();
            EXPECT_EQ(readFile(reached), row.bytes) << "double-click: " << reached.toStdString();
            EXPECT_EQ(QFileInfo(reached).suffix(), QFileInfo(QLatin1String(row.kind->name)).suffix());

            // Removed first, so a file left by the previous row cannot pass the check.
            QFile::remove(saved);
            scriptedDialogs().answerFile({saved});
            w.cmdSave_Click();
            EXPECT_EQ(readFile(saved), row.bytes) << "Sauver sous";
            // The dialog proposes the plain name even though several rows share it.
            EXPECT_EQ(scriptedDialogs().fileRequests().value(0).fileName, QLatin1String(row.kind->name));

            viewed.clear();
            opened.clear();
            if (row.kind->open == Open::Viewer)
                scriptedDialogs().answerDialog(QStringLiteral("Explorer"), viewer);
            // Savetmp must reach the same bytes by the same viewer-or-desktop road as the
            // double-click.
            w.Savetmp();
            EXPECT_EQ(readFile(row.kind->open == Open::Viewer ? viewed : opened.value(0).toLocalFile()), row.bytes)
                << "the viewer's road";
            EXPECT_TRUE(scriptedDialogs().allAnswered());
        }

        // What the export reads: each row's own file.
        const QStringList files = w.WriteAttachmentWorkFiles();
        ASSERT_EQ(files.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(readFile(files[i]), rows[i].bytes) << files[i].toStdString();
        // The paths are all distinct, so rows of one name never share a work file.
        EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), files.size());
    }
}

TEST_F(Attachments, SaveOfAnAttachmentWithoutWorkFileFails)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    addAttachment(id, QStringLiteral("prog.exe"), "MZ");
    // With UltraSensible at 2, the .exe gets no work file, and "Sauver sous" then reports that it
    // cannot be saved.
    setting("Account", "UltraSensible", QStringLiteral("2"));
    shown(w);
    w.lvAttachments_ItemClick(item(w, QStringLiteral("prog.exe")));
    scriptedDialogs().answerFile({zelto::testing::tempDir() + QStringLiteral("/p.exe")});
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("ne peut être sauvegardée"));
    w.cmdSave_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(Attachments, SavetmpWritesTheWorkFileAndShowsIt)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Pièces"), QStringLiteral("Texte"));
    addAttachment(id, QStringLiteral("rés:ultat.txt"), "valeurs");
    shown(w);
    // ':' becomes '_' in the work file's name. The file is removed first, so the read proves that
    // this call wrote it.
    QFile::remove(workFolder() + QStringLiteral("rés_ultat.txt"));
    QString viewed;
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&viewed](QDialog *) {
        viewed = ExplorerTarget;
        return int(QDialog::Rejected);
    });
    w.lvAttachments_ItemClick(w.lvAttachments->topLevelItem(0));
    w.Savetmp();
    EXPECT_EQ(viewed, workFolder() + QStringLiteral("rés_ultat.txt"));
    EXPECT_EQ(readFile(viewed), QByteArray("valeurs"));
}

TEST_F(Attachments, SavetmpDecryptsAZeltoCryptAttachmentFromItsRawCipherBytes)
{
    frmMain &w = start();
    EnCryptX cipher;
    QByteArray pdf = "%PDF-1.4 analyse";
    // `pdf` now holds what EncryptByte left in it, and those are the bytes stored. The decrypted
    // result is compared with a literal.
    cipher.EncryptByte(pdf, QStringLiteral("secret"));
    const qint64 id = addMessage(QStringLiteral("Bilan [ZeltoCrypt]"), QStringLiteral("Message crypté (ZeltoCrypt)"));
    addAttachment(id, QStringLiteral("analyse.pdf"), pdf);
    // The password dialog is scripted to type the same secret and press OK. The dialog's own
    // result is returned.
    scriptedDialogs().answerDialog(QStringLiteral("frmPassword"), [](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        return d->result();
    });
    shown(w, id);
    // The save button tagged "Crypt" marks the shown message as encrypted, the state the rest of
    // the test presumes.
    ASSERT_EQ(w.cmdSave->property("Tag").toString(), QStringLiteral("Crypt"));
    QFile::remove(workFolder() + QStringLiteral("analyse.pdf"));
    w.lvAttachments_ItemClick(w.lvAttachments->topLevelItem(0));
    w.Savetmp();
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("analyse.pdf")), QByteArray("%PDF-1.4 analyse"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(workFolder() + QStringLiteral("analyse.pdf"))});
}

TEST_F(Attachments, PrintPutsTheHeaderBeforeTheTextViewsPages)
{
    frmMain &w = start();
    addMessage(QStringLiteral("Bilan"), QStringLiteral("Corps du message"));
    shown(w);
    w.CheckHTML->setChecked(false); // the text view in front

    // The header is put before the view's text. The CRLFs come out as the newlines of toPlainText,
    // and the header's closing blank line separates it from the body.
    std::unique_ptr<QTextDocument> doc = AttachmentPanel::PrintDocument(
        QStringLiteral("Expéditeur   : a\r\nDestinataire : b\r\nSujet        : c\r\n\r\n"), *w.HtmlMailText->document(),
        {11800, 15840});
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("Expéditeur   : a\nDestinataire : b\nSujet        : c\n\nCorps du message"));

    w.Command2[3]->click(); // the message button
    // One page reaches the fixture's PDF, PrintHeader is emptied afterwards, and no box appears.
    EXPECT_EQ(pdfPages(readFile(pdf)), 1);
    EXPECT_TRUE(w.PrintHeader.isEmpty());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    // No printer: the failure is told, not passed over.
    AttachmentPanel::SetPrinterFactory([] {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat); // no printer installed: nowhere to go
        printer->setOutputFileName(QString());
        return printer;
    });
    // The expected box begins with the French print-error text.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Erreur d'impression : "));
    w.cmdPrintMessage_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(Attachments, PrintOfTheHtmlViewSetsItsTitle)
{
    frmMain &w = start();
    addMessage(QStringLiteral("Bilan"), QStringLiteral("Corps"), QStringLiteral("<p>Page <b>HTML</b></p>"));
    shown(w);
    w.CheckHTML->setChecked(true);
    // The web view holds the message page, not a blank page, so the first print goes through the
    // web view.
    ASSERT_NE(w.HtmlMail->LocationURL(), QStringLiteral("about:blank"));
    w.cmdPrintMessage_Click();
    // The title joins the sender and the subject with a CRLF and a space.
    EXPECT_EQ(w.HtmlMail->documentTitle(), QStringLiteral("De: labo@x.org\r\n Sujet: Bilan"));
    EXPECT_EQ(pdfPages(readFile(pdf)), 1);

    // A blank web view prints through the text view.
    QFile::remove(pdf);
    // After a blank page is loaded, printing still gives one page, now from the text view, and no
    // box.
    w.HtmlMail->Navigate(QStringLiteral("about:blank"));
    w.cmdPrintMessage_Click();
    EXPECT_EQ(pdfPages(readFile(pdf)), 1);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// A message whose page, and whose enclosed message, name the user's own files in every way:
// shown in both views, printed from each and previewed, nothing of the user's is opened.
TEST_F(Attachments, ViewsPrintAndPreviewOpenNoFileOfTheUser)
{
    // BaitFolder records any of its files that gets opened, and the page built from it refers to
    // those files.
    zelto::testing::BaitFolder bait(zelto::testing::tempDir() + QStringLiteral("/dossiers du cabinet"));
    ASSERT_TRUE(bait.watching());
    const QByteArray page = bait.page("Compte rendu \xc5\x93" "d\xc3\xa8me \xe2\x89\xa5 5 \xc2\xb5g/l");
    const QString previous = QDir::currentPath();
    // With the bait folder as working directory, relative references in the page point into it.
    // The previous directory is restored before the check.
    QDir::setCurrent(bait.path());
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Bilan"), QStringLiteral("Corps"), QString::fromUtf8(page));
    addAttachment(id, QStringLiteral("joint.eml"),
                  "From: labo@labo-central.fr\r\nSubject: Joint\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + page);
    shown(w);
    // Each view is shown, decoded and printed, then the enclosed message is previewed. None of
    // this may open a file of the folder or show a box.
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        w.CheckHTML->setChecked(html);
        displayed(w);
        QTextEdit *view = html ? static_cast<QTextEdit *>(w.HtmlMail) : static_cast<QTextEdit *>(w.HtmlMailText);
        EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Compte rendu œdème ≥ 5 µg/l")));
        zelto::testing::shownWhenDecoded(view->viewport());
        QFile::remove(pdf);
        w.cmdPrintMessage_Click();
        EXPECT_EQ(pdfPages(readFile(pdf)), 1);
    }
    preview(w, QStringLiteral("joint.eml"));
    EXPECT_TRUE(w.TXTextPreview->Text().contains(QStringLiteral("Compte rendu œdème ≥ 5 µg/l")));
    QDir::setCurrent(previous);
    EXPECT_EQ(bait.opened(), QStringList());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(Attachments, SaveMessageTextUsesHtmlWhenThereIsSome)
{
    frmMain &w = start();
    const qint64 plain = addMessage(QStringLiteral("Texte seul"), QStringLiteral("Corps"), {}, QStringLiteral("2024/03/01 10:00:00"));
    const qint64 html = addMessage(QStringLiteral("Avec HTML"), QStringLiteral("Corps"), QStringLiteral("<p>é</p>"),
               QStringLiteral("2024/03/02 10:00:00"));
    const QString beyond = QStringLiteral("Łukasz Żak : ≥ 5 µg/l, œdème 🎉");
    const qint64 wide = addMessage(QStringLiteral("Łukasz"), beyond, {}, QStringLiteral("2024/03/03 10:00:00"));
    shown(w);
    const QString dir = zelto::testing::tempDir() + QLatin1Char('/');
    // The English all-files filter of a freshly shown window.
    EXPECT_EQ(w.SaveDialog().Filter(), QStringLiteral("All Files|*.*"));

    // Plain text is written as Windows-1252 after a short header, and HTML as its source, with é
    // as a single byte. Text beyond Windows-1252 makes the whole file UTF-8 after a byte order
    // mark. A cancelled dialog writes nothing.
    const struct {
        qint64 id;
        QString chosen;
        QByteArray written;
    } cases[] = {
        {plain, dir + "plain.txt", "From: labo@x.org\r\nTo:moi@x.org\r\nSubject: Texte seul\r\n\r\nCorps"},
        {html, dir + "html.txt", "From: labo@x.org\r\nTo:moi@x.org\r\nSubject: Avec HTML\r\n\r\n<p>\xe9</p>"},
        // Beyond Windows-1252: UTF-8 behind its byte order mark, never the nearest letters.
        {wide, dir + "wide.txt",
         "\xEF\xBB\xBF" + QStringLiteral("From: labo@x.org\r\nTo:moi@x.org\r\nSubject: Łukasz\r\n\r\n").toUtf8() + beyond.toUtf8()},
        {html, {}, {}},
    };
    for (const auto &c : cases) {
        // Each case shows its message first, because the command saves the shown message.
        show(w, c.id);
        scriptedDialogs().answerFile(c.chosen.isEmpty() ? QStringList() : QStringList{c.chosen});
        w.m_SaveMessage_Click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        if (!c.chosen.isEmpty()) {
            EXPECT_EQ(readFile(c.chosen), c.written) << c.id;
        }
    }
    // No relative Mail.txt may appear in the working directory, whatever the cancelled case did.
    EXPECT_FALSE(QFile::exists(QStringLiteral("Mail.txt")));
}

TEST_F(Attachments, HeaderCopyAndSelectAllActOnTheShownMessage)
{
    frmMain &w = start();
    const qint64 id = addMessage(QStringLiteral("Bilan"), QStringLiteral("Corps"));
    addAttachment(id, QStringLiteral("a.txt"), "un");
    addAttachment(id, QStringLiteral("b.txt"), "deux");
    addMessage(QStringLiteral("Autre"), QStringLiteral("Autre corps"), {}, QStringLiteral("2024/02/01 10:00:00"));
    shown(w, id);
    w.CheckHTML->setChecked(false); // the text view in front
    // Recorded so the header toggle can be shown not to move the list's shown row.
    const int shownRow = w.ShownItemIndex;
    preview(w, QStringLiteral("b.txt"));
    // b.txt is the second attachment, hence index 2.
    EXPECT_EQ(w.ChosenAttachmentIndex, 2);

    w.action(QStringLiteral("m_MailHeader"))->trigger(); // the menu entry turns its mark once
    EXPECT_TRUE(w.action(QStringLiteral("m_MailHeader"))->isChecked());
    EXPECT_EQ(w.ShownItemIndex, shownRow);
    // With the mark on, the body is the raw header, a blank line, then the text. Calling the
    // handler directly then leaves the text alone.
    EXPECT_EQ(w.HprimBody, QStringLiteral("X-Raw: 1\r\n\r\nCorps"));
    w.m_MailHeader_Click();
    EXPECT_EQ(w.HprimBody, QStringLiteral("Corps"));

    // EditTools[1] selects all of the text view. The clipboard is cleared first, so the copied
    // text cannot be a leftover.
    w.EditTools[1]->click();
    EXPECT_EQ(w.HtmlMailText->SelText(), QStringLiteral("Corps"));
    QGuiApplication::clipboard()->clear();
    w.action(QStringLiteral("mnuCopy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Corps"));
}

TEST_F(Attachments, SelectAllTakesALargePageWholeWhileItIsStillBuilt)
{
    frmMain &w = start();
    w.CheckHTML->setChecked(true);
    QSemaphore entered;
    QSemaphore gate;
    // The hook runs on the build worker. It signals that the build has begun, then blocks until
    // the gate opens, which holds the page mid-build for as long as the test needs.
    zelto::SetPageBuildHook([&] {
        entered.release();
        gate.acquire();
    });
    QString text = QStringLiteral("Début ≥ 5 µg/l\n");
    // Grows the text just past LargePageChars so the page is built on the worker. Marker lines
    // begin and end the text.
    while (text.size() <= zelto::LargePageChars)
        text += QStringLiteral("Ligne de compte rendu : 25 €, œdème, Łukasz\n");
    text += QStringLiteral("Fin 🎉");
    w.HtmlMail->Show(zelto::PageContent::of(text, false));
    // Waits up to two minutes for the worker to start. Failing here means the page was built
    // another way.
    ASSERT_TRUE(entered.tryAcquire(1, 120000)) << "built on a worker";
    // The command is given while the page is built: it runs once the whole is in.
    w.mnuSelectAll_Click();
    EXPECT_FALSE(w.HtmlMail->textCursor().hasSelection()) << "nothing of the beginning alone";
    // Opening the gate lets the build finish, and FinishLoading takes the page in. The hook is
    // removed afterwards so later pages build freely.
    gate.release();
    w.HtmlMail->FinishLoading();
    zelto::SetPageBuildHook({});
    // The selection must run from the first line to the last, emoji included.
    const QString selected = w.HtmlMail->textCursor().selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("Début ≥ 5 µg/l"))) << selected.left(40).toStdString();
    EXPECT_TRUE(selected.endsWith(QStringLiteral("Fin 🎉"))) << selected.right(40).toStdString();
}

