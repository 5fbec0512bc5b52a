/*
 * Checks cmDlg, a dialog wrapper whose properties read and write shared fields and whose Show
 * methods open file, colour, font and printer dialogs. scriptedDialogs answers each dialog:
 * answerFile queues the result of the next file dialog and records each request in fileRequests(),
 * and answerDialog runs a callback on the named dialog while it is open. With CancelError set,
 * cancelling throws zelto::VbError instead of returning quietly. Colours are packed with red in
 * the low byte.
 */
#include "common/windows/cmDlg.h"
#include "platform/error/VbError.h"
#include "support/ScriptedDialogs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using zelto::testing::scriptedDialogs;

namespace {

TEST(cmDlg, FilterReadsBackAsWritten)
{
    cmDlg d;
    // A new cmDlg starts with the all-files filter; a filter set later reads back as written,
    // except that one trailing '|' is dropped.
    EXPECT_EQ(d.Filter(), QStringLiteral("All Files|*.*"));
    d.setFilter(QStringLiteral("Tous les fichiers (*.*)|*.*"));
    EXPECT_EQ(d.Filter(), QStringLiteral("Tous les fichiers (*.*)|*.*"));
    d.setFilter(QStringLiteral("Texte|*.txt|"));
    EXPECT_EQ(d.Filter(), QStringLiteral("Texte|*.txt"));
}

// A save case gives the default extension, the path the file dialog returns, and the expected
// FileName, FileTitle and FileExt.
struct SaveCase {
    const char *name;
    const char *defaultExt;
    const char *answered;
    const char *fileName;
    const char *fileTitle;
    // FileExt is the zero-based index of the extension's first character, or 0 when there is none:
    // in /tmp/docs/lettre.txt the dot is at 16, so it is 17, and in /tmp/docs/scan.pdf it is 15.
    int fileExt;
};

class SaveDialog : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveDialog, Confirmed)
{
    const SaveCase &c = GetParam();
    cmDlg d;
    // The proposed Mail.txt is replaced by whatever the dialog returns.
    d.setFileName(QStringLiteral("Mail.txt"));
    d.setDefaultExt(QLatin1String(c.defaultExt));
    scriptedDialogs().answerFile({QString::fromUtf8(c.answered)});
    d.ShowSave();
    EXPECT_EQ(d.fileName(), QString::fromUtf8(c.fileName));
    EXPECT_EQ(d.FileTitle(), QString::fromUtf8(c.fileTitle));
    EXPECT_EQ(d.FileExt(), c.fileExt);
}

// A typed name without an extension gains the default one, an existing extension is kept even when
// it differs, and a dot in a folder name is not an extension.
const SaveCase kSave[] = {
    {"TypedWithoutExtension", "txt", "/tmp/docs/lettre", "/tmp/docs/lettre.txt", "lettre.txt", 17},
    {"NoDefaultExtension", "", "/tmp/docs/lettre", "/tmp/docs/lettre", "lettre", 0},
    {"ExtensionKept", "txt", "/tmp/docs/scan.pdf", "/tmp/docs/scan.pdf", "scan.pdf", 15},
    {"DotInFolderOnly", "", "/tmp/a.b/lettre", "/tmp/a.b/lettre", "lettre", 0},
};
// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(cmDlg, SaveDialog, ::testing::ValuesIn(kSave),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(cmDlg, CancelKeepsProposedNameOrRaises)
{
    cmDlg d;
    d.setFileName(QStringLiteral("Mail.txt"));
    // An empty answer is a cancel; without CancelError it leaves the proposed file name as it was.
    scriptedDialogs().answerFile({});
    d.ShowSave();
    EXPECT_EQ(d.fileName(), QStringLiteral("Mail.txt"));

    d.setCancelError(true);
    // Save and Open raise different error numbers on cancel, with the same description and source.
    for (const auto &[show, number] : {std::pair{&cmDlg::ShowSave, 1001}, std::pair{&cmDlg::ShowOpen, 1002}}) {
        scriptedDialogs().answerFile({});
        try {
            (d.*show)();
            ADD_FAILURE() << "no error for " << number;
        } catch (const zelto::VbError &e) {
            EXPECT_EQ(e.number(), number);
            EXPECT_EQ(e.description(), QStringLiteral("Cancel was selected"));
            EXPECT_EQ(e.source(), QStringLiteral("Run-time error"));
        }
    }
    // Raising on cancel also leaves the proposed name unchanged.
    EXPECT_EQ(d.fileName(), QStringLiteral("Mail.txt"));
}

