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
#include "platform/settings/Settings.h"
#include "settings/users/PracticeUsers.h"
#include "support/DovecotServer.h"
#include "support/FakeApicrypt.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <unistd.h>

using namespace suite_test;
using zelto::testing::DovecotServer;
using zelto::testing::SmtpServer;

namespace {

const QString Sender = QStringLiteral("dr.martin@cabinet-martin.fr");
const QString Colleague = QStringLiteral("dr.durand@cabinet-durand.fr");
const QString PassCode = QStringLiteral("s3cret-partag\u00e9");
// A subject that holds every separator of the composer's field lists and a body kind.
// and characters beyond Windows-1252.
const QString EveryCharacter = QStringLiteral("Taux \u2264 5 \u00b5g/l, \u03a9, 25 \u20ac, \u0153d\u00e8me, \u0141ukasz, \U0001F389");
const QString TrickySubject = QStringLiteral("Bilan NFS & CRP | iono \u00a7#LK\u00a7\u00a7autre.id ") + EveryCharacter;
const QString SenderName = QStringLiteral("Dr Martin \u0141ukasz \u0153 \U0001F389");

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

// Ends a program that one of the suite's programs started, by the pid it gives.
void endProgram(Driver &program)
{
    const qint64 pid = program.pid();
    if (pid > 0) {
        ::kill(pid_t(pid), SIGTERM);
        waitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 10000);
    }
}

QString statusLines(Driver &program)
{
    QStringList lines;
    for (int i = 0; i < program.rows(QStringLiteral("lstStatus")); ++i)
        lines << program.cell(QStringLiteral("lstStatus"), i);
    return lines.join(QLatin1Char('|'));
}

class Suite : public ::testing::Test {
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

    Accounts::Account sending;
    sending.Compte = QStringLiteral("Cabinet Martin");
    sending.smtpserver = smtp.host;
    sending.Email = Sender;
    sending.lastname = SenderName;
    const QString senderConfig = user(QStringLiteral("martin"), sending);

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

    Accounts::Account receiving;
    receiving.Compte = QStringLiteral("Cabinet Durand");
    receiving.smtpserver = smtp.host;
    receiving.pop3server = dovecot.address();
    receiving.username = QStringLiteral("durand");
    receiving.password = QStringLiteral("d-secret");
    receiving.Email = Colleague;
    receiving.lastname = QStringLiteral("Dr Durand");
    receiving.Synchro = true;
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

TEST_F(Suite, AnHprimResultExportedFromTheMailClientIsShownInTheArchiveClient)
{
    DovecotServer dovecot({{QStringLiteral("durand"), QStringLiteral("d-secret")}}, loopback(2), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    const QByteArray result = "CODE01\r\nDUPONT\r\nJean\r\n12 rue des Lilas\r\n\r\n75011 PARIS\r\n05/11/1962\r\n"
                              "1620575011001\r\nD2024-001\r\n07/03/2024\r\nLAB001     LABO CENTRAL\r\n"
                              "DR0001     DR DURAND\r\nGlycemie 1,02 g/l\r\n*FIN\r\n";
    dovecot.deliver(QStringLiteral("durand"),
                    "From: labo@labo-central.fr\r\nTo: " + Colleague.toLatin1()
                        + "\r\nSubject: Resultats DUPONT\r\nDate: Mon, 07 Mar 2024 10:15:00 +0100\r\n"
                          "Message-ID: <hprim1@labo-central.fr>\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n"
                        + result);

    // The practice's archive folder and its one user.
    const QString hprim = root + QStringLiteral("/hprim/");
    QDir().mkpath(hprim);
    for (const char *name : {"Resultat", "PJ", "User"})
        zelto::db::createFromTemplate(program + u'/' + QLatin1String(name) + QStringLiteral(".sys"),
                                      hprim + QLatin1String(name) + QStringLiteral(".mdb"));
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                   {PracticeUsers::Encipher(QStringLiteral("DURAND")), PracticeUsers::Encipher(QStringLiteral("Paul")),
                    PracticeUsers::Encipher(QStringLiteral("secret"))});
    }

    Accounts::Account receiving;
    receiving.Compte = QStringLiteral("Cabinet Durand");
    receiving.smtpserver = QStringLiteral("smtp.invalid");
    receiving.pop3server = dovecot.address();
    receiving.username = QStringLiteral("durand");
    receiving.password = QStringLiteral("d-secret");
    receiving.Email = Colleague;
    receiving.lastname = QStringLiteral("Dr Durand");
    receiving.Synchro = true;
    const QString config = user(QStringLiteral("durand"), receiving);
    {
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        for (const char *app : {"Zelto_Mail", "Zelto_Messages"})
            zelto::settings::saveSetting(QLatin1String(app), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim);
        qputenv("XDG_CONFIG_HOME", previous);
    }

