// Receiving through ZeltoMail's own main window, offscreen, from real POP3 servers on
// loopback: Dovecot for the accounts that work, nothing at all for an unreachable one, and
// a scripted server inside the test that drops the connection in the middle of a message.
// The accounts' servers are reached on the POP3 port 110 at addresses of their own in
// 127.0.0.0/8 (root may listen there).
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "crypt/EnCryptX.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mailstore/sockets/InetCheck.h"
#include "mailstore/sockets/SoundPlayer.h"

#include "mailstore/mime/QtPrinters.h"
#include "ReceivingFixture.h"
#include "support/DovecotServer.h"
#include "support/RealBoxes.h"
#include "support/TestAuthority.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <QThread>

#include <functional>
#include <memory>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using zelto::testing::DovecotServer;
using zelto::testing::TestAuthority;
using zelto::testing::TrustOnly;
using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;
using namespace receiving;

namespace {

// Every picture the tray icon was given.
class TrayHistory final : public TrayBackend {
public:
    bool add(const QIcon &icon, const QString &) override
    {
        if (shown)
            return false;
        shown = true;
        pictures.append(icon.cacheKey());
        return true;
    }
    void remove() override { shown = false; }
    bool exists() const override { return shown; }
    bool shown = false;
    QList<qint64> pictures;
};

class RecordingSound final : public zelto::SoundPlayer {
public:
    void play(const QString &path) override { played.append(path); }
    QStringList played;
};

// A POP3 server with a mailbox of two messages that cannot give the second whole: it drops
// the connection halfway through it, sends it a byte now and then, or lists it larger than
// any message the reader takes, or sends a line nobody asked for after the first. Or one that
// takes commands ahead (PIPELINING), lists a third message and leaves when asked for it, closing
// or resetting the connection. It records the commands it was sent.
class FaultyServer : public QObject {
public:
    enum Fault { Drops, Trickles, ListsItHuge, ClosesAtThird, ResetsAtThird, SendsUnasked };
    FaultyServer(const QString &address, const QByteArray &first, const QByteArray &second, Fault fault = Drops)
        : first_(first), second_(second), fault_(fault)
    {
        listening = server_.listen(QHostAddress(address), 110);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server_.nextPendingConnection();
            s->write("+OK ready\r\n");
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
    }
    bool listening = false;
    QList<QByteArray> commands;

private:
    void serve(QTcpSocket *s)
    {
        const bool third = fault_ == ClosesAtThird || fault_ == ResetsAtThird;
        while (s->state() == QAbstractSocket::ConnectedState && s->canReadLine()) {
            const QByteArray line = s->readLine().trimmed();
            commands.append(line);
            if (line == "CAPA") {
                s->write(third ? "+OK\r\nPIPELINING\r\n.\r\n" : "-ERR\r\n");
            } else if (line == "STAT") {
                s->write("+OK " + QByteArray(third ? "3 " : "2 ")
                         + QByteArray::number(first_.size() + second_.size() * (third ? 2 : 1)) + "\r\n");
            } else if (line == "LIST") {
                const qsizetype listed = fault_ == ListsItHuge ? 300000000 : second_.size();
                s->write("+OK\r\n1 " + QByteArray::number(first_.size()) + "\r\n2 " + QByteArray::number(listed)
                         + "\r\n" + (third ? "3 " + QByteArray::number(second_.size()) + "\r\n" : "") + ".\r\n");
            } else if (line == "RETR 2" && third) {
                s->write("+OK\r\n" + second_ + ".\r\n");
            } else if (line == "RETR 3" && third) {
                // Gone once the client holds the two messages.
                s->flush();
                int unacknowledged = 1;
                while (s->bytesToWrite() > 0
                       || (::ioctl(int(s->socketDescriptor()), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0)) {
                    s->waitForBytesWritten(10);
                    QThread::usleep(1000);
                }
                if (fault_ == ResetsAtThird) {
                    const linger hard{1, 0};
                    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    s->abort();
                } else {
                    s->disconnectFromHost();
                }
                return;
            } else if (line == "RETR 1") {
                s->write("+OK\r\n" + first_ + ".\r\n" + (fault_ == SendsUnasked ? "+OK encore\r\n" : ""));
            } else if (line == "RETR 2" && fault_ == Drops) {
                s->write("+OK\r\n" + second_.left(second_.size() / 2));
                s->flush();
                s->disconnectFromHost();
            } else if (line == "RETR 2" && fault_ == Trickles) {
                s->write("+OK\r\n" + second_.left(second_.size() / 2));
                auto *tick = new QTimer(s);
                connect(tick, &QTimer::timeout, s, [s] { s->write("x"); });
                tick->start(10);
            } else {
                s->write("+OK\r\n");
            }
        }
    }
    QTcpServer server_;
    QByteArray first_;
    QByteArray second_;
    Fault fault_;
};

// A POP3 server that offers no STLS, for any number of sessions at `address` (port 110): it
// serves its mailbox to every login, drops what was deleted at QUIT, and records every
// command and byte it was sent.
class ClearServer : public QObject {
public:
    ClearServer(const QString &address, QList<QByteArray> messages) : mailbox(std::move(messages))
    {
        listening = server_.listen(QHostAddress(address), 110);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                s->write("+OK ready\r\n");
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
    }
    bool listening = false;
    QList<QByteArray> mailbox;
    QByteArrayList commands;
    QByteArray received;

private:
    void serve(QTcpSocket *s)
    {
        while (s->canReadLine()) {
            const QByteArray raw = s->readLine();
            received += raw;
            const QByteArray line = raw.trimmed();
            commands.append(line);
            const int n = line.mid(5).toInt();
            if (line == "CAPA") {
                s->write("+OK\r\nUSER\r\nUIDL\r\n.\r\n");
            } else if (line == "STAT") {
                qsizetype size = 0;
                for (const QByteArray &m : std::as_const(mailbox))
                    size += m.size();
                s->write("+OK " + QByteArray::number(mailbox.size()) + ' ' + QByteArray::number(size) + "\r\n");
            } else if (line == "LIST") {
                QByteArray list = "+OK\r\n";
                for (qsizetype i = 0; i < mailbox.size(); ++i)
                    list += QByteArray::number(i + 1) + ' ' + QByteArray::number(mailbox[i].size()) + "\r\n";
                s->write(list + ".\r\n");
            } else if (line.startsWith("RETR ") && n >= 1 && n <= mailbox.size()) {
                s->write("+OK\r\n" + mailbox[n - 1] + ".\r\n");
            } else if (line.startsWith("DELE ") && n >= 1 && n <= mailbox.size()) {
                deleted_.append(n);
                s->write("+OK\r\n");
            } else if (line == "QUIT") {
                std::sort(deleted_.begin(), deleted_.end(), std::greater<>());
                for (const int d : std::as_const(deleted_))
                    mailbox.removeAt(d - 1);
                deleted_.clear();
                s->write("+OK\r\n");
                s->disconnectFromHost();
                return;
            } else {
                s->write("+OK\r\n");
            }
        }
    }
    QTcpServer server_;
    QList<int> deleted_;
};

QByteArray message(const QByteArray &from, const QByteArray &subject, const QByteArray &rest)
{
    QByteArray m = "Return-Path: <" + from + ">\r\nFrom: " + from + "\r\nTo: moi@cabinet.fr\r\nSubject: " + subject
                   + "\r\nDate: Mon, 15 Mar 2004 14:05:09 +0100\r\nMessage-ID: <" + QByteArray::number(qHash(subject))
                   + "@test>\r\n" + rest;
    return m;
}

QByteArray plain(const QByteArray &from, const QByteArray &subject, const QByteArray &body = "Bonjour.\r\n")
{
    return message(from, subject, "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n" + body);
}

QByteArray binaryFile()
{
    QByteArray bytes;
    for (int i = 0; i < 1024; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

QByteArray withAttachment(const QByteArray &from, const QByteArray &subject)
{
    return message(from, subject,
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"----=_sep\"\r\n\r\n"
                   "------=_sep\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\nCi-joint le r=E9sultat.\r\n"
                   "------=_sep\r\nContent-Type: application/pdf; name=\"resultat.pdf\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment; filename=\"resultat.pdf\"\r\n\r\n"
                       + binaryFile().toBase64() + "\r\n------=_sep--\r\n");
}

// Message boxes that stay open for a while, as a user reading them does: `reading` runs
// (pumping events like a modal box) before the scripted answer is given.
class SlowReader final : public zelto::dialogs::Backend {
public:
    explicit SlowReader(std::function<void()> reading)
        : reading_(std::move(reading)), previous_(zelto::dialogs::setBackend(this))
    {
    }
    ~SlowReader() override { zelto::dialogs::setBackend(previous_); }
    int messageBox(const zelto::dialogs::MessageBoxRequest &r, QWidget *parent) override
    {
        reading_();
        return scriptedDialogs().messageBox(r, parent);
    }
    std::optional<QString> inputBox(const zelto::dialogs::InputBoxRequest &r, QWidget *parent) override
    {
        return scriptedDialogs().inputBox(r, parent);
    }
    QStringList fileDialog(const zelto::dialogs::FileDialogRequest &r, QWidget *parent) override
    {
        return scriptedDialogs().fileDialog(r, parent);
    }
    int execDialog(QDialog *dialog) override { return scriptedDialogs().execDialog(dialog); }

private:
    std::function<void()> reading_;
    zelto::dialogs::Backend *previous_;
};

class Receiving : public receiving::ReceivingWindow {
protected:
    void SetUp() override
    {
        ReceivingWindow::SetUp();
        SystemTray::setBackend(&trayHistory);
        zelto::setSoundPlayer(&sound);
        setting("Account", "SoundIfMessage", QStringLiteral("1"));
    }
    void TearDown() override
    {
        ReceivingWindow::TearDown();
        zelto::setSoundPlayer(nullptr);
    }

    RecordingSound sound;
    TrayHistory trayHistory;
};

TEST_F(Receiving, AllSynchronisedAccountsAreStoredSortedAndCounted)
{
    DovecotServer dovecot({{"alice", "a-secret"}, {"bob", "b-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    dovecot.deliver("alice", withAttachment("\"Laboratoire Bio\" <labo@bio.fr>", "=?ISO-8859-1?Q?R=E9sultats_de_M._Durand?="));
    dovecot.deliver("alice", message("ami@exemple.fr", "=?UTF-8?B?" + QByteArray("Photos de l'été").toBase64() + "?=",
                                     "X-Priority: 1 (Highest)\r\nContent-Type: text/plain\r\n\r\nVoici.\r\n"));
    dovecot.deliver("bob", message("patient@exemple.fr", "Rendez-vous",
                                   "Content-Type: text/html\r\n\r\n<p>Bonjour&nbsp;docteur</p>\r\n"));
    dovecot.deliver("bob", plain("labo@bio.fr", "Bilan"));

    frmMain &w = start();
    addAccount(w, "Cabinet", dovecot.address(), "alice", "a-secret", false);
    addAccount(w, "Secrétariat", dovecot.address(), "bob", "b-secret", true);
    Conn.exec("INSERT INTO InBox (Box) VALUES ('Labo')");
    Conn.exec("INSERT INTO Regles (Ordre, Nom, Rule, RuleSql) VALUES (1, 'labo', ?, ?)",
              {QStringLiteral("Si°Expéditeur°labo#¤Labo"),
               QStringLiteral("UPDATE Mails SET Box = 'Labo' WHERE ([From] LIKE '%labo%')")});
    w.TV1_Set();

    ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();

    // The accounts, last first, with the reader's progress and the rules.
    const QStringList account = {"Connection à Internet effectuée", "Connection au Serveur POP3...",
                                 "Authentification de l'utilisateur...", "Envoi du mot de passe...",
                                 "Recherche du nombre d'E-Mails...", "Vous avez 2 message(s)", "=> Décodage du Mail...2",
                                 "Tous les mails reçus !", "Application des règles de messages...", "*****"};
    EXPECT_EQ(statusLines(w), QStringList{"Connection au compte Secrétariat"} + account
                                  + QStringList{"Connection au compte Cabinet"} + account + QStringList{Done});

    const struct {
        QString subject, owner, from, box;
        int priority;
    } rows[] = {
        {"Bilan", "Secrétariat", "labo@bio.fr", "Labo", 3},
        {"Photos de l'été", "Cabinet", "ami@exemple.fr", "§", 1},
        {"Rendez-vous", "Secrétariat", "patient@exemple.fr", "§", 3},
        {"Résultats de M. Durand", "Cabinet", "labo@bio.fr", "Labo", 3},
    };
    const auto stored = Conn.query("SELECT Subject, Owner, [From], Box, Priority, NotRead, [Date], Message FROM Mails "
                                   "ORDER BY Subject");
    ASSERT_EQ(stored.size(), 4) << subjects().join(", ").toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stored[i].value(0).toString(), rows[i].subject);
        EXPECT_EQ(stored[i].value(1).toString(), rows[i].owner) << rows[i].subject.toStdString();
        EXPECT_EQ(stored[i].value(2).toString(), rows[i].from) << rows[i].subject.toStdString();
        EXPECT_EQ(stored[i].value(3).toString(), rows[i].box) << rows[i].subject.toStdString();
        EXPECT_EQ(stored[i].value(4).toInt(), rows[i].priority) << rows[i].subject.toStdString();
        EXPECT_EQ(stored[i].value(5).toInt(), -1);
        EXPECT_EQ(stored[i].value(6).toString(), "2004/03/15 14:05:09");
    }
    EXPECT_TRUE(stored[2].value(7).toString().contains("Bonjour docteur"));

    const auto attachments = Conn.query("SELECT a.filename, a.filedata, m.Subject FROM attachments a "
                                        "JOIN Mails m ON m.id = a.email");
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].value(0).toString(), "resultat.pdf");
    EXPECT_EQ(attachments[0].value(1).toByteArray(), binaryFile());
    EXPECT_EQ(attachments[0].value(2).toString(), "Résultats de M. Durand");

