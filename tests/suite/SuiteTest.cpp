// The whole suite as a practice uses it: the built programs run as processes of their
// own, each with its own settings folder, against the real servers (aiosmtpd, Dovecot),
// and are driven through their windows' objectNames. What one program writes is read by
// the real other program.
#include "ProgramDriver.h"

#include "common/compose/ComposeRequest.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/AddressBook.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "platform/secrets/SecretStore.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"
#include "platform/settings/Settings.h"
#include "settings/users/PracticeUsers.h"
#include "support/BaitFolder.h"
#include "support/BaseHolder.h"
#include "support/DovecotServer.h"
#include "support/EnglishWords.h"
#include "support/ScriptedPeer.h"
#include "support/FakeApicrypt.h"
#include "support/HtmlPartText.h"
#include "support/PictureFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"
#include "support/TestFiles.h"
#include "support/TestServers.h"
#include "support/ZipFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace suite_test;
using zelto::testing::DovecotServer;
using zelto::testing::SmtpServer;

namespace {

const QString Sender = QStringLiteral("dr.martin@cabinet-martin.fr");
const QString Colleague = QStringLiteral("dr.durand@cabinet-durand.fr");

// The colleague's account, receiving from `pop3` and sending through `smtp`.
Accounts::Account durandAccount(const QString &pop3, const QString &smtp)
{
    Accounts::Account a;
    a.Compte = QStringLiteral("Cabinet Durand");
    a.smtpserver = smtp;
    a.pop3server = pop3;
    a.username = QStringLiteral("durand");
    a.password = QStringLiteral("d-secret");
    a.Email = Colleague;
    a.lastname = QStringLiteral("Dr Durand");
    a.Synchro = true;
    return a;
}
const QString PassCode = QStringLiteral("s3cret-partag\u00e9");
// A subject that holds every separator of the composer's field lists and a body kind.
// and characters beyond Windows-1252.
const QString EveryCharacter = QStringLiteral("Taux \u2264 5 \u00b5g/l, \u03a9, 25 \u20ac, \u0153d\u00e8me, \u0141ukasz, \U0001F389");
const QString TrickySubject = QStringLiteral("Bilan NFS & CRP | iono \u00a7#LK\u00a7\u00a7autre.id ") + EveryCharacter;
const QString SenderName = QStringLiteral("Dr Martin \u0141ukasz \u0153 \U0001F389");

// The sender's account, sending through `smtp`.
Accounts::Account martinAccount(const QString &smtp)
{
    Accounts::Account a;
    a.Compte = QStringLiteral("Cabinet Martin");
    a.smtpserver = smtp;
    a.Email = Sender;
    a.lastname = SenderName;
    return a;
}

// The subject as the mail client stores a received one ("#" and double quotes become "_").
QString stored(QString subject)
{
    return subject.replace(QLatin1Char('#'), QLatin1Char('_')).replace(QLatin1Char('"'), QLatin1Char('_'));
}

QByteArray binaryFile(int seed)
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * seed) % 256));
    return bytes;
}

// 127.N.M.host, apart from other runs.
QString loopback(int host)
{
    static const int net = 20 + int(::getpid() % 200);
    static const int sub = int((::getpid() / 200) % 250) + 1;
    return QStringLiteral("127.%1.%2.%3").arg(net).arg(sub).arg(host);
}

// Whether the process has ended, reaped or not: one the suite's programs start detached is
// no child of ours and may stay a zombie. Its descriptor turns readable once every thread
// has ended and its files, the automation socket among them, are closed; a "Z" in /proc is
// not enough: the main thread shows it while the others still hold the socket, and the next
// composer's driver would connect to the dying one.
bool processEnded(qint64 pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return ::kill(pid_t(pid), 0) != 0;
    pollfd ended{fd, POLLIN, 0};
    const bool done = ::poll(&ended, 1, 0) > 0;
    ::close(fd);
    return done;
}

// Ends a program that one of the suite's programs started, by the pid it gives.
void endProgram(Driver &program)
{
    const qint64 pid = program.pid();
    if (pid > 0) {
        ::kill(pid_t(pid), SIGTERM);
        waitFor([pid] { return processEnded(pid); }, 10000);
    }
}

QString statusLines(Driver &program)
{
    QStringList lines;
    for (int i = 0; i < program.rows(QStringLiteral("lstStatus")); ++i)
        lines << program.cell(QStringLiteral("lstStatus"), i);
    return lines.join(QLatin1Char('|'));
}

// ZeltoMail started and every message of its mailbox received.
void receiveAll(Driver &client, int count)
{
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
    client.click(QStringLiteral("mnuEmail_0"));
    ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == count; }, 300000))
        << statusLines(client).toStdString();
}

// A crafted message: an HTML body with its inline parts (multipart/related), then its
// attachments, as a laboratory's or an attacker's mailer writes them.
struct Part {
    QByteArray type, name, contentId, bytes;
};
QByteArray craftedMail(const QByteArray &subject, const QByteArray &html, const QList<Part> &inline_,
                       const QList<Part> &attached, const QByteArray &date = "Tue, 05 Mar 2024 09:00:00 +0100")
{
    const auto body = [](const Part &p, const char *disposition) {
        QByteArray b = "Content-Type: " + p.type + (p.name.isEmpty() ? "" : "; name=\"" + p.name + "\"") +
                       "\r\nContent-Transfer-Encoding: base64\r\n";
        if (!p.contentId.isEmpty())
            b += "Content-ID: <" + p.contentId + ">\r\n";
        if (!p.name.isEmpty())
            b += "Content-Disposition: " + QByteArray(disposition) + "; filename=\"" + p.name + "\"\r\n";
        b += "\r\n";
        const QByteArray encoded = p.bytes.toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            b += encoded.mid(i, 76) + "\r\n";
        return b;
    };
    QByteArray related = "--rel\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                         html + "\r\n";
    for (const Part &p : inline_)
        related += "--rel\r\n" + body(p, "inline");
    related += "--rel--\r\n";
    QByteArray mail = "From: labo@labo-central.fr\r\nTo: " + Colleague.toLatin1() + "\r\nSubject: " + subject +
                      "\r\nDate: " + date + "\r\nMessage-ID: <" + subject.toHex().left(40) +
                      "@labo-central.fr>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
                      "--mix\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n" + related;
    for (const Part &p : attached)
        mail += "--mix\r\n" + body(p, "attachment");
    return mail + "--mix--\r\n";
}

// The peak of a process's resident memory, in bytes (VmHWM).
qint64 peakMemory(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// A received message stored as the mail client stores one; its id.
qint64 storeReceived(const QString &dataFolder, const QString &subject, const QString &date, bool unread,
                     const QString &toFull = Sender)
{
    zelto::db::Database db(dataFolder + QStringLiteral("data.mdb"));
    db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], ToFull, [From], [Date], Subject, Message, Header, Size, Box, "
                           "NotRead, Priority, RecievedDate) VALUES ('Cabinet Martin', ?, ?, 'labo@labo-central.fr', ?, "
                           "?, ?, 'H', 12, ?, ?, 3, '2024-03-01 00:00:00')"),
            {Sender, toFull, date, subject, QStringLiteral("Texte de ") + subject.left(40), QStringLiteral("\u00a7"),
             unread ? -1 : 0});
    return db.lastInsertId();
}

struct Receiver;

// Exports the shown message's results, the windows answered as a secretary would: each
// header window, seen first by `header`, and the notice confirmed; any other box is a failure.
// Whether the export ended with the main window alone.
bool exportShown(Program &client, const std::function<void()> &header)
{
    client.click(QStringLiteral("ExportHPRIM"));
    return waitFor([&] {
        const QStringList windows = client.windows();
        if (windows.contains(QStringLiteral("frmHPRIM"))) {
            header();
            client.click(QStringLiteral("frmHPRIM/Command1"));
        } else if (windows.contains(QStringLiteral("frmAfficheMessage"))) {
            client.click(QStringLiteral("frmAfficheMessage/MessageCmd"));
        } else if (!client.boxes().isEmpty()) {
            ADD_FAILURE() << client.boxes().join(QLatin1Char(' ')).toStdString() << client.answer(QStringLiteral("Ok")).toStdString();
        }
        return !client.visible(QStringLiteral("ExportHPRIM")) && windows == QStringList{QStringLiteral("frmMain")};
    }, 60000);
}

class Suite : public ::testing::Test {
    friend struct Receiver;

protected:
    void SetUp() override
    {
        root = zelto::testing::tempDir();
        program = root + QStringLiteral("/program");
        automation = root + QStringLiteral("/automation");
        shots = QStringLiteral(ZELTO_SCREENSHOT_DIR);
        QDir().mkpath(automation);
        QDir().mkpath(shots);
        // The program folder of one installation: the built programs beside their files.
        const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
        QDir().mkpath(program + QStringLiteral("/Tmp"));
        QDir().mkpath(program + QStringLiteral("/PJ"));
        for (const QFileInfo &f : build.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (f.suffix() == QLatin1String("sys"))
                QFile::copy(f.filePath(), program + QLatin1Char('/') + f.fileName());
            else
                QFile::link(f.filePath(), program + QLatin1Char('/') + f.fileName());
        }
        // One address book for the practice: the colleague and the pass code they share.
        zelto::db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), program + QStringLiteral("/adressbook.adr"));
        zelto::db::Database book(program + QStringLiteral("/adressbook.adr"));
        AddressBook::upgrade(book);
        for (const QString &address : {Colleague, Sender})
            book.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email, Zeltocrypt) VALUES (?, ?, ?, ?)"),
                      {QStringLiteral("DURAND"), QStringLiteral("Paul"), address, zelto::SecretStore::protect(PassCode)});
        apicrypt = root + QStringLiteral("/Apicrypt");
        ASSERT_NO_FATAL_FAILURE(zelto::testing::makeFakeApicrypt(apicrypt, QStringLiteral("martin.125")));
    }

    // A settings folder and a data folder of their own, with one mail account.
    QString user(const QString &name, const Accounts::Account &account)
    {
        const QString config = root + QStringLiteral("/") + name + QStringLiteral("/config");
        const QString data = root + QStringLiteral("/") + name + QStringLiteral("/data/");
        QDir().mkpath(config);
        QDir().mkpath(data);
        QDir().mkpath(runtime(config));
        QFile::setPermissions(runtime(config), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const auto set = [](const char *section, const char *key, const QString &value) {
            zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QLatin1String(section), QLatin1String(key), value);
        };
        set("Database", "Path", data);
        set("Account", "SendOut", QStringLiteral("0"));
        set("Account", "ApiCryptPath", apicrypt);
        set("Account", "ApicryptID", QStringLiteral("martin"));
        qputenv("XDG_CONFIG_HOME", previous);

        zelto::db::createFromTemplate(program + QStringLiteral("/data.sys"), data + QStringLiteral("data.mdb"));
        zelto::db::Database db(data + QStringLiteral("data.mdb"));
        MailDatabase::upgrade(db, QStringLiteral("2024-03-05"));
        Accounts::Save(db, account);
        return config;
    }

    // The practice's own user, whose account sends from Sender through no server.
    QString sendingUser()
    {
        Accounts::Account account;
        account.Compte = QStringLiteral("Cabinet Martin");
        account.Email = Sender;
        return user(QStringLiteral("martin"), account);
    }
    static QString dataFolder(const QString &config) { return QFileInfo(config).path() + QStringLiteral("/data/"); }

    // One setting saved in the settings folder `config`, as that user's programs read it.
    static void saveUserSetting(const QString &config, const char *app, const char *key, const QString &value,
                                const char *section = "Account")
    {
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        zelto::settings::saveSetting(QLatin1String(app), QLatin1String(section), QLatin1String(key), value);
        qputenv("XDG_CONFIG_HOME", previous);
    }

    // The practice's archive folder with its three bases, named as both clients' HPRIM folder.
    QString hprimFolder(const QString &name = QStringLiteral("hprim"))
    {
        const QString hprim = root + u'/' + name + u'/';
        QDir().mkpath(hprim);
        for (const char *name : {"Resultat", "PJ", "User"})
            zelto::db::createFromTemplate(program + u'/' + QLatin1String(name) + QStringLiteral(".sys"),
                                          hprim + QLatin1String(name) + QStringLiteral(".mdb"));
        return hprim;
    }

    static void useHprimFolder(const QString &config, const QString &hprim)
    {
        for (const char *app : {"Zelto_Mail", "Zelto_Messages"})
            saveUserSetting(config, app, "HPRIMPath", hprim);
    }

    // A user of the archive folder `hprim`, whose one account sends through no server.
    QString archiveUser(const QString &name, const QString &hprim)
    {
        Accounts::Account account;
        account.Compte = QStringLiteral("Cabinet");
        account.smtpserver = QStringLiteral("smtp.invalid");
        account.Email = Colleague;
        const QString config = user(name, account);
        useHprimFolder(config, hprim);
        return config;
    }

    // ZeltoMail, once it answers, receives `count` messages; false when they are not all listed.
    static bool receive(Program &client, int count)
    {
        if (!client.connect() || !waitFor([&] { return client.visible(QStringLiteral("frmMain")); }))
            return false;
        client.click(QStringLiteral("mnuEmail_0"));
        return waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == count; }, 300000);
    }

    // The practice's one user, DURAND Paul, in the archive folder `hprim`.
    static void addDurand(const QString &hprim)
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                   {PracticeUsers::Encipher(QStringLiteral("DURAND")), PracticeUsers::Encipher(QStringLiteral("Paul")),
                    PracticeUsers::Encipher(QStringLiteral("secret"))});
    }

    // ZeltoMessage, once it answers, logged in as a practice user (DURAND Paul unless told).
    static void logIn(Program &archive, const QString &name = QStringLiteral("DURAND"),
                      const QString &first = QStringLiteral("Paul"), const QString &password = QStringLiteral("secret"))
    {
        ASSERT_TRUE(archive.connect()) << "ZeltoMessage answers";
        ASSERT_TRUE(waitFor([&] { return archive.windows().contains(QStringLiteral("frmLogin")); }))
            << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
        archive.set(QStringLiteral("frmLogin/txtUserName"), QStringLiteral("text"), name);
        archive.set(QStringLiteral("frmLogin/txtUserPrenom"), QStringLiteral("text"), first);
        archive.set(QStringLiteral("frmLogin/txtPassword_0"), QStringLiteral("text"), password);
        archive.click(QStringLiteral("frmLogin/cmdOK"));
    }

    QProcessEnvironment environment(const QString &config)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime(config));
        env.insert(QStringLiteral("ZELTO_PROGRAM_DIR"), program);
        env.insert(QStringLiteral("ZELTO_AUTOMATION"), automation);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    static QString runtime(const QString &config) { return QFileInfo(config).path() + QStringLiteral("/runtime"); }

    // What the display's work folder holds for an attachment of the shown message.
    static QByteArray workFile(const QString &config, const QString &name)
    {
        return zelto::testing::readAll(runtime(config) + QStringLiteral("/zelto/Tmp/") + name);
    }

    QString root, program, automation, apicrypt, shots;
};

