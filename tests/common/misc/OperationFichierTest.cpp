/*
 * Runs the file helpers of OperationFichier against real files under temporary folders, with
 * dialogs answered by the scripted dialogs and, where a helper waits, time supplied by FakeClock.
 * Answers are queued before the call that will show the dialog. Each test then checks the boxes
 * that were shown (their kind, text and title) and what exists on disk. Several tests point a
 * helper at a name directly under "/", a device, a symbolic link or a size-limited write, and
 * check that nothing is left behind. Depending on the helper, a failure shows up as a false
 * return, an empty result, a VbError number or an error box followed by a prompt for another name.
 */
#include "common/misc/OperationFichier.h"
#include "FakeClock.h"
#include "platform/error/VbError.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace OperationFichier;
using zelto::testing::scriptedDialogs;
using zelto::testing::ShownBox;

namespace {

QByteArray readBytes(const QString &path)
{
    // "<missing>" is returned when the file cannot be opened, so a missing file never compares
    // equal to an expected content, the empty one included.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so tests can write into nested paths such as src/sub/d.txt in
    // one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // In a void helper, a failed ASSERT returns from the helper only, and the test goes on with a
    // failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

bool exists(const QString &path)
{
    // True for folders as well as files, which the "absent" checks rely on for folder names.
    return QFileInfo::exists(path);
}

// A name of our own directly in "/", to show that nothing is made or removed there.
QString rootProbe(const char *suffix = "")
{
    // The process id keeps parallel runs apart, and the suffix tells the probe folder, the probe
    // file and the move target apart.
    return QStringLiteral("/zelto-misc-probe-%1%2").arg(::getpid()).arg(QLatin1String(suffix));
}

// Removes all three probe names when the test ends, pass or fail, so a helper that did create one
// there leaves nothing for the next run.
struct RootProbeCleanup {
    ~RootProbeCleanup()
    {
        QDir(rootProbe()).removeRecursively();
        QFile::remove(rootProbe(".txt"));
        QDir(rootProbe("-moved")).removeRecursively();
    }
};

} // namespace

// Folders are made only up to the last separator, so a final part without a trailing separator is
// treated as a file name and left alone. Backslashes count as separators, and a doubled separator
// makes no empty folder.
TEST(MakePath, MakesTheFoldersUpToTheLastSeparator)
{
    struct Case {
        const char *path;
        QStringList made, notMade;
    } cases[] = {
        {"A/B/", {"A", "A/B"}, {}},
        {"A/B/file.txt", {"A", "A/B"}, {"A/B/file.txt"}},
        {"A/B", {"A"}, {"A/B"}},
        {"A\\B\\", {"A", "A/B"}, {}},
        {"A//B/", {"A", "A/B"}, {}},
    };
    for (const Case &c : cases) {
        const QString root = zelto::testing::tempDir();
        // The root is joined with '/' so each path is absolute; the relative case is in the next
        // test.
        MakePath(root + u'/' + QString::fromUtf8(c.path));
        for (const QString &d : c.made)
            EXPECT_TRUE(QFileInfo(root + u'/' + d).isDir()) << c.path << " " << d.toStdString();
        for (const QString &d : c.notMade)
            EXPECT_FALSE(exists(root + u'/' + d)) << c.path << " " << d.toStdString();
    }
}

TEST(MakePath, RelativeNameAndExistingFolders)
{
    const QString root = zelto::testing::tempDir();
    const QString previous = QDir::currentPath();
    // A relative name is resolved against the current folder, so the test moves into its own
    // folder first.
    QDir::setCurrent(root);
    MakePath(QStringLiteral("Dossier"));
    // Calling it again on a folder that exists must pass without error.
    MakePath(QStringLiteral("Dossier")); // exists: ignored
    // The current folder is restored before the checks, so a failing check cannot leave later
    // tests running from the temporary folder.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Dossier")).isDir());
}

TEST(MakePath, NothingIsMadeInTheRoot)
{
    RootProbeCleanup cleanup;
    MakePath(rootProbe() + QStringLiteral("/x/"));
    // An empty path must also make nothing and must not fail.
    MakePath(QString());
    EXPECT_FALSE(exists(rootProbe()));
}

TEST(AddBackslash, TrimsAndAppends)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/data/Zelto  ", "/data/Zelto/"},
        {"", "/"},
        {"   ", "/"},
        {"/data/", "/data/"},
        {"C:\\Data\\", "C:\\Data\\"},
        {"a\t", "a\t/"},
    };
    // Both results are checked, since the helper changes its argument in place and returns that
    // same value.
    for (const Case &c : cases) {
        QString path = QString::fromUtf8(c.in);
        // Trailing spaces are trimmed but a tab is not ("a\t" gives "a\t/"). "/" is added unless
        // the text already ends in either separator, so a blank or empty path becomes "/".
        const QString returned = AddBackslash(path);
        EXPECT_EQ(returned, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(path, returned) << c.in;
    }
}

