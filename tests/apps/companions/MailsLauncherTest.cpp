// The launcher: which program it starts with which line, and which hand-over files end
// where. The install folder is given to it as a Windows path through Zeltoreg.reg.
#include "apps/companions/launcher/MailsLauncher.h"
#include "platform/process/Process.h"
#include "suite/ProgramDriver.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <map>

namespace {

using Files = std::map<QString, QByteArray>; // name -> content

class CapturingLauncher final : public zelto::process::Launcher {
public:
    struct Start {
        QString program;
        QStringList args;
        bool detached;
    };
    QList<Start> starts;
    bool result = true;
    bool start(const QString &program, const QStringList &args, bool detached) override
    {
        starts.append({program, args, detached});
        return result;
    }
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

// Every plain file directly in the folder (hidden ones included), with its content.
Files filesIn(const QString &dir)
{
    Files files;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        QFile f(dir + u'/' + name);
        if (f.open(QIODevice::ReadOnly))
            files[name] = f.readAll();
    }
    return files;
}

void setFiles(const QString &dir, const Files &files)
{
    QDir().mkpath(dir);
    for (const auto &[name, bytes] : files)
        writeFile(dir + u'/' + name, bytes);
}

QString zeltoreg()
{
    return QFile::decodeName(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/Zeltoreg.reg");
}

class MailsLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh();
        zelto::process::setLauncher(&launcher);
    }
    void TearDown() override
    {
        zelto::process::setLauncher(nullptr);
        QFile::remove(zeltoreg());
        qunsetenv("ZELTO_DRIVE_ROOT");
    }

    // A new practice installation and install folder, nothing started yet.
    void fresh()
    {
        launcher.starts.clear();
        root = zelto::testing::tempDir() + QStringLiteral("/launcher%1").arg(++serial);
        install = root + QStringLiteral("/Zelto");
        own = root + QStringLiteral("/Pravena/System/Mails");
        tmp = install + QStringLiteral("/Tmp");
        QDir().mkpath(tmp);
        QDir().mkpath(own);
        qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(root));
        writeFile(zeltoreg(), "[Pravena]\r\nPath=C:\\Pravena\\\r\n[Zelto_Mail]\r\nPath=C:\\Zelto\r\n");
    }

    static inline int serial = 0;
    QString root, install, own, tmp;
    CapturingLauncher launcher;
};

const Files kOwn = {{"Temp.rtf", "new rtf"}, {"Temp.txt", "new txt"}, {"~Tmp.hpr", "new hpr"}};
const Files kOldTmp = {{"Temp.rtf", "old rtf"}, {"~Tmp.hpr", "old hpr"}, {"other.doc", "old doc"}};
const Files kLetters = {{"a.pdf", "A"}, {"B.txt", "B"}};

