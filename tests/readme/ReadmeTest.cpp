// The README's "Trying it on one machine" as a new user follows it: its shell lines run as
// they are written, and each step's captions and values are read from its text and used on
// the built programs (found by what they show, not by their names), from a fresh settings
// folder, until what was sent is read back. A step whose words no longer match the programs,
// or the programs that no longer do what a step says, fail the test.
#include "suite/ProgramDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServers.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <iostream>
#include <unistd.h>

using namespace suite_test;

namespace {

// readmeSteps cuts the README from this heading up to the next "\n## ".
const QString Section = QStringLiteral("## Trying it on one machine");

struct Step {
    // Indented continuation lines are appended to the step's first line, each after one space.
    QString text;        // the step's words, lines joined by one blank
    QStringList commands; // the lines of its shell blocks
};

// The numbered steps of the section, as written.
QList<Step> readmeSteps()
{
    // If the file cannot be opened or the heading is missing, the list is empty, and the
    // step-count assertion then fails the test.
    QFile file(QStringLiteral(ZELTO_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString readme = QString::fromUtf8(file.readAll());
    const qsizetype start = readme.indexOf(Section);
    if (start < 0)
        return {};
    // With no later heading, end is -1, so end - start is negative and mid takes the rest of the
    // file.
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    QList<Step> steps;
    // Lines starting with ``` open and close a shell block. Lines inside go to the last step's
    // commands, trimmed and without blanks, and a block before the first step is dropped.
    bool fence = false;
    for (const QString &line : readme.mid(start, end - start).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("```"))) {
            fence = !fence;
            continue;
        }
        if (fence) {
            if (!steps.isEmpty() && !trimmed.isEmpty())
                steps.last().commands << trimmed;
            continue;
        }
        // A step starts with a number, a dot and a space at the start of the line; "1. Start it"
        // gives the text "Start it".
        static const QRegularExpression numbered(QStringLiteral("^\\d+\\. (.*)$"));
        if (const auto m = numbered.match(line); m.hasMatch())
            steps.append({m.captured(1), {}});
        else if (!steps.isEmpty() && line.startsWith(QStringLiteral("   ")) && !trimmed.isEmpty())
            steps.last().text += QLatin1Char(' ') + trimmed;
        else if (!steps.isEmpty() && !line.startsWith(QLatin1Char(' ')) && !trimmed.isEmpty())
            break; // the section's closing words
    }
    return steps;
}

// The first match of `pattern` in a step, whose words the test acts on.
QRegularExpressionMatch said(const Step &step, const QString &pattern)
{
    // A failed match is recorded but the empty match is still returned, so the test goes on and
    // captured() gives empty strings.
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(step.text);
    EXPECT_TRUE(m.hasMatch()) << "the README's step no longer says " << pattern.toStdString() << ": "
                              << step.text.toStdString();
    return m;
}

// Every quoted caption of a piece of text.
QStringList captions(const QString &text)
{
    QStringList out;
    // For example, `click "Save" then "OK"` gives ["Save", "OK"].
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quoted.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// Every "Caption :" `value` pair of a piece of text.
QList<std::pair<QString, QString>> fields(const QString &text)
{
    QList<std::pair<QString, QString>> out;
    // For example, `"Port :" `110`` gives ("Port :", "110"). Only captions ending in " :" count.
    static const QRegularExpression pair(QStringLiteral("\"([^\"]+ :)\" `([^`]+)`"));
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(1), m.captured(2)});
    }
    return out;
}