TEST_F(Suite, MessagesTravelFromTheComposerToTheMailClientAndBack)
{
    SmtpServer smtp;
    ASSERT_TRUE(smtp.start()) << "aiosmtpd";
    DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();

    const QString senderConfig = user(QStringLiteral("martin"), martinAccount(smtp.host));

    // The mail client stores attachment names without blanks.
    const QString attachment = root + QStringLiteral("/radio-thorax.jpg");
    zelto::testing::writeAll(attachment, binaryFile(7));

    // Three messages, each written in a composer of its own: plain, ZeltoCrypt under the
    // pass code of the address book, Apicrypt through the stand-in.
    struct Outgoing {
        const char *name;
        QString to, subject, body;
        int button; // Command1: 0 plain, 1 encrypted
    };
    const Outgoing outgoing[] = {
        {"plain", Colleague, TrickySubject, QStringLiteral("Résultats en pièce jointe : ") + EveryCharacter, 0},
        {"ZeltoCrypt", Colleague, QStringLiteral("Compte rendu"), QStringLiteral("Secret médical à garder."), 1},
        {"Apicrypt", QStringLiteral("durand@medecin.apicrypt.org"), QStringLiteral("Courrier"),
         QStringLiteral("Lettre chiffrée pour le confrère."), 1},
    };
    int sent = 0;
    for (const Outgoing &o : outgoing) {
        SCOPED_TRACE(o.name);
        Program composer(automation, program, QStringLiteral("ZeltoSendMail"), {QStringLiteral("NEW")},
                         environment(senderConfig));
        ASSERT_TRUE(composer.connect()) << "the composer answers";
        // Once the first activation has read the command line, it hides the send-all button.
        ASSERT_TRUE(waitFor([&] {
            return composer.visible(QStringLiteral("frmMail")) && !composer.visible(QStringLiteral("Command2"));
        }));
        composer.set(QStringLiteral("txtTo"), QStringLiteral("currentText"), o.to);
        composer.set(QStringLiteral("txtSubject"), QStringLiteral("text"), o.subject);
        composer.set(QStringLiteral("rtfMail"), QStringLiteral("plainText"), o.body);
        composer.set(QStringLiteral("txtAttach"), QStringLiteral("text"), attachment);
        if (o.button == 1 && o.to == Colleague)
            composer.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-composer.png"));
        composer.click(QStringLiteral("Command1_%1").arg(o.button));

        // The windows the send opens, answered as a user would.
        bool passCodeShown = false;
        ASSERT_TRUE(waitFor([&] {
            if (!composer.running())
                return true;
            const QStringList windows = composer.windows();
            if (windows.contains(QStringLiteral("frmChoixCrypt"))) {
                composer.click(QStringLiteral("frmChoixCrypt/Command1_1"));
            } else if (windows.contains(QStringLiteral("frmPassword"))) {
                // The pass code comes from the address book.
                EXPECT_EQ(composer.text(QStringLiteral("frmPassword/txtPassword")), PassCode);
                passCodeShown = true;
                composer.click(QStringLiteral("frmPassword/cmdOK"));
            } else if (windows.contains(QStringLiteral("frmHPRIM"))) {
                composer.click(QStringLiteral("frmHPRIM/cmdNon"));
            } else if (!composer.boxes().isEmpty()) {
                ADD_FAILURE() << composer.boxes().join(QStringLiteral(" / ")).toStdString();
                composer.answer(QStringLiteral("Ok"));
            }
            return false;
        }, 90000)) << "the composer closes after sending: " << composer.windows().join(QLatin1Char(' ')).toStdString()
                    << " / " << composer.text(QStringLiteral("lblProgress")).toStdString() << " / "
                    << composer.boxes().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(passCodeShown, o.subject == QStringLiteral("Compte rendu"));
        ASSERT_EQ(smtp.messages(++sent).size(), sent);
    }

    // Python's email package reads every character of the plain message back.
    {
        const QString file = root + QStringLiteral("/plain.eml");
        zelto::testing::writeAll(file, smtp.messages(3).value(0));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
import email, json, sys
from email import policy
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=policy.default)
json.dump({'subject': str(m['subject']), 'name': m['from'].addresses[0].display_name,
           'body': m.get_body(('plain',)).get_content()}, sys.stdout)
)PY"), file});
        ASSERT_TRUE(python.waitForFinished(30000));
        const QJsonObject got = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        EXPECT_EQ(got.value(QStringLiteral("subject")).toString(), TrickySubject);
        EXPECT_EQ(got.value(QStringLiteral("name")).toString(), SenderName);
        EXPECT_TRUE(got.value(QStringLiteral("body")).toString().contains(outgoing[0].body))
            << got.value(QStringLiteral("body")).toString().toStdString();
    }

    // What the SMTP server accepted reaches the colleague's mailbox.
    for (const QByteArray &m : smtp.messages(3))
        dovecot.deliver(QStringLiteral("durand"), m);

    const Accounts::Account receiving = durandAccount(dovecot.address(), smtp.host);
    const QString colleagueConfig = user(QStringLiteral("durand"), receiving);
    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(colleagueConfig));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
    client.click(QStringLiteral("mnuEmail_0")); // "de tous les comptes"
    ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 3; }, 90000))
        << client.windows().join(QLatin1Char(' ')).toStdString() << " / " << client.boxes().join(QLatin1Char(' ')).toStdString()
        << " / " << statusLines(client).toStdString();

    // Shows the message of that subject as a user does, with a click on its row (again
    // when the list was busy), answering the pass-code window; false when it never shows.
    const auto show = [&](const QString &subject, const QString &body) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            int row = -1;
            for (int r = 0; r < client.rows(QStringLiteral("lvMessages")) && row < 0; ++r)
                for (int column = 0; column < 8 && row < 0; ++column)
                    if (client.cell(QStringLiteral("lvMessages"), r, column).startsWith(stored(subject)))
                        row = r;
            if (row < 0)
                return false;
            client.clickRow(QStringLiteral("lvMessages"), row);
            if (waitFor([&] {
                    if (client.windows().contains(QStringLiteral("frmPassword"))) {
                        EXPECT_EQ(client.text(QStringLiteral("frmPassword/txtPassword")), PassCode);
                        client.click(QStringLiteral("frmPassword/cmdOK"));
                    }
                    return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(body);
                }, 30000))
                return true;
        }
        return false;
    };

    // Each message shown decrypted, its attachment byte for byte.
    for (const Outgoing &o : outgoing) {
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(show(o.subject, o.body)) << client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).toStdString();
        // Its work file is written when it is previewed: the user clicks its row once it is
        // listed, and again when the first click came while the display was still laying out.
        ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvAttachments")) >= 1; }));
        const auto previewed = [&] { return workFile(colleagueConfig, QFileInfo(attachment).fileName()) == binaryFile(7); };
        for (int attempt = 0; attempt < 4 && !previewed(); ++attempt)
            if (client.clickRow(QStringLiteral("lvAttachments"), 0))
                waitFor(previewed, 20000);
        EXPECT_TRUE(previewed()) << client.rows(QStringLiteral("lvAttachments")) << " "
                                 << client.cell(QStringLiteral("lvAttachments"), 0).toStdString();
        if (o.button == 1 && o.to == Colleague)
            client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-zeltomail.png"));
    }

    // A reply to the subject with every separator reaches the composer whole.
    ASSERT_TRUE(show(TrickySubject, outgoing[0].body));
    client.click(QStringLiteral("cmdReplyMessage"));
    Driver reply(automation, QStringLiteral("ZeltoSendMail"));
    ASSERT_TRUE(reply.connect()) << "the reply's composer answers";
    ASSERT_TRUE(waitFor([&] {
        return reply.text(QStringLiteral("txtSubject")) == QStringLiteral("Re: ") + stored(TrickySubject);
    }))
        << reply.text(QStringLiteral("txtSubject")).toStdString();
    EXPECT_EQ(reply.text(QStringLiteral("txtTo"), QStringLiteral("currentText")), Sender);
    const QString quoted = reply.text(QStringLiteral("rtfMail"), QStringLiteral("plainText"));
    EXPECT_TRUE(quoted.contains(QStringLiteral("Message Original"))) << quoted.toStdString();
    EXPECT_TRUE(quoted.contains(outgoing[0].body)) << quoted.toStdString();
    EXPECT_TRUE(reply.text(QStringLiteral("txtAttach")).isEmpty()) << "nothing of the Tmp folder attached";
    reply.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-reply.png"));
    endProgram(reply);
}

// Text typed in the composer with French typography (no-break spaces before ":" and ";",
// inside quotes), leading blanks, tabs and blank runs reaches the peer as typed in the
// HTML sent.
TEST_F(Suite, TheComposerSendsItsTypedTextBlankForBlank)
{
    SmtpServer smtp;
    ASSERT_TRUE(smtp.start()) << "aiosmtpd";
    const QString config = user(QStringLiteral("martin"), martinAccount(smtp.host));
    saveUserSetting(config, "Zelto_Mail", "HTML", QStringLiteral("Vrai"));

    Program composer(automation, program, QStringLiteral("ZeltoSendMail"), {QStringLiteral("NEW")}, environment(config));
    ASSERT_TRUE(composer.connect()) << "the composer answers";
    ASSERT_TRUE(waitFor([&] {
        return composer.visible(QStringLiteral("frmMail")) && !composer.visible(QStringLiteral("Command2"));
    }));
    composer.set(QStringLiteral("txtTo"), QStringLiteral("currentText"), Colleague);
    composer.set(QStringLiteral("txtSubject"), QStringLiteral("text"), QStringLiteral("Typographie"));
    const QString typed = QStringLiteral("Dose\u00a0: 5\u00a0mg/l\u00a0; \u00ab\u00a0texte\u00a0\u00bb\n"
                                         "    Retrait de quatre blancs\n"
                                         "Valeur\t5,2\tmmol/l\n"
                                         "\t\tDeux  blancs   trois\n"
                                         "  \u2265 5 \u00b5g/l, 25 \u20ac, \u0153d\u00e8me, \u0141ukasz, \U0001F389");
    ASSERT_TRUE(composer.type(QStringLiteral("rtfMail"), typed));
    composer.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-composer-typography.png"));
    composer.click(QStringLiteral("Command1_0"));
    ASSERT_TRUE(waitFor([&] {
        if (!composer.running())
            return true;
        if (composer.windows().contains(QStringLiteral("frmHPRIM"))) {
            composer.click(QStringLiteral("frmHPRIM/cmdNon"));
        } else if (!composer.boxes().isEmpty()) {
            ADD_FAILURE() << composer.boxes().join(QStringLiteral(" / ")).toStdString();
            composer.answer(QStringLiteral("Ok"));
        }
        return false;
    }, 90000)) << "the composer closes after sending";
    const QList<QByteArray> mails = smtp.messages(1);
    ASSERT_EQ(mails.size(), 1);
    const zelto::testing::HtmlPartText got = zelto::testing::htmlPartText(mails[0]);
    EXPECT_EQ(got.defects, 0);
    EXPECT_EQ(got.text, typed);
}

// "Poster la boite d'envoi" (ZeltoSendMail SENDALL) with the SMTP server down: the failure's
// box is there until it is answered, and the program then ends with status 1, the message still
// in the outbox; SIGTERM at that box (a shutdown) ends it at once, with status 1, the message
// kept.
TEST_F(Suite, AFailedSendAllWaitsForItsAnswerAndEndsInFailure)
{
    const zelto::testing::ClosedPort down = zelto::testing::ClosedPort::atRandomAddress(25);
    ASSERT_EQ(down.port(), 25);
    Accounts::Account account = martinAccount(down.address());
    const QString config = user(QStringLiteral("martin"), account);
    const QString base = dataFolder(config) + QStringLiteral("data.mdb");
    zelto::db::Database(base).exec(
        QStringLiteral("INSERT INTO OutBox ([To], [From], Subject, Message, [Date], Compte) VALUES (?, ?, ?, ?, ?, ?)"),
        {Colleague, Colleague, EveryCharacter, QStringLiteral("Texte"), QStringLiteral("2024-05-06 07:08:09"),
         account.Compte});
    const QString failed = QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: \r\nImpossible de "
                                          "se connecter au serveur SMTP ");
    for (const bool sigterm : {false, true}) {
        SCOPED_TRACE(sigterm ? "SIGTERM at the box" : "answered");
        Program composer(automation, program, QStringLiteral("ZeltoSendMail"), {QStringLiteral("SENDALL")},
                         environment(config));
        ASSERT_TRUE(composer.connect()) << "the composer answers";
        ASSERT_TRUE(waitFor([&] { return !composer.boxes().filter(failed).isEmpty(); }, 120000))
            << composer.boxes().join(QStringLiteral(" / ")).toStdString();
        composer.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-sendall-failed.png"));
        EXPECT_EQ(composer.boxes().size(), 1) << "one send-all";
        if (sigterm) {
            ::kill(pid_t(composer.pid()), SIGTERM);
        } else {
            EXPECT_TRUE(composer.running());
            composer.answer(QStringLiteral("Ok"));
        }
        ASSERT_TRUE(composer.finished(120000));
        EXPECT_EQ(composer.exitCode(), 1);
        zelto::db::Database db(base);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM OutBox")).toInt(), 1);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Sent")).toInt(), 0);
    }
}

// Quoted-printable of the text's UTF-8 bytes, lines kept, blanks ending a line encoded (the
// lines given are short: no soft line breaks).
QByteArray quotedPrintable(const QString &text)
{
    QByteArray out;
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        const QByteArray bytes = line.toUtf8();
        QByteArray encoded;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes[i]);
            const bool last = i + 1 == bytes.size();
            if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last))
                encoded += char(b);
            else
                encoded += '=' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        }
        EXPECT_LE(encoded.size(), 76);
        out += encoded + "\r\n";
    }
    out.chop(2);
    return out;
}

TEST_F(Suite, AnHprimResultReachesThePracticeExactlyAsItArrived)
{
    DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(2), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    // A result in its fixed columns: the codes in 10 places, a blank, the names from the 12th;
    // an aligned table of values with leading blanks, runs of blanks, tabs and blanks ending lines.
    const QStringList header = {
        QStringLiteral("CODE01"), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("12 rue des Lilas"),
        QString(), QStringLiteral("75011 PARIS"), QStringLiteral("05/11/1962"), QStringLiteral("1620575011001"),
        QStringLiteral("D2024-001"), QStringLiteral("07/03/2024"), QStringLiteral("LAB001     LABO CENTRAL"),
        QStringLiteral("DR0001     DR TEST")};
    const QStringList values = {
        QStringLiteral("   Examen          Résultat   Unité    Normes   "),
        QStringLiteral("   Glycémie        1,02       g/l      0,70-1,10"),
        QStringLiteral("   Créatinine\t\t9          mg/l     ≥ 5 µg/l"),
        QStringLiteral("     Œdème : aucun        25 €"),
        QStringLiteral("*FIN")};
    const QString received = (header + values).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    dovecot.deliver(QStringLiteral("durand"),
                    "From: labo@labo-central.fr\r\nTo: " + Colleague.toLatin1()
                        + "\r\nSubject: Resultats DUPONT\r\nDate: Mon, 07 Mar 2024 10:15:00 +0100\r\n"
                          "Message-ID: <hprim1@labo-central.fr>\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                        + quotedPrintable(received));
    const auto asShown = [](QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };

    // The practice's archive folder and its one user.
    const QString hprim = hprimFolder();
    addDurand(hprim);

    const Accounts::Account receiving = durandAccount(dovecot.address(), QStringLiteral("smtp.invalid"));
    const QString config = user(QStringLiteral("durand"), receiving);
    useHprimFolder(config, hprim);

    // A reply's composer, started by either client: the quote holds the received lines.
    const auto replyQuotes = [&](const char *client) {
        SCOPED_TRACE(client);
        Driver reply(automation, QStringLiteral("ZeltoSendMail"));
        ASSERT_TRUE(reply.connect()) << "the reply's composer answers";
        ASSERT_TRUE(waitFor([&] { return reply.text(QStringLiteral("rtfMail"), QStringLiteral("plainText")).contains(QStringLiteral("*FIN")); }))
            << reply.text(QStringLiteral("rtfMail"), QStringLiteral("plainText")).toStdString();
        const QString quoted = reply.text(QStringLiteral("rtfMail"), QStringLiteral("plainText"));
        EXPECT_TRUE(quoted.contains(asShown(received.chopped(2)))) << quoted.toStdString();
        reply.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-hprim-reply-%1.png").arg(QLatin1String(client)));
        endProgram(reply);
    };

    {
        Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
        ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
        ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
        client.click(QStringLiteral("mnuEmail_0"));
        ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 1; }, 90000))
            << client.boxes().join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(waitFor([&] {
            if (!client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Glycémie")))
                client.clickRow(QStringLiteral("lvMessages"), 0);
            // Recognised as a result once the display is done.
            return client.visible(QStringLiteral("ExportHPRIM"))
                   && client.text(QStringLiteral("ExportHPRIM")) == QStringLiteral("E&xporter HPRIM");
        }, 20000));
        // The text view shows the received text blank for blank.
        EXPECT_EQ(client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")), asShown(received));
        client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-hprim-zeltomail.png"));

        client.click(QStringLiteral("cmdReplyMessage"));
        replyQuotes("ZeltoMail");

        // The header window shows the codes and names in their columns.
        bool headerShown = false;
        ASSERT_TRUE(exportShown(client, [&] {
            if (headerShown)
                return;
            headerShown = true;
            client.grab(QStringLiteral("frmHPRIM"), shots + QStringLiteral("/suite-hprim-header.png"));
            EXPECT_EQ(client.text(QStringLiteral("frmHPRIM/Text1_10")), QStringLiteral("LAB001    "));
            EXPECT_EQ(client.text(QStringLiteral("frmHPRIM/Text1_101")), QStringLiteral("LABO CENTRAL"));
            EXPECT_EQ(client.text(QStringLiteral("frmHPRIM/Text1_11")), QStringLiteral("DR0001    "));
            EXPECT_EQ(client.text(QStringLiteral("frmHPRIM/Text1_111")), QStringLiteral("DR TEST"));
        })) << client.windows().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(headerShown);
    }

    // The result's row and its "msg" file hold the received lines.
    {
        zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
        const zelto::db::Rows rows = resultat.query(QStringLiteral("SELECT * FROM RESULTAT"));
        ASSERT_EQ(rows.size(), 1);
        const auto column = [&](const char *name) { return rows.first().value(QLatin1String(name)).toString(); };
        EXPECT_EQ(column("Expediteur"), header[10]);
        EXPECT_EQ(column("Destinataire"), header[11]);
        EXPECT_EQ(column("TEXTE"), received);
        EXPECT_EQ(zelto::TextOfTextPage(column("HtmlMessage")), received);
        QStringList files;
        QDirIterator found(hprim, {QStringLiteral("msg*")}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            files << found.next();
        ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        // Windows-1252, "≥" in its nearest form.
        const QByteArray msg =
            "CODE01\r\nDUPONT\r\nJean\r\n12 rue des Lilas\r\n\r\n75011 PARIS\r\n05/11/1962\r\n1620575011001\r\n"
            "D2024-001\r\n07/03/2024\r\nLAB001     LABO CENTRAL\r\nDR0001     DR TEST\r\n"
            "   Examen          R\xe9sultat   Unit\xe9    Normes   \r\n"
            "   Glyc\xe9mie        1,02       g/l      0,70-1,10\r\n"
            "   Cr\xe9" "atinine\t\t9          mg/l     >= 5 \xb5g/l\r\n"
            "     \x8c" "d\xe8me : aucun        25 \x80\r\n*FIN\r\n";
        EXPECT_EQ(zelto::testing::readAll(files.first()), msg);
    }

    Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
    ASSERT_NO_FATAL_FAILURE(logIn(archive));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("ResultatList")) == 1; }))
        << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(archive.cell(QStringLiteral("ResultatList"), 0, 0), QStringLiteral("DUPONT"));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("lvMessages")) == 1; }));
    // The patient the export recognised stands before the subject; the result is the user's.
    EXPECT_EQ(archive.cell(QStringLiteral("lvMessages"), 0, 1), QStringLiteral("-=> DUPONT Jean - Resultats DUPONT"));
    EXPECT_EQ(archive.cell(QStringLiteral("lvMessages"), 0, 3), QStringLiteral("DURAND Paul"));
    ASSERT_TRUE(waitFor([&] {
        return archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("*FIN"));
    })) << archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).toStdString();
    EXPECT_EQ(archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")), asShown(received));
    archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-zeltomessage.png"));
    archive.click(QStringLiteral("cmdReplyMessage"));
    replyQuotes("ZeltoMessage");
}