TEST_F(MailsLauncher, StartsTheWantedProgramAndCarriesTheAnnouncedFiles)
{
    struct Case {
        const char *line;
        Files own;
        bool composer; // ZeltoSendMail with the line, else ZeltoMail with nothing
        Files ownAfter;
        Files tmpAfter;
    };
    const Case cases[] = {
        // No line: the mail client, and nothing moves whatever lies in the own folder.
        {"", kOwn, false, kOwn, kOldTmp},
        {"dr@exemple.fr§§§Sujet§Corps du message", kOwn, true, kOwn, kOldTmp},
        // Markers count in any case and anywhere in the line.
        {"dr@exemple.fr§§§Compte rendu #rtf§corps",
         kOwn,
         true,
         {{"Temp.txt", "new txt"}, {"~Tmp.hpr", "new hpr"}},
         {{"Temp.rtf", "new rtf"}, {"~Tmp.hpr", "old hpr"}, {"other.doc", "old doc"}}},
        {"dr@exemple.fr§§§S§#ASCII§/hpr",
         kOwn,
         true,
         {{"Temp.rtf", "new rtf"}},
         {{"Temp.rtf", "old rtf"}, {"Temp.txt", "new txt"}, {"~Tmp.hpr", "new hpr"}, {"other.doc", "old doc"}}},
        // "#PR" anywhere: the header comes from the practice software's own folder.
        {"dr@exemple.fr§§§S§#PR§/HPR", kOwn, true, kOwn, kOldTmp},
        // The source is missing: the old copy in Tmp goes all the same.
        {"a§§§S§#RTF", {}, true, {}, {{"~Tmp.hpr", "old hpr"}, {"other.doc", "old doc"}}},
        // "#LK" empties Tmp after the moves, then copies the folder's ordinary files.
        {"a§§§S§#RTF #LK  C:\\Lettres  §/HPR", kOwn, true, {{"Temp.txt", "new txt"}}, kLetters},
        // Without "§" the folder runs to the end of the line; its case need not match.
        {"a§§§S§#lk c:\\LETTRES", kOwn, true, kOwn, kLetters},
        // An empty folder text names the root: nothing is copied from there.
        {"a§§§S§#LK§", kOwn, true, kOwn, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        fresh();
        setFiles(own, c.own);
        setFiles(tmp, kOldTmp);
        setFiles(root + QStringLiteral("/Lettres"), kLetters);
        writeFile(root + QStringLiteral("/Lettres/.hidden"), "H");
        writeFile(root + QStringLiteral("/Lettres/sub/c.txt"), "C");

        const QString line = QString::fromUtf8(c.line);
        EXPECT_TRUE(Mails::Form_Initialize(line, own));

        ASSERT_EQ(launcher.starts.size(), 1);
        const auto &s = launcher.starts.first();
        EXPECT_TRUE(s.detached);
        if (c.composer) {
            EXPECT_EQ(s.program, install + QStringLiteral("/ZeltoSendMail"));
            EXPECT_EQ(s.args, QStringList{line}) << "the line goes on exactly as it came";
        } else {
            EXPECT_EQ(s.program, install + QStringLiteral("/ZeltoMail"));
            EXPECT_TRUE(s.args.isEmpty());
        }
        EXPECT_EQ(filesIn(own), c.ownAfter);
        EXPECT_EQ(filesIn(tmp), c.tmpAfter);
        EXPECT_EQ(filesIn(root + QStringLiteral("/Lettres")).size(), 3u) << "the announced folder keeps its files";
    }
}

TEST_F(MailsLauncher, WithoutTmpNothingIsCreatedAndNothingLost)
{
    QDir(tmp).removeRecursively();
    setFiles(own, kOwn);
    EXPECT_TRUE(Mails::Form_Initialize(QStringLiteral("a§§§S§#RTF #ASCII /HPR #LK C:\\Zelto"), own));
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_EQ(filesIn(own), kOwn);
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts.first().program, install + QStringLiteral("/ZeltoSendMail"));
}

TEST_F(MailsLauncher, WithoutInstallPathNothingStartsAndTheUserIsTold)
{
    // With the drive root at "/", the programs and "\Tmp" would be looked for in the root
    // folder.
    qputenv("ZELTO_DRIVE_ROOT", "/");
    const QByteArray unconfigured[] = {"", "[Zelto_Mail]\r\nPath=\r\n", "[Zelto_Mail]\r\nPath=C:\\\r\n"};
    for (const QByteArray &reg : unconfigured) {
        SCOPED_TRACE(reg.toStdString());
        QFile::remove(zeltoreg());
        if (!reg.isEmpty())
            writeFile(zeltoreg(), reg);
        setFiles(own, kOwn);
        auto &dialogs = zelto::testing::scriptedDialogs();
        dialogs.reset();
        for (const QString &line : {QStringLiteral("a§§§S§#RTF #LK C:\\Lettres"), QString()}) {
            dialogs.answerMessage(zelto::dialogs::vbOK, QStringLiteral("Aucun programme n'a été lancé."));
            QString error;
            EXPECT_FALSE(Mails::Form_Initialize(line, own, &error));
            EXPECT_TRUE(error.contains(QLatin1String("Zeltoreg.reg")));
        }
        EXPECT_TRUE(dialogs.allAnswered());
        ASSERT_EQ(dialogs.shown().size(), 2);
        EXPECT_TRUE(dialogs.shown()[0].text.contains(QStringLiteral("clé Path de la section Zelto_Mail")));
        EXPECT_TRUE(launcher.starts.isEmpty());
        EXPECT_EQ(filesIn(own), kOwn);
    }
}