class Readme : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When the servers are required, a skip also counts as a failure. The reason is returned
        // so it can be streamed into the skip message.
        const auto missing = [](const char *why) {
            if (zelto::testing::serversRequired())
                ADD_FAILURE() << why;
            return why;
        };
        if (::getuid() != 0)
            GTEST_SKIP() << missing("the servers need root (ports 110 and 25)");
        if (!QFileInfo(QStringLiteral("/usr/sbin/dovecot")).isExecutable())
            GTEST_SKIP() << missing("dovecot is not installed");
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) != 0)
            GTEST_SKIP() << missing("aiosmtpd is not installed");

        root = zelto::testing::tempDir();
        // A loopback address and a folder of this run's own: other tests and a user's own
        // servers run beside it.
        address = QStringLiteral("127.%1.%2.250").arg(20 + ::getpid() % 200).arg((::getpid() / 200) % 250 + 1);
        // Dovecot's own users read it: not under this test's private folder.
        ASSERT_TRUE(servers.isValid());
        serversDir = servers.path();
        // Group and others get read and search access so that server processes running under other
        // users can reach the folder.
        QFile::setPermissions(serversDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // A fresh installation: the built programs in a folder of their own (the mail
        // database is made there), fresh settings, runtime and Windows folders.
        program = root + QStringLiteral("/program");
        automation = root + QStringLiteral("/automation");
        for (const char *folder : {"program", "automation", "config", "windows", "runtime"})
            QDir().mkpath(root + u'/' + QLatin1String(folder));
        // The runtime folder is kept to its owner, as XDG_RUNTIME_DIR must be for Qt.
        QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
        for (const QFileInfo &f : build.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Files with the .sys suffix are copied into the program folder, and everything else
            // is symlinked to the build.
            if (f.suffix() == QLatin1String("sys"))
                QFile::copy(f.filePath(), program + u'/' + f.fileName());
            else
                QFile::link(f.filePath(), program + u'/' + f.fileName());
        }
    }

    void TearDown() override
    {
        // serversDir is set only once SetUp has passed its skip checks. The test clears it after
        // its own stop step so the servers are not stopped twice.
        if (!serversDir.isEmpty())
            shell(QStringLiteral("./zelto servers stop"));
    }

    // A line of the README run from the repository's folder, as the user types it.
    int shell(const QString &line, QString *output = nullptr)
    {
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELTO_SERVERS_ADDRESS"), address);
        env.insert(QStringLiteral("ZELTO_SERVERS_DIR"), serversDir);
        sh.setProcessEnvironment(env);
        sh.setWorkingDirectory(QStringLiteral(ZELTO_SOURCE_DIR));
        sh.setProcessChannelMode(QProcess::MergedChannels);
        // Runs the line with bash -c from the source folder, with the server address and folder in
        // its environment.
        sh.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), line});
        // Past five minutes the line counts as failed (-1), as does a crash.
        if (!sh.waitForFinished(300000))
            return -1;
        const QString out = QString::fromUtf8(sh.readAll());
        std::cout << "README step: " << line.toStdString() << "\n" << out.toStdString() << std::flush;
        if (output)
            *output = out;
        return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
    }

    QProcessEnvironment programs() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Settings, Windows and runtime folders all lie under this run's root, and the offscreen
        // platform lets the programs run with no display.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("ZELTO_WINDOWS_DIR"), root + QStringLiteral("/windows"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("ZELTO_PROGRAM_DIR"), program);
        env.insert(QStringLiteral("ZELTO_AUTOMATION"), automation);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    QTemporaryDir servers{QDir::tempPath() + QStringLiteral("/zelto-readme-XXXXXX")};
    QString root, address, serversDir, program, automation;
};

// The object a caption names in a window, found by what it shows.
QString named(Driver &d, const QString &window, const QString &caption)
{
    // The driver finds the widget showing the caption in that window and gives back its object
    // name, or an empty name when there is none.
    const QString name = d.value({{"cmd", "find"}, {"text", caption}, {"window", window}}).toString();
    EXPECT_FALSE(name.isEmpty()) << "no \"" << caption.toStdString() << "\" in " << window.toStdString();
    return name;
}

bool clickCaption(Driver &d, const QString &window, const QString &caption)
{
    const QString name = named(d, window, caption);
    return !name.isEmpty() && d.click(name);
}

void fill(Driver &d, const QString &window, const QString &label, const QString &value)
{
    EXPECT_TRUE(d.ok({{"cmd", "fill"}, {"label", label}, {"value", value}, {"window", window}}))
        << label.toStdString();
}

QStringList subjects(Driver &d)
{
    QStringList out;
    // Column 1 of the message list holds the subject.
    for (int r = 0; r < d.rows(QStringLiteral("lvMessages")); ++r)
        out << d.cell(QStringLiteral("lvMessages"), r, 1);
    return out;
}

bool listed(Driver &d, const QString &subject)
{
    // A subject counts as listed when a row's subject starts with it.
    for (const QString &s : subjects(d))
        if (s.startsWith(subject))
            return true;
    return false;
}

// Shows a folder of the tree as a click on it does.
bool openFolder(Driver &d, const QString &folder)
{
    return d.ok({{"cmd", "clickRow"}, {"name", "TV1"}, {"text", folder}});
}