// Laboratory results sent as named text files (tests/fixtures/mime): beside a covering note,
// alone, and two in one message. Received through Dovecot with the automatic export on, each
// message is a result whose subject names its patient; the unread pass files each result once,
// whatever is shown again; ZeltoMessage shows the result a file held, then its note.
TEST_F(Suite, ResultsSentAsTextFilesAreEachFiledOnceByTheAutomaticExport)
{
    const QString fixtures = QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures/mime/");
    DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(41), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    for (const char *fixture : {"resultat-joint.eml", "resultat-seul.eml", "resultats-deux.eml"})
        dovecot.deliver(QStringLiteral("durand"), zelto::testing::readAll(fixtures + QLatin1String(fixture)));
    const QString hprim = hprimFolder();
    addDurand(hprim);
    const QString config = user(QStringLiteral("durand"), durandAccount(dovecot.address(), QStringLiteral("smtp.invalid")));
    useHprimFolder(config, hprim);
    saveUserSetting(config, "Zelto_Mail", "AutoExport", QStringLiteral("1"));
    const QStringList subjects = {QStringLiteral("-=> MARTIN Łukasz - Résultats du 07/03/2024"),
                                  QStringLiteral("-=> DUPONT Zoë - Resultats DUPONT"),
                                  QStringLiteral("-=> BERNARD Chloé - Résultats BERNARD et PETIT")};
    {
        Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
        ASSERT_TRUE(receive(client, 3)) << client.boxes().join(QLatin1Char(' ')).toStdString();
        // The windows of the export, answered as a secretary would, until every message is
        // filed and read.
        const auto answerUntil = [&](const std::function<bool()> &done) {
            return waitFor([&] {
                const QStringList windows = client.windows();
                if (windows.contains(QStringLiteral("frmHPRIM")))
                    client.click(QStringLiteral("frmHPRIM/Command1"));
                else if (windows.contains(QStringLiteral("frmAfficheMessage")))
                    client.click(QStringLiteral("frmAfficheMessage/MessageCmd"));
                else if (const QStringList boxes = client.boxes(); !boxes.isEmpty()) {
                    // This test reads data.mdb as another program would: what met it is done later.
                    if (!boxes.first().contains(QStringLiteral("utilisée par un autre programme")))
                        ADD_FAILURE() << boxes.join(QLatin1Char(' ')).toStdString();
                    client.answer(QStringLiteral("Ok"));
                }
                return windows == QStringList{QStringLiteral("frmMain")} && done();
            }, 180000);
        };
        const auto listed = [&] {
            QStringList cells;
            for (int r = 0; r < client.rows(QStringLiteral("lvMessages")); ++r)
                cells << client.cell(QStringLiteral("lvMessages"), r, 1);
            cells.sort();
            return cells;
        };
        const auto messages = [&](const char *where) {
            zelto::db::Database mail(dataFolder(config) + QStringLiteral("data.mdb"));
            return mail.scalar(QStringLiteral("SELECT count(*) FROM Mails WHERE ") + QLatin1String(where)).toInt();
        };
        // The message shown once the mail is listed is exported at the end of its display.
        ASSERT_TRUE(answerUntil([&] { return messages("HPRIMExported <> 0") > 0; }));
        ASSERT_TRUE(client.visible(QStringLiteral("Command3")));
        client.click(QStringLiteral("Command3"));
        ASSERT_TRUE(answerUntil([&] { return messages("HPRIMExported = 0 OR NotRead <> 0") == 0; }));
        QStringList sorted = subjects;
        sorted.sort();
        EXPECT_TRUE(waitFor([&] { return listed() == sorted; })) << listed().join(QLatin1Char('|')).toStdString();
        // The pass again, and each message shown again: a result, exported already.
        client.click(QStringLiteral("Command3"));
        // What each shows: the covering note (the files are listed), or the file itself.
        const QStringList texts = {QStringLiteral("Résultats ci-joints.\nŁukasz Nowak"),
                                   QStringLiteral("   Hémoglobine     13,2       g/dl     12,0-16,0"),
                                   QStringLiteral("TSH ≥ 2 à recontrôler.")};
        for (int r = 0; r < 3; ++r) {
            const int k = int(subjects.indexOf(client.cell(QStringLiteral("lvMessages"), r, 1)));
            ASSERT_GE(k, 0);
            client.clickRow(QStringLiteral("lvMessages"), r);
            EXPECT_TRUE(answerUntil([&] {
                return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(texts[k])
                       && client.visible(QStringLiteral("ExportHPRIM"))
                       && client.text(QStringLiteral("ExportHPRIM")) == QStringLiteral("E&xporter HPRIM");
            })) << subjects[k].toStdString();
            client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-attached-result-%1.png").arg(k));
        }
        EXPECT_TRUE(answerUntil([] { return true; }));
    }

    // Four results, each once, each with the lines the laboratory wrote.
    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
    QStringList names;
    QString martin;
    for (const QSqlRecord &row : resultat.query(QStringLiteral("SELECT * FROM RESULTAT ORDER BY Compteur"))) {
        names << row.value(QStringLiteral("Nom")).toString() + u' ' + row.value(QStringLiteral("Prenom")).toString();
        if (row.value(QStringLiteral("Nom")).toString() == QLatin1String("MARTIN"))
            martin = row.value(QStringLiteral("TEXTE")).toString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("BERNARD Chloé"), QStringLiteral("DUPONT Zoë"),
                                  QStringLiteral("MARTIN Łukasz"), QStringLiteral("PETIT Noël")}));
    EXPECT_TRUE(martin.contains(QStringLiteral("\r\n   Créatinine\t\t9          mg/l     ≥ 5 µg/l\r\n"))) << martin.toStdString();
    QStringList files;
    QDirIterator found(hprim, {QStringLiteral("msg*")}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    EXPECT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();

    // The practice reads MARTIN's result, then the note it came with.
    Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
    ASSERT_NO_FATAL_FAILURE(logIn(archive));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("ResultatList")) == 4; }))
        << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
    int row = -1;
    for (int r = 0; r < 4 && row < 0; ++r)
        if (archive.cell(QStringLiteral("ResultatList"), r, 0) == QLatin1String("MARTIN"))
            row = r;
    ASSERT_GE(row, 0);
    archive.clickRow(QStringLiteral("ResultatList"), row);
    ASSERT_TRUE(waitFor([&] {
        if (archive.rows(QStringLiteral("lvMessages")) == 1 &&
            !archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("MARTIN")))
            archive.clickRow(QStringLiteral("lvMessages"), 0);
        return archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Résultats ci-joints."));
    })) << archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).toStdString();
    const QString shown = archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("MART01\nMARTIN\nŁukasz\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\n   Créatinine\t\t9          mg/l     ≥ 5 µg/l\n     Œdème : aucun        25 €\n*FIN\n") + QString(31, u'-')
                               + QStringLiteral("\nRésultats ci-joints.\n")))
        << shown.toStdString();
    archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-zeltomessage-attached-result.png"));
}

// Two patients' results sent as text files beside a note and a file that holds none, in one
// file, or in a forwarded message, received through Dovecot and exported by hand: each row
// of the archive holds its own result and file (a file of two patients split between them),
// names its own patient, and has its own folder; ZeltoMessage lists each patient with their
// own result and nothing of the other's.
TEST_F(Suite, TwoPatientsResultsSentAsFilesAreEachFiledWithTheirOwnPatient)
{
    struct Expected {
        QString nom, prenom, value;
        QStringList files;
    };
    const struct {
        const char *fixture;
        QString subject;
        QList<Expected> expected;
    } cases[] = {
        {"resultats-trois-pieces.eml", QStringLiteral("Résultats du 11/03/2024"),
         {{QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("TSH"), {QStringLiteral("BERNARD.TXT")}},
          {QStringLiteral("PETIT"), QStringLiteral("Łukasz René"), QStringLiteral("Ferritine"),
           {QStringLiteral("LETTRE.PDF"), QStringLiteral("PETIT.TXT")}}}},
        {"resultats-un-fichier-deux.eml", QStringLiteral("Résultats du 11/03/2024"),
         {{QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("TSH"), {QStringLiteral("DEUX.TXT")}},
          {QStringLiteral("PETIT"), QStringLiteral("René Łukasz"), QStringLiteral("Ferritine"), {QStringLiteral("DEUX.TXT")}}}},
        {"transfert-resultats.eml", QStringLiteral("Tr: Résultats du 11/03/2024"),
         {{QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("TSH"), {QStringLiteral("BERNARD.TXT")}},
          {QStringLiteral("PETIT"), QStringLiteral("René Łukasz"), QStringLiteral("Ferritine"), {QStringLiteral("PETIT.TXT")}}}},
    };
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString fixture = QString::fromLatin1(c.fixture).section(u'.', 0, 0);
        ++serial;
        DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(43 + serial), 110);
        ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
        dovecot.deliver(QStringLiteral("durand"), zelto::testing::readAll(QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures/mime/")
                                                                          + QLatin1String(c.fixture)));
        const QString hprim = hprimFolder(fixture);
        addDurand(hprim);
        const QString config = user(QStringLiteral("durand-") + fixture,
                                    durandAccount(dovecot.address(), QStringLiteral("smtp.invalid")));
        useHprimFolder(config, hprim);
        const auto &expected = c.expected;
        {
            Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
            ASSERT_TRUE(receive(client, 1)) << client.boxes().join(QLatin1Char(' ')).toStdString();
            ASSERT_TRUE(waitFor([&] {
                if (!client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("deux patients")))
                    client.clickRow(QStringLiteral("lvMessages"), 0);
                return client.visible(QStringLiteral("ExportHPRIM"))
                       && client.text(QStringLiteral("ExportHPRIM")) == QStringLiteral("E&xporter HPRIM");
            }, 20000));
            EXPECT_EQ(client.cell(QStringLiteral("lvMessages"), 0, 1), QStringLiteral("-=> BERNARD Élise - ") + c.subject);
            QStringList headers; // the patient each header window showed
            ASSERT_TRUE(exportShown(client, [&] {
                // A window seen again while it closes is not another result.
                const QString shown = client.text(QStringLiteral("frmHPRIM/Text1_1")) + u' ' + client.text(QStringLiteral("frmHPRIM/Text1_2"));
                if (headers.isEmpty() || headers.last() != shown) {
                    headers << shown;
                    client.grab(QStringLiteral("frmHPRIM"),
                                shots + QStringLiteral("/suite-two-patients-%1-header-%2.png").arg(fixture).arg(headers.size()));
                }
            })) << client.windows().join(QLatin1Char(' ')).toStdString();
            QStringList patients;
            for (const Expected &e : expected)
                patients << e.nom + u' ' + e.prenom;
            EXPECT_EQ(headers, patients);
        }

        // Row by row: the patient, the subject naming them, the files and the folder of their own.
        zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb")), pj(hprim + QStringLiteral("PJ.mdb"));
        const zelto::db::Rows rows = resultat.query(QStringLiteral("SELECT * FROM RESULTAT ORDER BY Compteur"));
        ASSERT_EQ(rows.size(), expected.size());
        for (int k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(k);
            const auto &want = expected[k];
            const qint64 n = rows[k].value(QStringLiteral("Compteur")).toLongLong();
            EXPECT_EQ(rows[k].value(QStringLiteral("Nom")).toString(), want.nom);
            EXPECT_EQ(rows[k].value(QStringLiteral("Prenom")).toString(), want.prenom);
            EXPECT_EQ(rows[k].value(QStringLiteral("Sujet")).toString(),
                      QStringLiteral("-=> ") + want.nom + u' ' + want.prenom + QStringLiteral(" - ") + c.subject);
            EXPECT_TRUE(rows[k].value(QStringLiteral("TEXTE")).toString().contains(want.value));
            QStringList files;
            for (const QSqlRecord &r : pj.query(QStringLiteral("SELECT Nom, Zlib FROM PJ WHERE CompteurResultat = ? ORDER BY Compteur"), {n})) {
                files << r.value(0).toString();
                const QString kept = QString::fromUtf8(r.value(1).toByteArray());
                for (const auto &other : expected) {
                    if (other.nom != want.nom) {
                        EXPECT_FALSE(kept.contains(other.nom) || kept.contains(other.value)) << kept.toStdString();
                    }
                }
            }
            EXPECT_EQ(files, want.files);
            QStringList copies = QDir(hprim + QStringLiteral("DURAND Paul/") + QString::number(n)).entryList(QDir::Files);
            copies.sort();
            QStringList sorted = want.files;
            sorted.sort();
            EXPECT_EQ(copies, sorted);
        }

        Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
        ASSERT_NO_FATAL_FAILURE(logIn(archive));
        ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("ResultatList")) == 2; }))
            << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
        for (int r = 0; r < 2; ++r) {
            const QString nom = archive.cell(QStringLiteral("ResultatList"), r, 0);
            const auto want = std::find_if(expected.begin(), expected.end(), [&](const auto &e) { return e.nom == nom; });
            ASSERT_NE(want, expected.end()) << nom.toStdString();
            SCOPED_TRACE(nom.toStdString());
            EXPECT_EQ(archive.cell(QStringLiteral("ResultatList"), r, 1), want->prenom);
            archive.clickRow(QStringLiteral("ResultatList"), r);
            // The patient's one result, shown with its own files.
            ASSERT_TRUE(waitFor([&] {
                if (archive.rows(QStringLiteral("lvMessages")) == 1
                    && archive.cell(QStringLiteral("lvMessages"), 0, 1).contains(want->nom)
                    && !archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(want->value))
                    archive.clickRow(QStringLiteral("lvMessages"), 0);
                return archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(want->value)
                       && archive.rows(QStringLiteral("lvAttachments")) == want->files.size();
            })) << archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).toStdString();
            EXPECT_EQ(archive.cell(QStringLiteral("lvMessages"), 0, 1),
                      QStringLiteral("-=> ") + want->nom + u' ' + want->prenom + QStringLiteral(" - ") + c.subject);
            QStringList files;
            for (int a = 0; a < archive.rows(QStringLiteral("lvAttachments")); ++a)
                files << archive.cell(QStringLiteral("lvAttachments"), a, 0);
            EXPECT_EQ(files, want->files);
            const QString shown = archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText"));
            for (const auto &other : expected) {
                if (other.nom != want->nom) {
                    EXPECT_FALSE(shown.contains(other.nom) || shown.contains(other.value)) << shown.toStdString();
                }
            }
            archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-two-patients-%1-%2.png").arg(fixture, nom));
        }
    }
}

// A practice user whose name has letters beyond Windows-1252 is created in ZeltoMail's
// "Nouvel utilisateur", which shows the name as User.mdb will keep it, and logs in to
// ZeltoMessage with the name as typed; the export folder, the users list and the results'
// owner all read the kept name.
TEST_F(Suite, AUserNamedBeyondTheCodePageIsCreatedInTheMailClientAndLogsInToTheArchiveClient)
{
    const QString hprim = hprimFolder();
    const QString kept = QStringLiteral("Lukasiewicz Zoë");
    {
        // A result already filed for the user, as the export files it: owned by the kept name.
        zelto::db::Database results(hprim + QStringLiteral("Resultat.mdb"));
        results.exec(QStringLiteral("ALTER TABLE RESULTAT ADD COLUMN Owner TEXT COLLATE JETTEXT"));
        results.exec(QStringLiteral("INSERT INTO RESULTAT (Nom, Prenom, naissance, Owner) VALUES (?, ?, ?, ?)"),
                     {QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("05/11/1962"), kept});
    }
    const QString config = archiveUser(QStringLiteral("zoe"), hprim);
    const QString password = QStringLiteral("Łódź-2024");

    {
        Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
        ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
        ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
        client.click(QStringLiteral("mnuOptions"));
        ASSERT_TRUE(waitFor([&] { return client.windows().contains(QStringLiteral("frmOptionsGeneral")); }));
        client.ok({{"cmd", "set"}, {"name", "frmOptionsGeneral/SSTab1"}, {"prop", "currentIndex"}, {"value", 4}});
        ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmOptionsGeneral/Frame10")); }))
            << client.windows().join(u' ').toStdString() << client.boxes().join(u' ').toStdString();
        client.click(QStringLiteral("frmOptionsGeneral/Command1"));
        ASSERT_TRUE(waitFor([&] { return client.windows().contains(QStringLiteral("frmLogin")); }));
        client.set(QStringLiteral("frmLogin/txtUserName"), QStringLiteral("text"), QStringLiteral("Łukasiewicz"));
        client.set(QStringLiteral("frmLogin/txtUserPrenom"), QStringLiteral("text"), QStringLiteral("Zoë"));
        client.set(QStringLiteral("frmLogin/txtPassword_0"), QStringLiteral("text"), password);
        client.set(QStringLiteral("frmLogin/txtPassword_1"), QStringLiteral("text"), password);
        // Before OK: the name as it will be kept, and the export folder under it.
        EXPECT_TRUE(client.visible(QStringLiteral("frmLogin/lblKeptName")));
        EXPECT_EQ(client.text(QStringLiteral("frmLogin/lblKeptName")), QStringLiteral("Sera enregistré sous : ") + kept);
        EXPECT_EQ(client.text(QStringLiteral("frmLogin/TxtPath")), hprim + kept + u'/');
        client.grab(QStringLiteral("frmLogin"), shots + QStringLiteral("/suite-new-user-kept-name.png"));
        client.click(QStringLiteral("frmLogin/cmdOK"));
        ASSERT_TRUE(waitFor([&] { return !client.windows().contains(QStringLiteral("frmLogin")); }))
            << client.boxes().join(u' ').toStdString();
        EXPECT_TRUE(client.boxes().isEmpty()) << client.boxes().join(u' ').toStdString();
        EXPECT_TRUE(client.value({{"cmd", "get"}, {"name", "frmOptionsGeneral/List5"}, {"prop", "count"}}).toInt() == 1);
        client.grab(QStringLiteral("frmOptionsGeneral"), shots + QStringLiteral("/suite-users-list.png"));
        client.click(QStringLiteral("frmOptionsGeneral/cmdOK"));
        ASSERT_TRUE(waitFor([&] { return !client.windows().contains(QStringLiteral("frmOptionsGeneral")); }));
    }
    EXPECT_TRUE(QFileInfo(hprim + kept).isDir()) << "the export folder bears the kept name";
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        const zelto::db::Rows rows = users.query(QStringLiteral("SELECT Nom, Prenom FROM [User]"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(PracticeUsers::Decipher(rows[0].value(0).toString()) + u' ' + PracticeUsers::Decipher(rows[0].value(1).toString()),
                  kept);
    }

    Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
    ASSERT_NO_FATAL_FAILURE(logIn(archive, QStringLiteral("Łukasiewicz"), QStringLiteral("Zoë"), password));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("ResultatList")) == 1; }))
        << archive.windows().join(u' ').toStdString() << archive.boxes().join(u' ').toStdString();
    EXPECT_EQ(archive.cell(QStringLiteral("ResultatList"), 0, 0), QStringLiteral("DUPONT"));
    archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-zeltomessage-kept-name.png"));
}