    // Unread mail in both folders: both shown in bold; the inbox is listed.
    EXPECT_EQ(Conn.scalar("SELECT COUNT(*) FROM Mails WHERE NotRead <> 0 AND Box = 'Labo'").toInt(), 2);
    EXPECT_EQ(Conn.scalar("SELECT COUNT(*) FROM Mails WHERE NotRead <> 0 AND Box = '§'").toInt(), 2);
    EXPECT_TRUE(w.TV1_Node("Inbox-Labo")->font(0).bold());
    EXPECT_TRUE(w.TV1_Node("Inbox1-§")->font(0).bold());
    EXPECT_TRUE(w.lvMessages->isEnabled());
    EXPECT_EQ(w.lvMessages->model()->rowCount(), 2);
    for (QLabel *label : w.findChildren<QLabel *>())
        EXPECT_TRUE(label->isEnabled()) << label->objectName().toStdString();
    EXPECT_TRUE(w.cmdCheckMailbox->isEnabled());

    EXPECT_EQ(dovecot.mailbox("alice").size(), 2) << "kept on the server";
    EXPECT_EQ(dovecot.mailbox("bob").size(), 0);
    EXPECT_EQ(sound.played, QStringList(2, programDir() + "/mail.WAV"));
    EXPECT_TRUE(trayHistory.pictures.contains(SystemTray::instance().picture(0).cacheKey()));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    // Again, the account that keeps its mail: nothing new, and the lines follow the others.
    const int linesBefore = w.lstStatus->count();
    ASSERT_TRUE(receive(w, 1));
    EXPECT_EQ(w.lstStatus->item(linesBefore)->text(), "Connection au compte Cabinet");
    EXPECT_EQ(Conn.scalar("SELECT COUNT(*) FROM Mails").toInt(), 4);
    EXPECT_EQ(Conn.scalar("SELECT COUNT(*) FROM attachments").toInt(), 1);
    EXPECT_EQ(dovecot.mailbox("alice").size(), 2);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// A rule whose folder was deleted files nothing out of sight: what it takes is in the inbox,
// listed, and the user is told once which rule it was, after an all-accounts receive as after
// the receive of one account.
TEST_F(Receiving, ARuleWhoseFolderIsGoneFilesIntoTheInboxAndIsToldOnce)
{
    DovecotServer dovecot({{"alice", "a-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    dovecot.deliver("alice", plain("labo@bio.fr", "Bilan 1"));
    dovecot.deliver("alice", plain("ami@exemple.fr", "Photos"));
    frmMain &w = start();
    addAccount(w, "Cabinet", dovecot.address(), "alice", "a-secret", true);
    Conn.exec("INSERT INTO Regles (Ordre, Nom, Rule) VALUES (1, 'Résultats ≥ 5 µg/l', 'Si°Expéditeur°labo#¤Labo')");
    w.TV1_Set();

    const QString told = QStringLiteral("La règle « Résultats ≥ 5 µg/l » (dossier « Labo ») classe les messages dans un "
                                        "dossier qui n'existe plus : les messages qu'elle a pris sont dans la boite de "
                                        "réception.\r\n\r\nModifiez ou supprimez cette règle dans « Règles de messages ».");
    scriptedDialogs().answerMessage(vbOK, told);
    ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(subjects("Box = '§'"), (QStringList{"Bilan 1", "Photos"}));
    EXPECT_EQ(w.lvMessages->model()->rowCount(), 2);

    dovecot.deliver("alice", plain("labo@bio.fr", "Bilan 2"));
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(scriptedDialogs().shown().size(), 1) << "told once";
    EXPECT_EQ(subjects("Box = '§'"), (QStringList{"Bilan 1", "Bilan 2", "Photos"}));
}

// The box of a rule whose folder is gone is recorded as told only once it was seen and
// answered: closed by the program's end, it comes again with the rule's next mail, as a real
// box that stays until its OK. A folder that is there again is forgotten: deleted once more,
// the rule is told again.
TEST_F(Receiving, ARuleWhoseFolderIsGoneIsToldUntilSeenAndAgainOnceItsFolderCameBack)
{
    DovecotServer dovecot({{"alice", "a-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    frmMain &w = start();
    addAccount(w, "Cabinet", dovecot.address(), "alice", "a-secret", true);
    Conn.exec("INSERT INTO Regles (Ordre, Nom, Rule) VALUES (1, 'Résultats ≥ 5 µg/l', 'Si°Expéditeur°labo#¤Labo')");
    w.TV1_Set();
    const QString told = QStringLiteral("La règle « Résultats ≥ 5 µg/l » (dossier « Labo ») classe les messages dans un "
                                        "dossier qui n'existe plus");
    const auto recorded = [] { return MailClientSettings::Get(QStringLiteral("Regles"), QStringLiteral("DossierDisparu")); };
    const auto receiveBilan = [&](const char *subject) {
        dovecot.deliver("alice", plain("labo@bio.fr", subject));
        return receive(w, 1);
    };

    // Closed by the program's end: not told.
    scriptedDialogs().answerMessage(NoAnswer, told);
    ASSERT_TRUE(receiveBilan("Bilan 1")) << statusLines(w).join("\n").toStdString();
    ASSERT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(recorded(), QString());

    bool stayed = false;
    {
        zelto::testing::RealBoxes boxes([&stayed](QMessageBox *box, int looks) {
            if (looks == 0) {
                QCoreApplication::processEvents();
                return false;
            }
            stayed = box->isVisible();
            zelto::testing::RealBoxes::click(box, QMessageBox::Ok);
            return true;
        });
        ASSERT_TRUE(receiveBilan("Bilan 2")) << statusLines(w).join("\n").toStdString();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_TRUE(boxes.seen[0].startsWith(told)) << boxes.seen[0].toStdString();
    }
    EXPECT_TRUE(stayed);
    EXPECT_EQ(recorded(), QStringLiteral("[[\"Résultats ≥ 5 µg/l\",\"Labo\"]]"));

    // Told: the rule's next mail says nothing.
    ASSERT_TRUE(receiveBilan("Bilan 3"));
    // Its folder made again: the mail goes there, and the memory forgets it.
    Conn.exec("INSERT INTO InBox (Box) VALUES ('Labo')");
    ASSERT_TRUE(receiveBilan("Bilan 4"));
    EXPECT_EQ(subjects("Box = 'Labo'"), QStringList{"Bilan 4"});
    EXPECT_EQ(recorded(), QStringLiteral("[]"));
    // Deleted again: told again.
    Conn.exec("DELETE FROM InBox WHERE Box = 'Labo'");
    scriptedDialogs().answerMessage(vbOK, told);
    ASSERT_TRUE(receiveBilan("Bilan 5"));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().messageTexts().size(), 2) << scriptedDialogs().messageTexts().join(u'|').toStdString();
    EXPECT_EQ(subjects("Box = '§'"), (QStringList{"Bilan 1", "Bilan 2", "Bilan 3", "Bilan 5"}));
}

TEST_F(Receiving, EveryDistinctMessageIsStoredOnceAndOnlyStoredMessagesAreDeleted)
{
    DovecotServer dovecot({{"labo", "l-secret"}, {"garde", "g-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    // Results of one sender and subject: three in one second, two of them with their own
    // Message-ID and one without; and a laboratory script that gives one fixed Message-ID
    // to every result, the same second or another.
    const QByteArray batch = "From: labo@bio.fr\r\nTo: moi@cabinet.fr\r\nSubject: Resultats\r\n"
                             "Date: Mon, 15 Mar 2004 14:05:09 +0100\r\n";
    const QByteArray later = "From: labo@bio.fr\r\nTo: moi@cabinet.fr\r\nSubject: Resultats\r\n"
                             "Date: Mon, 15 Mar 2004 15:10:00 +0100\r\n";
    dovecot.deliver("labo", batch + "Message-ID: <1@bio.fr>\r\n\r\nPatient A\r\n");
    dovecot.deliver("labo", batch + "Message-ID: <2@bio.fr>\r\n\r\nPatient B\r\n");
    dovecot.deliver("labo", batch + "\r\nPatient C\r\n");
    dovecot.deliver("labo", later + "Message-ID: <1@bio.fr>\r\n\r\nPatient D\r\n");
    dovecot.deliver("labo", batch + "Message-ID: <1@bio.fr>\r\n\r\nPatient E\r\n");
    // An account that keeps its mail: one message delivered twice, and one without a date.
    const QByteArray twice = plain("ami@exemple.fr", "Invitation");
    dovecot.deliver("garde", twice);
    dovecot.deliver("garde", twice);
    dovecot.deliver("garde", "From: patient@exemple.fr\r\nTo: moi@cabinet.fr\r\nSubject: Sans date\r\n\r\nBonjour\r\n");

    frmMain &w = start();
    addAccount(w, "Labo", dovecot.address(), "labo", "l-secret", true);
    addAccount(w, "Garde", dovecot.address(), "garde", "g-secret", false);
    for (int receipt = 0; receipt < 3; ++receipt) {
        SCOPED_TRACE(receipt);
        ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
        QStringList bodies;
        for (const QSqlRecord &r : Conn.query("SELECT Message FROM Mails WHERE Owner = 'Labo' ORDER BY Message"))
            bodies << r.value(0).toString().trimmed();
        EXPECT_EQ(bodies, QStringList({"Patient A", "Patient B", "Patient C", "Patient D", "Patient E"}));
        EXPECT_TRUE(dovecot.mailbox("labo").isEmpty()) << "deleted once stored";
        EXPECT_EQ(subjects("Owner = 'Garde'"), QStringList({"Invitation", "Sans date"}));
        EXPECT_EQ(dovecot.mailbox("garde").size(), 3);
        EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
        // The undated message is stored under the time of its first receipt; the next
        // receipt comes a second later at least.
        QTest::qWait(1100);
    }
}

TEST_F(Receiving, ABaseHeldByAnotherProgramStopsTheReceiveWithOneMessageAndTheWindowAnswering)
{
    DovecotServer dovecot({{"labo", "l-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    for (const char *subject : {"un", "deux", "trois"})
        dovecot.deliver("labo", plain("labo@bio.fr", subject));
    frmMain &w = start();
    addAccount(w, "Labo", dovecot.address(), "labo", "l-secret", true);
    ReceivedMail::SetBaseWaitMs(500);

    // Another program writes into data.mdb through the whole receive.
    {
        zelto::db::Database other(Conn.path());
        other.exec("BEGIN IMMEDIATE");
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        scriptedDialogs().answerMessage(vbOK, "utilisée par un autre programme");
        ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        EXPECT_EQ(scriptedDialogs().shown()[0].text,
                  "Erreur lors de la sauvegarde des E-Mails!\r\n" + ReceivedMail::BaseInUse);
        EXPECT_GT(ticks, 0);
        other.rollback();
    }
    EXPECT_TRUE(subjects().isEmpty());
    EXPECT_EQ(dovecot.mailbox("labo").size(), 3) << "nothing unstored is deleted";
    EXPECT_TRUE(w.lvMessages->isEnabled());

    // Held at the click, the user is told so and no session starts.
    {
        zelto::db::Database other(Conn.path());
        other.exec("BEGIN EXCLUSIVE");
        scriptedDialogs().answerMessage(vbOK, "utilisée par un autre programme");
        w.mnuEmail_Click(1);
        ASSERT_EQ(scriptedDialogs().shown().size(), 2);
        EXPECT_EQ(scriptedDialogs().shown()[1].text, ReceivedMail::BaseInUse);
        other.rollback();
    }
    EXPECT_TRUE(w.lvMessages->isEnabled());

    // Let go, the next receive takes everything.
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(subjects(), QStringList({"deux", "trois", "un"}));
    EXPECT_TRUE(dovecot.mailbox("labo").isEmpty());
    ReceivedMail::SetBaseWaitMs(10000);
}

TEST_F(Receiving, ASessionCutWhileABatchIsStoredKeepsTheBatchAndThenTellsTheCut)
{
    FaultyServer dropping(loopback(3), plain("x@exemple.fr", "premier"), withAttachment("x@exemple.fr", "coupé"));
    ASSERT_TRUE(dropping.listening);
    frmMain &w = start();
    addAccount(w, "Coupure", loopback(3), "x", "x", true);
    // One message a batch: the first is being stored while the second is received.
    w.Mime->setBatchLimits(1, 1 << 20);
    ReceivedMail::SetBaseWaitMs(60000);
    // The base is held until the session has been cut, so that the store is still waiting
    // for it then.
    zelto::db::Database other(Conn.path());
    other.exec("BEGIN IMMEDIATE");
    bool held = true;
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (held && dropping.commands.contains("RETR 2") && !w.Mime->ConnectionOpen()) {
            EXPECT_TRUE(subjects().isEmpty());
            EXPECT_FALSE(w.lvMessages->isEnabled()) << "the step waits for the store";
            other.rollback();
            held = false;
        }
    });
    release.start(5);
    scriptedDialogs().answerMessage(vbOK, "interrompue");
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    ReceivedMail::SetBaseWaitMs(10000);
    EXPECT_FALSE(held);
    EXPECT_EQ(subjects(), QStringList({"premier"}));
    EXPECT_EQ(w.lvMessages->model()->rowCount(), 1) << "stored and shown";
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].text, "La connexion au serveur POP3 a été interrompue !");
    const QStringList lines = statusLines(w);
    EXPECT_TRUE(lines.contains("Application des règles de messages...")) << lines.join("\n").toStdString();
    for (const QByteArray &command : dropping.commands)
        EXPECT_FALSE(command.startsWith("DELE")) << command.constData();
}

// A server that barely sends ends its receive with a French message instead of keeping the
// list greyed (what came whole is stored, the rest stays on the server); a message listed
// larger than any taken is named and left there; a server out of step (a line nobody asked
// for) ends it before anything is stored. Nothing unstored is deleted, and the window answers.
TEST_F(Receiving, AServerThatCannotGiveAMessageWholeLeavesItThereAndTheWindowAnswers)
{
    const struct {
        const char *what;
        FaultyServer::Fault fault;
        QString box;
        bool quit; // the session ended normally
        QStringList stored;
    } cases[] = {
        // First, while the list is empty: the list shows what a receive stored.
        {"a line nobody asked for", FaultyServer::SendsUnasked,
         u"Le serveur POP3 a envoyé une réponse hors de propos : la session est interrompue et aucun message n'a été "
         u"effacé du serveur."_qs,
         false,
         {}},
        {"a byte now and then", FaultyServer::Trickles,
         u" : la session est interrompue. Les messages qui n'étaient pas encore enregistrés, celui-ci et les suivants "
         u"compris, restent sur le serveur."_qs,
         false,
         {"premier"}},
        {"listed far too large", FaultyServer::ListsItHuge,
         u"Le message 2 (300000000 octets) n'a pas été relevé : il dépasse la taille maximale d'un message (256 Mo). "
         u"Il reste sur le serveur."_qs,
         true,
         {"premier"}},
    };
    frmMain &w = start();
    int host = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Conn.exec("DELETE FROM Mails");
        FaultyServer server(loopback(host), plain("x@exemple.fr", "premier"), withAttachment("x@exemple.fr", "second"),
                            c.fault);
        ASSERT_TRUE(server.listening);
        Conn.exec("DELETE FROM Accounts");
        addAccount(w, "Lent", loopback(host++), "x", "x", true);
        // A short stretch finds the trickle soon; the other server keeps the real floor, which
        // a loaded machine cannot mistake for a stall.
        if (c.fault == FaultyServer::Trickles)
            w.Mime->setProgressFloor(300, 1024);
        else
            w.Mime->setProgressFloor(120000, 8 * 1024);
        scriptedDialogs().answerMessage(vbOK, c.box);
        ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();

        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        const QString shown = scriptedDialogs().shown()[0].text;
        EXPECT_TRUE(shown.endsWith(c.box)) << shown.toStdString();
        EXPECT_TRUE(c.fault != FaultyServer::Trickles
                    || shown.contains(u"Le message 2 envoyé par le serveur POP3 arrive bien trop lentement ("_qs))
            << shown.toStdString();
        scriptedDialogs().reset();
        EXPECT_EQ(subjects(), c.stored);
        EXPECT_EQ(w.lvMessages->model()->rowCount(), c.stored.size()) << "stored and shown";
        EXPECT_TRUE(w.lvMessages->isEnabled());
        EXPECT_EQ(server.commands.contains("QUIT"), c.quit) << "without QUIT the server deletes nothing";
        EXPECT_EQ(server.commands.contains("DELE 2"), false);
        EXPECT_EQ(server.commands.contains("RETR 2"), c.fault == FaultyServer::Trickles);
    }
}

// A server that takes commands ahead and leaves at the third RETR, closing or resetting the
// connection, at every receive: the two messages it sent whole are stored and listed, once
// however often they come, nothing is deleted, and the cut is told in words.
TEST_F(Receiving, AServerThatLeavesInTheMiddleOfAPipelineStillGivesWhatItSentWhole)
{
    const struct {
        const char *what;
        FaultyServer::Fault fault;
    } cases[] = {{"closes", FaultyServer::ClosesAtThird}, {"resets", FaultyServer::ResetsAtThird}};
    frmMain &w = start();
    int host = 6;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Conn.exec("DELETE FROM Mails");
        Conn.exec("DELETE FROM Accounts");
        FaultyServer server(loopback(host), plain("x@exemple.fr", "premier", "≥ 5 µg/l, œdème, Łukasz\r\n"),
                            withAttachment("x@exemple.fr", "second"), c.fault);
        ASSERT_TRUE(server.listening);
        addAccount(w, "Pipeline", loopback(host++), "x", "x", true);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            scriptedDialogs().answerMessage(vbOK, "interrompue");
            ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
            ASSERT_EQ(scriptedDialogs().shown().size(), 1);
            EXPECT_EQ(scriptedDialogs().shown()[0].text, "La connexion au serveur POP3 a été interrompue !");
            scriptedDialogs().reset();
            EXPECT_EQ(subjects(), QStringList({"premier", "second"})) << statusLines(w).join("\n").toStdString();
            EXPECT_EQ(w.lvMessages->model()->rowCount(), 2) << "stored and shown";
            EXPECT_TRUE(w.lvMessages->isEnabled());
            EXPECT_TRUE(server.commands.contains("RETR 3"));
            for (const QByteArray &command : server.commands)
                EXPECT_FALSE(command.startsWith("DELE") || command == "QUIT") << command.constData();
        }
    }
}

TEST_F(Receiving, AccountsThatFailDoNotStopTheOthersAndLoseNothing)
{
    DovecotServer dovecot({{"un", "1"}, {"deux", "2"}, {"trois", "3"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    QMap<QString, QString> mailboxOf; // subject -> where it was delivered
    auto deliver = [&](const QString &user, const QByteArray &subject) {
        dovecot.deliver(user, plain("x@exemple.fr", subject));
        mailboxOf[QString::fromLatin1(subject)] = user;
    };
    deliver("un", "un-1");
    deliver("un", "un-2");
    deliver("deux", "deux-1");
    deliver("trois", "trois-1");
    deliver("trois", "refuse-moi");
    deliver("trois", "trois-3");
    FaultyServer dropping(loopback(3), plain("x@exemple.fr", "coupé-1"), withAttachment("x@exemple.fr", "coupé-2"));
    ASSERT_TRUE(dropping.listening);

    frmMain &w = start();
    addAccount(w, "Bon1", dovecot.address(), "un", "1", true);
    addAccount(w, "Injoignable", loopback(2), "x", "x", true);
    addAccount(w, "MotDePasse", dovecot.address(), "deux", "faux", true);
    addAccount(w, "Coupure", loopback(3), "x", "x", true);
    addAccount(w, "Bon2", dovecot.address(), "trois", "3", true);
    // The base refuses one message of Bon2 (as a full disk would).
    Conn.exec("CREATE TRIGGER refuse BEFORE INSERT ON Mails WHEN NEW.Subject = 'refuse-moi' "
              "BEGIN SELECT RAISE(ABORT, 'base pleine'); END");

    ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    const QStringList lines = statusLines(w);
    const std::string all = lines.join("\n").toStdString();
    // The lines of each account, last first, up to the next account's first line; each
    // failure is told among the lines of its own account, once.
    const struct {
        QString account, failure;
    } steps[] = {
        {"Bon2", "Erreur lors de la sauvegarde des E-Mails! Une valeur ne respecte pas les règles de la table."},
        {"Coupure", "Erreur sur le compte Coupure : La connexion au serveur POP3 a été interrompue !"},
        {"MotDePasse", "Erreur sur le compte MotDePasse : -ERR"},
        {"Injoignable", "Erreur sur le compte Injoignable : Erreur Winsock n° "},
        {"Bon1", ""},
    };
    ASSERT_EQ(lines.filter(QRegularExpression("^Connection au compte ")).size(), qsizetype(std::size(steps))) << all;
    qsizetype at = 0;
    for (const auto &step : steps) {
        ASSERT_EQ(lines.value(at), "Connection au compte " + step.account) << all;
        qsizetype end = at + 1;
        while (end < lines.size() && !lines[end].startsWith("Connection au compte "))
            ++end;
        const QStringList own = lines.mid(at, end - at);
        const QStringList failures = own.filter(QRegularExpression("^Erreur"));
        if (step.failure.isEmpty()) {
            EXPECT_TRUE(failures.isEmpty()) << all;
        } else {
            ASSERT_EQ(failures.size(), 1) << step.account.toStdString() << "\n" << all;
            EXPECT_TRUE(failures[0].startsWith(step.failure)) << all;
        }
        at = end;
    }
    // A stored account ends with the rules' lines; the save error comes before them.
    EXPECT_EQ(lines.mid(lines.indexOf(steps[0].failure) - 1, 4),
              QStringList({"Tous les mails reçus !", steps[0].failure, "Application des règles de messages...", "*****"}))
        << all;
    // The accounts not received are named at the end; Bon2 was, but for the message its base refused.
    EXPECT_EQ(lines.last(), u"Relève incomplète : comptes « Coupure », « MotDePasse », « Injoignable » (voir ci-dessus)"_qs);
    EXPECT_TRUE(w.lvMessages->isEnabled());
    EXPECT_TRUE(w.cmdCheckMailbox->isEnabled());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    // The server that dropped the connection gave its first message whole: it is stored.
    EXPECT_EQ(subjects(), QStringList({"coupé-1", "trois-1", "trois-3", "un-1", "un-2"}));
    EXPECT_EQ(dovecot.mailbox("un").size(), 0);
    EXPECT_EQ(dovecot.mailbox("deux").size(), 1);
    ASSERT_EQ(dovecot.mailbox("trois").size(), 1);
    EXPECT_TRUE(dovecot.mailbox("trois")[0].contains("Subject: refuse-moi"));
    for (const QByteArray &command : dropping.commands)
        EXPECT_FALSE(command.startsWith("DELE")) << command.constData();
    // Every message is in the base or still on its server.
    const QStringList inBase = subjects();
    for (auto it = mailboxOf.cbegin(); it != mailboxOf.cend(); ++it) {
        bool onServer = false;
        for (const QByteArray &m : dovecot.mailbox(it.value()))
            onServer = onServer || m.contains("Subject: " + it.key().toUtf8());
        EXPECT_TRUE(onServer || inBase.contains(it.key())) << it.key().toStdString();
    }
}

TEST_F(Receiving, AServerOfferingTlsIsReadOnlyWhenItsCertificateIsTrusted)
{
    QTemporaryDir dir;
    TestAuthority authority(dir.filePath("ca"), u"Autorité du cabinet"_qs);
    TestAuthority stranger(dir.filePath("autre"), u"Autre autorité"_qs);
    const TestAuthority::Issued issued = authority.issue(loopback(4));
    ASSERT_TRUE(authority.error().isEmpty() && stranger.error().isEmpty()) << authority.error().toStdString();
    DovecotServer dovecot({{"tls", "t-secret"}}, loopback(4), 110, {issued.certificateFile, issued.keyFile});
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    dovecot.deliver("tls", plain("labo@bio.fr", "Resultat protege"));
    frmMain &w = start();
    addAccount(w, "Sécurisé", dovecot.address(), "tls", "t-secret", true);

    const QString refused = "Connexion sécurisée au serveur " + loopback(4)
                            + u" impossible : son certificat n'est pas garanti par une autorité de confiance. Le mot "
                              u"de passe n'a pas été envoyé, aucun message n'a été relevé."_qs;
    {
        const TrustOnly trusted(stranger.certificateFile());
        ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    }
    const QStringList lines = statusLines(w);
    EXPECT_EQ(lines, QStringList({"Connection au compte Sécurisé", "Connection à Internet effectuée",
                                  "Connection au Serveur POP3...", u"Établissement de la connexion sécurisée (TLS)..."_qs,
                                  refused, u"Erreur sur le compte Sécurisé : "_qs + refused,
                                  u"Relève incomplète : compte « Sécurisé » (voir ci-dessus)"_qs}));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
    EXPECT_TRUE(subjects().isEmpty());
    EXPECT_EQ(dovecot.mailbox("tls").size(), 1);

    {
        const TrustOnly trusted(authority.certificateFile());
        ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    }
    EXPECT_EQ(subjects(), QStringList({"Resultat protege"})) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(statusLines(w).last(), Done);
    EXPECT_EQ(dovecot.mailbox("tls").size(), 0);
}

// An account remembers that its server offered STLS: when the same address later answers
// without it (STLS stripped from its answer on the way), the login is refused and no password
// goes out. What is remembered belongs to the server: another server starts afresh.
TEST_F(Receiving, AServerThatOfferedTlsGetsNoPasswordOnceItOffersNone)
{
    QTemporaryDir dir;
    TestAuthority authority(dir.filePath("ca"), u"Autorité du cabinet"_qs);
    const TestAuthority::Issued issued = authority.issue(loopback(7));
    ASSERT_TRUE(authority.error().isEmpty()) << authority.error().toStdString();
    frmMain &w = start();
    const auto memory = [] { return Accounts::ByName(Conn, u"Sécurisé"_qs)->Pop3Tls; };
    {
        DovecotServer dovecot({{"tls", "t-secret"}}, loopback(7), 110, {issued.certificateFile, issued.keyFile});
        ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
        dovecot.deliver("tls", plain("labo@bio.fr", "Par TLS"));
        addAccount(w, u"Sécurisé"_qs, dovecot.address(), "tls", "t-secret", true);
        const TrustOnly trusted(authority.certificateFile());
        ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    }
    EXPECT_EQ(subjects(), QStringList({"Par TLS"}));
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::OffersStls));

    ClearServer stripped(loopback(7), {plain("x@exemple.fr", "En clair")});
    ASSERT_TRUE(stripped.listening);
    const QString refused = "Le serveur POP3 " + loopback(7)
                            + u" ne propose plus la connexion sécurisée (STLS) qu'il proposait jusqu'ici : quelqu'un a "
                              u"peut-être retiré cette offre de sa réponse pour lire le mot de passe. Le mot de passe "
                              u"n'a pas été envoyé, aucun message n'a été relevé."_qs;
    scriptedDialogs().answerMessage(vbOK, refused);
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].text, refused);
    EXPECT_TRUE(statusLines(w).contains(refused));
    EXPECT_EQ(stripped.commands, QByteArrayList({"CAPA"})) << "nothing of the login goes out";
    EXPECT_FALSE(stripped.received.contains("t-secret"));
    EXPECT_EQ(subjects(), QStringList({"Par TLS"}));
    EXPECT_EQ(stripped.mailbox.size(), 1);
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::OffersStls)) << "a refused session forgets nothing";

    // Saved again as it was, the account still knows its server; pointed at another, it
    // learns that one afresh (on loopback: read in clear without a question).
    Accounts::Account account = *Accounts::ByName(Conn, u"Sécurisé"_qs);
    Accounts::Save(Conn, account);
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::OffersStls));
    ClearServer other(loopback(8), {plain("x@exemple.fr", "Autre serveur")});
    ASSERT_TRUE(other.listening);
    account.pop3server = loopback(8);
    Accounts::Save(Conn, account);
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::Unknown));
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(subjects(), QStringList({"Autre serveur", "Par TLS"}));
    EXPECT_EQ(scriptedDialogs().shown().size(), 1);
}