TEST(cmDlg, PropertiesShareFields)
{
    cmDlg d;
    // FontFlags, FileFlags, ColorFlags and flags() share one stored value, so setting any one of
    // them changes them all.
    d.setFontFlags(4100);
    EXPECT_EQ(d.FileFlags(), 4100);
    EXPECT_EQ(d.flags(), 4100);
    EXPECT_EQ(d.ColorFlags(), 4100);
    d.setColorFlags(1);
    EXPECT_EQ(d.FontFlags(), 1);
    // Indices 16 and -1 are out of range and give -1, while index 5 holds 0xFFFFFF.
    EXPECT_EQ(d.CustomColor(16), -1);
    EXPECT_EQ(d.CustomColor(-1), -1);
    EXPECT_EQ(d.CustomColor(5), 0xFFFFFF); // window colour
    // FilterIndex starts at 1.
    EXPECT_EQ(d.FilterIndex(), 1);
}

TEST(cmDlg, NullTrim)
{
    // NullTrim cuts the text at its first NUL, trims blanks at both ends, writes the result back
    // into its argument and returns it.
    QString withNul = QStringLiteral("  C:/x.txt ") + QChar(0) + QStringLiteral("garbage");
    EXPECT_EQ(cmDlg::NullTrim(withNul), QStringLiteral("C:/x.txt"));
    EXPECT_EQ(withNul, QStringLiteral("C:/x.txt"));
    QString plain = QStringLiteral("  a b  ");
    // Without a NUL, only the ends are trimmed and inner spaces stay.
    EXPECT_EQ(cmDlg::NullTrim(plain), QStringLiteral("a b"));
}

TEST(cmDlg, ColourDialog)
{
    cmDlg d;
    // Red sits in the low byte, so 0x0000FF is red, and QColor(0, 128, 255) comes back as
    // 0xFF8000.
    d.setColor(0x0000FF); // red
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgColor"), [](QDialog *w) {
        auto *dlg = static_cast<QColorDialog *>(w);
        EXPECT_EQ(dlg->currentColor(), QColor(255, 0, 0));
        dlg->setCurrentColor(QColor(0, 128, 255));
        dlg->accept();
        return int(QDialog::Accepted);
    });
    d.ShowColor();
    EXPECT_EQ(d.Color(), 0xFF8000);

    // A plain cancel sets Color to -1.
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgColor"), [](QDialog *) { return int(QDialog::Rejected); });
    d.ShowColor();
    EXPECT_EQ(d.Color(), -1);

    // With CancelError, cancelling the colour dialog throws and still sets Color to -1.
    d.setCancelError(true);
    d.setColor(5);
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgColor"), [](QDialog *) { return int(QDialog::Rejected); });
    try {
        d.ShowColor();
        ADD_FAILURE() << "no error";
    } catch (const zelto::VbError &e) {
        EXPECT_EQ(e.number(), 1004);
        EXPECT_EQ(e.description(), QStringLiteral("Choose Color Dialog was canceled"));
    }
    EXPECT_EQ(d.Color(), -1);
}