// ZeltoMessage ended by SIGTERM (a shutdown, `kill`) ends at once, whether at its login window
// or with a result shown, and leaves none of that result's work files (its page, its
// attachment); a start empties what an end without a quit (kill -9) left there.
TEST_F(Suite, ZeltoMessageEndedBySigtermLeavesNoResultBehind)
{
    const QString hprim = hprimFolder();
    addDurand(hprim);
    {
        zelto::db::Database results(hprim + QStringLiteral("Resultat.mdb"));
        results.exec(QStringLiteral("ALTER TABLE RESULTAT ADD COLUMN Owner TEXT COLLATE JETTEXT"));
        results.exec(QStringLiteral("INSERT INTO RESULTAT (Nom, Prenom, naissance, TEXTE, Owner) VALUES (?, ?, ?, ?, ?)"),
                     {QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("05/11/1962"),
                      u"Glycémie 1,02 g/l"_qs, QStringLiteral("DURAND Paul")});
        const qint64 result = results.lastInsertId();
        zelto::db::Database attachments(hprim + QStringLiteral("PJ.mdb"));
        attachments.exec(QStringLiteral("INSERT INTO PJ (CompteurResultat, Nom, Zlib, ZLong, Mail) VALUES (?, ?, ?, 0, '')"),
                         {result, QStringLiteral("bilan.pdf"), QByteArray("%PDF-1.4 bilan de DUPONT Jean")});
    }
    const QString config = archiveUser(QStringLiteral("durand"), hprim);
    const QString results = runtime(config) + QStringLiteral("/zelto/Tmp/Archive/");
    const auto left = [&results] { return QDir(results).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); };

    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "a result shown" : "at the login window");
        ASSERT_TRUE(QDir().mkpath(results));
        zelto::testing::writeAll(results + QStringLiteral("Temp.html"), "page d'un autre patient");
        zelto::testing::writeAll(results + QStringLiteral("ancien.pdf"), "pièce d'un autre patient");
        Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
        ASSERT_TRUE(archive.connect()) << "ZeltoMessage answers";
        ASSERT_TRUE(waitFor([&] { return archive.windows().contains(QStringLiteral("frmLogin")); }));
        EXPECT_EQ(left(), QStringList()) << "a start empties what was left";
        if (shown) {
            ASSERT_NO_FATAL_FAILURE(logIn(archive));
            ASSERT_TRUE(waitFor([&] { return left() == QStringList({"Temp.html", "Temp.rtf", "bilan.pdf"}); }))
                << left().join(u' ').toStdString() << archive.boxes().join(u' ').toStdString();
        }
        ::kill(pid_t(archive.pid()), SIGTERM);
        ASSERT_TRUE(archive.finished(60000)) << "SIGTERM ends it";
        EXPECT_EQ(archive.exitCode(), 0);
        EXPECT_EQ(left(), QStringList());
    }
}

// A shutdown may come at the first moment of a program, before it shows anything: ZeltoMail
// and ZeltoMessage then end by their own quit, not by the signal. The signal waits here,
// blocked, from before the program is loaded, and so comes the moment the program first hears
// it.
TEST_F(Suite, ASigtermAtTheFirstMomentEndsTheProgramsByTheirOwnQuit)
{
    const QString hprim = hprimFolder();
    addDurand(hprim);
    const struct {
        const char *name;
        QString config;
    } programs[] = {
        {"ZeltoMail", sendingUser()},
        {"ZeltoMessage", archiveUser(QStringLiteral("durand"), hprim)},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        Program started(automation, program, QLatin1String(p.name), {}, environment(p.config), [] {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &term, nullptr);
            ::raise(SIGTERM);
        });
        ASSERT_TRUE(started.finished(120000)) << "the signal is heard";
        EXPECT_EQ(started.exitCode(), 0) << "ended by its own quit, not by the signal";
    }
}

// The receiving practice's mail client with `mails` in its mailbox, all received.
struct Receiver {
    Receiver(Suite &suite, const QList<QByteArray> &mails, int host)
        : dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(host), 110)
    {
        for (const QByteArray &m : mails)
            dovecot.deliver(QStringLiteral("durand"), m);
        const Accounts::Account receiving = durandAccount(dovecot.address(), QStringLiteral("smtp.invalid"));
        config = suite.user(QStringLiteral("durand"), receiving);
        // The HTML view is switched on without its confirmation.
        Suite::saveUserSetting(config, "Zelto_Mail", "DisplayHTML", QStringLiteral("0"));
        client.emplace(suite.automation, suite.program, QStringLiteral("ZeltoMail"), QStringList{}, suite.environment(config));
    }
    // Receives every message; false when they are not all listed.
    bool receive(int count) { return Suite::receive(*client, count); }
    // Shows the message of that subject with a click on its row, until its text is shown.
    bool show(const QString &subject, const QString &text)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            int row = -1;
            for (int r = 0; r < client->rows(QStringLiteral("lvMessages")) && row < 0; ++r)
                for (int column = 0; column < 8 && row < 0; ++column)
                    if (client->cell(QStringLiteral("lvMessages"), r, column) == subject)
                        row = r;
            if (row < 0)
                return false;
            client->clickRow(QStringLiteral("lvMessages"), row);
            if (waitFor([&] { return client->text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(text); },
                        60000))
                return true;
        }
        return false;
    }
    // The HTML view on, answering its confirmation.
    void htmlView(bool on)
    {
        client->set(QStringLiteral("CheckHTML"), QStringLiteral("checked"), on ? QStringLiteral("true") : QStringLiteral("false"));
        waitFor([&] {
            if (!client->boxes().isEmpty())
                client->answer(QStringLiteral("Yes"));
            return client->value({{"cmd", "get"}, {"name", "CheckHTML"}, {"prop", "checked"}}).toBool() == on &&
                   client->boxes().isEmpty();
        }, 20000);
    }
    // Marker pixels in a widget as painted now.
    qint64 markers(Suite &suite, const QString &widget, QColor marker, const QString &shot)
    {
        const QString png = suite.shots + QLatin1Char('/') + shot + QStringLiteral(".png");
        if (!client->grab(widget, png))
            return -1;
        return zelto::testing::countPixels(QImage(png), marker);
    }

    DovecotServer dovecot;
    QString config;
    std::optional<Program> client;
};

// Six 8000 × 8000 pictures in 1.7 MB of mail, shown as the newest message and by a click, in
// the text view and with the HTML view on: each is decoded at the size painted, within one
// budget, and the peak memory of the client stays far from six whole pictures (1.5 GB).
TEST_F(Suite, SixLargePicturesAreShownWithinOneBudget)
{
    const QColor marker(0x12, 0xE4, 0x56);
    const QByteArray png = zelto::testing::largePng(8000, 8000, marker);
    QByteArray html = "<html><body><p>Six images : \xc5\x93" "d\xc3\xa8me, 25 \xe2\x82\xac</p>";
    QList<Part> parts;
    for (int i = 0; i < 6; ++i) {
        // Named as mailers name them: the part's file name, then a unique part.
        const QByteArray name = "image00" + QByteArray::number(i) + ".png";
        html += "<p><img src=\"cid:" + name + "@01DA6F\"></p>";
        parts << Part{"image/png", name, name + "@01DA6F", png};
    }
    html += "</body></html>";
    const QByteArray six = craftedMail("Six images", html, parts, {}, "Tue, 05 Mar 2024 11:00:00 +0100");
    const QByteArray other = craftedMail("Compte rendu", "<p>Glyc\xc3\xa9mie 1,02 g/l</p>", {}, {},
                                         "Tue, 05 Mar 2024 10:00:00 +0100");
    std::cout << "mail of six pictures: " << six.size() << " bytes" << std::endl;
    Receiver durand(*this, {other, six}, 3);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(2)) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;
    const qint64 pid = client.pid();
    ASSERT_GT(pid, 0);

    // The whole program's peak, shown at start as the newest message and by a click: far
    // from what six whole pictures take (6 × 244 MB), far above what is needed.
    constexpr qint64 Bound = 900LL * 1024 * 1024;
    struct Case {
        const char *name;
        bool html;
    } cases[] = {{"text view", false}, {"HTML view on", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(durand.show(QStringLiteral("Compte rendu"), QStringLiteral("Glycémie")));
        durand.htmlView(c.html);
        const qint64 before = peakMemory(pid);
        ASSERT_TRUE(durand.show(QStringLiteral("Six images"), QStringLiteral("Six images")));
        const QString view = c.html ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
        qint64 shown = 0;
        waitFor([&] { return (shown = durand.markers(*this, view, marker, QStringLiteral("six-pictures-") + (c.html ? "html" : "text"))) > 10000; });
        EXPECT_GT(shown, 10000) << "the first picture is painted";
        if (c.html) {
            const qint64 text = durand.markers(*this, QStringLiteral("HtmlMailText"), marker, QStringLiteral("six-pictures-behind"));
            std::cout << "text view behind the HTML view: " << text << " marker pixels" << std::endl;
        }
        const qint64 peak = peakMemory(pid);
        std::cout << c.name << ": peak memory " << before / (1024 * 1024) << " MB before, " << peak / (1024 * 1024)
                  << " MB with the six pictures" << std::endl;
        EXPECT_LT(peak, Bound);
    }
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/six-pictures.png"));
}

// SVG pictures that name a local picture, in every place a mail can hold one: drawn nowhere
// (text view, HTML view, preview, viewer) and the local file is never opened.
TEST_F(Suite, SvgPicturesInMailDrawNoLocalFile)
{
    const QColor marker(0xE0, 0x10, 0xC8);
    const QString local = root + QStringLiteral("/dossiers/patient.png");
    QDir().mkpath(QFileInfo(local).path());
    zelto::testing::writeAll(local, zelto::testing::smallPicture(marker, "PNG", QSize(300, 200)));
    const QByteArray svg = zelto::testing::svgNaming(local);
    zelto::testing::OpenWatch watch(local);
    ASSERT_TRUE(watch.watching());

    const QByteArray page = "<html><body><p>Page jointe</p><img src=\"scan.png\"><img src=\"scan.svg\">"
                            "<img src=\"data:image/svg+xml;base64," + svg.toBase64() + "\"></body></html>";
    struct Case {
        const char *subject;
        QByteArray html;
        QList<Part> inline_, attached;
    } cases[] = {
        {"cid", "<p>Image cid</p><img src=\"cid:scan.svg@labo\">", {Part{"image/svg+xml", "scan.svg", "scan.svg@labo", svg}}, {}},
        {"cid png", "<p>Image cid png</p><img src=\"cid:scan.png@labo\">", {Part{"image/png", "scan.png", "scan.png@labo", svg}}, {}},
        {"data", "<p>Image data</p><img src=\"data:image/svg+xml;base64," + svg.toBase64() + "\">"
                 "<img src=\"data:image/png;base64," + svg.toBase64() + "\">", {}, {}},
        {"attachments", "<p>Pieces jointes</p>", {},
         {Part{"image/png", "scan.png", {}, svg}, Part{"image/svg+xml", "scan.svg", {}, svg},
          Part{"text/html", "page.html", {}, page}}},
    };
    QList<QByteArray> mails;
    int minute = 0;
    for (const Case &c : cases)
        mails << craftedMail(c.subject, c.html, c.inline_, c.attached,
                             "Tue, 05 Mar 2024 10:0" + QByteArray::number(minute++) + ":00 +0100");
    Receiver durand(*this, mails, 4);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(int(mails.size()))) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;

    for (const bool html : {false, true}) {
        for (const Case &c : cases) {
            const QString subject = QString::fromLatin1(c.subject);
            SCOPED_TRACE((subject + (html ? QStringLiteral(" / HTML view") : QString())).toStdString());
            ASSERT_TRUE(durand.show(subject, subject == QLatin1String("attachments") ? QStringLiteral("Pieces jointes")
                                                                                     : QStringLiteral("Image")));
            if (html != client.value({{"cmd", "get"}, {"name", "CheckHTML"}, {"prop", "checked"}}).toBool())
                durand.htmlView(html);
            const QString shot = QStringLiteral("svg-") + QString(subject).replace(u' ', u'-') + (html ? "-html" : "-text");
            // Each view as it paints its page, shown or behind the other, and the window.
            EXPECT_EQ(durand.markers(*this, QStringLiteral("HtmlMailText"), marker, shot + QStringLiteral("-textview")), 0);
            if (html)
                EXPECT_EQ(durand.markers(*this, QStringLiteral("HtmlMail"), marker, shot + QStringLiteral("-htmlview")), 0);
            EXPECT_EQ(durand.markers(*this, QStringLiteral("frmMain"), marker, shot), 0);
            if (!c.attached.isEmpty()) {
                // The preview of each attachment, then the viewer.
                client.set(QStringLiteral("TabStrip1Tabs"), QStringLiteral("currentIndex"), QStringLiteral("1"));
                for (int row = 0; row < client.rows(QStringLiteral("lvAttachments")); ++row) {
                    client.clickRow(QStringLiteral("lvAttachments"), row);
                    // The click runs before the next request is read.
                    EXPECT_EQ(durand.markers(*this, QStringLiteral("frmMain"), marker, shot + QStringLiteral("-preview%1").arg(row)), 0);
                    client.doubleClickRow(QStringLiteral("lvAttachments"), row);
                    // The double click has run once the next request is answered: the viewer is
                    // open, a box says why not, or the desktop's program has the file.
                    if (!client.boxes().isEmpty())
                        client.answer(QStringLiteral("Ok"));
                    if (client.windows().contains(QStringLiteral("Explorer"))) {
                        EXPECT_EQ(durand.markers(*this, QStringLiteral("Explorer"), marker, shot + QStringLiteral("-viewer%1").arg(row)), 0);
                        client.set(QStringLiteral("Explorer"), QStringLiteral("visible"), QStringLiteral("false"));
                    }
                }
                client.set(QStringLiteral("TabStrip1Tabs"), QStringLiteral("currentIndex"), QStringLiteral("0"));
            }
        }
    }
    EXPECT_FALSE(watch.opened()) << "the local picture an SVG names was read";
}

// Mail as mailers send it, received through Dovecot: a forward's covering text in both views,
// never its attached page; two inline pictures of one name, each drawn from its own part;
// attachments of one name, each reached as its own on the preview and the viewer, and
// written to files of their own.
TEST_F(Suite, ReceivedMailShowsTheCoveringTextAndEachAttachmentOfOneNameAsItsOwn)
{
    const QString fixtures = QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures/mime/");
    Receiver durand(*this, {zelto::testing::readAll(fixtures + QStringLiteral("transfert-page-jointe.eml")),
                            zelto::testing::readAll(fixtures + QStringLiteral("messages-memes-noms.eml")),
                            zelto::testing::readAll(fixtures + QStringLiteral("page-images-memes-noms.eml"))}, 40);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();

    ASSERT_TRUE(durand.receive(3)) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;

    const QString covering = QStringLiteral("Attention : potassium critique.");
    const QString attachedPage = QStringLiteral("Compte rendu de consultation");
    // The window's first activation puts the HTML view on, as its setting says.
    ASSERT_TRUE(waitFor([&] { return client.value({{"cmd", "get"}, {"name", "CheckHTML"}, {"prop", "checked"}}).toBool(); }));
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        durand.htmlView(html);
        ASSERT_TRUE(durand.show(QStringLiteral("Tr: Compte rendu – M. DUPONT"), covering));
        const QString view = html ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
        // Once the display the switch started is done: the view in front, the attachment listed.
        EXPECT_TRUE(waitFor([&] {
            return client.visible(view) && client.text(view, QStringLiteral("plainText")).contains(covering)
                   && client.rows(QStringLiteral("lvAttachments")) == 1;
        }, 60000)) << client.text(view, QStringLiteral("plainText")).toStdString();
        EXPECT_FALSE(client.text(view, QStringLiteral("plainText")).contains(attachedPage));
        EXPECT_EQ(client.cell(QStringLiteral("lvAttachments"), 0), QStringLiteral("compte-rendu.html"));
        client.grab(QStringLiteral("frmMain"), shots + (html ? QStringLiteral("/covering-text-htmlview.png")
                                                              : QStringLiteral("/covering-text-textview.png")));
    }

    // A forward's signature and its picture, both "image001.png": one blue, then one red
    // picture of 60 × 40 in each view (the red one at the view's foot may be cut), never the
    // first one twice.
    for (const bool html : {true, false}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        durand.htmlView(html);
        ASSERT_TRUE(durand.show(QStringLiteral("TR: Courbe de glycemie"), QStringLiteral("Message d'origine")));
        const QString view = html ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
        const QString shot = QStringLiteral("inline-same-names-") + (html ? "html" : "text");
        qint64 blue = 0, red = 0;
        waitFor([&] {
            blue = durand.markers(*this, view, QColor(0, 0, 255), shot);
            red = durand.markers(*this, view, QColor(255, 0, 0), shot);
            return client.visible(view) && blue >= 2000 && red >= 600;
        }, 60000);
        EXPECT_TRUE(blue >= 2000 && blue <= 2400) << blue << " blue pixels";
        EXPECT_TRUE(red >= 600 && red <= 2400) << red << " red pixels";
        client.grab(QStringLiteral("frmMain"), shots + QLatin1Char('/') + shot + QStringLiteral("-window.png"));
    }
    durand.htmlView(false);

    // Two messages named "message.eml", three files named "resultat.txt": each row its own.
    ASSERT_TRUE(durand.show(QStringLiteral("Tr: resultats de trois patients"), QStringLiteral("Voir les messages")));
    const QStringList markers = {QStringLiteral("Resultat DUPONT"), QStringLiteral("Resultat MARTIN"),
                                 QStringLiteral("DUPONT Jean"), QStringLiteral("MARTIN Paul"), QStringLiteral("PETIT Anne")};
    ASSERT_EQ(client.rows(QStringLiteral("lvAttachments")), 5);
    client.set(QStringLiteral("TabStrip1Tabs"), QStringLiteral("currentIndex"), QStringLiteral("1"));
    const auto only = [&](const QString &text, const QString &marker) {
        for (const QString &m : markers)
            if (text.contains(m) != (m == marker))
                return false;
        return true;
    };
    for (const int row : {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}) {
        SCOPED_TRACE(markers[row].toStdString());
        client.clickRow(QStringLiteral("lvAttachments"), row);
        EXPECT_TRUE(waitFor([&] { return only(client.text(QStringLiteral("TXTextPreview"), QStringLiteral("plainText")), markers[row]); }))
            << client.text(QStringLiteral("TXTextPreview"), QStringLiteral("plainText")).toStdString();
        client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/same-names-preview%1.png").arg(row));
        if (row < 2)
            continue; // an enclosed message goes to the desktop's mail reader
        client.doubleClickRow(QStringLiteral("lvAttachments"), row);
        ASSERT_TRUE(waitFor([&] { return client.windows().contains(QStringLiteral("Explorer")); }))
            << client.boxes().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(waitFor([&] { return only(client.text(QStringLiteral("Explorer/WebBrowser1"), QStringLiteral("plainText")), markers[row]); }))
            << client.text(QStringLiteral("Explorer/WebBrowser1"), QStringLiteral("plainText")).toStdString();
        client.grab(QStringLiteral("Explorer"), shots + QStringLiteral("/same-names-viewer%1.png").arg(row));
        client.set(QStringLiteral("Explorer"), QStringLiteral("visible"), QStringLiteral("false"));
        ASSERT_TRUE(waitFor([&] { return !client.windows().contains(QStringLiteral("Explorer")); }));
    }
    // The files the double-click, "Sauver sous" and the export read: one for each row.
    const QDir work(runtime(durand.config) + QStringLiteral("/zelto/Tmp"));
    for (const QString &marker : markers) {
        int holding = 0;
        for (const QString &name : work.entryList(QDir::Files))
            holding += only(QString::fromUtf8(zelto::testing::readAll(work.filePath(name))), marker) ? 1 : 0;
        EXPECT_EQ(holding, 1) << marker.toStdString() << ": " << work.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    }
}