// A server that never offered STLS is named to the user before the first password would go to
// it in clear, and the answer is kept with the account: "Non" sends nothing, now or later
// (until the account is saved again), "Oui" receives at once and is not asked again. The
// scripted server is on loopback, which needs no question: here it counts as elsewhere.
TEST_F(Receiving, AServerWithoutTlsIsNamedOnceBeforeTheFirstPasswordInClear)
{
    const QString address = loopback(9);
    vbMime::SetLocalServerRule([address](const QString &a) { return a != address; });
    const auto restore = qScopeGuard([] { vbMime::SetLocalServerRule(nullptr); });
    ClearServer server(address, {plain("x@exemple.fr", "Premier"), plain("x@exemple.fr", "Second")});
    ASSERT_TRUE(server.listening);
    frmMain &w = start();
    addAccount(w, "Cabinet", address, "moi", "m-secret", true);
    const auto memory = [] { return Accounts::ByName(Conn, "Cabinet")->Pop3Tls; };
    const QString question = u"Le serveur de réception (POP3) « "_qs + address
                             + u" » du compte « Cabinet » ne propose pas de connexion sécurisée (STLS)."_qs;

    scriptedDialogs().answerMessage(vbNo, question);
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    ASSERT_EQ(scriptedDialogs().shown().size(), 1) << scriptedDialogs().messageTexts().join("\n").toStdString();
    EXPECT_EQ(scriptedDialogs().shown()[0].title, u"Connexion non sécurisée"_qs);
    EXPECT_EQ(scriptedDialogs().shown()[0].style, vbYesNo | vbExclamation | vbDefaultButton2);
    EXPECT_TRUE(statusLines(w).contains("Mot de passe non envoyé : aucun message n'a été relevé sur le compte Cabinet"))
        << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(server.commands, QByteArrayList({"CAPA"}));
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::ClearRefused));
    EXPECT_TRUE(w.lvMessages->isEnabled());

    // The answer stands: refused without a question, in a box as any failure of one account.
    scriptedDialogs().answerMessage(vbOK, u"et vous avez refusé que le mot de passe lui soit envoyé en clair"_qs);
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(scriptedDialogs().shown().size(), 2);
    EXPECT_EQ(server.commands, QByteArrayList({"CAPA", "CAPA"}));
    EXPECT_FALSE(server.received.contains("m-secret"));

    // Saved again, the account asks once more; "Oui" receives at once, and then always.
    Accounts::Save(Conn, *Accounts::ByName(Conn, "Cabinet"));
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::Unknown));
    scriptedDialogs().answerMessage(vbYes, question);
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(scriptedDialogs().shown().size(), 3);
    EXPECT_EQ(subjects(), QStringList({"Premier", "Second"})) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(server.commands.mid(2, 4), QByteArrayList({"CAPA", "CAPA", "USER moi", "PASS m-secret"}));
    EXPECT_EQ(memory(), int(vbMime::ServerMemory::ClearAccepted));
    server.mailbox.append(plain("x@exemple.fr", "Troisième"));
    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(scriptedDialogs().shown().size(), 3) << "asked once";
    EXPECT_EQ(subjects(), QStringList({"Premier", "Second", "Troisième"}));
}