TEST_F(MailsLauncher, OwnFolderThatIsTmpKeepsItsFiles)
{
    setFiles(tmp, kOwn);
    EXPECT_TRUE(Mails::Form_Initialize(QStringLiteral("a§§§S§#RTF#ASCII/HPR"), tmp));
    EXPECT_EQ(filesIn(tmp), kOwn);
}

// The practice software shows nothing of ours: a program that cannot start is told here,
// for the mail client and for the composer alike.
TEST_F(MailsLauncher, FailedStartIsToldInFrench)
{
    launcher.result = false;
    for (const QString &line : {QString(), QStringLiteral("dr@exemple.fr§§§Résultat§#RTF")}) {
        auto &dialogs = zelto::testing::scriptedDialogs();
        dialogs.reset();
        dialogs.answerMessage(zelto::dialogs::vbOK, QStringLiteral("Impossible de démarrer"));
        QString error;
        EXPECT_FALSE(Mails::Form_Initialize(line, own, &error));
        EXPECT_TRUE(dialogs.allAnswered()) << line.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Impossible de démarrer"))) << error.toStdString();
    }
}

TEST(MailsCommandLine, ArgumentsJoinedByOneBlank)
{
    EXPECT_EQ(Mails::CommandLine({}), QString());
    EXPECT_EQ(Mails::CommandLine({QStringLiteral(" a§b  ")}), QStringLiteral(" a§b  "));
    EXPECT_EQ(Mails::CommandLine({QStringLiteral("a§§§Sujet"), QStringLiteral("long§#RTF")}),
              QStringLiteral("a§§§Sujet long§#RTF"));
}

// The built program, copied where the practice software keeps it, with a stand-in composer
// that writes down the arguments it was given.
TEST_F(MailsLauncher, BuiltProgramHandsOverFromItsOwnFolder)
{
    const QString program = own + QStringLiteral("/Mails");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/Mails"), program));
    const QString record = root + QStringLiteral("/composer.out");
    writeFile(install + QStringLiteral("/ZeltoSendMail"),
              "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + QFile::encodeName(record) + "\"\n");
    QFile::setPermissions(install + QStringLiteral("/ZeltoSendMail"), QFile::ReadOwner | QFile::ExeOwner);
    setFiles(own, kOwn);

    zelto::process::setLauncher(nullptr);
    const QString line = QStringLiteral("dr@exemple.fr§§§Résultat #rtf§Corps");
    EXPECT_EQ(zelto::process::runProgramAndWait(program, {line}, 30000), 0);

    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(record).size() && waited.elapsed() < 30000)
        QThread::msleep(20);
    QFile out(record);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << "the composer was not started";
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("1|") + line);
    EXPECT_EQ(filesIn(tmp)[QStringLiteral("Temp.rtf")], QByteArray("new rtf"));
    EXPECT_FALSE(QFileInfo::exists(own + QStringLiteral("/Temp.rtf")));
}

// The built program without the mail client beside it: the user reads why in a box.
TEST_F(MailsLauncher, BuiltProgramReportsAMissingMailClient)
{
    const QString program = own + QStringLiteral("/Mails");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/Mails"), program));
    const QString automation = root + QStringLiteral("/automation");
    QDir().mkpath(automation);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELTO_AUTOMATION"), automation);
    suite_test::Program mails(automation, own, QStringLiteral("Mails"), {}, env);
    ASSERT_TRUE(mails.connect());
    ASSERT_TRUE(suite_test::waitFor([&] { return !mails.boxes().isEmpty(); }));
    const QString told = mails.answer(QStringLiteral("Ok"));
    EXPECT_TRUE(told.startsWith(QStringLiteral("Impossible de démarrer ZeltoMail (") + install + QStringLiteral("/ZeltoMail) : Fichier introuvable")))
        << told.toStdString();
    ASSERT_TRUE(mails.finished());
    EXPECT_EQ(mails.exitCode(), 1);
}

} // namespace