// The way up from a folder to the root, for a page that climbs out of its work folder.
QByteArray climbFrom(const QString &folder)
{
    QByteArray up;
    for (int depth = int(QDir(folder).absolutePath().count(QLatin1Char('/'))); depth > 0; --depth)
        up += "../";
    up.chop(1);
    return up;
}

// Mail that names the user's own files in every way a page can (a named pipe, a link to
// /dev/zero, a picture, a style sheet, a link to a picture elsewhere), as a message's page,
// as an enclosed message's page and as an attached page: shown in both views, previewed
// and opened in the viewer, nothing of the user's is opened and the window keeps answering.
TEST_F(Suite, MailOpensNoFileOfTheUser)
{
    zelto::testing::BaitFolder bait(root + QStringLiteral("/dossiers du cabinet"));
    ASSERT_TRUE(bait.watching());
    const QString work = root + QStringLiteral("/durand/runtime/zelto/Tmp");
    const QByteArray page = bait.page("Page pi\xc3\xa9g\xc3\xa9" "e \xc5\x93" "d\xc3\xa8me \xe2\x89\xa5 5 \xc2\xb5g/l", climbFrom(work));
    const QByteArray enclosed = "From: labo@labo-central.fr\r\nTo: " + Colleague.toLatin1() +
                                "\r\nSubject: Compte rendu joint\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/html; charset=utf-8\r\n\r\n" + page + "\r\n";
    const QList<QByteArray> mails = {
        craftedMail("Page piegee", page, {}, {}, "Tue, 05 Mar 2024 10:00:00 +0100"),
        craftedMail("Pieces piegees", "<p>Pieces jointes</p>", {},
                    {Part{"message/rfc822", {}, {}, enclosed}, Part{"text/html", "page.html", {}, page}},
                    "Tue, 05 Mar 2024 10:01:00 +0100"),
    };
    // Bare names are looked for in the current folder of a document without one.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(bait.path());
    Receiver durand(*this, mails, 6);
    QDir::setCurrent(previous);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    Program &client = *durand.client;
    ASSERT_TRUE(client.connect());
    bait.watchProcess(client.pid());
    ASSERT_TRUE(durand.receive(int(mails.size()))) << statusLines(client).toStdString();
    ASSERT_EQ(QFileInfo(work).absoluteFilePath(), QFileInfo(runtime(durand.config) + QStringLiteral("/zelto/Tmp")).absoluteFilePath());
    client.longestWait();

    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        ASSERT_TRUE(durand.show(QStringLiteral("Page piegee"), QStringLiteral("me ≥ 5 µg/l")));
        if (html != client.value({{"cmd", "get"}, {"name", "CheckHTML"}, {"prop", "checked"}}).toBool())
            durand.htmlView(html);
        client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/bait-page-%1.png").arg(html ? "html" : "text"));
    }
    ASSERT_TRUE(durand.show(QStringLiteral("Pieces piegees"), QStringLiteral("Pieces jointes")));
    client.set(QStringLiteral("TabStrip1Tabs"), QStringLiteral("currentIndex"), QStringLiteral("1"));
    ASSERT_EQ(client.rows(QStringLiteral("lvAttachments")), 2);
    for (int row = 0; row < 2; ++row) {
        const QString name = client.cell(QStringLiteral("lvAttachments"), row);
        SCOPED_TRACE(name.toStdString());
        client.clickRow(QStringLiteral("lvAttachments"), row);
        client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/bait-preview-%1.png").arg(row));
        if (name.endsWith(QLatin1String(".eml"))) {
            EXPECT_TRUE(waitFor([&] {
                return client.text(QStringLiteral("TXTextPreview"), QStringLiteral("plainText")).contains(QStringLiteral("me ≥ 5 µg/l"));
            })) << "the enclosed message's text is previewed";
            continue;
        }
        client.doubleClickRow(QStringLiteral("lvAttachments"), row);
        if (!waitFor([&] { return client.windows().contains(QStringLiteral("Explorer")); })) {
            ADD_FAILURE() << "the viewer is not shown";
            continue;
        }
        EXPECT_TRUE(waitFor([&] {
            return client.text(QStringLiteral("Explorer/WebBrowser1"), QStringLiteral("plainText")).contains(QStringLiteral("cellule"));
        }));
        client.grab(QStringLiteral("Explorer"), shots + QStringLiteral("/bait-viewer.png"));
        client.set(QStringLiteral("Explorer"), QStringLiteral("visible"), QStringLiteral("false"));
    }
    const qint64 longest = client.longestWait();
    const QStringList opened = bait.opened();
    std::cout << "files of the user opened: " << opened.size() << " (" << opened.join(u' ').toStdString()
              << "); longest wait of the window " << longest << " ms" << std::endl;
    EXPECT_EQ(opened, QStringList());
    EXPECT_GE(longest, 0) << "the client answers";
}

// Names and subjects of any length: an inline picture named by a megabyte, shown as the
// newest message at the end of the receive and at the next start, and an enclosed message
// whose subject is 5 MB, listed and previewed. The window keeps answering throughout (how
// long it waits is bench_hostile_mail's and bench_receive_window's to measure: the receive held
// it 17 s on a loaded machine, 4 to 7 s on a quieter one, the fault minutes to hours).
TEST_F(Suite, LongNamesAndSubjectsHoldNoWindow)
{
    // With blanks, which the stored name has not: the page still names the part.
    QByteArray longName;
    while (longName.size() < (1 << 20))
        longName += "radio thorax oedeme 5 ug, cliche de face ";
    longName += ".png";
    QByteArray subject = "Sujet long";
    while (subject.size() < (5 << 20))
        subject += "\r\n =?utf-8?q?=C5=93d=C3=A8me_=E2=89=A5_5_=C2=B5g/l?= glyc\xc3\xa9mie 1,02 g/l";
    const QByteArray enclosed = "From: labo@labo-central.fr\r\nTo: " + Colleague.toLatin1() + "\r\nSubject: " + subject +
                                "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                "Corps du message joint\r\n";
    const QList<QByteArray> mails = {
        craftedMail("Message joint", "<p>Voir le message joint</p>", {}, {Part{"message/rfc822", {}, {}, enclosed}},
                    "Tue, 05 Mar 2024 10:00:00 +0100"),
        // Referred to by its part's identity and by its name, as mailers do.
        craftedMail("Nom long", "<p>Radio du jour</p><p><img src=\"cid:" + longName + "@01DA6F\"><img src=\"" + longName + "\"></p>",
                    {Part{"image/png", longName, longName + "@01DA6F", zelto::testing::smallPicture(Qt::blue, "PNG", QSize(120, 90))}},
                    {}, "Tue, 05 Mar 2024 11:00:00 +0100"),
    };
    Receiver durand(*this, mails, 7);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    Program &client = *durand.client;
    ASSERT_TRUE(client.connect());
    client.longestWait();
    ASSERT_TRUE(durand.receive(int(mails.size()))) << statusLines(client).toStdString();
    // The newest message is shown at the end of the receive.
    EXPECT_TRUE(waitFor([&] { return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Radio du jour")); }, 60000));
    // Drawn by both references in the view in front, never the placeholder.
    const QString view = client.value({{"cmd", "get"}, {"name", "CheckHTML"}, {"prop", "checked"}}).toBool()
                             ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
    constexpr qint64 Twice = 2 * 120 * 90;
    qint64 drawn = 0;
    waitFor([&] { return (drawn = durand.markers(*this, view, Qt::blue, QStringLiteral("long-name-view"))) >= Twice * 9 / 10; }, 60000);
    EXPECT_TRUE(drawn >= Twice * 9 / 10 && drawn <= Twice) << drawn << " pixels of the picture";
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/long-name.png"));
    const qint64 received = client.longestWait();

    // The enclosed message: listed by its subject, previewed.
    ASSERT_TRUE(durand.show(QStringLiteral("Message joint"), QStringLiteral("Voir le message joint")));
    client.set(QStringLiteral("TabStrip1Tabs"), QStringLiteral("currentIndex"), QStringLiteral("1"));
    ASSERT_EQ(client.rows(QStringLiteral("lvAttachments")), 1);
    EXPECT_TRUE(client.cell(QStringLiteral("lvAttachments"), 0).startsWith(QStringLiteral("Sujet long œdème ≥ 5 µg_l")));
    client.clickRow(QStringLiteral("lvAttachments"), 0);
    EXPECT_TRUE(waitFor([&] {
        return client.text(QStringLiteral("TXTextPreview"), QStringLiteral("plainText")).contains(QStringLiteral("Corps du message joint"));
    }, 60000));
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/long-subject-preview.png"));
    const qint64 previewed = client.longestWait();

    // The next start shows the newest message again before the user can click.
    const qint64 pid = client.pid();
    durand.client.reset();
    waitFor([pid] { return ::kill(pid_t(pid), 0) != 0; });
    Program again(automation, program, QStringLiteral("ZeltoMail"), {}, environment(durand.config));
    ASSERT_TRUE(again.connect());
    again.longestWait();
    EXPECT_TRUE(waitFor([&] { return again.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Radio du jour")); }, 60000));
    const qint64 started = again.longestWait();
    std::cout << "longest wait of the window: " << received << " ms at the receive, " << previewed
              << " ms listing and previewing the enclosed message, " << started << " ms at the next start" << std::endl;
    for (const qint64 wait : {received, previewed, started})
        EXPECT_GE(wait, 0) << "the client answers";
}

// Pages of megabytes opened in the viewer (3.7 MB of unclosed tags, 3.2 MB of entities), and
// pages of unclosed tags and of entities under 256 K characters, which Qt's reader holds the
// window with too: read by the project's own reader off the window's thread, shown whole, and
// the window answers meanwhile (how long it waits is bench_hostile_mail's to measure: 1.5 s at most
// on a loaded machine, the fault minutes).
TEST_F(Suite, TheViewerShowsLargePagesWithoutHoldingTheWindow)
{
    const auto page = [](const QByteArray &repeated, qsizetype bytes) {
        QByteArray html = "<html><body><p>DEBUT DE PAGE</p>";
        while (html.size() < bytes)
            html += repeated;
        return html + "<p>FIN DE PAGE</p></body></html>";
    };
    const QList<Part> pages = {
        {"text/html", "balises.html", {}, page("<b><i><font color=red><div>glyc\xc3\xa9mie ", 3700 << 10)},
        {"text/html", "entites.html", {}, page("&eacute;&lt;&#233;&#x153;&amp;&nbsp;&ge;&mu;", 3200 << 10)},
        {"text/html", "balises-courtes.html", {}, page("<b><i><font color=red><div>glyc\xc3\xa9mie ", 250 << 10)},
        {"text/html", "entites-courtes.html", {}, page("&eacute;&lt;&#233;&#x153;&amp;&nbsp;&ge;&mu;", 250 << 10)},
    };
    Receiver durand(*this, {craftedMail("Pages jointes", "<p>Deux pages</p>", {}, pages)}, 8);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(1)) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;
    ASSERT_TRUE(durand.show(QStringLiteral("Pages jointes"), QStringLiteral("Deux pages")));
    client.set(QStringLiteral("TabStrip1Tabs"), QStringLiteral("currentIndex"), QStringLiteral("1"));
    ASSERT_EQ(client.rows(QStringLiteral("lvAttachments")), pages.size());
    const qint64 pid = client.pid();
    for (int row = 0; row < pages.size(); ++row) {
        SCOPED_TRACE(pages[row].name.constData());
        client.longestWait();
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
        client.doubleClickRow(QStringLiteral("lvAttachments"), row);
        const bool whole = waitFor([&] {
            return client.windows().contains(QStringLiteral("Explorer")) &&
                   client.text(QStringLiteral("Explorer/WebBrowser1"), QStringLiteral("plainText")).contains(QStringLiteral("FIN DE PAGE"));
        }, 600000);
        const qint64 longest = client.longestWait();
        std::cout << pages[row].name.constData() << ": longest wait of the window " << longest << " ms, peak memory "
                  << peakMemory(pid) / (1024 * 1024) << " MB" << std::endl;
        EXPECT_TRUE(whole) << "shown to its end";
        EXPECT_TRUE(client.text(QStringLiteral("Explorer/WebBrowser1"), QStringLiteral("plainText")).startsWith(QStringLiteral("DEBUT DE PAGE")));
        EXPECT_GE(longest, 0) << "the window answers";
        client.grab(QStringLiteral("Explorer"), shots + QStringLiteral("/viewer-large-%1.png").arg(row));
        client.set(QStringLiteral("Explorer"), QStringLiteral("visible"), QStringLiteral("false"));
    }
}

// Crafted mail of a few kilobytes to 250 KB (under 256 K characters), in the text view and with
// the HTML view on: unclosed tags, a table of 60 rows spanning 20,000 columns, one style rule of
// 7,000 selectors over 3,000 elements, 4,500 font faces the machine lacks, paddings of 100,000
// px. Each is read once into its clean page and shown to its end, the window answering
// meanwhile, its reading and build off the window's thread; an ordinary page next to them is
// shown as ever. Cleaned on the window's thread, they held it 4.6 to 28 s under the sanitizers on
// a loaded machine; read apart, under 2 s there, and up to 4.9 s beside a CPU stress: how long
// the window waits is bench_hostile_mail's to measure.
TEST_F(Suite, CraftedMailHoldsNoWindow)
{
    const auto crafted = [](const QByteArray &head, const QByteArray &piece, qsizetype bytes, const QByteArray &tail = {}) {
        QByteArray page = "<html><head>" + head + "</head><body><p>DEBUT DE PAGE \xc5\x93" "d\xc3\xa8me \xe2\x89\xa5 5 \xc2\xb5g/l</p>";
        for (int i = 0; page.size() < bytes; ++i)
            page += QByteArray(piece).replace("%1", QByteArray::number(i));
        return page + tail + "<p>FIN DE PAGE</p></body></html>";
    };
    QByteArray selectors = "<style>";
    for (int i = 0; i < 7000; ++i)
        selectors += ".c" + QByteArray::number(i) + " p span" + (i + 1 < 7000 ? ", " : " { color: red }</style>");
    const struct {
        const char *subject;
        QByteArray page;
    } mails[] = {
        {"Balises ouvertes", crafted({}, "<b><i><font color=red><div>glyc\xc3\xa9mie ", 250 << 10)},
        {"Colonnes", crafted({}, "<tr><td colspan=20000>x</td></tr>", 2 << 10, "</table>").replace("</p><tr>", "</p><table><tr>")},
        {"Selecteurs", crafted(selectors, "<p><span class=c%1>x</span></p>", 250 << 10)},
        {"Polices", crafted({}, "<font face=\"Nofont%1\">x</font> ", 150 << 10)},
        {"Marges", crafted({}, "<table><tr><td style=\"padding:100000px; line-height:100000px\">x</td></tr></table>", 16 << 10)},
    };
    const QByteArray ordinary = "<html><body><p>Compte rendu du <b>5 mars</b> : glyc\xc3\xa9mie 1,02 g/l, \xc5\x93" "d\xc3\xa8me, "
                                "\xc5\x81ukasz, 25 \xe2\x82\xac</p><table border=\"1\"><tr><td>Cr\xc3\xa9" "atinine</td><td>9 mg/l</td></tr>"
                                "</table></body></html>";
    QList<QByteArray> received{craftedMail("Compte rendu", ordinary, {}, {}, "Tue, 05 Mar 2024 10:00:00 +0100")};
    for (const auto &m : mails)
        received << craftedMail(m.subject, m.page, {}, {}, "Tue, 05 Mar 2024 11:00:00 +0100");
    Receiver durand(*this, received, 21);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(int(received.size()))) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;
    for (const auto &m : mails) {
        for (const bool html : {false, true}) {
            SCOPED_TRACE(std::string(m.subject) + (html ? ", HTML view" : ", text view"));
            const QString view = html ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
            ASSERT_TRUE(durand.show(QStringLiteral("Compte rendu"), QStringLiteral("Compte rendu du 5 mars")));
            durand.htmlView(html);
            // Read and built off the window's thread.
            EXPECT_TRUE(waitFor([&] { return client.text(view, QStringLiteral("plainText")).contains(QStringLiteral("Łukasz, 25 €")); }, 120000));
            client.longestWait();
            ASSERT_TRUE(durand.show(QString::fromLatin1(m.subject), QStringLiteral("DEBUT DE PAGE")));
            const bool whole = waitFor([&] { return client.text(view, QStringLiteral("plainText")).contains(QStringLiteral("FIN DE PAGE")); }, 300000);
            const qint64 longest = client.longestWait();
            std::cout << m.subject << (html ? ", HTML view" : ", text view") << ": longest wait of the window " << longest << " ms"
                      << std::endl;
            EXPECT_TRUE(whole) << "shown to its end";
            EXPECT_TRUE(client.text(view, QStringLiteral("plainText")).startsWith(QStringLiteral("DEBUT DE PAGE œdème ≥ 5 µg/l")));
            EXPECT_GE(longest, 0) << "the window answers";
            client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/crafted-%1-%2.png").arg(QString::fromLatin1(m.subject), html ? "html" : "text"));
        }
    }
}

// The text of an RTF document as a view gives it back.
QString rtfText(const QByteArray &rtf)
{
    const QString document = zelto::fromAnsi(rtf);
    return zelto::ViewText(*zelto::WholeDocument(zelto::PageContent::of(zelto::RtfPage(document), true)));
}

// Pages that Qt's reader is not trusted with (139 KB of unclosed tags), longer than a view
// builds at once (353 KB of paragraphs, 613 KB of table rows) and a small one, received
// through Dovecot: the reply's and the forward's quotes, the display's RTF copy and the
// RtfMessage the export files end with each page's last sentence, and so does ZeltoMessage's
// reply to the exported result.
TEST_F(Suite, QuotesCopiesAndTheExportHoldTheWholeMessage)
{
    struct Page {
        QByteArray subject;
        QString last;
        QByteArray html;
    };
    const auto ended = [](const char *start, const QByteArray &repeated, qsizetype size, const char *close) {
        QByteArray html = "<html><body><p>Début de page</p>" + QByteArray(start);
        for (int i = 0; html.size() < size; ++i)
            html += QByteArray(repeated).replace("%n", QByteArray::number(i));
        return html + close;
    };
    QList<Page> pages = {
        {"Balises ouvertes 139 Ko", QStringLiteral("Dernière phrase des balises : œdème ≥ 5 µg/l, Łukasz, 25 €, 🎉"),
         ended("", "<b>glyc\xc3\xa9mie %n ", 139 << 10, "")},
        {"Paragraphes 353 Ko", QStringLiteral("Dernière phrase des paragraphes : créatinine ≤ 9 mg/l, Œdème, 🎉"),
         ended("", "<p>%n Glyc\xc3\xa9mie \xc3\xa0 jeun 1,02 g/l (0,70 - 1,10), contr\xc3\xb4l\xc3\xa9</p>\r\n", 353 << 10, "")},
        {"Tableau 613 Ko", QStringLiteral("Dernière phrase du tableau : ≥ 5 µg/l, Łukasz, 25 €, 🎉"),
         ended("<table border=\"1\">", "<tr><td>%n</td><td>Cr\xc3\xa9" "atinine</td><td>9 mg/l</td></tr>\r\n", 613 << 10,
               "</table>")},
        {"Page courte", QStringLiteral("Dernière phrase de la page courte : µg/l, œdème, 🎉"), "<html><body><p>Début de page</p>"},
    };
    QList<QByteArray> mails;
    int minute = 10;
    for (Page &page : pages) {
        page.html += "<p>" + page.last.toUtf8() + "</p></body></html>";
        mails << craftedMail(page.subject, page.html, {}, {}, "Tue, 05 Mar 2024 10:" + QByteArray::number(minute++) + ":00 +0100");
    }

    DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(42), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    for (const QByteArray &m : mails)
        dovecot.deliver(QStringLiteral("durand"), m);
    const QString hprim = hprimFolder();
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                   {PracticeUsers::Encipher(QStringLiteral("DURAND")), PracticeUsers::Encipher(QStringLiteral("Paul")),
                    PracticeUsers::Encipher(QStringLiteral("secret"))});
    }
    const QString config = user(QStringLiteral("durand"), durandAccount(dovecot.address(), QStringLiteral("smtp.invalid")));
    useHprimFolder(config, hprim);

    // The page's message chosen in a client's list, until its text view shows it whole.
    const auto showWhole = [](Driver &program, const Page &page) {
        int row = -1;
        for (int r = 0; r < program.rows(QStringLiteral("lvMessages")) && row < 0; ++r)
            if (program.cell(QStringLiteral("lvMessages"), r, 1).endsWith(QString::fromUtf8(page.subject)))
                row = r;
        ASSERT_GE(row, 0);
        ASSERT_TRUE(waitFor([&] {
            if (!program.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(page.last))
                program.clickRow(QStringLiteral("lvMessages"), row);
            return program.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).endsWith(page.last);
        }, 300000));
    };
    // The composer a reply or forward starts: its body ends with the page's last sentence.
    const auto quoteEnds = [&](const Page &page, const char *how) {
        SCOPED_TRACE(how);
        Driver composer(automation, QStringLiteral("ZeltoSendMail"));
        ASSERT_TRUE(composer.connect()) << "the composer answers";
        QString quoted;
        EXPECT_TRUE(waitFor([&] {
            quoted = composer.text(QStringLiteral("rtfMail"), QStringLiteral("plainText")).trimmed();
            return quoted.endsWith(page.last);
        }, 120000)) << quoted.size() << " characters, ending " << quoted.right(80).toStdString();
        EXPECT_TRUE(quoted.contains(QStringLiteral("Début de page")));
        endProgram(composer);
    };

    {
        Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
        ASSERT_NO_FATAL_FAILURE(receiveAll(client, int(mails.size())));
        for (const Page &page : pages) {
            SCOPED_TRACE(page.subject.constData());
            ASSERT_NO_FATAL_FAILURE(showWhole(client, page));
            // The display's RTF copy, once it has ended (the export waits for it too).
            EXPECT_TRUE(waitFor([&] { return rtfText(workFile(config, QStringLiteral("Temp.rtf"))).endsWith(page.last); }, 120000))
                << rtfText(workFile(config, QStringLiteral("Temp.rtf"))).right(80).toStdString();

            client.click(QStringLiteral("cmdReplyMessage"));
            quoteEnds(page, "reply");
            client.click(QStringLiteral("cmdTranfertMessage"));
            quoteEnds(page, "forward");

            // Filed for a patient as a secretary would.
            client.click(QStringLiteral("ExportHPRIM"));
            bool filed = false;
            EXPECT_TRUE(waitFor([&] {
                const QStringList windows = client.windows();
                if (windows.contains(QStringLiteral("frmPatient"))) {
                    client.set(QStringLiteral("frmPatient/Text1_1"), QStringLiteral("text"), QStringLiteral("MARTIN"));
                    client.set(QStringLiteral("frmPatient/Text1_2"), QStringLiteral("text"), QStringLiteral("Lucie"));
                    client.set(QStringLiteral("frmPatient/Text1_6"), QStringLiteral("text"), QStringLiteral("5"));
                    client.set(QStringLiteral("frmPatient/Text1_61"), QStringLiteral("text"), QStringLiteral("11"));
                    client.set(QStringLiteral("frmPatient/Text1_62"), QStringLiteral("text"), QStringLiteral("1962"));
                    client.click(QStringLiteral("frmPatient/OKButton"));
                } else if (windows.contains(QStringLiteral("frmAfficheMessage"))) {
                    client.click(QStringLiteral("frmAfficheMessage/MessageCmd"));
                    filed = true;
                } else if (!client.boxes().isEmpty()) {
                    filed = filed || client.boxes().join(QLatin1Char(' ')).contains(QStringLiteral("Resultat.mdb"));
                    client.answer(QStringLiteral("Ok"));
                }
                return filed && windows == QStringList{QStringLiteral("frmMain")} && client.boxes().isEmpty();
            }, 120000)) << client.windows().join(QLatin1Char(' ')).toStdString() << " "
                        << client.boxes().join(QLatin1Char(' ')).toStdString();
            zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
            const QString rtf = resultat.scalar(QStringLiteral("SELECT RtfMessage FROM RESULTAT WHERE Sujet = ?"),
                                                {QString::fromUtf8(page.subject)}).toString();
            EXPECT_TRUE(rtfText(zelto::toAnsi(rtf)).endsWith(page.last)) << rtfText(zelto::toAnsi(rtf)).right(80).toStdString();
        }
        client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/whole-copies-zeltomail.png"));
    }

    // ZeltoMessage's reply to each result quotes it whole.
    Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
    ASSERT_NO_FATAL_FAILURE(logIn(archive));
    ASSERT_TRUE(waitFor([&] {
        // The HTML security alert of the first login: the text view is enough.
        if (!archive.boxes().isEmpty())
            archive.answer(QStringLiteral("Cancel"));
        return archive.rows(QStringLiteral("lvMessages")) == pages.size();
    }, 60000)) << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
    for (const Page &page : pages) {
        SCOPED_TRACE(page.subject.constData());
        ASSERT_NO_FATAL_FAILURE(showWhole(archive, page));
        archive.click(QStringLiteral("cmdReplyMessage"));
        quoteEnds(page, "ZeltoMessage's reply");
    }
    archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/whole-copies-zeltomessage.png"));
}

// 24 pictures of 8000 x 8000 (6 MB of mail) drawn at 16 x 16, in both views: each decoded at
// the size drawn off the window's thread, all of them drawn, the memory within the budget, the
// window answering (how long it waits is bench_hostile_mail's to measure; the fault held it 11 s,
// far more under the sanitizers).
TEST_F(Suite, PicturesDrawnSmallHoldNoWindow)
{
    constexpr int Count = 24;
    const QColor marker(0x12, 0xE4, 0x56);
    const QByteArray png = zelto::testing::largePng(8000, 8000, marker);
    QByteArray html = "<html><body><p>Vingt-quatre images</p><p>";
    QList<Part> parts;
    for (int i = 0; i < Count; ++i) {
        const QByteArray name = "vignette" + QByteArray::number(i) + ".png";
        html += "<img src=\"cid:" + name + "@01DA6F\" width=\"16\" height=\"16\"> ";
        parts << Part{"image/png", name, name + "@01DA6F", png};
    }
    const QByteArray mail = craftedMail("Vignettes", html + "</p></body></html>", parts, {}, "Tue, 05 Mar 2024 11:00:00 +0100");
    const QByteArray other = craftedMail("Compte rendu", "<p>Glyc\xc3\xa9mie 1,02 g/l</p>", {}, {}, "Tue, 05 Mar 2024 10:00:00 +0100");
    std::cout << "mail of 24 pictures: " << mail.size() << " bytes" << std::endl;
    Receiver durand(*this, {other, mail}, 9);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(2)) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;
    const qint64 pid = client.pid();
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        ASSERT_TRUE(durand.show(QStringLiteral("Compte rendu"), QStringLiteral("Glycémie")));
        durand.htmlView(html);
        client.longestWait();
        ASSERT_TRUE(durand.show(QStringLiteral("Vignettes"), QStringLiteral("Vingt-quatre images")));
        const QString view = html ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
        // Every picture drawn whole at 16 x 16, a few pixels of its edges apart.
        const qint64 whole = Count * (16 * 16 - 8);
        qint64 shown = 0;
        waitFor([&] {
            return (shown = durand.markers(*this, view, marker, QStringLiteral("vignettes-") + (html ? "html" : "text"))) >= whole;
        }, 300000);
        const qint64 longest = client.longestWait();
        std::cout << (html ? "HTML view" : "text view") << ": longest wait of the window " << longest << " ms, "
                  << shown << " marker pixels, peak memory " << peakMemory(pid) / (1024 * 1024) << " MB" << std::endl;
        EXPECT_GE(shown, whole) << "every picture drawn";
        EXPECT_GE(longest, 0) << "the window answers";
    }
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/vignettes.png"));
}