TEST(FileNameOnly, TextAfterTheLastSeparator)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/a/b.txt", "b.txt"}, {"b.txt", "b.txt"}, {"", ""}, {"C:\\a\\b.txt", "b.txt"}, {"/a/", ""}, {"a\\b/c", "c"},
    };
    // Either separator counts, whichever comes last; a path ending in a separator gives an empty
    // name.
    for (const Case &c : cases)
        EXPECT_EQ(FileNameOnly(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SafeFileName, ReplacesWhatFileNamesForbid)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"a/b:c?.txt", "a_b_c_.txt"},
        {"\\/:*?\"<>|", "_________"},
        {"R\xc3\xa9sultat (1).pdf", "R\xc3\xa9sultat (1).pdf"},
        {"x\ty\r\n.txt", "x_y__.txt"},
        {"..", "__"},
        {".", "_"},
        {"a..b", "a..b"},
        {"", ""},
    };
    // Each forbidden character, tab, CR and LF becomes one underscore, so the length is kept. A
    // name made only of dots becomes underscores, while dots inside a name and non-ASCII letters
    // stay.
    for (const Case &c : cases)
        EXPECT_EQ(SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Names that read otherwise than they are: what is left is what the name really says,
// its true extension last, in the list, the prompts and the proposed file name alike.
TEST(SafeFileName, NamesShowWhatTheyAre)
{
    // visible is what VisibleName should leave and safe what SafeFileName should give; they differ
    // only where a forbidden character is left after the hidden ones are removed.
    struct Case {
        const char16_t *in, *visible, *safe;
    } cases[] = {
        {u"rapport\u202Efdp.sh", u"rapportfdp.sh", u"rapportfdp.sh"},                 // right-to-left override
        {u"\u202Bbilan\u202C.pdf\u2067.exe\u2069", u"bilan.pdf.exe", u"bilan.pdf.exe"}, // embedding, isolates
        {u"\u200Fscan\u200E.jpg", u"scan.jpg", u"scan.jpg"},                         // direction marks
        {u"fac\u200Bture\u200C\u200D\u2060.pdf\uFEFF", u"facture.pdf", u"facture.pdf"}, // zero-width
        {u"ordo\u00ADnnance.pdf", u"ordonnance.pdf", u"ordonnance.pdf"},              // soft hyphen
        {u"note\U000E0041\U000E007F.txt", u"note.txt", u"note.txt"},                 // tag characters
        {u"a\u2028b\u2029c.txt", u"abc.txt", u"abc.txt"},                            // line separators
        {u"vide\u3164\u115F.pdf", u"vide.pdf", u"vide.pdf"},                         // blank fillers
        {u"x\u034F.sh", u"x.sh", u"x.sh"},                                            // invisible joiner
        {u"\u202E", u"", u""},
        // What is seen stays: text beyond Windows-1252, Arabic and Hebrew letters, emoji.
        {u"\u0153d\u00e8me \u2265 5 \u00b5g-l, 25 \u20ac, \u0141ukasz \U0001F389.pdf",
         u"\u0153d\u00e8me \u2265 5 \u00b5g-l, 25 \u20ac, \u0141ukasz \U0001F389.pdf",
         u"\u0153d\u00e8me \u2265 5 \u00b5g-l, 25 \u20ac, \u0141ukasz \U0001F389.pdf"},
        {u"\u062A\u0642\u0631\u064A\u0631 \u05D3\u05D5\u05D7.pdf", u"\u062A\u0642\u0631\u064A\u0631 \u05D3\u05D5\u05D7.pdf",
         u"\u062A\u0642\u0631\u064A\u0631 \u05D3\u05D5\u05D7.pdf"},
        // The file name's own rules still apply after.
        {u"a\u202E/b:c.txt", u"a/b:c.txt", u"a_b_c.txt"},
        {u".\u200B.", u"..", u"__"},
    };
    for (const Case &c : cases) {
        const QString in = QString::fromUtf16(c.in);
        EXPECT_EQ(VisibleName(in), QString::fromUtf16(c.visible)) << in.toStdString();
        EXPECT_EQ(SafeFileName(in), QString::fromUtf16(c.safe)) << in.toStdString();
    }
}

// Only regular files count: a folder gives false, an empty file gives true, and "a:b.txt" gives
// false even though it exists on disk, because its name is refused.
TEST(IsFilePresent, OnlyExistingFilesWithValidNames)
{
    const QString root = zelto::testing::tempDir();
    writeBytes(root + QStringLiteral("/present.txt"), "x");
    writeBytes(root + QStringLiteral("/a:b.txt"), "x"); // a name Windows refuses
    writeBytes(root + QStringLiteral("/empty.txt"), "");
    QDir().mkpath(root + QStringLiteral("/folder"));
    struct Case {
        QString path;
        bool present;
    } cases[] = {
        {root + QStringLiteral("/present.txt"), true},
        {root + QStringLiteral("/empty.txt"), true},
        {root + QStringLiteral("/missing.txt"), false},
        {root + QStringLiteral("/nofolder/present.txt"), false},
        {root + QStringLiteral("/folder"), false},
        {root + QStringLiteral("/a:b.txt"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsFilePresent(c.path), c.present) << c.path.toStdString();
}

TEST(ReadWholeFile, BytesThroughTheAnsiCodePage)
{
    const QString path = zelto::testing::tempDir() + QStringLiteral("/in.txt");
    // Six bytes, including a NUL and CR LF, written with an explicit length so the NUL is kept.
    writeBytes(path, QByteArray("\x80\xe9\x00\x81\r\nz", 6));
    // Each byte becomes exactly one character, as the expected string shows; the NUL and the CR LF
    // pass through unchanged and the length stays 6.
    EXPECT_EQ(ReadWholeFile(path), QString::fromUtf16(u"\u20ac\u00e9\u0000\u0081\r\nz", 6));
}

TEST(ReadWholeFile, FileThatAppearsDuringTheWaitIsRead)
{
    const QString path = zelto::testing::tempDir() + QStringLiteral("/late.txt");
    // Each clock reading moves time on by 500 ms, so the wait ends after a few readings instead of
    // real seconds.
    FakeClock clock(0, 500);
    // A zero timer fires only when events are processed, so the file appears only during
    // ReadWholeFile's wait, and only if that wait lets the event loop run.
    QTimer::singleShot(0, [path] { writeBytes(path, "arrived"); });
    EXPECT_EQ(ReadWholeFile(path), QStringLiteral("arrived"));
    // More than one reading proves the file was missing on the first look and found later.
    EXPECT_GE(clock.readings.size(), 2); // it did wait
}

TEST(ReadWholeFile, MissingAfterTheWaitRaises53)
{
    const QString root = zelto::testing::tempDir();
    QDir().mkpath(root + QStringLiteral("/folder"));
    // A folder is treated like a missing file: both raise error 53 after the same wait.
    for (const QString &path : {root + QStringLiteral("/never.txt"), root + QStringLiteral("/folder")}) {
        // A fresh clock for each path, so the readings of one path do not mix with the other's.
        FakeClock clock(0, 500);
        try {
            ReadWholeFile(path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const zelto::VbError &e) {
            EXPECT_EQ(e.number(), 53);
        }
        ASSERT_FALSE(clock.readings.isEmpty());
        // With 500 ms steps, a span of 3000 means six steps, so seven readings made in one wait.
        EXPECT_EQ(clock.readings.last() - clock.readings.first(), 3000); // waited 3 s once
    }
}

TEST(FitFileName, CutsOnlyWhatTheFileSystemRefuses)
{
    // 250 + 4 ASCII characters encode to 254 bytes, under the 255 limit, so the name must come
    // back unchanged.
    const QString fits = QString(250, QLatin1Char('a')) + QStringLiteral(".txt");
    EXPECT_EQ(FitFileName(fits), fits);
    EXPECT_EQ(FitFileName(QStringLiteral("œdème.pdf")), QStringLiteral("œdème.pdf"));
    const QString base = zelto::testing::tempDir() + QLatin1Char('/');
    const QString names[] = {
        QString(300, QChar(u'é')) + QStringLiteral(".pdf"),
        QString(300, QChar(u'é')) + QStringLiteral("x.pdf"), // same beginning, another file
        QString(200, QLatin1Char('a')) + QStringLiteral("🎉").repeated(40) + QStringLiteral(".png"), // 🎉 not cut in half
        QString(400, QLatin1Char('b')) + QStringLiteral(".extension-far-too-long-to-keep"),
        // A subject of megabytes made a name: cut in one pass, not one character at a time.
        QStringLiteral("Compte rendu \u0153d\u00e8me \u2265 5 \u00b5g_l \U0001F389 ").repeated(150000) + QStringLiteral(".eml"),
    };
    QStringList fitted;
    for (const QString &name : names) {
        // A name that does not fit is cut and given a '~' mark; the checks below use the part
        // before the last '~' as the part kept from the name.
        const QString fit = FitFileName(name);
        EXPECT_LE(QFile::encodeName(fit).size(), 255) << fit.toStdString();
        // The cut must never split a surrogate pair, which the emoji name tests.
        EXPECT_FALSE(fit.back().isHighSurrogate());
        // Calling it twice must give the same result, since the fitted name is the name of the
        // file.
        EXPECT_EQ(FitFileName(name), fit) << "the same name always gives the same file";
        // As much of the name as fits: one character more would not.
        const qsizetype kept = fit.lastIndexOf(u'~');
        ASSERT_GT(kept, 0);
        EXPECT_TRUE(name.startsWith(fit.left(kept)));
        // The next character takes two code units when it is a surrogate pair, so a whole
        // character is added back.
        const qsizetype next = name.at(kept).isHighSurrogate() ? 2 : 1;
        // Adding back that one character must push the encoded name over 255 bytes, which proves
        // the cut kept as much as fits.
        EXPECT_GT(QFile::encodeName(name.left(kept + next) + fit.mid(kept)).size(), 255) << fit.toStdString();
        QString path = base + fit;
        // The write must succeed, which proves the file system accepts the fitted name.
        EXPECT_TRUE(WriteWholeFile(QStringLiteral("x"), path)) << fit.toStdString();
        fitted << fit;
    }
    // Short extensions are kept at the end; the too-long extension is not checked here.
    EXPECT_TRUE(fitted[0].endsWith(QLatin1String(".pdf")));
    EXPECT_TRUE(fitted[2].endsWith(QLatin1String(".png")));
    // Two names with the same long beginning must still give two different fitted names, or they
    // would write to the same file.
    EXPECT_NE(fitted[0], fitted[1]);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST(WriteWholeFile, ReplacesTheWholeContent)
{
    QString path = zelto::testing::tempDir() + QStringLiteral("/out.txt");
    // The longer earlier content makes it visible whether the second write truncates the file.
    WriteWholeFile(QStringLiteral("a much longer earlier content"), path);
    WriteWholeFile(QString::fromUtf16(u"\u20acn\u00e9w"), path);
    // Only the new bytes remain, one byte per character as the expected bytes show.
    EXPECT_EQ(readBytes(path), QByteArray("\x80n\xe9w"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The written file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST(WriteWholeFile, BadNameAsksForAnother)
{
    const QString root = zelto::testing::tempDir();
    const QString bad = root + QStringLiteral("/a:b.txt");
    const QString good = root + QStringLiteral("/ab.txt");

    // Queued before the call, because the prompt is shown from inside WriteWholeFile.
    scriptedDialogs().answerInput(good);
    QString path = bad;
    // path is passed by reference and receives the corrected name, which is checked next.
    WriteWholeFile(QStringLiteral("texte"), path);
    EXPECT_EQ(path, good);
    EXPECT_EQ(readBytes(good), QByteArray("texte"));
    // The refused name is never created, not even as an empty file.
    EXPECT_FALSE(exists(bad));
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    const ShownBox box = scriptedDialogs().shown().first();
    EXPECT_EQ(box.kind, ShownBox::Input);
    EXPECT_EQ(box.text, QStringLiteral("Le nom '") + bad + QStringLiteral("' \r\nparait invalide : Merci de le corriger :"));
    EXPECT_EQ(box.title, QStringLiteral("Nom Invalide..."));
}

TEST(WriteWholeFile, EmptyAnswerOrCancelWritesNothing)
{
    // Runs once with an empty answer and once with a cancel (no value); both must leave path
    // unchanged and write nothing.
    for (std::optional<QString> answer : {std::optional<QString>(QString()), std::optional<QString>()}) {
        // Clears what the previous pass recorded and queued, so each pass starts with no boxes
        // shown.
        scriptedDialogs().reset();
        const QString bad = zelto::testing::tempDir() + QStringLiteral("/what?.txt");
        QString path = bad;
        scriptedDialogs().answerInput(answer);
        WriteWholeFile(QStringLiteral("texte"), path);
        EXPECT_EQ(path, bad);
        EXPECT_TRUE(QDir(QFileInfo(bad).absolutePath()).isEmpty());
        // The queued answer must have been used, which proves the prompt was shown.
        EXPECT_TRUE(scriptedDialogs().allAnswered());
    }
}

TEST(WriteWholeFile, MissingFolderShowsTheErrorThenWritesUnderTheCorrectedName)
{
    const QString root = zelto::testing::tempDir();
    const QString inMissing = root + QStringLiteral("/nofolder/x.txt");
    const QString good = root + QStringLiteral("/good.txt");
    auto &d = scriptedDialogs();
    // Two answers in the order the boxes appear: the error box first, then the prompt for a new
    // name.
    d.answerMessage(zelto::dialogs::vbOK);
    d.answerInput(good);
    QString path = inMissing;
    EXPECT_TRUE(WriteWholeFile(QStringLiteral("texte"), path));

    ASSERT_EQ(d.shown().size(), 2);
    EXPECT_EQ(d.shown()[0].kind, ShownBox::Message);
    EXPECT_EQ(d.shown()[0].text, QStringLiteral("Erreur :  76\r\nChemin d'accès introuvable"));
    EXPECT_EQ(d.shown()[0].title, QStringLiteral("Erreur"));
    EXPECT_EQ(d.shown()[0].icon(), zelto::dialogs::vbExclamation);
    EXPECT_EQ(d.shown()[1].kind, ShownBox::Input);
    EXPECT_EQ(d.shown()[1].text, QStringLiteral("Le nom '") + inMissing + QStringLiteral("' \r\nparait invalide : Merci de le corriger :"));
    EXPECT_EQ(path, good);
    EXPECT_EQ(readBytes(good), QByteArray("texte"));
    // The missing folder is not made by the write; only the corrected name is used.
    EXPECT_FALSE(exists(root + QStringLiteral("/nofolder")));
}

// A device is no file to write a content into: refused at once (a pipe there would hold
// the program), said, and the name asked again; the device stays.
TEST(WriteWholeFile, ADeviceIsRefusedAndTheNameAskedAgain)
{
    QString path = QStringLiteral("/dev/full");
    // Skipped where the device is missing or not writable, since the test needs a writable device.
    if (!QFileInfo(path).isWritable())
        GTEST_SKIP() << "no writable /dev/full";
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK);
    // The prompt is cancelled, so after the refusal no other name is tried.
    scriptedDialogs().answerInput(std::nullopt, QStringLiteral("parait invalide"));
    EXPECT_FALSE(WriteWholeFile(QStringLiteral("texte"), path));
    ASSERT_EQ(scriptedDialogs().shown().size(), 2);
    EXPECT_EQ(scriptedDialogs().shown()[0].text, QStringLiteral("Erreur :  75\r\n") + zelto::vbErrorDescription(zelto::vberr::PathFileAccess));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    // The device must still exist after the refusal.
    EXPECT_TRUE(exists(path)); // a device is never removed
}

// A file size limit cuts the write after its first bytes, as a full disk would.
TEST(WriteWholeFile, CutWriteIsAnErrorAndLeavesNoPartialFile)
{
    QString path = zelto::testing::tempDir() + QStringLiteral("/download.csv");
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK);
    bool written = true;
    {
        // The limit is held only inside the braces, so the checks below run without it.
        const zelto::testing::NoRoomForFiles fourBytes(4);
        written = WriteWholeFile(QStringLiteral("Łukasz;œdème;25 €"), path);
    }

    EXPECT_FALSE(written);
    // The cut write leaves no file at all, not even the first bytes.
    EXPECT_FALSE(exists(path));
    // Only the error box is shown here, and no new name is asked for.
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("Erreur"));
}

TEST(WriteWholeFile, PlantedLinkIsNotFollowed)
{
    const QString root = zelto::testing::tempDir();
    const QString target = root + QStringLiteral("/victim.txt");
    writeBytes(target, "keep me");
    QString path = root + QStringLiteral("/Temp.rtf");
    // Temp.rtf is made a symbolic link to victim.txt; writing through it would change the victim.
    ASSERT_TRUE(QFile::link(target, path));
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK);
    // An empty answer to the prompt ends the retry, so the call returns false.
    scriptedDialogs().answerInput(QString());
    EXPECT_FALSE(WriteWholeFile(QStringLiteral("texte"), path));
    EXPECT_EQ(readBytes(target), QByteArray("keep me"));
}

TEST(WriteWholeFile, NothingIsWrittenInTheRoot)
{
    RootProbeCleanup cleanup;
    QString path = rootProbe(".txt");
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK);
    scriptedDialogs().answerInput(QString());
    WriteWholeFile(QStringLiteral("texte"), path);
    EXPECT_FALSE(exists(rootProbe(".txt")));
    ASSERT_EQ(scriptedDialogs().shown().size(), 2);
    // The error box comes first with error 75; the second box is the prompt, answered empty.
    EXPECT_EQ(scriptedDialogs().shown()[0].text, QStringLiteral("Erreur :  75\r\nErreur d'accès au chemin ou au fichier"));
}

namespace {

// src/a.txt, src/b.TXT, src/c.dat, src/noext, src/sub/d.txt under a fresh folder.
QString makeTree()
{
    const QString root = zelto::testing::tempDir();
    writeBytes(root + QStringLiteral("/src/a.txt"), "A");
    writeBytes(root + QStringLiteral("/src/b.TXT"), "B");
    writeBytes(root + QStringLiteral("/src/c.dat"), "C");
    writeBytes(root + QStringLiteral("/src/noext"), "N");
    writeBytes(root + QStringLiteral("/src/sub/d.txt"), "D");
    // dst/a.txt already holds "old", so copies and moves into dst also test replacing a file.
    writeBytes(root + QStringLiteral("/dst/a.txt"), "old");
    return root;
}

} // namespace

// Rules shown by the rows: a target ending in "/", or a folder that exists, receives the files
// under their own names. A target like new/deep/renamed.txt is a new file name, with its folders
// made. "*.txt" also matches b.TXT but not the subfolder, while "*.*" takes files without an
// extension and subfolders too. A missing source or no match fails without making the target
// folder, as does an empty target or copying a folder into its own subfolder.
TEST(CopyAndMoveFiles, Cases)
{
    enum Op { Copy, Move };
    struct Case {
        Op op;
        const char *source, *target;
        bool ok;
        QStringList present, absent;
    } cases[] = {
        {Copy, "src/a.txt", "new/", true, {"new/a.txt", "src/a.txt"}, {}},
        {Copy, "src/a.txt", "new/deep/renamed.txt", true, {"new/deep/renamed.txt"}, {"new/deep/a.txt"}},
        {Copy, "src/a.txt", "dst", true, {"dst/a.txt"}, {}},
        {Copy, "src/*.txt", "new", true, {"new/a.txt", "new/b.TXT", "src/a.txt"}, {"new/c.dat", "new/sub"}},
        {Copy, "src/*.*", "new", true, {"new/a.txt", "new/noext", "new/c.dat", "new/sub/d.txt"}, {}},
        {Copy, "src", "copy", true, {"copy/a.txt", "copy/sub/d.txt", "src/sub/d.txt"}, {}},
        {Copy, "src/?.dat", "new/", true, {"new/c.dat"}, {"new/a.txt"}},
        {Copy, "src/missing.txt", "new/", false, {}, {"new"}},
        {Copy, "src/*.zzz", "new", false, {}, {"new"}},
        {Copy, "src/a.txt", "", false, {}, {}},
        {Copy, "src", "src/sub/inner", false, {}, {"src/sub/inner/sub"}},
        {Move, "src/a.txt", "dst/", true, {"dst/a.txt"}, {"src/a.txt"}},
        {Move, "src/*.txt", "new/", true, {"new/a.txt", "new/b.TXT", "src/c.dat"}, {"src/a.txt", "src/b.TXT"}},
        {Move, "src/sub", "dst", true, {"dst/sub/d.txt"}, {"src/sub"}},
        {Move, "src/*.*", "dst", true, {"dst/a.txt", "dst/sub/d.txt", "src"}, {"src/a.txt", "src/sub"}},
        {Move, "src/c.dat", "dst/c2.dat", true, {"dst/c2.dat"}, {"src/c.dat"}},
        {Move, "src/none*", "dst", false, {}, {}},
    };
    for (const Case &c : cases) {
        const QString root = makeTree();
        const QString source = root + u'/' + QString::fromUtf8(c.source);
        // An empty target in the table is passed as a null string rather than as the root folder
        // itself.
        const QString target = *c.target ? root + u'/' + QString::fromUtf8(c.target) : QString();
        const bool ok = c.op == Copy ? CopyFiles(source, target, true) : MoveFiles(source, target, true);
        const std::string what = std::string(c.op == Copy ? "copy " : "move ") + c.source + " -> " + c.target;
        EXPECT_EQ(ok, c.ok) << what;
        for (const QString &p : c.present)
            EXPECT_TRUE(exists(root + u'/' + p)) << what << ": " << p.toStdString();
        for (const QString &p : c.absent)
            EXPECT_FALSE(exists(root + u'/' + p)) << what << ": " << p.toStdString();
    }
}

TEST(CopyAndMoveFiles, ExistingFilesAreReplaced)
{
    // Same check for copy and move, each on a fresh tree, both called without the third argument
    // used in the table.
    for (bool move : {false, true}) {
        const QString root = makeTree();
        const QString source = root + QStringLiteral("/src/a.txt");
        EXPECT_TRUE(move ? MoveFiles(source, root + QStringLiteral("/dst")) : CopyFiles(source, root + QStringLiteral("/dst")));
        // "A" replaces "old", and the empty dialog list below shows it was replaced without
        // asking.
        EXPECT_EQ(readBytes(root + QStringLiteral("/dst/a.txt")), QByteArray("A"));
    }
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty()); // no confirmation asked
}

TEST(DeleteAndKillFiles, Cases)
{
    enum Op { Delete, Kill };
    struct Case {
        Op op;
        const char *source;
        bool ok;
        QStringList present, absent;
    } cases[] = {
        {Delete, "src/*.*", true, {"src"}, {"src/a.txt", "src/noext", "src/sub"}},
        {Delete, "src/*.txt", true, {"src/c.dat", "src/sub/d.txt"}, {"src/a.txt", "src/b.TXT"}},
        {Delete, "src/sub", true, {"src/a.txt"}, {"src/sub"}},
        {Delete, "src/a.txt", true, {"src/b.TXT"}, {"src/a.txt"}},
        {Delete, "src/*.zzz", false, {"src/a.txt"}, {}},
        {Delete, "src/missing.txt", false, {}, {}},
        {Delete, "", false, {"src/a.txt"}, {}},
        {Kill, "src/*.*", true, {"src/sub/d.txt"}, {"src/a.txt", "src/b.TXT", "src/c.dat", "src/noext"}},
        {Kill, "src/?.txt", true, {"src/c.dat"}, {"src/a.txt"}},
        {Kill, "src/c.dat", true, {"src/a.txt"}, {"src/c.dat"}},
        {Kill, "src/sub", true, {"src/sub/d.txt"}, {}},
    };
    for (const Case &c : cases) {
        const QString root = makeTree();
        // An empty source is passed as a null string rather than as the root folder itself.
        const QString source = *c.source ? root + u'/' + QString::fromUtf8(c.source) : QString();
        if (c.op == Delete)
            EXPECT_EQ(DeleteFiles(source, true), c.ok) << c.source;
        else
            KillFiles(source);
        for (const QString &p : c.present)
            EXPECT_TRUE(exists(root + u'/' + p)) << c.source << ": " << p.toStdString();
        for (const QString &p : c.absent)
            EXPECT_FALSE(exists(root + u'/' + p)) << c.source << ": " << p.toStdString();
    }
}

TEST(FileOperations, NothingIsMadeOrRemovedInTheRoot)
{
    // Only root can create the probes in "/", and without them the refusals would prove nothing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root could write in /";
    RootProbeCleanup cleanup;
    ASSERT_TRUE(QDir().mkpath(rootProbe() + QStringLiteral("/in")));
    writeBytes(rootProbe(".txt"), "keep");

    // Deleting the probe folder, killing the probe file and deleting "/" itself must all be
    // refused, and both probes must still be there afterwards.
    EXPECT_FALSE(DeleteFiles(rootProbe(), true));
    KillFiles(rootProbe(".txt"));
    EXPECT_FALSE(DeleteFiles(QStringLiteral("/"), true));
    EXPECT_TRUE(exists(rootProbe() + QStringLiteral("/in")));
    EXPECT_TRUE(exists(rootProbe(".txt")));

    const QString root = makeTree();
    // The probe file is removed first, so the check below shows that the copy did not create it
    // again.
    QFile::remove(rootProbe(".txt"));
    // Gives a file in src the probe's own name, so a copy into "/" would produce exactly the probe
    // path.
    QFile::copy(root + QStringLiteral("/src/a.txt"), root + QStringLiteral("/src/") + FileNameOnly(rootProbe(".txt")));
    EXPECT_FALSE(CopyFiles(root + QStringLiteral("/src/") + FileNameOnly(rootProbe(".txt")), QStringLiteral("/")));
    EXPECT_FALSE(MoveFiles(root + QStringLiteral("/src/sub"), rootProbe("-moved")));
    EXPECT_FALSE(exists(rootProbe(".txt")));
    EXPECT_FALSE(exists(rootProbe("-moved")));
    // The refused move must also leave its source in place.
    EXPECT_TRUE(exists(root + QStringLiteral("/src/sub/d.txt")));
}

TEST(IniValues, WriteThenReadWithDefaultAndBuffer)
{
    const QString file = zelto::testing::tempDir() + QStringLiteral("/Zelto.ini");
    const QString longValue(300, QLatin1Char('v'));
    WriteIniValue(QStringLiteral("Options"), QStringLiteral("Dossier"), QStringLiteral("/data/Zelto/"), file);
    // 300 characters, to test the length limit of a read.
    WriteIniValue(QStringLiteral("Options"), QStringLiteral("Long"), longValue, file);
    struct Case {
        const char *section, *key, *def, *expected;
    } cases[] = {
        {"Options", "Dossier", "x", "/data/Zelto/"},
        {"options", "DOSSIER", "x", "/data/Zelto/"},
        {"Options", "Absent", "par défaut", "par défaut"},
        {"Absente", "Dossier", "", ""},
    };
    // Section and key match whatever their case; a missing key or section gives the default, even
    // an empty one.
    for (const Case &c : cases)
        EXPECT_EQ(ReadIniValue(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.def), file),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    // A long value is read back cut to its first 254 characters.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Options"), QStringLiteral("Long"), {}, file), longValue.left(254));
}