    {
        Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(config));
        ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
        ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
        client.click(QStringLiteral("mnuEmail_0"));
        ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 1; }, 90000))
            << client.boxes().join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(waitFor([&] {
            if (!client.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Glycemie")))
                client.clickRow(QStringLiteral("lvMessages"), 0);
            // Recognised as a result once the display is done.
            return client.visible(QStringLiteral("ExportHPRIM"))
                   && client.text(QStringLiteral("ExportHPRIM")) == QStringLiteral("E&xporter HPRIM");
        }, 20000));
        client.click(QStringLiteral("ExportHPRIM"));
        // The windows of the export, answered as a secretary would.
        ASSERT_TRUE(waitFor([&] {
            const QStringList windows = client.windows();
            if (windows.contains(QStringLiteral("frmHPRIM")))
                client.click(QStringLiteral("frmHPRIM/Command1"));
            else if (windows.contains(QStringLiteral("frmAfficheMessage")))
                client.click(QStringLiteral("frmAfficheMessage/MessageCmd"));
            else if (!client.boxes().isEmpty())
                ADD_FAILURE() << client.boxes().join(QLatin1Char(' ')).toStdString() << client.answer(QStringLiteral("Ok")).toStdString();
            return !client.visible(QStringLiteral("ExportHPRIM")) && windows == QStringList{QStringLiteral("frmMain")};
        }, 60000)) << client.windows().join(QLatin1Char(' ')).toStdString();
    }

    Program archive(automation, program, QStringLiteral("ZeltoMessage"), {}, environment(config));
    ASSERT_TRUE(archive.connect()) << "ZeltoMessage answers";
    ASSERT_TRUE(waitFor([&] { return archive.windows().contains(QStringLiteral("frmLogin")); }))
        << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
    archive.set(QStringLiteral("frmLogin/txtUserName"), QStringLiteral("text"), QStringLiteral("DURAND"));
    archive.set(QStringLiteral("frmLogin/txtUserPrenom"), QStringLiteral("text"), QStringLiteral("Paul"));
    archive.set(QStringLiteral("frmLogin/txtPassword_0"), QStringLiteral("text"), QStringLiteral("secret"));
    archive.click(QStringLiteral("frmLogin/cmdOK"));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("ResultatList")) == 1; }))
        << archive.windows().join(QLatin1Char(' ')).toStdString() << archive.boxes().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(archive.cell(QStringLiteral("ResultatList"), 0, 0), QStringLiteral("DUPONT"));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("lvMessages")) == 1; }));
    // The patient the export recognised stands before the subject; the result is the user's.
    EXPECT_EQ(archive.cell(QStringLiteral("lvMessages"), 0, 1), QStringLiteral("-=> DUPONT Jean - Resultats DUPONT"));
    EXPECT_EQ(archive.cell(QStringLiteral("lvMessages"), 0, 3), QStringLiteral("DURAND Paul"));
    ASSERT_TRUE(waitFor([&] {
        return archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).contains(QStringLiteral("Glycemie 1,02 g/l"));
    })) << archive.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText")).toStdString();
    archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-zeltomessage.png"));
}

// A practice user whose name has letters beyond Windows-1252 is created in ZeltoMail's
// "Nouvel utilisateur", which shows the name as User.mdb will keep it, and logs in to
// ZeltoMessage with the name as typed; the export folder, the users list and the results'
// owner all read the kept name.
TEST_F(Suite, AUserNamedBeyondTheCodePageIsCreatedInTheMailClientAndLogsInToTheArchiveClient)
{
    const QString hprim = root + QStringLiteral("/hprim/");
    QDir().mkpath(hprim);
    for (const char *name : {"Resultat", "PJ", "User"})
        zelto::db::createFromTemplate(program + u'/' + QLatin1String(name) + QStringLiteral(".sys"),
                                      hprim + QLatin1String(name) + QStringLiteral(".mdb"));
    const QString kept = QStringLiteral("Lukasiewicz Zoë");
    {
        // A result already filed for the user, as the export files it: owned by the kept name.
        zelto::db::Database results(hprim + QStringLiteral("Resultat.mdb"));
        results.exec(QStringLiteral("ALTER TABLE RESULTAT ADD COLUMN Owner TEXT COLLATE JETTEXT"));
        results.exec(QStringLiteral("INSERT INTO RESULTAT (Nom, Prenom, naissance, Owner) VALUES (?, ?, ?, ?)"),
                     {QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("05/11/1962"), kept});
    }
    Accounts::Account account;
    account.Compte = QStringLiteral("Cabinet");
    account.smtpserver = QStringLiteral("smtp.invalid");
    account.Email = Colleague;
    const QString config = user(QStringLiteral("zoe"), account);
    {
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        for (const char *app : {"Zelto_Mail", "Zelto_Messages"})
            zelto::settings::saveSetting(QLatin1String(app), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim);
        qputenv("XDG_CONFIG_HOME", previous);
    }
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
    ASSERT_TRUE(archive.connect()) << "ZeltoMessage answers";
    ASSERT_TRUE(waitFor([&] { return archive.windows().contains(QStringLiteral("frmLogin")); }))
        << archive.windows().join(u' ').toStdString() << archive.boxes().join(u' ').toStdString();
    archive.set(QStringLiteral("frmLogin/txtUserName"), QStringLiteral("text"), QStringLiteral("Łukasiewicz"));
    archive.set(QStringLiteral("frmLogin/txtUserPrenom"), QStringLiteral("text"), QStringLiteral("Zoë"));
    archive.set(QStringLiteral("frmLogin/txtPassword_0"), QStringLiteral("text"), password);
    archive.click(QStringLiteral("frmLogin/cmdOK"));
    ASSERT_TRUE(waitFor([&] { return archive.rows(QStringLiteral("ResultatList")) == 1; }))
        << archive.windows().join(u' ').toStdString() << archive.boxes().join(u' ').toStdString();
    EXPECT_EQ(archive.cell(QStringLiteral("ResultatList"), 0, 0), QStringLiteral("DUPONT"));
    archive.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/suite-zeltomessage-kept-name.png"));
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

} // namespace