TEST_F(Suite, MailsHandsAPreparedMessageToTheComposer)
{
    Accounts::Account account;
    account.Compte = QStringLiteral("Cabinet Martin");
    account.smtpserver = QStringLiteral("smtp.invalid");
    account.Email = Sender;
    const QString config = user(QStringLiteral("martin"), account);
    // The installation the practice software's launcher finds.
    zelto::testing::writeAll(QString::fromLocal8Bit(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/Zeltoreg.reg"),
                             "[Zelto_Mail]\r\nPath=" + QFile::encodeName(program) + "\r\n");
    // The practice software starts Mails from its own folder, where it left the body.
    const QString practice = root + QStringLiteral("/Pravena/System/Mails");
    QDir().mkpath(practice);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/Mails"), practice + QStringLiteral("/Mails")));
    zelto::testing::writeAll(practice + QStringLiteral("/Temp.rtf"),
                             "{\\rtf1\\ansi Courrier pr\\'e9par\\'e9 pour le Dr Durand\\par}");

    Program mails(automation, practice, QStringLiteral("Mails"),
                  {Colleague + QStringLiteral("\u00a7\u00a7\u00a7Courrier du cabinet\u00a7#RTF")}, environment(config));
    Driver composer(automation, QStringLiteral("ZeltoSendMail"));
    ASSERT_TRUE(composer.connect()) << "the composer answers";
    ASSERT_TRUE(waitFor([&] { return composer.text(QStringLiteral("txtSubject")) == QStringLiteral("Courrier du cabinet"); }))
        << composer.text(QStringLiteral("txtSubject")).toStdString();
    EXPECT_EQ(composer.text(QStringLiteral("txtTo"), QStringLiteral("currentText")), Colleague);
    EXPECT_EQ(composer.text(QStringLiteral("rtfMail"), QStringLiteral("plainText")),
              QStringLiteral("Courrier préparé pour le Dr Durand"));
    composer.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-mails-composer.png"));
    endProgram(composer);
    EXPECT_TRUE(mails.finished());
}

// What a user meets with large and hostile mail received through the real Dovecot: HTML of
// 8 MB in every shape, a subject of 5 MB, and documents of a few kilobytes whose text
// inflates to 60 MB. Each is shown by a click (each attachment previewed); meanwhile the
// window keeps answering and the process's peak memory stays bounded. The memory bounds are
// far from the faults (gigabytes) and far above what is needed; how long the window waits is
// bench_mailview's and bench_hostile_mail's to measure (the faults held it minutes).
TEST_F(Suite, LargeMailKeepsTheWindowAnsweringWithinItsMemory)
{
    constexpr qsizetype Large = 8 << 20;
    const QByteArray cell = "glyc\xc3\xa9mie 1,02 g/l \xe2\x89\xa5 0,70 \xe2\x80\x93 \xc5\x93" "d\xc3\xa8me, \xc5\x81ukasz 25 \xe2\x82\xac";
    const auto page = [&](const QByteArray &open, const QByteArray &repeated, const QByteArray &close) {
        QByteArray html = "<html><body><p>DEBUT DE PAGE</p>" + open;
        html.reserve(Large + 1024);
        for (int i = 0; html.size() < Large; ++i)
            html += QByteArray(repeated).replace("%n", QByteArray::number(i));
        return html + close + "<p>FIN DE PAGE</p></body></html>";
    };
    QByteArray nested;
    for (int d = 0; d < 2000; ++d)
        nested += "<div><span>" + QByteArray::number(d) + " ";
    nested += cell;
    for (int d = 0; d < 2000; ++d)
        nested += "</span></div>";
    struct Shape {
        const char *subject;
        QByteArray html;
    };
    const Shape shapes[] = {
        {"Forme paragraphes", page("", "<p>%n " + cell + "</p>\r\n", "")},
        {"Forme tableau", page("<table border=\"1\">", "<tr><td>%n</td><td>" + cell + "</td><td>N</td></tr>\r\n", "</table>")},
        {"Forme ligne", page("<p>", "%n " + cell + " ", "</p>")},
        {"Forme imbrication", page("", nested + "\r\n", "")},
    };
    QList<QByteArray> mails;
    int minute = 10;
    for (const Shape &s : shapes)
        mails << craftedMail(s.subject, s.html, {}, {}, "Tue, 05 Mar 2024 10:" + QByteArray::number(minute++) + ":00 +0100");
    // A subject of 5 MB, folded as mailers fold it.
    QByteArray subject = "Sujet long";
    while (subject.size() < (5 << 20))
        subject += "\r\n " + cell;
    mails << craftedMail(subject, "<p>Corps du sujet long</p>", {}, {}, "Tue, 05 Mar 2024 10:30:00 +0100");
    // Three documents of the same kind: their text in one run of 60 MB.
    const QByteArray run = "\xc5\x81ukasz \xe2\x89\xa5 5 \xc2\xb5g/l, \xc5\x93" "d\xc3\xa8me ";
    using zelto::testing::inflatingDocument;
    const QList<Part> documents = {
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "compte-rendu.docx", {},
         inflatingDocument(QStringLiteral("word/document.xml"),
                           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                           "<w:body><w:p><w:r><w:t>", run, "</w:t></w:r></w:p></w:body></w:document>", 60 << 20)},
        {"application/vnd.oasis.opendocument.text", "compte-rendu.odt", {},
         inflatingDocument(QStringLiteral("content.xml"),
                           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text><text:p>",
                           run, "</text:p></office:text></office:body></office:document-content>", 60 << 20)},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "resultats.xlsx", {},
         inflatingDocument(QStringLiteral("xl/sharedStrings.xml"),
                           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>", run,
                           "</t></si></sst>", 60 << 20)},
    };
    for (const Part &d : documents)
        std::cout << d.name.constData() << ": " << d.bytes.size() << " bytes" << std::endl;
    mails << craftedMail("Documents joints", "<p>Voici les documents</p>", {}, documents, "Tue, 05 Mar 2024 10:40:00 +0100");

    DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(5), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    for (const QByteArray &m : mails)
        dovecot.deliver(QStringLiteral("durand"), m);
    const Accounts::Account receiving = durandAccount(dovecot.address(), QStringLiteral("smtp.invalid"));
    const QString config = user(QStringLiteral("durand"), receiving);
    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_NO_FATAL_FAILURE(receiveAll(client, int(mails.size())));
    const qint64 pid = client.pid();
    ASSERT_GT(pid, 0);
    // The newest message's display at the end of the receive is done before the cases.
    waitFor([&] { return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Voici")); });

    const auto rowOf = [&](const QString &start) {
        for (int r = 0; r < client.rows(QStringLiteral("lvMessages")); ++r)
            if (client.cell(QStringLiteral("lvMessages"), r, 1).startsWith(start))
                return r;
        return -1;
    };
    // The longest wait for an answer of the window until `done`, in ms; -1 when it stopped
    // answering or `done` did not come.
    const auto longestWait = [&](const std::function<bool()> &done, int ms) {
        qint64 longest = 0;
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < ms) {
            QElapsedTimer asked;
            asked.start();
            if (client.pid() != pid)
                return qint64(-1);
            longest = std::max(longest, asked.elapsed());
            if (done())
                return longest;
            QThread::msleep(200);
        }
        return qint64(-1);
    };
    const auto resetPeak = [&] {
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    };
    constexpr qint64 MB = 1024 * 1024;
    // Far from the faults (1.2 to 2.6 GB without the sanitizers' own share). Under the
    // sanitizers the process keeps what it frees for a while, so its peak grows from case to
    // case: each display's own share is bounded, and the whole process more widely.
    constexpr qint64 OwnMemoryBound = 700 * MB;
    constexpr qint64 MemoryBound = 2000 * MB;

    struct Case {
        QString name, subject, shown;
    };
    QList<Case> cases;
    for (const Shape &s : shapes)
        cases << Case{QString::fromLatin1(s.subject), QString::fromLatin1(s.subject), QStringLiteral("FIN DE PAGE")};
    cases << Case{QStringLiteral("sujet de 5 Mo"), QStringLiteral("Sujet long"), QStringLiteral("Corps du sujet long")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const int row = rowOf(c.subject);
        ASSERT_GE(row, 0);
        resetPeak();
        const qint64 before = peakMemory(pid);
        ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), row));
        // Shown whole: the page's last words are in the text view.
        int polls = 0;
        const qint64 longest = longestWait(
            [&] {
                return ++polls % 10 == 0
                       && client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(c.shown);
            },
            600000);
        const qint64 peak = peakMemory(pid);
        std::cout << c.name.toStdString() << ": longest wait for an answer " << longest << " ms, peak memory "
                  << before / MB << " MB before, " << peak / MB << " MB during the display" << std::endl;
        client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/large-mail-%1.png").arg(&c - cases.constData()));
        EXPECT_GE(longest, 0) << "shown whole, the window answering";
        EXPECT_LT(peak - before, OwnMemoryBound);
        EXPECT_LT(peak, MemoryBound);
        // Clicks on the list are taken, the long subject's row among them.
        for (int other : {0, row}) {
            EXPECT_TRUE(client.clickRow(QStringLiteral("lvMessages"), other));
            EXPECT_EQ(client.pid(), pid) << "the window answers";
        }
        waitFor([&] { return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(c.shown); }, 120000);
    }
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/large-mail-subject.png"));
    EXPECT_LE(client.cell(QStringLiteral("lvMessages"), rowOf(QStringLiteral("Sujet long")), 1).size(), 2000)
        << "the list holds the subject's beginning";

    // Each inflating document previewed: the window answers, the memory stays, and the
    // .docx shows the beginning of its text with the note that the preview is cut.
    ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), rowOf(QStringLiteral("Documents joints"))));
    ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvAttachments")) == documents.size(); }, 60000));
    for (int i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].name.constData());
        resetPeak();
        QElapsedTimer clicked;
        clicked.start();
        const qint64 before = peakMemory(pid);
        ASSERT_TRUE(client.clickRow(QStringLiteral("lvAttachments"), i));
        // The .docx's preview is a large text: shown whole once its note, at its end, is in.
        const bool cut = documents[i].name.endsWith(".docx");
        const qint64 longest = longestWait(
            [&] {
                return !cut || client.text(QStringLiteral("TXTextPreview"), QStringLiteral("plainText"))
                                   .contains(QStringLiteral("« Sauver sous... » enregistre le fichier entier"));
            },
            600000);
        const QString preview = client.text(QStringLiteral("TXTextPreview"), QStringLiteral("plainText"));
        const qint64 peak = peakMemory(pid);
        std::cout << documents[i].name.constData() << ": answered after " << clicked.elapsed() << " ms, preview of "
                  << preview.size() << " characters, peak memory " << peak / MB << " MB" << std::endl;
        EXPECT_GE(longest, 0) << "the window answers";
        EXPECT_LT(peak - before, OwnMemoryBound);
        EXPECT_LT(peak, MemoryBound);
        EXPECT_LE(preview.size(), 2 << 20);
        if (documents[i].name.endsWith(".docx")) {
            EXPECT_TRUE(preview.startsWith(QStringLiteral("Łukasz ≥ 5 µg/l, œdème"))) << preview.left(80).toStdString();
            EXPECT_TRUE(preview.contains(QStringLiteral("« Sauver sous... » enregistre le fichier entier")));
            client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/large-mail-docx-preview.png"));
        }
    }
}