// A server that offered STLS and offers none now gets no password, and the user is told so
// on every road that receives: the account alone at once, an all-accounts receive (the menu
// item, the periodic check, the receive at start) in the same box once the other accounts
// are received. The closing line never says that every account was received.
TEST_F(Receiving, AServerThatNoLongerOffersTlsIsToldOnEveryRoadThatReceives)
{
    ClearServer stripped(loopback(10), {plain("x@exemple.fr", "Jamais lu")});
    ClearServer other(loopback(11), {});
    ASSERT_TRUE(stripped.listening && other.listening);
    {
        frmMain &w = start();
        // Received first in an all-accounts receive (the last in table order comes first).
        addAccount(w, "Cabinet", loopback(11), "moi", "m-secret", true);
        addAccount(w, u"Sécurisé"_qs, loopback(10), "tls", "t-secret", true);
        Conn.exec("UPDATE Accounts SET Pop3Tls = ? WHERE Compte = ?",
                  {int(vbMime::ServerMemory::OffersStls), u"Sécurisé"_qs});
        w.m_Exit_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const QString refused = "Le serveur POP3 " + loopback(10)
                            + u" ne propose plus la connexion sécurisée (STLS) qu'il proposait jusqu'ici : quelqu'un a "
                              u"peut-être retiré cette offre de sa réponse pour lire le mot de passe. Le mot de passe "
                              u"n'a pas été envoyé, aucun message n'a été relevé."_qs;
    // Whether the other account had been received when the box came.
    QList<bool> othersDoneAtBox;
    SlowReader reader([&] { othersDoneAtBox.append(other.commands.contains("QUIT")); });
    setting("Account", "RecieveAuto", QStringLiteral("1"));
    frmMain *window = nullptr;
    const struct {
        const char *road;
        bool allAccounts;
        std::function<void()> command;
    } roads[] = {
        {"at start", true,
         [&] {
             MainWindowActivated = false; // a new start of the program
             window = &start();
         }},
        {"the account alone", false,
         [&] {
             for (qsizetype i = 1; i < window->mnuEmail.size(); ++i)
                 if (window->mnuEmail[i]->text() == u"Sécurisé"_qs)
                     window->mnuEmail_Click(int(i));
         }},
        {"all accounts", true, [&] { window->mnuEmail_Click(0); }},
        {"the periodic check", true,
         [&] {
             MinutesToNextCheck = 1;
             window->Timer2_Timer();
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        other.commands.clear();
        othersDoneAtBox.clear();
        const qsizetype boxes = scriptedDialogs().shown().size();
        scriptedDialogs().answerMessage(vbOK, refused);
        if (window) {
            ASSERT_TRUE(received(*window, road.allAccounts, road.command))
                << statusLines(*window).join("\n").toStdString()
                << scriptedDialogs().messageTexts().join("\n").toStdString();
        } else {
            road.command();
            ASSERT_TRUE(QTest::qWaitFor([&] { return closingLines(*window) > 0 && window->lvMessages->isEnabled(); },
                                        300000))
                << statusLines(*window).join("\n").toStdString()
                << scriptedDialogs().messageTexts().join("\n").toStdString();
        }
        const QStringList lines = statusLines(*window);
        const std::string all = lines.join("\n").toStdString();
        ASSERT_EQ(scriptedDialogs().shown().size(), boxes + 1) << all;
        EXPECT_EQ(scriptedDialogs().shown().last().text, refused);
        EXPECT_EQ(othersDoneAtBox, QList<bool>{road.allAccounts}) << "the others are not kept waiting";
        EXPECT_EQ(lines.last(), u"Relève incomplète : compte « Sécurisé » (voir ci-dessus)"_qs) << all;
        EXPECT_FALSE(lines.contains(Done)) << all;
        EXPECT_TRUE(lines.contains(refused)) << all;
        EXPECT_EQ(other.commands.contains("PASS m-secret"), road.allAccounts) << all;
        EXPECT_TRUE(window->lvMessages->isEnabled());
    }
    EXPECT_EQ(stripped.commands, QByteArrayList(4, "CAPA")) << "nothing of the login goes out";
    EXPECT_FALSE(stripped.received.contains("t-secret"));
    EXPECT_EQ(stripped.mailbox.size(), 1);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(Receiving, ASingleAccountThatFailsIsReportedInABox)
{
    DovecotServer dovecot({{"deux", "2"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    dovecot.deliver("deux", plain("x@exemple.fr", "deux-1"));
    frmMain &w = start();
    w.lstStatus->addItem("plus tôt");
    addAccount(w, "MotDePasse", dovecot.address(), "deux", "faux", true);
    scriptedDialogs().answerMessage(vbOK, "-ERR");
    ASSERT_TRUE(receive(w, 1));
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].icon(), 0);
    EXPECT_EQ(w.lstStatus->item(0)->text(), "plus tôt") << "a single account does not clear the list";
    EXPECT_TRUE(w.lvMessages->isEnabled());
    EXPECT_EQ(dovecot.mailbox("deux").size(), 1);
}

TEST_F(Receiving, TheNextStepWaitsForABoxTheUserReadsWhileTheSessionEnds)
{
    DovecotServer dovecot({{"trois", "3"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    // One message: a second would make the reader call the tray between the two.
    dovecot.deliver("trois", plain("x@exemple.fr", "refuse-moi"));
    frmMain &w = start();
    addAccount(w, "Bon2", dovecot.address(), "trois", "3", true);
    Conn.exec("CREATE TRIGGER refuse BEFORE INSERT ON Mails WHEN NEW.Subject = 'refuse-moi' "
              "BEGIN SELECT RAISE(ABORT, 'base pleine'); END");
    QStringList whileOpen;
    // While the save error is on screen the server closes the session.
    SlowReader reader([&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Mime->ConnectionOpen(); }, 30000));
        QCoreApplication::processEvents();
        whileOpen = statusLines(w);
    });
    scriptedDialogs().answerMessage(vbOK, "Erreur lors de la sauvegarde des E-Mails!\r\nUne valeur ne respecte pas les règles de la table.");

    ASSERT_TRUE(receive(w, 1)) << statusLines(w).join("\n").toStdString();
    EXPECT_FALSE(whileOpen.contains(Done)) << whileOpen.join("\n").toStdString();
    const QStringList lines = statusLines(w);
    EXPECT_EQ(lines.mid(lines.size() - 4),
              QStringList({"Tous les mails reçus !", "Application des règles de messages...", "*****", Done}))
        << lines.join("\n").toStdString();
    EXPECT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_TRUE(subjects().isEmpty());
    ASSERT_EQ(dovecot.mailbox("trois").size(), 1);
    EXPECT_TRUE(dovecot.mailbox("trois")[0].contains("Subject: refuse-moi"));
}

TEST_F(Receiving, CommandsThatCannotStartAReceive)
{
    frmMain &w = start();
    // No account at all.
    scriptedDialogs().answerMessage(vbOK, "Vous n'avez pas encore créé de compte e-mail !");
    w.mnuEmail_Click(0);
    EXPECT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].icon(), vbExclamation);

    // No synchronised account: the list is cleared and stays usable.
    addAccount(w, "Seul", loopback(2), "x", "x", false, false);
    w.lstStatus->addItem("ancienne ligne");
    w.mnuEmail_Click(0);
    EXPECT_EQ(w.lstStatus->count(), 0);
    EXPECT_TRUE(w.lvMessages->isEnabled());

    // A menu item whose account was renamed finds nothing.
    w.mnuEmail[1]->setText("Renommé");
    w.mnuEmail_Click(1);
    EXPECT_EQ(w.lstStatus->count(), 0);
    EXPECT_TRUE(w.lvMessages->isEnabled());

    // An account with an empty field opens the accounts window on it.
    Conn.exec("UPDATE Accounts SET smtpserver = ''");
    w.BuildAccountMenu();
    scriptedDialogs().answerMessage(vbOK, "Merci de vérifier la saisie des paramètres de votre compte !");
    w.mnuEmail_Click(1);
    EXPECT_EQ(scriptedDialogs().shown().size(), 2);
    EXPECT_TRUE(frmOptions::instance().isVisible());
    EXPECT_EQ(w.lstStatus->count(), 0);
    EXPECT_TRUE(w.lvMessages->isEnabled());
    frmOptions::instance().hide();
}

TEST_F(Receiving, ThePeriodicCheckReceivesEveryPeriod)
{
    setting("Account", "VerifMessage", QStringLiteral("1"));
    setting("Account", "VerifMessageMn", QStringLiteral("3"));
    frmMain &w = start();
    addAccount(w, "Seul", loopback(2), "x", "x", false, false);
    ASSERT_EQ(MinutesToNextCheck, 3);
    w.lstStatus->addItem("avant");
    // Every tick counts one minute down; the third receives all accounts (which clears the
    // status list) and starts the count again.
    const int expectedLines[] = {1, 1, 0};
    const short expectedCount[] = {2, 1, 3};
    for (int tick = 0; tick < 3; ++tick) {
        w.Timer2_Timer();
        EXPECT_EQ(w.lstStatus->count(), expectedLines[tick]) << tick;
        EXPECT_EQ(MinutesToNextCheck, expectedCount[tick]) << tick;
    }
}

// A ZeltoCrypt message being read while the periodic check receives: it is neither shown
// again nor its pass code asked again, and new mail is listed around it.
TEST_F(Receiving, TheMessageBeingReadStaysAsItIsThroughPeriodicChecks)
{
    DovecotServer dovecot({{"alice", "a-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    setting("Account", "VerifMessage", QStringLiteral("1"));
    setting("Account", "VerifMessageMn", QStringLiteral("1"));
    frmMain &w = start();
    addAccount(w, "Cabinet", dovecot.address(), "alice", "a-secret", true);
    EnCryptX cipher;
    QByteArray body = "{\\rtf1\\ansi Glyc\\'e9mie normale\\par}";
    cipher.EncryptByte(body, QStringLiteral("secret"));
    Conn.exec("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead) VALUES "
              "('Cabinet', 'moi', 'Dr Martin <martin@x.org>', '2004/01/01 00:00:00', 'Bilan [ZeltoCrypt]', "
              "'Message crypté (ZeltoCrypt)', 10, '§', -1)");
    const qint64 id = Conn.lastInsertId();
    Conn.exec("INSERT INTO attachments (email, filename, filedata) VALUES (?, 'ZeltoCrypt.rtf', ?)", {id, body});
    int prompts = 0;
    scriptedDialogs().answerDialog("frmPassword", [&](QDialog *d) {
        ++prompts;
        d->findChild<QLineEdit *>("txtPassword")->setText("secret");
        d->findChild<QPushButton *>("cmdOK")->click();
        return d->result();
    });
    // Listed as the first activation lists the inbox: no folder chosen yet.
    w.ShowMail("Inbox1-");
    ASSERT_EQ(w.CurrentNode, nullptr);
    ASSERT_EQ(prompts, 1);
    w.HtmlMailText->FinishLoading(); // the decrypted page is read off the window's thread
    ASSERT_TRUE(w.HtmlMailText->Text().contains("Glycémie normale"));

    // New mail at the first check, none at the second.
    dovecot.deliver("alice", plain("labo@bio.fr", "Premier"));
    dovecot.deliver("alice", plain("labo@bio.fr", "Second"));
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE(check);
        w.lstStatus->clear();
        w.Timer2_Timer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusLines(w).contains(Done) && w.lvMessages->isEnabled(); }, 300000))
            << statusLines(w).join("\n").toStdString();
        EXPECT_EQ(subjects("Subject IN ('Premier', 'Second')").size(), 2);
        EXPECT_EQ(w.lvMessagesModel->rowCount(), 3);
        EXPECT_EQ(prompts, 1) << "no new pass-code prompt";
        EXPECT_EQ(w.lvMessagesModel->idAt(w.ShownItemIndex), id);
        EXPECT_EQ(w.lvMessagesModel->idAt(w.lvMessages->currentIndex().row()), id);
        EXPECT_TRUE(w.HtmlMailText->Text().contains("Glycémie normale"));
    }
}

TEST_F(Receiving, StatusLinesFromTheReader)
{
    frmMain &w = start();
    w.lstStatus->clear();
    // A progress line on an empty list does nothing; otherwise it replaces the last line.
    const struct {
        QString text;
        QStringList lines;
    } steps[] = {
        {"=> Réception du Mail...2", {}},
        {"Connection au Serveur POP3...", {"Connection au Serveur POP3..."}},
        {"", {"Connection au Serveur POP3..."}},
        {"=> Réception du Mail...2", {"=> Réception du Mail...2"}},
        {"Tous les mails reçus !", {"=> Réception du Mail...2", "Tous les mails reçus !"}},
    };
    for (const auto &s : steps) {
        w.Mime_Pop3Status(s.text);
        EXPECT_EQ(statusLines(w), s.lines) << s.text.toStdString();
        EXPECT_EQ(w.lstStatus->currentRow(), w.lstStatus->count() - 1);
    }
}

} // namespace