TEST(cmDlg, FontDialog)
{
    cmDlg d;
    d.setFontName(QStringLiteral("DejaVu Sans"));
    d.setFontSize(10);
    // In the low-byte packing 255 is red, which the colour list shows as Rouge.
    d.setFontColor(255);
    d.setFontMaxSize(20);
    d.setFlags(8 | 16 | 512);
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgFont"), [](QDialog *w) {
        auto *dlg = static_cast<QFontDialog *>(w);
        EXPECT_EQ(dlg->currentFont().family(), QStringLiteral("DejaVu Sans"));
        QFont chosen(QStringLiteral("DejaVu Serif"), 14);
        chosen.setBold(true);
        chosen.setItalic(true);
        dlg->setCurrentFont(chosen);
        // The colour list starts at the caller's colour (red) and gives back the one chosen.
        auto *colours = dlg->findChild<QComboBox *>(QStringLiteral("cmbColor"));
        // Without the list the dialog is rejected, so the later checks fail instead of
        // dereferencing null.
        if (!colours) return int(QDialog::Rejected);
        EXPECT_TRUE(colours->isVisibleTo(dlg));
        EXPECT_EQ(colours->currentText(), QStringLiteral("Rouge"));
        colours->setCurrentIndex(colours->findText(QStringLiteral("Bleu marine")));
        dlg->accept();
        return int(QDialog::Accepted);
    });
    d.ShowFont();
    // Bleu marine comes back as 0x800000: blue 0x80 in the third byte.
    EXPECT_EQ(d.FontColor(), 0x800000);
    EXPECT_EQ(d.flags(), 1 | 64 | 256 | 8192); // screen fonts, from the font record, effects, size limits
    EXPECT_EQ(d.FontName(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(d.FontSize(), 14);
    EXPECT_TRUE(d.FontBold());
    EXPECT_TRUE(d.FontItalic());

    d.setCancelError(true);
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgFont"), [](QDialog *) { return int(QDialog::Rejected); });
    // A cancelled font dialog with CancelError throws and keeps the font chosen before.
    EXPECT_THROW(d.ShowFont(), zelto::VbError);
    EXPECT_EQ(d.FontName(), QStringLiteral("DejaVu Serif"));
}

TEST(cmDlg, FontDialogWithoutEffectsKeepsTheColour)
{
    cmDlg d;
    for (const qint32 custom : {0, 0x123456}) {
        d.setFontColor(custom);
        scriptedDialogs().answerDialog(QStringLiteral("cmDlgFont"), [custom](QDialog *w) {
            auto *colours = w->findChild<QComboBox *>(QStringLiteral("cmbColor"));
            // Black has no effects and so no list; another colour is offered as it stands.
            EXPECT_EQ(colours != nullptr, custom != 0);
            if (colours) EXPECT_EQ(colours->currentData().toInt(), custom);
            return int(QDialog::Accepted);
        });
        // The dialog is accepted unchanged, so the colour must come back exactly as it was set.
        d.ShowFont();
        EXPECT_EQ(d.FontColor(), custom);
    }
}

TEST(cmDlg, FileDialogStartsInTheFolderOfAFullPath)
{
    cmDlg d;
    d.setInitDir(QStringLiteral("/srv/start"));
    struct Case {
        const char *proposed, *folder, *name;
    };
    // A full path is split into its folder and name; a bare name or an empty one starts in
    // InitDir.
    for (const Case &c : {Case{"/home/doc/Pièces/scan.pdf", "/home/doc/Pièces", "scan.pdf"},
                          Case{"Mail.txt", "/srv/start", "Mail.txt"}, Case{"", "/srv/start", ""}}) {
        d.setFileName(QString::fromUtf8(c.proposed));
        scriptedDialogs().answerFile({});
        d.ShowSave();
        // fileRequests() records each file dialog opened, with the folder, name and filter index
        // it was given.
        ASSERT_FALSE(scriptedDialogs().fileRequests().isEmpty());
        const auto &asked = scriptedDialogs().fileRequests().last();
        EXPECT_EQ(asked.directory, QString::fromUtf8(c.folder)) << c.proposed;
        EXPECT_EQ(asked.fileName, QString::fromUtf8(c.name)) << c.proposed;
    }
}

TEST(cmDlg, FileDialogReturnsFilterIndexAndFlags)
{
    cmDlg d;
    d.setFilter(QStringLiteral("Texte|*.txt|Tous les fichiers (*.*)|*.*"));
    d.setDefaultExt(QStringLiteral("txt"));
    d.setFlags(2); // overwrite prompt, kept
    // The second argument selects filter 2, as if the user had switched to it.
    scriptedDialogs().answerFile({QStringLiteral("/tmp/x/scan.pdf")}, 2);
    d.ShowSave();
    // The first dialog is offered FilterIndex's initial value of 1.
    EXPECT_EQ(scriptedDialogs().fileRequests().last().filterIndex, 1);
    EXPECT_EQ(d.FilterIndex(), 2);
    EXPECT_EQ(d.flags(), 2 | 0x400); // the extension differs from the default one

    // The next dialog offers the filter chosen last; a name with the default extension clears the bit.
    scriptedDialogs().answerFile({QStringLiteral("/tmp/x/lettre")});
    d.ShowSave();
    EXPECT_EQ(scriptedDialogs().fileRequests().last().filterIndex, 2);
    // The folder of the last chosen file becomes the next dialog's starting folder.
    EXPECT_EQ(scriptedDialogs().fileRequests().last().directory, QStringLiteral("/tmp/x"));
    EXPECT_EQ(d.FilterIndex(), 2);
    EXPECT_EQ(d.flags(), 2);

    // A cancelled dialog changes nothing.
    scriptedDialogs().answerFile({}, 1);
    d.ShowOpen();
    // The filter 1 that came with the cancelled answer is ignored.
    EXPECT_EQ(d.FilterIndex(), 2);
}

TEST(cmDlg, PrinterDialog)
{
    cmDlg d;
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgPrinter"), [](QDialog *) { return int(QDialog::Accepted); });
    // ShowPrinter returns whether the printer dialog was accepted.
    EXPECT_TRUE(d.ShowPrinter());
    scriptedDialogs().answerDialog(QStringLiteral("cmDlgPrinter"), [](QDialog *) { return int(QDialog::Rejected); });
    EXPECT_FALSE(d.ShowPrinter());
}

TEST(cmDlg, HookRaisesEventsOfHookedObject)
{
    cmDlg caller, hooked;
    // Without a hooked dialog, the hook emits nothing and returns 0.
    EXPECT_EQ(caller.DialogHookFunction(1, cmDlg::WM_INITDIALOG, 0, 0), 0);
    QStringList events;
    QObject::connect(&hooked, &cmDlg::InitDialog, [&](qintptr h) { events << QStringLiteral("init %1").arg(h); });
    QObject::connect(&hooked, &cmDlg::FileChange, [&](qintptr) { events << QStringLiteral("file"); });
    QObject::connect(&hooked, &cmDlg::FolderChange, [&](qintptr) { events << QStringLiteral("folder"); });
    QObject::connect(&hooked, &cmDlg::TypeChange, [&](qintptr) { events << QStringLiteral("type"); });
    QObject::connect(&hooked, &cmDlg::DialogClose, [&] { events << QStringLiteral("close"); });
    // Once a dialog is hooked, caller's hook emits its signals on hooked, not on itself.
    caller.setHookedDialog(&hooked);
    // CDN_FILEOK and the unknown code -1 emit nothing; the other codes give file, folder and type,
    // in that order.
    for (int code : {cmDlg::CDN_SELCHANGE, cmDlg::CDN_FOLDERCHANGE, cmDlg::CDN_FILEOK, cmDlg::CDN_TYPECHANGE, -1}) {
        cmDlg::NMHDR header;
        header.code = code;
        // lParam carries the address of the NMHDR whose code the hook reads.
        EXPECT_EQ(caller.DialogHookFunction(7, cmDlg::WM_NOTIFY, 0, reinterpret_cast<qintptr>(&header)), 0);
    }
    // WM_INITDIALOG passes the hwnd argument 7 with its signal, WM_DESTROY emits DialogClose, and
    // message 15 emits nothing.
    caller.DialogHookFunction(7, cmDlg::WM_INITDIALOG, 0, 0);
    caller.DialogHookFunction(7, cmDlg::WM_DESTROY, 0, 0);
    caller.DialogHookFunction(7, 15, 0, 0);
    EXPECT_EQ(events, (QStringList{QStringLiteral("file"), QStringLiteral("folder"), QStringLiteral("type"),
                                   QStringLiteral("init 7"), QStringLiteral("close")}));
    EXPECT_EQ(caller.HookedDialog(), &hooked);
    caller.ClearHookedDialog();
    EXPECT_EQ(caller.HookedDialog(), nullptr);
}

TEST(cmDlg, CenterDialog)
{
    QWidget dialog;
    dialog.setGeometry(10, 20, 200, 100);
    QObject noWindow; // no hwnd property: the work area
    cmDlg::CenterDialog(&dialog, &noWindow);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    // For example, a 200 x 100 frame on a 1920 x 1080 work area at 0,0 goes to 860, 490.
    EXPECT_EQ(frame.x(), area.x() + (area.width() - frame.width()) / 2);
    EXPECT_EQ(frame.y(), area.y() + (area.height() - frame.height()) / 2);

    cmDlg ownerWithoutWindow; // hwnd property present but no window: left where it is
    const QPoint before = dialog.pos();
    cmDlg::CenterDialog(&dialog, &ownerWithoutWindow);
    EXPECT_EQ(dialog.pos(), before);

    QWidget main;
    main.setGeometry(300, 200, 600, 400);
    cmDlg owner;
    // setHwnd gives the owner a window, and the dialog is then centred over that window's frame.
    owner.setHwnd(&main);
    cmDlg::CenterDialog(&dialog, &owner);
    const QRect m = main.frameGeometry(), f = dialog.frameGeometry();
    EXPECT_EQ(f.x(), m.x() + (m.width() - f.width()) / 2);
    EXPECT_EQ(f.y(), m.y() + (m.height() - f.height()) / 2);
}

} // namespace