// Whatever the environment's language, what the user reads on the error roads is French:
// the composer's send failures (the server's answer quoted after them), the mail client's
// receive failure on a connection the server resets, and Qt's file dialog.
TEST_F(Suite, ErrorRoadsReadInFrench)
{
    const auto english = [this](const QString &config) {
        QProcessEnvironment env = environment(config);
        for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES", "LC_TIME"})
            env.insert(QLatin1String(name), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
        return env;
    };
    const auto noEnglish = [](const QString &text) {
        return zelto::testing::englishWords(text).join(QLatin1Char(' ')).toStdString();
    };

    struct SendRoad {
        const char *name;
        int host; // the SMTP server's loopback address, port 25
        bool refuses; // a server that refuses the recipient; else no server at all
        QString told;
    };
    const SendRoad sendRoads[] = {
        {"recipient refused", 31, true,
         QStringLiteral("Le serveur SMTP a refusé le destinataire inconnu@cabinet.test.\r\nRéponse du serveur : 550 5.1.1 "
                        "<inconnu@cabinet.test>: Recipient address rejected: User unknown")},
        {"no server", 32, false, QStringLiteral("Impossible de se connecter au serveur SMTP ") + loopback(32)},
    };
    for (const SendRoad &road : sendRoads) {
        SCOPED_TRACE(road.name);
        std::optional<zelto::testing::ScriptedPeer> peer;
        std::optional<zelto::testing::ClosedPort> closed;
        if (road.refuses) {
            peer.emplace(loopback(road.host), 25, "220 peer.test ESMTP",
                         QHash<QByteArray, QByteArray>{
                             {"RCPT", "550 5.1.1 <inconnu@cabinet.test>: Recipient address rejected: User unknown"}});
            ASSERT_NE(peer->port(), 0);
        } else {
            closed.emplace(loopback(road.host), 25);
        }
        Accounts::Account account;
        account.Compte = QStringLiteral("Cabinet Martin");
        account.smtpserver = loopback(road.host);
        account.Email = Sender;
        const QString config = user(QStringLiteral("envoi-%1").arg(road.host), account);
        Program composer(automation, program, QStringLiteral("ZeltoSendMail"), {QStringLiteral("NEW")}, english(config));
        ASSERT_TRUE(composer.connect()) << "the composer answers";
        ASSERT_TRUE(waitFor([&] {
            return composer.visible(QStringLiteral("frmMail")) && !composer.visible(QStringLiteral("Command2"));
        }));

        if (road.refuses) {
            // Qt's file dialog: types, sizes and dates in French.
            composer.click(QStringLiteral("cmdBrowse"));
            ASSERT_TRUE(waitFor([&] { return composer.rows(QStringLiteral("QFileDialog/treeView")) > 2; }))
                << composer.windows().join(QLatin1Char(' ')).toStdString();
            QStringList cells;
            ASSERT_TRUE(waitFor([&] {
                cells.clear();
                for (int r = 0; r < composer.rows(QStringLiteral("QFileDialog/treeView")); ++r)
                    for (int column = 1; column < 4; ++column)
                        cells << composer.cell(QStringLiteral("QFileDialog/treeView"), r, column);
                return cells.contains(QStringLiteral("Dossier")) && !cells.filter(QStringLiteral("o")).isEmpty();
            })) << cells.join(QStringLiteral(" | ")).toStdString();
            EXPECT_EQ(noEnglish(cells.join(QLatin1Char(' '))), "") << cells.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(cells.join(QLatin1Char(' ')).contains(
                QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d"))))
                << cells.join(QStringLiteral(" | ")).toStdString();
            composer.grab(QStringLiteral("QFileDialog"), shots + QStringLiteral("/suite-file-dialog.png"));
            composer.set(QStringLiteral("QFileDialog"), QStringLiteral("visible"), QStringLiteral("false"));
            ASSERT_TRUE(waitFor([&] { return !composer.windows().contains(QStringLiteral("QFileDialog")); }));
        }

        composer.set(QStringLiteral("txtTo"), QStringLiteral("currentText"), QStringLiteral("inconnu@cabinet.test"));
        composer.set(QStringLiteral("txtSubject"), QStringLiteral("text"), QStringLiteral("Résultat ≥ 5 µg/l"));
        composer.set(QStringLiteral("rtfMail"), QStringLiteral("plainText"), EveryCharacter);
        composer.click(QStringLiteral("Command1_0"));
        QString failure;
        ASSERT_TRUE(waitFor([&] {
            if (composer.windows().contains(QStringLiteral("frmHPRIM")))
                composer.click(QStringLiteral("frmHPRIM/cmdNon"));
            for (const QString &box : composer.boxes())
                if (box.contains(QStringLiteral("échoué"))) failure = box;
            return !failure.isEmpty();
        }, 90000)) << composer.boxes().join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(failure.contains(road.told)) << failure.toStdString();
        EXPECT_EQ(noEnglish(failure), "") << failure.toStdString();
        if (road.refuses)
            composer.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-send-refused.png"));
        composer.answer(QStringLiteral("Ok"));
    }

    // The POP3 server resets the connection as soon as the session begins: a cut, told in words.
    zelto::testing::ScriptedPeer pop3(loopback(33), 110, "+OK POP3 prêt", {}, "CAPA", true);
    ASSERT_NE(pop3.port(), 0);
    const Accounts::Account receiving = durandAccount(loopback(33), loopback(34));
    const QString config = user(QStringLiteral("reception"), receiving);
    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, english(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
    client.click(QStringLiteral("mnuEmail_0"));
    QString told;
    ASSERT_TRUE(waitFor([&] {
        told = statusLines(client) + QLatin1Char('|') + client.boxes().join(QLatin1Char('|'));
        return told.contains(QStringLiteral("La connexion au serveur POP3 a été interrompue !"))
               || !client.boxes().isEmpty();
    }, 90000)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("La connexion au serveur POP3 a été interrompue !"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("Winsock"))) << told.toStdString();
    EXPECT_EQ(noEnglish(told), "") << told.toStdString();
}

} // namespace

// A reply to all of a message with a subject of 5 MB sent to 10,000 recipients: no argument
// of a program may be that long, and the composer opens with every field whole.
TEST_F(Suite, AReplyToAllWithFieldsOfAnyLengthOpensTheComposerWhole)
{
    const QString config = sendingUser();
    const QString data = dataFolder(config);
    QString subject = QStringLiteral("Bilan");
    while (subject.size() < (5 << 20))
        subject += QStringLiteral(" ") + EveryCharacter;
    QStringList everyone;
    for (int i = 0; i < 10000; ++i)
        everyone << QStringLiteral("confrere.%1@cabinet-%2.fr").arg(i).arg(i % 97);
    storeReceived(data, subject, QStringLiteral("2024/03/05 09:00:00"), false,
                  everyone.mid(0, 5000).join(QStringLiteral(", ")) + QStringLiteral(", ") + Sender +
                      QStringLiteral(", ") + everyone.mid(5000).join(QStringLiteral(", ")));

    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] {
        return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Texte de"));
    }, 120000)) << client.boxes().join(QLatin1Char(' ')).toStdString();
    client.click(QStringLiteral("cmgReplyAll"));

    Driver composer(automation, QStringLiteral("ZeltoSendMail"));
    ASSERT_TRUE(composer.connect()) << "the composer starts: " << client.boxes().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(waitFor([&] { return composer.visible(QStringLiteral("frmMail")) && !composer.visible(QStringLiteral("Command2")); },
                        120000));
    EXPECT_TRUE(client.boxes().isEmpty()) << client.boxes().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(composer.text(QStringLiteral("txtTo"), QStringLiteral("currentText")), QStringLiteral("labo@labo-central.fr"));
    // Everyone but the user, in order, each once.
    const QString copy = composer.text(QStringLiteral("txtBcc"), QStringLiteral("wholeText"));
    EXPECT_EQ(copy.size(), everyone.join(u';').size());
    EXPECT_TRUE(copy == everyone.join(u';')) << copy.left(200).toStdString();
    const QString got = composer.text(QStringLiteral("txtSubject"), QStringLiteral("wholeText"));
    EXPECT_EQ(got.size(), subject.size() + 4);
    EXPECT_TRUE(got == QStringLiteral("Re: ") + subject) << got.left(200).toStdString();
    // The boxes show the beginning: a line laid out whole would hold the window for seconds.
    EXPECT_LE(composer.text(QStringLiteral("txtSubject")).size(), 1025);
    composer.grab(QStringLiteral("frmMail"), shots + QStringLiteral("/suite-reply-all-long.png"));
    EXPECT_TRUE(QDir(program + QStringLiteral("/Tmp")).entryList({QStringLiteral("Champs-*")}, QDir::Files).isEmpty())
        << "the request was read once";
    endProgram(composer);
}

// Commands given while another program holds data.mdb on a message chosen then: each is
// done once the base is free, as the window says, and none is refused as impossible.
TEST_F(Suite, CommandsGivenWhileTheBaseIsHeldAreDoneOnceItIsFree)
{
    const QString config = sendingUser();
    const QString data = dataFolder(config);
    const qint64 deleted = storeReceived(data, QStringLiteral("À effacer ≥ 5 µg/l"), QStringLiteral("2024/03/01 09:00:00"), true);
    const qint64 marked = storeReceived(data, QStringLiteral("À marquer œdème"), QStringLiteral("2024/03/02 09:00:00"), true);
    const qint64 archived = storeReceived(data, QStringLiteral("Lu, à archiver"), QStringLiteral("2024/03/03 09:00:00"), false);
    const qint64 recent = storeReceived(data, QStringLiteral("Le plus récent"), QStringLiteral("2024/03/04 09:00:00"), false);

    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    const auto shown = [&] { return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")); };
    ASSERT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("Le plus récent")); }, 120000));
    ASSERT_EQ(client.rows(QStringLiteral("lvMessages")), 4);
    const auto rowOf = [&](const QString &subject) {
        for (int r = 0; r < client.rows(QStringLiteral("lvMessages")); ++r)
            if (client.cell(QStringLiteral("lvMessages"), r, 1) == subject)
                return r;
        return -1;
    };
    // Answers the boxes as a user would; false on any box not expected.
    QStringList told;
    const auto answerBoxes = [&] {
        for (const QString &box : client.boxes()) {
            told << box;
            if (box.contains(QStringLiteral("Etes-vous sûr")) || box.contains(QStringLiteral("Êtes-vous sûr")))
                client.answer(QStringLiteral("Yes"));
            else
                client.answer(QStringLiteral("Ok"));
        }
    };

    zelto::testing::BaseHolder other(data + QStringLiteral("data.mdb"));
    ASSERT_TRUE(other.held());
    // Chosen while held: the message cannot be shown yet; the window says what waits.
    ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), rowOf(QStringLiteral("À effacer ≥ 5 µg/l"))));
    ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }));
    EXPECT_EQ(client.boxes(), QStringList{QStringLiteral("La base des messages est utilisée par un autre programme. Ce qui "
                                                         "ne peut pas être fait maintenant (liste des messages, marques de "
                                                         "lecture, suppressions, déplacements, règles) sera fait dès qu'elle "
                                                         "sera libérée.")});
    answerBoxes();
    EXPECT_TRUE(shown().isEmpty());
    // ☰ → Messages → "Effacer le message selectionné", "Oui".
    client.click(QStringLiteral("cmdDelselMessage"));
    ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }));
    answerBoxes();
    // Another message chosen, marked read.
    ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), rowOf(QStringLiteral("À marquer œdème"))));
    client.click(QStringLiteral("mnulu"));
    // The read messages of the inbox moved to the archives.
    client.click(QStringLiteral("mnuArchiveLu"));
    ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }));
    answerBoxes();
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-held-base.png"));

    other.release();
    const auto row = [&](const QString &table, qint64 id, const char *column) {
        zelto::db::Database db(data + QStringLiteral("data.mdb"));
        const zelto::db::Rows rows = db.query(QStringLiteral("SELECT ") + QLatin1String(column) + QStringLiteral(" FROM ") +
                                                  table + QStringLiteral(" WHERE id = ?"),
                                              {id});
        return rows.isEmpty() ? QVariant() : rows.first().value(0);
    };
    // In their order: the message marked read before the read ones were archived went with them.
    const auto box = [&](qint64 id) { return row(QStringLiteral("Mails"), id, "Box").toString(); };
    EXPECT_TRUE(waitFor([&] {
        answerBoxes();
        return row(QStringLiteral("Trash"), deleted, "id").isValid() && row(QStringLiteral("Mails"), marked, "NotRead").toInt() == 0
               && box(archived) == QStringLiteral("Archives") && box(recent) == QStringLiteral("Archives")
               && box(marked) == QStringLiteral("Archives");
    }, 60000)) << told.join(QStringLiteral(" / ")).toStdString();
    EXPECT_FALSE(row(QStringLiteral("Mails"), deleted, "id").isValid());
    // The inbox is listed again: nothing is left in it.
    EXPECT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 0; }));
    for (const QString &box : told)
        EXPECT_FALSE(box.contains(QStringLiteral("Impossible"))) << box.toStdString();
    EXPECT_EQ(told.filter(QStringLiteral("utilisée par un autre programme")).size(), 1) << told.join(QStringLiteral(" / ")).toStdString();
}

// While another program holds data.mdb: the commands that are not kept for later (reply,
// print, save) are refused in one box, whichever it is; a delete the user confirmed is kept;
// quitting then says so and lets the user stay or wait, and when the user waits the window
// answers until the other program lets the base go, the delete is done and ZeltoMail ends by
// itself.
TEST_F(Suite, QuittingWaitsForWhatAHeldBaseKeepsAndRefusalsShareOneBox)
{
    const QString config = sendingUser();
    const QString data = dataFolder(config);
    const qint64 deleted = storeReceived(data, QStringLiteral("À effacer ≥ 5 µg/l"), QStringLiteral("2024/03/01 09:00:00"), true);
    storeReceived(data, QStringLiteral("Le plus récent"), QStringLiteral("2024/03/04 09:00:00"), false);

    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] {
        return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Le plus récent"));
    }, 120000));
    const auto waitForBox = [&](const QString &part) {
        return waitFor([&] { return !client.boxes().filter(part).isEmpty(); });
    };

    zelto::testing::BaseHolder other(data + QStringLiteral("data.mdb"));
    ASSERT_TRUE(other.held());
    int row = 0;
    while (row < 2 && client.cell(QStringLiteral("lvMessages"), row, 1) != QStringLiteral("À effacer ≥ 5 µg/l"))
        ++row;
    ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), row));
    ASSERT_TRUE(waitForBox(QStringLiteral("utilisée par un autre programme")));
    client.answer(QStringLiteral("Ok"));

    // Reply, print and save: one box, one title, one icon.
    const QString refused = QStringLiteral("ZeltoMail | warning | ") + MailDatabase::HeldRefusal;
    for (const char *command : {"cmdReplyMessage", "cmdPrintMessage", "m_SaveMessage"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.click(QLatin1String(command)));
        ASSERT_TRUE(waitForBox(MailDatabase::HeldRefusal)) << client.boxes().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(client.boxLooks(), QStringList{refused});
        client.answer(QStringLiteral("Ok"));
        ASSERT_TRUE(waitFor([&] { return client.boxes().isEmpty(); }));
    }

    // ☰ → Messages → "Effacer le message selectionné", "Oui": kept for the base.
    client.click(QStringLiteral("cmdDelselMessage"));
    ASSERT_TRUE(waitForBox(QStringLiteral("effacer")));
    client.answer(QStringLiteral("Yes"));

    // Fichier → Quitter: the user is told what waits; "Annuler" stays.
    const QString question = QStringLiteral(
        "ZeltoMail | warning | La base des messages est utilisée par un autre programme : ce que vous avez demandé n'y "
        "est pas encore fait (1 suppression de message).\r\n\r\nAttendre qu'elle soit libérée pour le faire avant de "
        "quitter ?\r\nOui : ZeltoMail le fera dès que la base sera libérée, puis se fermera de lui-même.\r\nNon : "
        "ZeltoMail se ferme maintenant, et cela ne sera pas fait.\r\nAnnuler : ZeltoMail reste ouvert.");
    client.click(QStringLiteral("m_Exit"));
    ASSERT_TRUE(waitForBox(QStringLiteral("Attendre qu'elle soit libérée"))) << client.boxes().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(client.boxLooks(), QStringList{question});
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-quit-held-base.png"));
    client.answer(QStringLiteral("Cancel"));
    ASSERT_TRUE(waitFor([&] { return client.boxes().isEmpty(); }));
    EXPECT_TRUE(client.running());
    EXPECT_TRUE(client.visible(QStringLiteral("frmMain")));

    // Quitting again, "Oui": the window still answers while the base is held.
    client.click(QStringLiteral("m_Exit"));
    ASSERT_TRUE(waitForBox(QStringLiteral("Attendre qu'elle soit libérée")));
    client.answer(QStringLiteral("Yes"));
    ASSERT_TRUE(waitFor([&] { return client.boxes().isEmpty(); }));
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.rows(QStringLiteral("lvMessages")), 2);
    EXPECT_GT(client.pid(), 0) << "the window answers while it waits for the base";

    other.release();
    EXPECT_TRUE(client.finished(120000)) << "ZeltoMail ends by itself once the delete is done: "
                                        << client.boxes().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(client.exitCode(), 0);
    zelto::db::Database db(data + QStringLiteral("data.mdb"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {deleted}).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {deleted}).toInt(), 0);
}