bool ended(qint64 pid)
{
    // Signal 0 only checks the process exists: a non-zero return means it is gone. A pid of 0 or
    // less never counts as ended.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

} // namespace

TEST_F(Readme, TheLocalServersRoadWorksAsWritten)
{
    const QList<Step> steps = readmeSteps();
    ASSERT_EQ(steps.size(), 7) << "the section's steps changed: the test follows seven";

    // 1. The servers, started and checked.
    ASSERT_FALSE(steps[0].commands.isEmpty());
    EXPECT_EQ(steps[0].commands.first(), QStringLiteral("./zelto servers start"));
    for (const QString &line : steps[0].commands)
        ASSERT_EQ(shell(line), 0) << line.toStdString();

    // 2. ZeltoMail, and the account.
    said(steps[1], QStringLiteral("Start ZeltoMail \\(`\\./zelto run`"));
    Program mail(automation, program, QStringLiteral("ZeltoMail"), {}, programs());
    ASSERT_TRUE(mail.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return mail.visible(QStringLiteral("frmMain")); }, 120000));
    // The step names a two-level menu path, and the driver gives back the object behind it, here
    // the accounts entry.
    const auto menu = said(steps[1], QStringLiteral("☰ → \"([^\"]+)\" → \"([^\"]+)\""));
    const QString accounts = mail.value({{"cmd", "menu"},
                                         {"name", "mnuMenu"},
                                         {"path", QJsonArray{menu.captured(1), menu.captured(2)}}})
                                 .toString();
    ASSERT_FALSE(accounts.isEmpty()) << "☰ holds no " << menu.captured(0).toStdString();
    mail.click(accounts);
    ASSERT_TRUE(waitFor([&] { return mail.windows().contains(QStringLiteral("frmOptions")); }));
    const auto account = fields(steps[1].text);
    ASSERT_EQ(account.size(), 7);
    for (auto [label, value] : account)
        fill(mail, QStringLiteral("frmOptions"), label, value.replace(QStringLiteral("127.0.0.1"), address));
    // The text before the first ". " names the boxes to tick, and the text after it names the
    // buttons to press.
    const auto ticks = said(steps[1], QStringLiteral("tick (.+?)\\. (.+)$"));
    for (const QString &box : captions(ticks.captured(1))) {
        const QString name = named(mail, QStringLiteral("frmOptions"), box);
        ASSERT_TRUE(mail.set(name, QStringLiteral("checked"), QStringLiteral("true")));
    }
    for (const QString &button : captions(ticks.captured(2)))
        ASSERT_TRUE(clickCaption(mail, QStringLiteral("frmOptions"), button));
    ASSERT_TRUE(waitFor([&] { return !mail.windows().contains(QStringLiteral("frmOptions")); }))
        << mail.boxes().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(mail.boxes().isEmpty()) << mail.boxes().join(QLatin1Char(' ')).toStdString();

    // 3. The first receive: the start's message, and the check's.
    const QString receive = said(steps[2], QStringLiteral("the button \"([^\"]+)\"")).captured(1);
    ASSERT_TRUE(clickCaption(mail, QStringLiteral("frmMain"), receive));
    // The second group holds the two expected subjects, and the third a text the first message's
    // body must contain.
    const auto inbox = said(steps[2], QStringLiteral("The \"([^\"]+)\" lists (.+?); click the first to read it: \"([^\"]+)\""));
    const QStringList first = captions(inbox.captured(2));
    ASSERT_EQ(first.size(), 2);
    ASSERT_TRUE(waitFor([&] { return listed(mail, first[0]) && listed(mail, first[1]); }, 120000))
        << subjects(mail).join(QStringLiteral(" | ")).toStdString() << " / " << mail.boxes().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(mail.clickRow(QStringLiteral("lvMessages"), int(subjects(mail).indexOf(first[0]))));
    EXPECT_TRUE(waitFor([&] {
        return mail.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(inbox.captured(3));
    })) << mail.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).toStdString();

    // 4. A message written in the composer, kept in the outbox.
    const auto compose = said(steps[3], QStringLiteral("the button \"([^\"]+)\" opens the composer, \"([^\"]+)\""));
    ASSERT_TRUE(clickCaption(mail, QStringLiteral("frmMain"), compose.captured(1)));
    {
        // Each composer driver lives only inside its braces, which close before the next step goes
        // on.
        Driver composer(automation, QStringLiteral("ZeltoSendMail"));
        ASSERT_TRUE(composer.connect()) << "the composer starts";
        ASSERT_TRUE(waitFor([&] {
            return composer.text(QStringLiteral("frmMail"), QStringLiteral("windowTitle")) == compose.captured(2)
                   && composer.visible(QStringLiteral("frmMail"));
        }));
        const auto message = fields(steps[3].text);
        ASSERT_EQ(message.size(), 3);
        for (const auto &[label, value] : message)
            fill(composer, QStringLiteral("frmMail"), label, value);
        // The step gives the post button, the message box text shown after posting, and says the
        // composer then closes.
        const auto post = said(steps[3], QStringLiteral("post it with the button \"([^\"]+)\".*it says \"([^\"]+)\"; \"([^\"]+)\", and it closes"));
        const qint64 pid = composer.pid();
        ASSERT_TRUE(clickCaption(composer, QStringLiteral("frmMail"), post.captured(1)));
        ASSERT_TRUE(waitFor([&] { return !composer.boxes().isEmpty(); }, 60000));
        EXPECT_EQ(composer.boxes(), QStringList{post.captured(2)});
        // Answering the box with Ok is what lets the composer end.
        composer.answer(QStringLiteral("Ok"));
        EXPECT_TRUE(waitFor([&] { return ended(pid); })) << "the composer closes";
    }
    const QString outbox = said(steps[3], QStringLiteral("The message waits in the \"([^\"]+)\"")).captured(1);
    ASSERT_TRUE(openFolder(mail, outbox));
    // The second field of step 4 is the subject, and the outbox has to list it.
    EXPECT_TRUE(waitFor([&] { return listed(mail, fields(steps[3].text).value(1).second); }))
        << subjects(mail).join(QStringLiteral(" | ")).toStdString();

    // 5. The outbox sent by a composer that closes by itself.
    const auto send = said(steps[4], QStringLiteral("the button \"([^\"]+)\" starts a composer .* the message is then in \"([^\"]+)\""));
    ASSERT_TRUE(clickCaption(mail, QStringLiteral("frmMain"), send.captured(1)));
    {
        Driver composer(automation, QStringLiteral("ZeltoSendMail"));
        ASSERT_TRUE(composer.connect()) << "the composer starts";
        const qint64 pid = composer.pid();
        // The wait ends on whichever comes first, a message box or the process ending. Any box
        // then counts as a failure.
        EXPECT_TRUE(waitFor([&] {
            if (!composer.boxes().isEmpty())
                return true;
            return ended(pid);
        }, 120000));
        EXPECT_TRUE(composer.boxes().isEmpty()) << composer.boxes().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(waitFor([&] { return ended(pid); })) << "the composer closes by itself";
    }
    const QString subject = fields(steps[3].text).value(1).second;
    ASSERT_TRUE(openFolder(mail, send.captured(2)));
    EXPECT_TRUE(waitFor([&] { return listed(mail, subject); })) << subjects(mail).join(QStringLiteral(" | ")).toStdString();

    // 6. Read back: what was sent comes in.
    const auto back = said(steps[5], QStringLiteral("\"([^\"]+)\" again; \"([^\"]+)\" is in the \"([^\"]+)\""));
    // Step 6 has to name the same receive button and the same subject as the earlier steps.
    EXPECT_EQ(back.captured(1), receive);
    EXPECT_EQ(back.captured(2), subject);
    ASSERT_TRUE(openFolder(mail, back.captured(3)));
    ASSERT_TRUE(clickCaption(mail, QStringLiteral("frmMain"), back.captured(1)));
    EXPECT_TRUE(waitFor([&] { return listed(mail, subject); }, 120000))
        << subjects(mail).join(QStringLiteral(" | ")).toStdString() << " / " << mail.boxes().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(mail.boxes().isEmpty()) << mail.boxes().join(QLatin1Char(' ')).toStdString();

    // 7. The servers stopped.
    ASSERT_FALSE(steps[6].commands.isEmpty());
    for (const QString &line : steps[6].commands)
        EXPECT_EQ(shell(line), 0) << line.toStdString();
    // Cleared so TearDown does not stop the servers a second time.
    serversDir.clear();
}