// A POP3 server that trickles a message (2,100 bytes every 29 s: the reply timer and the
// progress floor are met for ever) holds no receive: within minutes of the program's clock
// the receive ends and says why in French; nothing is stored and the server is not told to
// delete anything (no QUIT).
TEST_F(Suite, AServerThatTricklesAMessageEndsTheReceive)
{
    const QByteArray head = "+OK\r\nFrom: labo@labo-central.fr\r\nSubject: Résultats ≥ 5 µg/l\r\n\r\n";
    const QByteArray trickle = QByteArray("x").repeated(2098) + "\r\n";
    zelto::testing::ScriptedPeer pop3(loopback(41), 110, "+OK POP3 prêt",
                                      {{"CAPA", "-ERR"},
                                       {"USER", "+OK"},
                                       {"PASS", "+OK Logged in."},
                                       {"STAT", "+OK 1 10000000"},
                                       {"LIST", "+OK 1 messages:\r\n1 10000000\r\n."},
                                       {"RETR", head + trickle},
                                       {"DELE", "+OK"},
                                       {"QUIT", "+OK"}});
    ASSERT_NE(pop3.port(), 0);
    Accounts::Account account = durandAccount(loopback(41), loopback(42));
    account.DeleteMsg = true;
    const QString config = user(QStringLiteral("lent"), account);
    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
    client.click(QStringLiteral("mnuEmail_1"));
    ASSERT_TRUE(waitFor([&] { return pop3.commands().contains("RETR 1"); }, 90000))
        << statusLines(client).toStdString() << " / " << client.boxes().join(QStringLiteral(" / ")).toStdString();

    // Each round: the server's next bytes, 29 s of the program's clock, and a look at the window.
    qint64 clock = 0;
    QStringList boxes;
    while (boxes.isEmpty() && clock < 10 * 3600 * 1000 && pop3.send(trickle)) {
        ASSERT_TRUE(client.advanceClock(29000));
        clock += 29000;
        boxes = client.boxes();
    }
    ASSERT_TRUE(waitFor([&] { return !(boxes = client.boxes()).isEmpty(); }, 60000)) << statusLines(client).toStdString();
    EXPECT_LT(clock, 30 * 60 * 1000) << "the receive held for " << clock / 60000 << " minutes";
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Le message 1 envoyé par le serveur POP3 arrive bien trop lentement (")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("celui-ci et les suivants compris, restent sur le serveur.")))
        << boxes[0].toStdString();
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-trickle.png"));
    client.answer(QStringLiteral("Ok"));
    EXPECT_TRUE(waitFor([&] {
        return client.value({{"cmd", "get"}, {"name", "cmdCheckMailbox"}, {"prop", "enabled"}}).toBool();
    })) << "the receive is over";
    EXPECT_FALSE(pop3.commands().contains("QUIT"));
    zelto::db::Database db(dataFolder(config) + QStringLiteral("data.mdb"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Mails")).toInt(), 0);
}

// A double-click on an attachment that no program of the computer opens: the user reads
// which file and what to do, whether the desktop has no opener at all or its opener
// (xdg-open) gives up because no program takes PDF files.
TEST_F(Suite, AnAttachmentNoProgramOpensIsToldOnDoubleClick)
{
    const QString config = sendingUser();
    const QString data = dataFolder(config);
    const qint64 id = storeReceived(data, QStringLiteral("Compte rendu ≥ 5 µg/l"), QStringLiteral("2024/03/05 09:00:00"), false);
    {
        zelto::db::Database db(data + QStringLiteral("data.mdb"));
        db.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, ?, ?)"),
                {id, QStringLiteral("compte-rendu œdème.pdf"), QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")});
    }
    const QString giving = root + QStringLiteral("/opener-gives-up");
    const QString none = root + QStringLiteral("/no-opener");
    QDir().mkpath(giving);
    QDir().mkpath(none);
    // What xdg-open does when no program is set for the file's kind.
    zelto::testing::writeAll(giving + QStringLiteral("/xdg-open"),
                             "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    QFile::setPermissions(giving + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
    for (const QString &path : {giving, none}) {
        SCOPED_TRACE(path.toStdString());
        QProcessEnvironment env = environment(config);
        env.insert(QStringLiteral("PATH"), path);
        Program client(automation, program, QStringLiteral("ZeltoMail"), {}, env);
        ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
        ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvAttachments")) == 1; }, 120000));
        ASSERT_TRUE(client.doubleClickRow(QStringLiteral("lvAttachments"), 0));
        ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }));
        EXPECT_EQ(client.boxes(), QStringList{QStringLiteral("Aucun programme de cet ordinateur ne sait ouvrir "
                                                             "« compte-rendu œdème.pdf ».\r\nVous pouvez l'enregistrer "
                                                             "avec « Sauver sous... ».")});
        if (path == giving)
            client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-no-program.png"));
        client.answer(QStringLiteral("Ok"));
        endProgram(client);
    }
}

namespace {

// A file system of 24 MB of its own on `folder`, gone with this; `why` says what kept it from
// being mounted (it needs root).
struct SmallDisk {
    explicit SmallDisk(const QString &folder) : folder(folder)
    {
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=24m,mode=0700"), QStringLiteral("tmpfs"), folder});
        mounted = mount.waitForFinished(30000) && mount.exitCode() == 0;
        if (!mounted)
            why = "a small file system of its own needs root: " + mount.readAllStandardError().toStdString();
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    }
    QString folder;
    bool mounted = false;
    std::string why;
};

// The data folder of `config` on `disk`, holding a base of 10 MB: no room is left for a
// compacted copy beside it. The case is skipped where no such disk can be made (not as root).
void useDiskWithoutRoomForACopy(const QString &config, const SmallDisk &disk)
{
    if (!disk.mounted) {
        // CI runs as root: there the case must run.
        if (zelto::testing::serversRequired())
            ADD_FAILURE() << disk.why;
        GTEST_SKIP() << disk.why;
    }
    const QString data = QFileInfo(config).path() + QStringLiteral("/data/");
    ASSERT_TRUE(QFile::copy(data + QStringLiteral("data.mdb"), disk.folder + QStringLiteral("/data.mdb")));
    {
        zelto::db::Database db(disk.folder + QStringLiteral("/data.mdb"));
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [From], [Date], Subject, Message, Header, Size, Box, NotRead, "
                               "Priority, RecievedDate) VALUES ('Cabinet Martin', 'labo@labo-central.fr', "
                               "'2024/03/05 09:00:00', 'Gros résultat', ?, 'H', 1, ?, 0, 3, '2024-03-05 09:00:00')"),
                {EveryCharacter.repeated(150000), QStringLiteral("\u00a7")});
    }
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Database"), QStringLiteral("Path"),
                                 disk.folder + u'/');
    qputenv("XDG_CONFIG_HOME", previous);
}

} // namespace

// A start that compacts the base on a disk without room for the copy: the reason is told in
// a box that nothing hides, the splash gone first, and the program starts on the base.
TEST_F(Suite, TheNoRoomCompactionIsToldAboveEverything)
{
    const QString config = sendingUser();
    const SmallDisk small(root + QStringLiteral("/small"));
    useDiskWithoutRoomForACopy(config, small);
    if (IsSkipped() || HasFatalFailure())
        return;
    saveUserSetting(config, "Zelto_Mail", "CompactDB", QStringLiteral("1"));

    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }, 120000));
    const QString told = client.boxes().join(QLatin1Char(' '));
    EXPECT_TRUE(told.startsWith(QStringLiteral("La base de données n'a pas pu être compactée.\r\nIl n'y a pas assez de "
                                               "place sur le disque pour compacter la base de données (")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QRegularExpression(QStringLiteral("\\(\\d+ Mo nécessaires, \\d+ Mo libres\\)"))))
        << told.toStdString();
    EXPECT_FALSE(client.windows().contains(QStringLiteral("frmSplash"))) << "the splash would hide the box";
    client.answer(QStringLiteral("Ok"));
    ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }, 120000));
    EXPECT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 1; }));
    endProgram(client);
}

// The maintenance's compaction on a disk without room for the copy: the main window has gone
// and a box says why the base stays as it was. SIGTERM then (a shutdown while the user is
// away) ends the program as it ends it anywhere, the base whole and no copy left beside it.
TEST_F(Suite, SigtermEndsTheProgramWhileTheMaintenanceSaysItCouldNotCompact)
{
    const QString config = sendingUser();
    const SmallDisk small(root + QStringLiteral("/small"));
    useDiskWithoutRoomForACopy(config, small);
    if (IsSkipped() || HasFatalFailure())
        return;

    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 1; }, 120000));
    // Outils → "Maintenance de la base de données", "Oui".
    client.click(QStringLiteral("mnuMaintenance"));
    ASSERT_TRUE(waitFor([&] { return client.boxes().contains(QStringLiteral("Voulez-vous compacter la base de données ?")); }));
    client.answer(QStringLiteral("Yes"));
    ASSERT_TRUE(waitFor([&] { return !client.boxes().filter(QStringLiteral("n'a pas pu être compactée")).isEmpty(); }, 120000))
        << client.boxes().join(QStringLiteral(" / ")).toStdString();
    const QString told = client.boxes().join(QStringLiteral(" / "));
    EXPECT_TRUE(told.startsWith(QStringLiteral("La base de données de message n'a pas pu être compactée ; elle est restée "
                                               "telle qu'elle était.\r\n")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Il n'y a pas assez de place sur le disque"))) << told.toStdString();
    const qint64 pid = client.pid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(client.finished(120000)) << "SIGTERM is obeyed with the box up";
    EXPECT_EQ(client.exitCode(), 0);
    zelto::db::Database db(small.folder + QStringLiteral("/data.mdb"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Mails")).toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(small.folder + QStringLiteral("/tempbase.mdb")));
}

namespace {

// A scanned picture of about 4.3 MB that does not compress: noise, its upper left quarter of
// the marker colour.
QByteArray scannedPicture(QColor marker)
{
    QImage picture(1400, 1400, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = x < 700 && y < 700 ? marker.rgb() : 0xFF000000 | (seed >> 8);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG", 0);
    return png;
}

} // namespace

// A page of 4,000 pictures in one paragraph and a page naming one inline picture of 4.3 MB
// 300 ways, received through Dovecot and shown in each view: each page is shown whole, and
// the picture is read and kept once, so that the client's peak memory stays far below what
// one copy a name takes (300 × 4.3 MB in each view).
TEST_F(Suite, PagesOfManyPicturesAndOnePictureNamedManyWaysAreShownWhole)
{
    const QColor marker(0x12, 0xE4, 0x56);
    const QByteArray png = scannedPicture(marker);
    QByteArray named = "<html><body><p>Radio du jour : \xc5\x93" "d\xc3\xa8me</p><p><img src=\"cid:scan@cabinet.fr\"></p><p>";
    for (int i = 1; i <= 300; ++i)
        named += "<img src=\"scan.png?" + QByteArray::number(i) + "\" width=\"48\" height=\"48\"> ";
    named += "</p><p>Fin de la radio</p></body></html>";
    const QList<QByteArray> mails = {
        craftedMail("Compte rendu", "<p>Glyc\xc3\xa9mie 1,02 g/l</p>", {}, {}, "Tue, 05 Mar 2024 09:00:00 +0100"),
        craftedMail("Vignettes en ligne",
                    "<html><body><p>Vignettes en ligne</p><p>" + QByteArray("<img>").repeated(4000) +
                        "</p><p>Fin des vignettes</p></body></html>",
                    {}, {}, "Tue, 05 Mar 2024 10:00:00 +0100"),
        craftedMail("Radio du jour", named, {Part{"image/png", "scan.png", "scan@cabinet.fr", png}}, {},
                    "Tue, 05 Mar 2024 10:20:00 +0100"),
    };
    std::cout << "picture of " << png.size() << " bytes in a mail of " << mails.last().size() << " bytes" << std::endl;
    Receiver durand(*this, mails, 61);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(int(mails.size()))) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;
    const qint64 pid = client.pid();
    ASSERT_GT(pid, 0);
    const auto resetPeak = [pid] {
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    };
    constexpr qint64 MB = 1024 * 1024;
    // One copy a name takes 1.3 GB in each view; one copy, a few tens of MB (more under the
    // sanitizers, which keep what is freed for a while).
    constexpr qint64 OwnMemoryBound = 700 * MB;
    const struct Page {
        QString subject, end;
    } pages[] = {
        {QStringLiteral("Vignettes en ligne"), QStringLiteral("Fin des vignettes")},
        {QStringLiteral("Radio du jour"), QStringLiteral("Fin de la radio")},
    };
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        ASSERT_TRUE(durand.show(QStringLiteral("Compte rendu"), QStringLiteral("Glycémie")));
        durand.htmlView(html);
        const QString view = html ? QStringLiteral("HtmlMail") : QStringLiteral("HtmlMailText");
        for (const Page &page : pages) {
            SCOPED_TRACE(page.subject.toStdString());
            resetPeak();
            const qint64 before = peakMemory(pid);
            ASSERT_TRUE(durand.show(page.subject, page.end));
            ASSERT_TRUE(waitFor([&] { return client.text(view, QStringLiteral("plainText")).contains(page.end); }, 300000));
            const bool picture = page.subject == QStringLiteral("Radio du jour");
            qint64 shown = 0;
            if (picture) {
                const QString shot = QStringLiteral("radio-noms-") + (html ? "html" : "text");
                waitFor([&] { return (shown = durand.markers(*this, view, marker, shot)) > 1000; });
            }
            const qint64 peak = peakMemory(pid);
            std::cout << page.subject.toStdString() << (html ? ", HTML view" : ", text view") << ": peak memory "
                      << before / MB << " MB before, " << peak / MB << " MB with the page" << std::endl;
            EXPECT_LT(peak - before, OwnMemoryBound);
            EXPECT_TRUE(!picture || shown > 1000) << "the picture is drawn";
        }
    }
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/radio-noms.png"));
}

// A small message chosen while a message of 8 MB is being built is shown while that build is
// still held at its gate, and the large build is dropped: once let go, the small message stays
// on show and the window goes on answering.
TEST_F(Suite, AChoiceWhileALargeMessageIsBuiltIsShownAtOnce)
{
    QByteArray page = "<html><body><p>Bilan complet \xe2\x89\xa5 5 \xc2\xb5g/l</p>\r\n";
    for (int i = 0; page.size() < 8 * 1024 * 1024; ++i)
        page += "<p>Ligne " + QByteArray::number(i) + " : glyc\xc3\xa9mie 1,02 g/l, cr\xc3\xa9" "atinine 78 \xc2\xb5mol/l</p>\r\n";
    page += "<p>Fin du bilan</p></body></html>";
    // The small message is a plain text: shown at once, it needs no build (the gate holds them all).
    const QByteArray small = "From: labo@labo-central.fr\r\nTo: " + Colleague.toLatin1() +
                             "\r\nSubject: Compte rendu\r\nDate: Tue, 05 Mar 2024 09:00:00 +0100\r\n"
                             "Message-ID: <compte-rendu@labo-central.fr>\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                             "Glyc\xc3\xa9mie 1,02 g/l, \xc5\x81ukasz\r\n";
    const QList<QByteArray> mails = {small, craftedMail("Bilan complet", page, {}, {}, "Tue, 05 Mar 2024 10:00:00 +0100")};
    Receiver durand(*this, mails, 62);
    ASSERT_TRUE(durand.dovecot.error().isEmpty()) << durand.dovecot.error().toStdString();
    ASSERT_TRUE(durand.receive(int(mails.size()))) << statusLines(*durand.client).toStdString();
    Program &client = *durand.client;
    ASSERT_TRUE(durand.show(QStringLiteral("Compte rendu"), QStringLiteral("Łukasz")));
    const auto rowOf = [&](const QString &subject) {
        for (int r = 0; r < client.rows(QStringLiteral("lvMessages")); ++r)
            if (client.cell(QStringLiteral("lvMessages"), r, 1) == subject)
                return r;
        return -1;
    };
    const auto shownText = [&] { return client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")); };

    ASSERT_TRUE(client.ok({{"cmd", "hold"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), rowOf(QStringLiteral("Bilan complet"))));
    ASSERT_TRUE(waitFor([&] { return client.value({{"cmd", "held"}, {"gate", "pageBuild"}}).toBool(); }, 300000))
        << "the large page is being built";
    ASSERT_TRUE(client.clickRow(QStringLiteral("lvMessages"), rowOf(QStringLiteral("Compte rendu"))));
    // Shown while the large build is still held.
    EXPECT_TRUE(waitFor([&] { return shownText().startsWith(QStringLiteral("Glycémie 1,02 g/l, Łukasz")); }, 300000))
        << shownText().left(80).toStdString();
    EXPECT_TRUE(client.value({{"cmd", "held"}, {"gate", "pageBuild"}}).toBool());
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/choice-during-large-build.png"));
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] { return !client.value({{"cmd", "held"}, {"gate", "pageBuild"}}).toBool(); }));
    // The large message again, whole: its display ends, and the small one is shown once more.
    ASSERT_TRUE(durand.show(QStringLiteral("Bilan complet"), QStringLiteral("Fin du bilan")));
    EXPECT_FALSE(shownText().contains(QStringLiteral("Łukasz")));
    ASSERT_TRUE(durand.show(QStringLiteral("Compte rendu"), QStringLiteral("Łukasz")));
    EXPECT_TRUE(shownText().startsWith(QStringLiteral("Glycémie 1,02 g/l, Łukasz"))) << shownText().left(80).toStdString();
    EXPECT_TRUE(client.boxes().isEmpty()) << client.boxes().join(QLatin1Char(' ')).toStdString();
}
