// The POP3 session against a scripted peer: the whole dialogue, replies cut anywhere,
// and the faults a server can show.
#include "mailstore/mime/Pop3Harness.h"
#include "mailstore/mime/QtPrinters.h"
#include "support/ScriptedPeer.h"
#include "support/TestServers.h"
#include "common/misc/Wait.h"

#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

// A POP3 server that answers as the test scripts it; by default a plain mailbox.
class ScriptedPeer : public QObject {
public:
    explicit ScriptedPeer(QList<QByteArray> messages = {}) : mailbox(std::move(messages))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            sock_ = server_.nextPendingConnection();
            ++connections;
            connect(sock_, &QTcpSocket::readyRead, this, &ScriptedPeer::read);
            connect(sock_, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
            if (trickleGreeting)
                trickle("+OK");
            else if (!greetingPieces.isEmpty())
                sendInPieces(greetingPieces);
            else if (!greeting.isEmpty())
                send(greeting);
        });
    }

    int port() const { return server_.serverPort(); }

    void send(const QByteArray &data)
    {
        sock_->write(data);
        sock_->flush();
    }
    // Each piece in a write of its own, a little apart, so the client reads them apart.
    void sendInPieces(QByteArrayList pieces)
    {
        if (pieces.isEmpty() || !sock_)
            return;
        send(pieces.takeFirst());
        QTimer::singleShot(20, this, [this, pieces] { sendInPieces(pieces); });
    }
    void drop() { sock_->disconnectFromHost(); }
    // Resets the connection once the client holds what was sent before.
    void reset()
    {
        waitDelivered();
        const linger hard{1, 0};
        ::setsockopt(int(sock_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        sock_->abort();
    }
    // Waits until the client's side holds every byte sent (it has acknowledged them).
    bool waitDelivered()
    {
        for (int i = 0; i < 60000; ++i) {
            int unacknowledged = 0;
            if (sock_->bytesToWrite() == 0
                && ::ioctl(int(sock_->socketDescriptor()), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
                return true;
            sock_->flush();
            QThread::usleep(1000);
        }
        return false;
    }
    // Sends `head`, then a byte every few milliseconds until the client goes.
    void trickle(const QByteArray &head)
    {
        send(head);
        auto *tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, [this, tick] {
            if (clientGone)
                tick->stop();
            else
                send("x");
        });
        tick->start(10);
    }
    // Sends `head`, then `chunk` again and again as the client reads, until the client goes
    // or `most` bytes are sent.
    void sendWithoutEnd(const QByteArray &head, const QByteArray &chunk, qint64 most)
    {
        connect(sock_, &QTcpSocket::bytesWritten, this, [this, chunk, most] {
            if (clientGone || streamed >= most || sock_->bytesToWrite() > 0)
                return;
            sock_->write(chunk);
            streamed += chunk.size();
        });
        sock_->write(head);
    }

    static QByteArray retrReply(const QByteArray &message)
    {
        QByteArray stuffed;
        for (const QByteArray &line : message.split('\n')) {
            if (line.startsWith('.'))
                stuffed += '.';
            stuffed += line + '\n';
        }
        stuffed.chop(1); // the split added one line end too many
        return "+OK " + QByteArray::number(message.size()) + " octets\r\n" + stuffed + ".\r\n";
    }

    QByteArray greeting = "+OK Dovecot ready.\r\n";
    // Listed in answer to CAPA; none: CAPA is an unknown command.
    QByteArrayList capabilities;
    QByteArrayList greetingPieces;
    bool trickleGreeting = false;
    QList<QByteArray> mailbox;
    QByteArrayList commands;
    QList<int> deleted;
    bool clientGone = false;
    qint64 streamed = 0; // bytes of a reply without end sent
    int connections = 0;
    QByteArray received; // every byte the client sent
    // Returns true when it answered the command itself.
    std::function<bool(const QByteArray &command)> script;

private:
    void read()
    {
        const QByteArray data = sock_->readAll();
        received += data;
        pending_ += data;
        qsizetype eol;
        while ((eol = pending_.indexOf("\r\n")) >= 0) {
            const QByteArray command = pending_.left(eol);
            pending_.remove(0, eol + 2);
            commands += command;
            if (!script || !script(command))
                answer(command);
        }
    }

    void answer(const QByteArray &command)
    {
        const QByteArray verb = command.split(' ').first();
        const int n = command.mid(5).toInt();
        if (verb == "CAPA" && !capabilities.isEmpty()) {
            send("+OK\r\n" + capabilities.join("\r\n") + "\r\n.\r\n");
        } else if (verb == "USER") {
            send("+OK\r\n");
        } else if (verb == "PASS") {
            send("+OK Logged in.\r\n");
        } else if (verb == "STAT") {
            qsizetype size = 0;
            for (const QByteArray &m : mailbox)
                size += m.size();
            send("+OK " + QByteArray::number(mailbox.size()) + " " + QByteArray::number(size) + "\r\n");
        } else if (command == "LIST") {
            QByteArray list = "+OK " + QByteArray::number(mailbox.size()) + " messages:\r\n";
            for (qsizetype i = 0; i < mailbox.size(); ++i)
                list += QByteArray::number(i + 1) + ' ' + QByteArray::number(mailbox[i].size()) + "\r\n";
            send(list + ".\r\n");
        } else if (verb == "RETR" && n >= 1 && n <= mailbox.size()) {
            send(retrReply(mailbox[n - 1]));
        } else if (verb == "DELE" && n >= 1 && n <= mailbox.size()) {
            deleted += n;
            send("+OK Marked to be deleted.\r\n");
        } else if (verb == "NOOP") {
            send("+OK\r\n");
        } else if (verb == "QUIT") {
            send("+OK Logging out.\r\n");
            drop();
        } else {
            send("-ERR Unknown command.\r\n");
        }
    }

    QTcpServer server_;
    QTcpSocket *sock_ = nullptr;
    QByteArray pending_;
};

QByteArray message(const char *subject, const QByteArray &body = "texte\r\n")
{
    return QByteArray("From: a@x.fr\r\nSubject: ") + subject + "\r\n\r\n" + body;
}

} // namespace

TEST(Pop3Session, TwoMessagesDeletedAfterTheyAreKept)
{
    ScriptedPeer peer({message("un"), message("deux")});
    Session s;
    s.mime.setDelMail(true);
    s.receive(peer.port());

    EXPECT_EQ(s.successes, 1);
    EXPECT_TRUE(s.failures.isEmpty()) << s.failures.join("|").toStdString();
    EXPECT_EQ(peer.commands, QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2",
                                             "NOOP", "DELE 1", "DELE 2", "QUIT"}));
    EXPECT_EQ(s.statuses, QStringList({"Connection au Serveur POP3...", "", "Authentification de l'utilisateur...",
                                       "Envoi du mot de passe...", "Recherche du nombre d'E-Mails...",
                                       "Vous avez 2 message(s)", "->", u"=> Décodage du Mail...1"_qs,
                                       u"=> Réception du Mail...2"_qs, u"=> Décodage du Mail...2"_qs,
                                       u"Tous les mails reçus !"_qs, ""}));
    ASSERT_EQ(s.handed.size(), 2);
    EXPECT_EQ(s.handed[0].Subject, "un");
    EXPECT_EQ(s.handed[1].Subject, "deux");
    EXPECT_EQ(s.handed[1].Message, "texte\r\n");
    // The tray shows new mail once, when the second message is asked for.
    EXPECT_EQ(s.host.tray, QList<int>({-1, 0}));
    EXPECT_TRUE(NewMailIconShown);
    // The close that follows starts the next account.
    EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
}

TEST(Pop3Session, OnlyKeptMessagesAreDeleted)
{
    ScriptedPeer peer({message("un"), message("deux"), message("trois")});
    Session s;
    s.mime.setDelMail(true);
    // The owner answers later, outside the hand-over event.
    s.keep = [&] { QTimer::singleShot(0, [&] { s.mime.RecordsStored({true, false, true}); }); };
    s.receive(peer.port());
    EXPECT_EQ(s.successes, 1);
    EXPECT_EQ(peer.deleted, QList<int>({1, 3}));
    EXPECT_EQ(peer.commands.last(), "QUIT");
}

TEST(Pop3Session, KeepingMessagesOnTheServerSendsNoDele)
{
    ScriptedPeer peer({message("un"), message("deux")});
    Session s;
    s.mime.setDelMail(false);
    s.receive(peer.port());
    EXPECT_EQ(s.successes, 1);
    EXPECT_EQ(s.handOvers, 1);
    EXPECT_EQ(peer.commands, QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2", "NOOP", "QUIT"}));
}

// A server that takes commands ahead (PIPELINING) is asked for no message that the batches,
// the deletions or the ceiling would not let a session that waits for each reply ask for: the
// tests of these run both ways and expect the same commands in the same order.
const QByteArrayList Pipelining = {"UIDL", "PIPELINING"};

TEST(Pop3Session, MessagesAreHandedOverAndDeletedBatchByBatch)
{
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "pipelining" : "one command at a time");
        ScriptedPeer peer({message("un"), message("deux"), message("trois", QByteArray(5000, 'x') + "\r\n"),
                           message("quatre"), message("cinq")});
        if (ahead)
            peer.capabilities = Pipelining;
        Session s;
        s.mime.setDelMail(true);
        // Two messages or 4 KB a batch: the large third message is a batch alone.
        s.mime.setBatchLimits(2, 4096);
        QList<QList<int>> batches;
        s.keep = [&] {
            batches.append(s.mime.MailNumbers);
            QList<bool> kept;
            for (int n : s.mime.MailNumbers)
                kept.append(n != 2);
            s.mime.RecordsStored(kept);
        };
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 1);
        EXPECT_EQ(batches, QList<QList<int>>({{1, 2}, {3}, {4, 5}}));
        EXPECT_EQ(peer.commands, QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2", "NOOP",
                                                 "DELE 1", "RETR 3", "NOOP", "DELE 3", "RETR 4", "RETR 5", "NOOP",
                                                 "DELE 4", "DELE 5", "QUIT"}));
        ASSERT_EQ(s.handed.size(), 5);
        EXPECT_EQ(s.handed[2].Subject, "trois");
        EXPECT_TRUE(s.mime.MailRecords.isEmpty());
    }
}

TEST(Pop3Session, AnOwnerThatCannotStoreMoreEndsTheSessionAndTheRestStays)
{
    ScriptedPeer peer({message("un"), message("deux"), message("trois")});
    Session s;
    s.mime.setDelMail(true);
    s.mime.setBatchLimits(1, 1 << 20);
    // The first batch is stored, the second is not and the base takes no more.
    s.keep = [&] {
        const bool first = s.mime.MailNumbers == QList<int>{1};
        s.mime.RecordsStored({first}, first);
    };
    s.receive(peer.port());
    EXPECT_EQ(s.successes, 1);
    EXPECT_EQ(s.handOvers, 2);
    EXPECT_EQ(peer.commands,
              QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "NOOP", "DELE 1", "RETR 2", "NOOP",
                              "QUIT"}));
}

TEST(Pop3Session, WhileTheOwnerStoresABatchTheSessionReceivesOnWithinTheByteLimit)
{
    // An owner that stores on its own thread answers later: while the next message is
    // received, or after the session has waited for it. The batch holding the last message
    // is answered at once.
    enum Later { WhileReceiving, AfterWaiting };
    const QByteArray large = QByteArray(5000, 'x') + "\r\n";
    const struct {
        const char *name;
        QList<QByteArray> mailbox;
        int batchMessages;
        Later later;
        bool refuseFirst; // the first batch is not stored and the base takes no more
        QByteArrayList commands;
        QList<int> deleted;
    } cases[] = {
        {"the deletions follow the message in flight",
         {message("un"), message("deux"), message("trois"), message("quatre"), message("cinq")},
         2,
         WhileReceiving,
         false,
         {"RETR 1", "RETR 2", "NOOP", "RETR 3", "DELE 1", "DELE 2", "RETR 4", "NOOP", "RETR 5", "DELE 3", "DELE 4",
          "NOOP", "DELE 5", "QUIT"},
         {1, 2, 3, 4, 5}},
        {"a batch at the byte limit is answered before the next message",
         {message("grand", large), message("petit")},
         10,
         AfterWaiting,
         false,
         {"RETR 1", "NOOP", "DELE 1", "RETR 2", "NOOP", "DELE 2", "QUIT"},
         {1, 2}},
        {"a stop leaves what was received meanwhile on the server",
         {message("un"), message("deux"), message("trois"), message("quatre")},
         2,
         WhileReceiving,
         true,
         {"RETR 1", "RETR 2", "NOOP", "RETR 3", "QUIT"},
         {}},
    };
    for (const bool ahead : {false, true})
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(ahead ? "pipelining" : "one command at a time");
        ScriptedPeer peer(c.mailbox);
        if (ahead)
            peer.capabilities = Pipelining;
        Session s;
        s.mime.setDelMail(true);
        s.mime.setBatchLimits(c.batchMessages, 4096);
        QList<int> waiting;
        const auto answer = [&] {
            const bool keep = !(c.refuseFirst && waiting.first() == 1);
            s.mime.RecordsStored(QList<bool>(waiting.size(), keep), keep);
            waiting.clear();
        };
        s.keep = [&] {
            waiting = s.mime.MailNumbers;
            if (waiting.last() == c.mailbox.size())
                answer();
            else if (c.later == AfterWaiting)
                QTimer::singleShot(0, &s.mime, answer);
        };
        QObject::connect(&s.mime, &vbMime::Pop3Status, &s.mime, [&](const QString &text) {
            if (c.later == WhileReceiving && text.startsWith(u"=> Réception du Mail..."_qs) && !waiting.isEmpty())
                answer();
        });
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        EXPECT_EQ(peer.commands.mid(5), c.commands);
        EXPECT_EQ(peer.deleted, c.deleted);
        EXPECT_TRUE(s.mime.MailRecords.isEmpty());
    }
}

TEST(Pop3Session, AMessageTheServerRefusesIsNamedAndLeftThere)
{
    // The refusal's size comes from LIST, when the server answers it.
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        ScriptedPeer peer({message("un"), message("deux"), message("trois")});
        peer.script = [&](const QByteArray &c) {
            if (c == "RETR 2")
                peer.send("-ERR [SYS/TEMP] Message can't be read\r\n");
            else if (c == "LIST 2" && listed)
                peer.send("+OK 2 48213\r\n");
            else
                return false;
            return true;
        };
        Session s;
        s.mime.setDelMail(true);
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 1);
        EXPECT_TRUE(s.failures.isEmpty());
        EXPECT_EQ(peer.deleted, QList<int>({1, 3}));
        ASSERT_EQ(s.handed.size(), 2);
        EXPECT_EQ(s.handed[1].Subject, "trois");
        const QString told = u"Le message 2 ("_qs + (listed ? u"48213 octets"_qs : u"taille inconnue"_qs)
                             + u") n'a pas pu être relevé et reste sur le serveur. Réponse du serveur : "
                               u"-ERR [SYS/TEMP] Message can't be read"_qs;
        EXPECT_EQ(s.mime.Refusals, QStringList({told}));
        // Its line stays in the status list: the progress goes on below it.
        const qsizetype at = s.statuses.indexOf(told);
        ASSERT_GE(at, 0);
        EXPECT_EQ(s.statuses.value(at + 1), "->");
    }
}

// Lines that end in a bare CR, alone or mixed with LF and CR LF, are lines: the server
// ends the message with CR LF before the dot whatever its lines end with.
TEST(Pop3Session, BareCarriageReturnsEndLinesInAnyMix)
{
    const QByteArrayList lines = {"From: labo@x.fr", "Subject: =?utf-8?q?R=C3=A9sultat_=E2=89=A5_5_=C2=B5g/l?=",
                                  "Date: Tue, 3 Mar 2026 10:15:00 +0100", "", "œdème 25 €", "Łukasz 🎉", ".point"};
    const auto joined = [&](const QList<const char *> &ends) {
        QByteArray m;
        for (qsizetype i = 0; i < lines.size(); ++i)
            m += lines[i] + ends[i % ends.size()];
        return m + "\r\n"; // the server's own line end before the dot
    };
    const struct {
        const char *what;
        QByteArray message;
    } cases[] = {
        {"bare CR", joined({"\r"})},
        {"CR, LF and CR LF in turn", joined({"\r", "\n", "\r\n"})},
        {"LF and CR in turn", joined({"\n", "\r"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer({c.message});
        Session s;
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        ASSERT_EQ(s.handed.size(), 1);
        EXPECT_EQ(s.handed[0].From, "labo@x.fr");
        EXPECT_EQ(s.handed[0].Subject, u"Résultat ≥ 5 µg/l"_qs);
        EXPECT_EQ(s.handed[0].Date, "2026/03/03 10:15:00");
        EXPECT_EQ(s.handed[0].Message, u"œdème 25 €\r\nŁukasz 🎉\r\n.point\r\n\r\n"_qs);
    }
}

namespace {

// A figure of /proc/self/status, in KB.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

// A server that keeps sending in answer to RETR: once the message runs far past the size
// LIST gave it (or, with no list, the mailbox's size), or past the ceiling whatever the
// server announced, the session ends and says so. Nothing more is deleted, and what the
// session holds stays small.
TEST(Pop3Session, AMessageWithoutEndEndsTheSession)
{
    const QByteArray second = message("deux", QByteArray("≥ 5 µg/l, 25 €, œdème\r\n").repeated(40));
    constexpr qint64 ceiling = 4 << 20;
    const auto past = [](const QString &why) {
        return u"Le message 2 envoyé par le serveur POP3 "_qs + why
               + u" : la session est interrompue. Les messages qui n'étaient pas encore enregistrés, celui-ci et les "
                 u"suivants compris, restent sur le serveur."_qs;
    };
    const auto pastAnnounced = [&](qint64 announced) {
        return past(u"dépasse de loin sa taille annoncée ("_qs + QString::number(announced) + u" octets)"_qs);
    };
    const QString pastCeiling = past(u"dépasse la taille maximale d'un message (4 Mo)"_qs);
    enum Sizes { Listed, Unlisted, ListedLarge, NoSize };
    const struct {
        const char *what;
        Sizes sizes;
        int batchMessages;
        QString failure;
        QByteArrayList commands;
        QList<int> deleted;
    } cases[] = {
        {"sizes listed", Listed, 250, pastAnnounced(second.size()), {"RETR 1", "RETR 2"}, {}},
        {"no size list", Unlisted, 250, pastAnnounced(message("un").size() + second.size()), {"RETR 1", "RETR 2"}, {}},
        {"a batch stored before", Listed, 1, pastAnnounced(second.size()), {"RETR 1", "NOOP", "DELE 1", "RETR 2"}, {1}},
        // Twice the listed size lies beyond the ceiling: the ceiling holds.
        {"a listed size far beyond the message", ListedLarge, 250, pastCeiling, {"RETR 1", "RETR 2"}, {}},
        {"no size at all", NoSize, 250, pastCeiling, {"RETR 1", "RETR 2"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer({message("un"), second});
        constexpr qint64 most = 64 << 20;
        peer.script = [&](const QByteArray &command) {
            if (command == "LIST" && c.sizes == ListedLarge)
                peer.send("+OK\r\n1 " + QByteArray::number(message("un").size()) + "\r\n2 3000000\r\n.\r\n");
            else if (command == "LIST" && c.sizes != Listed)
                peer.send("-ERR Unknown command.\r\n");
            else if (command == "STAT" && c.sizes == NoSize)
                peer.send("+OK 2\r\n");
            else if (command == "RETR 2")
                peer.sendWithoutEnd("+OK\r\n" + second, QByteArray("ligne sans fin 0123456789\r\n").repeated(2048),
                                    most);
            else
                return false;
            return true;
        };
        Session s;
        s.mime.setDelMail(true);
        s.mime.setBatchLimits(c.batchMessages, 16 << 20);
        s.mime.setMessageCeiling(ceiling);
        // The peak from here on: the kernel forgets the one before.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
        clear.close();
        const qint64 before = statusKb("VmRSS:");
        s.receive(peer.port());

        EXPECT_EQ(s.successes, 0);
        EXPECT_EQ(s.failures, QStringList({c.failure}));
        EXPECT_EQ(peer.commands, QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST"}) + c.commands);
        EXPECT_EQ(peer.deleted, c.deleted);
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone; }));
        EXPECT_LT(peer.streamed, most) << "the session stopped reading before the server stopped sending";
        EXPECT_LT(statusKb("VmHWM:") - before, 48 * 1024) << "the message without end is not held";
        EXPECT_TRUE(s.mime.MailRecords.isEmpty());
    }
}

// A message the list gives as larger than any message taken is not asked for: asking would
// only end the session at the ceiling, every time, with the messages after it. It is named
// and stays on the server; the others are received.
TEST(Pop3Session, MessagesListedBeyondTheCeilingAreNamedAndLeftThere)
{
    const struct {
        const char *what;
        QList<int> large;
        QByteArrayList retrs;
        QList<int> deleted;
    } cases[] = {
        {"in the middle", {2}, {"RETR 1", "RETR 3"}, {1, 3}},
        {"first and last", {1, 3}, {"RETR 2"}, {2}},
        {"all", {1, 2, 3}, {}, {}},
    };
    const QList<QByteArray> mailbox = {message("un"), message("deux"), message("trois")};
    for (const bool ahead : {false, true})
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(ahead ? "pipelining" : "one command at a time");
        ScriptedPeer peer(mailbox);
        if (ahead)
            peer.capabilities = Pipelining;
        peer.script = [&](const QByteArray &command) {
            if (command != "LIST")
                return false;
            QByteArray list = "+OK\r\n";
            for (int n = 1; n <= 3; ++n)
                list += QByteArray::number(n) + ' '
                        + QByteArray::number(c.large.contains(n) ? 5000000 : mailbox[n - 1].size()) + "\r\n";
            peer.send(list + ".\r\n");
            return true;
        };
        Session s;
        s.mime.setDelMail(true);
        s.mime.setMessageCeiling(4 << 20);
        s.receive(peer.port());

        EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        QByteArrayList retrs;
        for (const QByteArray &command : peer.commands)
            if (command.startsWith("RETR"))
                retrs += command;
        EXPECT_EQ(retrs, c.retrs);
        EXPECT_EQ(peer.deleted, c.deleted);
        EXPECT_EQ(peer.commands.last(), "QUIT");
        QStringList told;
        for (int n : c.large)
            told += u"Le message "_qs + QString::number(n)
                    + u" (5000000 octets) n'a pas été relevé : il dépasse la taille maximale d'un message (4 Mo). "
                      u"Il reste sur le serveur."_qs;
        EXPECT_EQ(s.mime.Refusals, told);
        for (const QString &text : told)
            EXPECT_EQ(s.statuses.value(s.statuses.indexOf(text) + 1), "->") << "the progress goes on below it";
        EXPECT_EQ(s.statuses.count(u"Tous les mails reçus !"_qs), 1);
        EXPECT_EQ(s.handed.size(), 3 - c.large.size());
    }
}

// The program's clock, moved by the test: hours of a server's trickle pass at once. Each
// reading is counted, so the test knows when the reader has looked at what came.
class ManualClock final : public Wait::Clock {
public:
    ManualClock() : previous_(Wait::setClock(this)) {}
    ~ManualClock() override { Wait::setClock(previous_); }
    qint64 nowMs() override
    {
        ++readings;
        return now;
    }
    qint64 now = 0;
    int readings = 0;

private:
    Wait::Clock *previous_;
};

// Sends the pieces, each `everyMs` after the one before on the program's clock, until they are
// all sent or the session ends; returns the time on the clock from the first piece.
qint64 sendPaced(ManualClock &clock, Session &s, const std::function<void(const QByteArray &)> &send,
                 const std::function<QByteArray(int)> &piece, const std::function<qint64(int)> &everyMs)
{
    const qint64 start = clock.now;
    for (int i = 0; s.failures.isEmpty(); ++i) {
        const QByteArray bytes = piece(i);
        if (bytes.isEmpty())
            break;
        const int seen = clock.readings;
        clock.now += everyMs(i);
        send(bytes);
        // The reader has looked at what came, or the reply is whole, or the session ended.
        const bool last = piece(i + 1).isEmpty();
        if (!waitUntil([&] { return clock.readings > seen || !s.failures.isEmpty() || (last && s.successes > 0); }))
            return -1;
    }
    return clock.now - start;
}

const QString Stalled = u"Le serveur POP3 n'envoie presque plus rien : la session est interrompue, les messages "
                        u"non relevés restent sur le serveur."_qs;

// "Le message 2 envoyé par le serveur POP3 arrive bien trop lentement (...) : ..."
bool toldTooSlow(const QString &text, int n)
{
    return text.startsWith(u"Le message "_qs + QString::number(n) + u" envoyé par le serveur POP3 arrive bien trop "
                                                                    u"lentement ("_qs)
           && text.contains(u", quand une liaison même très lente en apporte plus de 90 Ko) : "_qs)
           && text.endsWith(u" : la session est interrompue. Les messages qui n'étaient pas encore enregistrés, "
                            u"celui-ci et les suivants compris, restent sur le serveur."_qs);
}

// A server that sends a byte now and then keeps the reply timer from running out: wherever it
// slows down, the session ends within minutes of the program's clock, once the last stretch
// of three minutes brought next to nothing. It ends without QUIT, so nothing marked is deleted.
TEST(Pop3Session, AServerThatBarelySendsEndsTheSession)
{
    const struct {
        const char *what;
        QByteArray command; // the command answered slowly; empty: the greeting
        QByteArray head;
        QByteArrayList commands;
        QList<int> deleted;
    } cases[] = {
        {"the greeting", "", "+OK", {}, {}},
        {"a status line", "STAT", "+OK 2", {"CAPA", "USER moi", "PASS secret", "STAT"}, {}},
        {"a message", "RETR 2", "+OK\r\nFrom: a@x.fr\r\nSubject: lent\r\n\r\n",
         {"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "NOOP", "DELE 1", "RETR 2"}, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        ScriptedPeer peer({message("un"), message("deux")});
        bool slow = false;
        if (c.command.isEmpty()) {
            peer.greeting = c.head;
            slow = true;
        }
        peer.script = [&](const QByteArray &command) {
            if (command != c.command)
                return false;
            peer.send(c.head);
            slow = true;
            return true;
        };
        Session s;
        s.mime.setDelMail(true);
        s.mime.setBatchLimits(1, 1 << 20);
        s.begin(peer.port());
        ASSERT_TRUE(waitUntil([&] { return slow && peer.connections == 1; }));
        // A byte every 20 s.
        const qint64 took = sendPaced(
            clock, s, [&](const QByteArray &bytes) { peer.send(bytes); }, [](int i) { return i < 1000 ? "x" : ""; },
            [](int) { return 20 * 1000; });
        EXPECT_GE(took, 3 * 60 * 1000);
        EXPECT_LE(took, 4 * 60 * 1000);
        EXPECT_EQ(s.successes, 0);
        ASSERT_EQ(s.failures.size(), 1);
        if (c.command.startsWith("RETR"))
            EXPECT_TRUE(toldTooSlow(s.failures[0], 2)) << s.failures[0].toStdString();
        else
            EXPECT_EQ(s.failures[0], Stalled);
        EXPECT_EQ(peer.commands, c.commands);
        EXPECT_EQ(peer.deleted, c.deleted);
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone; }));
        EXPECT_TRUE(s.mime.MailRecords.isEmpty());
    }
}

// A server that sends a little more now and then (2,100 bytes every 29 s) meets the reply
// timer for ever, and would take days over a message of megabytes: it ends the session within
// minutes, however large the message was announced (or not), and says so. The session ends
// without QUIT: the message and the ones after it stay on the server.
TEST(Pop3Session, AServerThatTricklesAMessageEndsTheSession)
{
    const QByteArray head = "+OK\r\nFrom: labo@x.fr\r\nSubject: lent ≥ 5 µg/l\r\n\r\n";
    const QByteArray trickle = QByteArray("x").repeated(2098) + "\r\n";
    const struct {
        const char *what;
        QByteArray stat, list; // empty: answered from the mailbox
    } cases[] = {
        {"a listed message of 10 MB", "", "+OK\r\n1 40\r\n2 10000000\r\n.\r\n"},
        {"no list, a mailbox of 10 MB", "+OK 2 10000040\r\n", "-ERR Unknown command.\r\n"},
        {"a mailbox of a terabyte", "+OK 2 1000000000000\r\n", "-ERR Unknown command.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        ScriptedPeer peer({message("un"), "x"});
        bool retr2 = false;
        peer.script = [&](const QByteArray &command) {
            if (command == "STAT" && !c.stat.isEmpty())
                peer.send(c.stat);
            else if (command == "LIST" && !c.list.isEmpty())
                peer.send(c.list);
            else if (command == "RETR 2") {
                peer.send(head + trickle);
                retr2 = true;
            } else
                return false;
            return true;
        };
        Session s;
        s.mime.setDelMail(true);
        s.mime.setBatchLimits(1, 1 << 20);
        s.begin(peer.port());
        ASSERT_TRUE(waitUntil([&] { return retr2 || !s.failures.isEmpty(); }));
        const qint64 took = sendPaced(
            clock, s, [&](const QByteArray &bytes) { peer.send(bytes); },
            [&](int i) { return i < 10000 ? trickle : QByteArray(); }, [](int) { return 29 * 1000; });
        EXPECT_LE(took, 4 * 60 * 1000);
        ASSERT_EQ(s.failures.size(), 1);
        EXPECT_TRUE(toldTooSlow(s.failures[0], 2)) << s.failures[0].toStdString();
        EXPECT_EQ(s.successes, 0);
        EXPECT_EQ(peer.deleted, QList<int>{1}) << "the first message was stored";
        EXPECT_FALSE(peer.commands.contains("QUIT")) << "without QUIT, nothing is deleted";
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone; }));
        EXPECT_EQ(s.handed.size(), 1);
    }
}

// A slow but steady link is no trickle: a message of megabytes that comes at 56 kbit/s or
// 20 KB/s, even with pauses of most of a minute, is received whole, however long it takes.
TEST(Pop3Session, ASlowButSteadyLinkIsNeverCut)
{
    const QByteArray line = "≥ 5 µg/l, 25 €, œdème, Łukasz 🎉\r\n";
    const QByteArray large = message("gros", line.repeated(5242954 / line.size()));
    const struct {
        const char *what;
        qint64 bytesPerSecond;
        qint64 pauseMs; // after each minute of sending
    } links[] = {
        {"56 kbit/s", 56000 / 8, 0},
        {"20 KB/s", 20 * 1024, 0},
        {"56 kbit/s, silent 55 s after each minute", 56000 / 8, 55 * 1000},
    };
    constexpr qsizetype piece = 256 * 1024;
    for (const auto &link : links) {
        SCOPED_TRACE(link.what);
        ManualClock clock;
        ScriptedPeer peer({large});
        QByteArray reply;
        peer.script = [&](const QByteArray &command) {
            if (command != "RETR 1")
                return false;
            reply = ScriptedPeer::retrReply(peer.mailbox[0]);
            return true;
        };
        Session s;
        s.mime.setMessageCeiling(6 << 20);
        s.begin(peer.port());
        ASSERT_TRUE(waitUntil([&] { return !reply.isEmpty(); }));
        const qint64 pieceMs = piece * 1000 / link.bytesPerSecond;
        const auto minute = [&](int i) { return i * pieceMs / 60000; };
        const qint64 took = sendPaced(
            clock, s, [&](const QByteArray &bytes) { peer.send(bytes); },
            [&](int i) { return reply.mid(i * piece, piece); },
            [&](int i) { return pieceMs + (i > 0 && minute(i) != minute(i - 1) ? link.pauseMs : 0); });
        ASSERT_GE(took, 0);
        ASSERT_TRUE(waitUntil([&] { return s.successes + s.failures.size() > 0; }));
        EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        ASSERT_EQ(s.handed.size(), 1);
        EXPECT_EQ(s.handed[0].Size, large.size());
    }
}

TEST(Pop3Session, EmptyMailbox)
{
    ScriptedPeer peer;
    Session s;
    s.mime.MailRecords.resize(2); // left by an earlier receive
    s.receive(peer.port());
    EXPECT_EQ(s.successes, 1);
    EXPECT_EQ(s.handOvers, 0);
    EXPECT_TRUE(s.mime.MailRecords.isEmpty());
    EXPECT_EQ(peer.commands.last(), "QUIT");
    EXPECT_TRUE(s.statuses.contains("Vous n'avez pas de message !"));
    EXPECT_EQ(s.statuses.indexOf("*****"), s.statuses.indexOf("Vous n'avez pas de message !") + 1);
}

TEST(Pop3Session, RepliesCutAnywhere)
{
    const QByteArray body = "ligne\r\n.commence par un point\r\n..deux points\r\n.\r\nfin\r\n";
    ScriptedPeer peer({message("coupé", body), message("deux")});
    peer.greetingPieces = {"+OK Dov", "ecot ready.\r\n"};
    peer.script = [&](const QByteArray &command) {
        if (command == "USER moi") {
            peer.sendInPieces({"+", "OK\r", "\n"});
            return true;
        }
        if (command == "RETR 1") {
            const QByteArray reply = ScriptedPeer::retrReply(peer.mailbox[0]);
            // The status line, the text in two, and the dot line cut after its CR.
            const qsizetype half = reply.size() / 2;
            peer.sendInPieces({reply.left(3), reply.mid(3, half - 3), reply.mid(half, reply.size() - half - 4),
                               reply.right(4).left(3), reply.right(1)});
            return true;
        }
        return false;
    };
    Session s;
    s.receive(peer.port());

    EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
    ASSERT_EQ(s.handed.size(), 2);
    EXPECT_EQ(s.handed[0].Message, body) << "doubled leading dots undone";
    EXPECT_EQ(s.handed[0].Size, message("coupé", body).size());
    EXPECT_EQ(s.handed[1].Subject, "deux");
}

// Wherever the reader's reads cut a reply to RETR (in the status line, at its end, inside a
// doubled dot, in the dot line), the message ends at its dot line, whole; an empty message
// too, and one of megabytes, which the reader keeps in blocks.
TEST(Pop3Session, TheEndOfAMessageIsFoundWhereverTheReadsCutIt)
{
    const QByteArray dotted = "ligne\r\n.un point\r\n..deux\r\n.\r\nfin\r\n";
    QByteArray large;
    for (int i = 0; large.size() < 9 * 1024 * 1024; ++i)
        large += (i % 7 == 0 ? "." : "") + QByteArray::number(i) + " glyc\xc3\xa9mie 1,02 g/l\r\n";
    struct Case {
        QByteArray message;
        QList<qsizetype> cuts; // where the reply is cut, from its start (negative: from its end)
    };
    QList<Case> cases;
    // Around the status line's end and all through the dot line, one message each.
    for (qsizetype cut : {1, 3, 11, 12, 13, 14, 15})
        cases.append({message("début", dotted), {cut}});
    for (qsizetype cut = -1; cut >= -9; --cut)
        cases.append({message("fin", dotted), {cut}});
    for (qsizetype cut : {1, 10, 11, 12, 13, 14, 15})
        cases.append({QByteArray(), {cut}});
    cases.append({message("grand", large), {1 << 20, 4 << 20, 5 << 20, -2}});
    QList<QByteArray> mailbox;
    for (const Case &c : cases)
        mailbox.append(c.message);
    ScriptedPeer peer(mailbox);
    peer.script = [&](const QByteArray &command) {
        if (!command.startsWith("RETR "))
            return false;
        const Case &c = cases[command.mid(5).toInt() - 1];
        const QByteArray reply = ScriptedPeer::retrReply(c.message);
        QByteArrayList pieces;
        qsizetype from = 0;
        for (qsizetype cut : c.cuts) {
            const qsizetype at = cut < 0 ? reply.size() + cut : cut;
            pieces.append(reply.mid(from, at - from));
            from = at;
        }
        pieces.append(reply.mid(from));
        peer.sendInPieces(pieces);
        return true;
    };
    Session s;
    s.receive(peer.port());
    waitUntil([&] { return s.successes + s.failures.size() > 0; }, 60000);
    EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
    ASSERT_EQ(s.handed.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(s.handed[i].Size, cases[i].message.size());
        if (!cases[i].message.isEmpty())
            EXPECT_EQ(s.handed[i].Message, QString::fromUtf8(cases[i].message.mid(cases[i].message.indexOf("\r\n\r\n") + 4)));
    }
}

// Holds the first parse of the session on its own thread until release(); counts the parses,
// and those that ran on the session's thread (never held: that would hold the session).
class HeldParse {
public:
    HeldParse()
    {
        vbMime::SetParseHook([this] {
            ++parses;
            if (QThread::currentThread() == session_) {
                ++onSession;
            } else if (parses == 1) {
                held_.release();
                resume_.acquire();
            }
        });
    }
    ~HeldParse()
    {
        release();
        vbMime::SetParseHook({});
    }
    bool waitHeld()
    {
        return waitUntil([this] { return held_.available() > 0 || onSession > 0; }) && onSession == 0;
    }
    void release()
    {
        if (!released_)
            resume_.release();
        released_ = true;
    }
    std::atomic<int> parses{0}, onSession{0};

private:
    QThread *const session_ = QThread::currentThread();
    QSemaphore held_, resume_;
    bool released_ = false;
};

// Parsing a message takes a time of its size: it runs away from the session's thread, one
// message after another, while the session asks for the next ones, one command at a time (the
// server offers no pipelining). A batch is handed over once parsed, its records in the
// server's order, and nothing is deleted before.
TEST(Pop3Session, TheNextMessagesAreFetchedWhileOneIsParsed)
{
    const QByteArrayList subjects = {"un", "deux", "trois"};
    QHash<QByteArray, QByteArray> replies = {{"CAPA", "-ERR"},        {"USER", "+OK"},  {"PASS", "+OK Logged in."},
                                             {"STAT", "+OK 3 150"},   {"LIST", "-ERR"}, {"DELE", "+OK"}, {"NOOP", "+OK"},
                                             {"QUIT", "+OK Logging out."}};
    for (qsizetype i = 0; i < subjects.size(); ++i)
        replies.insert("RETR " + QByteArray::number(i + 1), "+OK\r\n" + message(subjects[i]) + ".");
    zelto::testing::ScriptedPeer peer(QStringLiteral("127.0.0.1"), 0, "+OK ready", replies);
    ASSERT_NE(peer.port(), 0);
    HeldParse parse;
    Session s;
    s.mime.setDelMail(true);
    s.begin(peer.port());
    ASSERT_TRUE(parse.waitHeld());
    // The first message is held in its parse: the session's thread answers meanwhile and asks
    // for the others.
    EXPECT_TRUE(waitUntil([&] { return peer.commands().contains("RETR 3"); }));
    EXPECT_EQ(s.handOvers, 0);
    parse.release();
    EXPECT_TRUE(waitUntil([&] { return s.successes + s.failures.size() > 0; }));
    EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
    EXPECT_EQ(parse.onSession, 0);
    EXPECT_EQ(parse.parses, 3);
    EXPECT_EQ(peer.commands(), QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2",
                                               "RETR 3", "NOOP", "DELE 1", "DELE 2", "DELE 3", "QUIT"}));
    EXPECT_EQ(peer.mostInFlight(), 1);
    QByteArrayList handed;
    for (const MailRecord &r : std::as_const(s.handed))
        handed += r.Subject.toLatin1();
    EXPECT_EQ(handed, subjects);
}

// A server that takes commands ahead (PIPELINING) has the next messages asked for before the
// one it sends has come: this one answers each RETR only once a later one has come, which a
// session that waited for every reply would never see. A refused message is named with the
// size the list gave it, and the messages asked after it come in order; nothing is deleted
// before the batch is kept.
TEST(Pop3Session, AServerThatTakesCommandsAheadIsAskedForTheNextMessagesBeforeThisOneComes)
{
    const QString refusal = u"Le message 3 (%1 octets) n'a pas pu être relevé et reste sur le serveur. Réponse du "
                            u"serveur : -ERR [SYS/TEMP] Message can't be read"_qs;
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the third refused" : "all sent");
        QList<QByteArray> mailbox;
        for (int n = 1; n <= 12; ++n)
            mailbox.append(message(QByteArray::number(n), ".un point\r\n" + QByteArray(n * 300, 'x') + "\r\n"));
        ScriptedPeer peer(mailbox);
        peer.capabilities = Pipelining;
        QList<int> held; // asked for and not answered yet
        qsizetype mostInFlight = 0;
        peer.script = [&](const QByteArray &command) {
            if (!command.startsWith("RETR "))
                return false;
            held.append(command.mid(5).toInt());
            mostInFlight = std::max(mostInFlight, held.size());
            while (held.size() > 1 || (!held.isEmpty() && held.first() == mailbox.size())) {
                const int n = held.takeFirst();
                peer.send(refuse && n == 3 ? "-ERR [SYS/TEMP] Message can't be read\r\n"
                                           : ScriptedPeer::retrReply(mailbox[n - 1]));
            }
            return true;
        };
        Session s;
        s.mime.setDelMail(true);
        s.receive(peer.port());

        EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        EXPECT_GT(mostInFlight, 1);
        EXPECT_LE(mostInFlight, 10) << "a few commands ahead, not the mailbox";
        QByteArrayList subjects, expected;
        for (const MailRecord &r : std::as_const(s.handed))
            subjects += r.Subject.toLatin1();
        QList<int> kept;
        for (int n = 1; n <= 12; ++n) {
            if (refuse && n == 3)
                continue;
            expected += QByteArray::number(n);
            kept += n;
        }
        EXPECT_EQ(subjects, expected);
        EXPECT_EQ(s.handed.value(1).Message, QString::fromLatin1(".un point\r\n" + QByteArray(600, 'x') + "\r\n"));
        EXPECT_EQ(peer.deleted, kept);
        EXPECT_EQ(s.mime.Refusals,
                  refuse ? QStringList{refusal.arg(mailbox[2].size())} : QStringList()) << "named from the list";
        // Every message is asked for once, and the deletions come after the last.
        QByteArrayList retrs;
        for (const QByteArray &c : std::as_const(peer.commands))
            if (c.startsWith("RETR"))
                retrs += c;
        EXPECT_EQ(retrs.size(), 12);
        EXPECT_LT(peer.commands.lastIndexOf("RETR 12"), peer.commands.indexOf("DELE 1"));
        EXPECT_EQ(peer.commands.last(), "QUIT");
    }
}

// A server that takes commands ahead and leaves at the third RETR, closing or resetting the
// connection (some do at every receive): the messages that came whole are handed over before
// the cut is told, in words, even those still parsed when it came or still unread in a read
// that let events run (the window's tray update does), and nothing is deleted (no command can
// go out any more), so that the next receive gets them again with the rest.
TEST(Pop3Session, WhatCameWholeBeforeTheServerLeftIsHandedOverAndTheCutToldInWords)
{
    QList<QByteArray> mailbox;
    for (int n = 1; n <= 6; ++n)
        mailbox.append(message(QByteArray::number(n), "≥ 5 µg/l, œdème, Łukasz, 🎉\r\n" + QByteArray(n * 200, 'x') + "\r\n"));
    const struct {
        const char *what;
        bool pipelining, reset, parseHeld, whileEventsRun;
    } cases[] = {
        {"closes, asked ahead", true, false, false, false},
        {"resets, asked ahead", true, true, false, false},
        {"closes, one command at a time", false, false, false, false},
        {"resets, one command at a time", false, true, false, false},
        {"closes while the first is parsed", true, false, true, false},
        {"sends the second and closes while a read lets events run", true, false, false, true},
        {"sends the second and resets while a read lets events run", true, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(mailbox);
        if (c.pipelining)
            peer.capabilities = Pipelining;
        bool left = false;
        const auto leave = [&] {
            left = true;
            if (c.reset)
                peer.reset();
            else
                peer.drop();
        };
        peer.script = [&](const QByteArray &command) {
            if (c.whileEventsRun && command.startsWith("RETR ") && command != "RETR 1")
                return true; // the second comes from the tray's update
            if (left || command != "RETR 3")
                return left; // once gone, nothing is answered
            leave();
            return true;
        };
        std::optional<HeldParse> held;
        if (c.parseHeld)
            held.emplace();
        Session s;
        s.mime.setDelMail(true);
        s.host.onTray = [&] {
            if (!c.whileEventsRun || left)
                return;
            peer.send(ScriptedPeer::retrReply(mailbox[1]));
            leave();
            ASSERT_TRUE(waitUntil([&] { return !s.mime.ConnectionOpen(); }));
        };
        qsizetype handedWhenTold = -1;
        int closesWhenTold = -1;
        QObject::connect(&s.mime, &vbMime::MimeFailed, [&] {
            handedWhenTold = s.handed.size();
            closesWhenTold = s.host.closes;
        });
        s.begin(peer.port());
        if (held) {
            ASSERT_TRUE(held->waitHeld());
            ASSERT_TRUE(waitUntil([&] { return left && !s.mime.ConnectionOpen(); }));
            EXPECT_TRUE(s.failures.isEmpty()) << "a message still parsed is waited for";
            held->release();
        }
        EXPECT_TRUE(waitUntil([&] { return s.successes + s.failures.size() > 0; }));
        EXPECT_EQ(s.successes, 0);
        EXPECT_EQ(s.failures, QStringList({ConnectionLost}));
        QByteArrayList subjects;
        for (const MailRecord &r : std::as_const(s.handed))
            subjects += r.Subject.toLatin1();
        EXPECT_EQ(subjects, QByteArrayList({"1", "2"}));
        EXPECT_EQ(s.handed.value(1).Message, u"≥ 5 µg/l, œdème, Łukasz, 🎉\r\n"_qs + QString(400, u'x') + u"\r\n"_qs);
        EXPECT_EQ(handedWhenTold, 2) << "handed over before the cut is told";
        EXPECT_EQ(closesWhenTold, 0) << "the next account starts after the cut is told";
        EXPECT_EQ(peer.deleted, QList<int>());
        for (const QByteArray &command : std::as_const(peer.commands))
            EXPECT_FALSE(command.startsWith("DELE") || command == "QUIT") << command.constData();
        // A close starts the next account (a reset leaves that to the failure).
        if (!c.reset)
            EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
        EXPECT_EQ(s.failures.size(), 1);
    }
}

// The window's update of its tray lets events run, while the session turns to a message it
// asked for ahead, whose reply has begun: what comes then is read after what came before it.
TEST(Pop3Session, WhatComesWhileTheWindowLetsEventsRunIsReadInOrder)
{
    const QList<QByteArray> mailbox = {message("un"), message("deux", QByteArray(3000, 'x') + "\r\n"), message("trois")};
    ScriptedPeer peer(mailbox);
    peer.capabilities = Pipelining;
    const QByteArray second = ScriptedPeer::retrReply(mailbox[1]);
    peer.script = [&](const QByteArray &command) {
        if (command == "RETR 2")
            peer.send(ScriptedPeer::retrReply(mailbox[0]) + second.left(1000));
        return command.startsWith("RETR ");
    };
    Session s;
    s.host.onTray = [&] {
        peer.send(second.mid(1000) + ScriptedPeer::retrReply(mailbox[2]));
        ASSERT_TRUE(peer.waitDelivered());
        Wait::PumpEvents(20);
    };
    s.receive(peer.port());
    EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
    ASSERT_EQ(s.handed.size(), 3);
    EXPECT_EQ(s.handed[1].Subject, "deux");
    EXPECT_EQ(s.handed[1].Message, QString::fromLatin1(QByteArray(3000, 'x') + "\r\n"));
    EXPECT_EQ(s.handed[2].Subject, "trois");
    EXPECT_TRUE(s.mime.Refusals.isEmpty());
}

// A message still parsed when its session, cut, is replaced by a new one is dropped: it is
// never handed over with the next session's messages, and nothing is deleted for it.
TEST(Pop3Session, WhatIsParsedAfterTheSessionWasReplacedIsDropped)
{
    ScriptedPeer peer({message("un")});
    ScriptedPeer next({message("suivant")});
    HeldParse parse;
    Session s;
    s.mime.setDelMail(true);
    s.begin(peer.port());
    ASSERT_TRUE(parse.waitHeld());
    peer.drop();
    ASSERT_TRUE(waitUntil([&] { return !s.mime.ConnectionOpen(); }));
    EXPECT_TRUE(s.failures.isEmpty()) << "the cut is told once the message is handed over";
    // The next session begins while the first message is still being parsed.
    s.begin(next.port());
    parse.release();
    EXPECT_TRUE(waitUntil([&] { return s.successes + s.failures.size() > 0; }));
    EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
    ASSERT_EQ(s.handed.size(), 1);
    EXPECT_EQ(s.handed[0].Subject, "suivant");
    EXPECT_EQ(peer.deleted, QList<int>());
    EXPECT_EQ(next.deleted, QList<int>({1}));
}

TEST(Pop3Session, Faults)
{
    struct Case {
        const char *what;
        std::function<bool(ScriptedPeer &, const QByteArray &)> script;
        QString failure;
        QByteArrayList commands;
    } cases[] = {
        {"wrong password",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (!c.startsWith("PASS"))
                 return false;
             p.send("-ERR [AUTH] Authentication failed.\r\n");
             return true;
         },
         "-ERR [AUTH] Authentication failed.\r\n", {"CAPA", "USER moi", "PASS secret"}},
        {"status line without end",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "USER moi")
                 return false;
             p.send("+OK " + QByteArray(20000, 'x'));
             return true;
         },
         LineTooLong, {"CAPA", "USER moi"}},
        {"status line of RETR without end",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "RETR 2")
                 return false;
             p.send("+OK " + QByteArray(20000, 'x'));
             return true;
         },
         LineTooLong, {"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2"}},
        {"capability list without end",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "CAPA")
                 return false;
             p.send("+OK\r\n" + QByteArray(100000, 'x'));
             return true;
         },
         LineTooLong, {"CAPA"}},
        {"connection dropped in the middle of a message",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "RETR 2")
                 return false;
             p.send(ScriptedPeer::retrReply(p.mailbox[1]).left(30));
             p.drop();
             return true;
         },
         ConnectionLost, {"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2"}},
        {"size list with a line without end",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "LIST")
                 return false;
             p.send("+OK\r\n" + QByteArray(20000, '9'));
             return true;
         },
         LineTooLong, {"CAPA", "USER moi", "PASS secret", "STAT", "LIST"}},
        {"size list without end",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "LIST")
                 return false;
             p.send("+OK\r\n" + QByteArray("1 100\r\n").repeated(500));
             return true;
         },
         EndlessReply, {"CAPA", "USER moi", "PASS secret", "STAT", "LIST"}},
        {"server silent after STAT",
         [](ScriptedPeer &, const QByteArray &c) { return c == "STAT"; },
         NoAnswer, {"CAPA", "USER moi", "PASS secret", "STAT"}},
        {"server silent in the middle of a message",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c != "RETR 1")
                 return false;
             p.send(ScriptedPeer::retrReply(p.mailbox[0]).left(30));
             return true;
         },
         NoAnswer, {"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1"}},
        {"negative reply to DELE",
         [](ScriptedPeer &p, const QByteArray &c) {
             if (!c.startsWith("DELE"))
                 return false;
             p.send("-ERR Disk full.\r\n");
             return true;
         },
         "-ERR Disk full.\r\n", {"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "RETR 2", "NOOP", "DELE 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer({message("un"), message("deux")});
        peer.script = [&](const QByteArray &command) { return c.script(peer, command); };
        Session s;
        s.mime.setDelMail(true);
        s.mime.setReplyTimeout(5000);
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 0);
        EXPECT_EQ(s.failures, QStringList({c.failure}));
        EXPECT_EQ(peer.commands, c.commands);
        EXPECT_EQ(s.statuses.last(), "");
        // The reader lets go of the connection and says so to the next account's start.
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone && s.host.closes == 1; }));
        EXPECT_EQ(s.failures.size(), 1);
    }
}

// A server that sends a line nobody asked for, or a message that does not end where it should,
// is out of step: each reply after would be read as the next command's. The session ends there,
// says so, and sends neither DELE nor QUIT, so that the server deletes nothing; no message is
// handed over with a status line in it or under another's number, and none came cut.
TEST(Pop3Session, AServerOutOfStepEndsTheSessionAndNothingIsDeleted)
{
    const QString outOfStep = u"Le serveur POP3 a envoyé une réponse hors de propos : la session est interrompue et "
                              u"aucun message n'a été effacé du serveur."_qs;
    const QList<QByteArray> mailbox = {message("un"), message("deux", "ligne\r\n.\r\nsuite\r\n"),
                                       message("trois", "ligne\r\n.\r\nfin\r\n")};
    // The reply to RETR n with its lone dot lines not doubled.
    const auto undoubled = [&](int n) { return "+OK\r\n" + mailbox[n - 1] + ".\r\n"; };
    using Script = std::function<bool(ScriptedPeer &, const QByteArray &)>;
    const auto answer = [](const QByteArray &command, const QByteArray &bytes) -> Script {
        return [command, bytes](ScriptedPeer &p, const QByteArray &c) {
            if (c != command)
                return false;
            p.send(bytes);
            return true;
        };
    };
    const struct Case {
        const char *what;
        bool ahead; // the server takes commands ahead (PIPELINING)
        Script script;
        QByteArray greeting = {};
        bool whileStored = false; // the server speaks while the owner stores the batch
    } cases[] = {
        {"a greeting of two lines", false, {}, "+OK Dovecot ready.\r\n+OK encore\r\n"},
        {"a line after the reply to USER", false, answer("USER moi", "+OK\r\n+OK encore\r\n")},
        {"a line after a message", false, answer("RETR 1", ScriptedPeer::retrReply(mailbox[0]) + "+OK encore\r\n")},
        {"a line after a message asked ahead", true,
         answer("RETR 1", ScriptedPeer::retrReply(mailbox[0]) + "+OK encore\r\n")},
        {"a line before the status of RETR", false, answer("RETR 2", "+OK encore\r\n" + ScriptedPeer::retrReply(mailbox[1]))},
        {"a line before the status of RETR asked ahead", true,
         answer("RETR 2", "+OK encore\r\n" + ScriptedPeer::retrReply(mailbox[1]))},
        {"a dot not doubled", false, answer("RETR 2", undoubled(2))},
        {"a dot not doubled, asked ahead", true, answer("RETR 2", undoubled(2))},
        {"a dot not doubled in the last message, its rest late", false,
         [&](ScriptedPeer &p, const QByteArray &c) {
             if (c == "RETR 3")
                 p.send(undoubled(3).left(undoubled(3).indexOf("fin\r\n")));
             else if (c == "NOOP")
                 p.send("fin\r\n.\r\n+OK\r\n");
             else
                 return false;
             return true;
         }},
        {"LIST n answering another message", false,
         [](ScriptedPeer &p, const QByteArray &c) {
             if (c == "RETR 2")
                 p.send("-ERR [SYS/TEMP] indisponible\r\n");
             else if (c == "LIST 2")
                 p.send("+OK 3 48213\r\n");
             else
                 return false;
             return true;
         }},
        {"a line while the owner stores", false, {}, {}, true},
        {"a line while the owner stores, asked ahead", true, {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(mailbox);
        if (!c.greeting.isEmpty())
            peer.greeting = c.greeting;
        if (c.ahead)
            peer.capabilities = Pipelining;
        peer.script = [&](const QByteArray &command) { return c.script && c.script(peer, command); };
        Session s;
        s.mime.setDelMail(true);
        QList<int> numbers;
        qsizetype held = 0;
        s.keep = [&] {
            numbers += s.mime.MailNumbers;
            if (!c.whileStored) {
                s.mime.RecordsStored(QList<bool>(s.mime.MailRecords.size(), true));
                return;
            }
            held = s.mime.MailRecords.size();
            peer.send("+OK encore\r\n");
        };
        s.receive(peer.port());
        // An owner that answers once the session has ended: nothing is deleted for its batch.
        if (held > 0)
            s.mime.RecordsStored(QList<bool>(held, true));
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone; }));

        EXPECT_EQ(s.successes, 0);
        EXPECT_EQ(s.failures, QStringList({outOfStep}));
        for (const QByteArray &command : std::as_const(peer.commands))
            EXPECT_FALSE(command.startsWith("DELE") || command == "QUIT") << command.constData();
        EXPECT_EQ(peer.deleted, QList<int>());
        ASSERT_EQ(numbers.size(), s.handed.size());
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            MailRecord whole;
            vbMime::ParseMail(mailbox[numbers[i] - 1], whole);
            EXPECT_EQ(s.handed[i].Subject, whole.Subject) << "message " << numbers[i];
            EXPECT_EQ(s.handed[i].Message, whole.Message) << "message " << numbers[i];
            EXPECT_EQ(s.handed[i].Size, whole.Size) << "message " << numbers[i];
        }
        EXPECT_EQ(s.handed.size(), c.whileStored ? mailbox.size() : 0) << "only a batch checked in step is handed over";
    }
}

TEST(Pop3Session, GreetingThatNeverComes)
{
    ScriptedPeer peer;
    peer.greeting.clear();
    Session s;
    s.mime.setReplyTimeout(300);
    s.receive(peer.port());
    EXPECT_EQ(s.failures, QStringList({NoAnswer}));
    EXPECT_TRUE(peer.commands.isEmpty());
}

TEST(Pop3Session, RefusedConnectionIsReportedOnce)
{
    const zelto::testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    Session s;
    s.mime.MailRecords.resize(1);
    s.receive(closed.port());
    ASSERT_EQ(s.failures.size(), 1);
    EXPECT_TRUE(s.failures[0].startsWith("Erreur Winsock n° 10061 : Connexion refusée.")) << s.failures[0].toStdString();
    EXPECT_TRUE(s.mime.MailRecords.isEmpty());
    EXPECT_EQ(s.host.closes, 0); // no connection, no close

    int port = 0;
    Session other;
    other.mime.setConnectTimeout(1);
    other.mime.GetMail("moi", "secret", "127.0.0.1", port);
    EXPECT_EQ(port, 110);
}

TEST(Pop3Session, ServersThatOfferNoStlsAreReadInClear)
{
    const struct Case {
        const char *what;
        QByteArrayList capabilities; // the reply to CAPA, piece by piece
    } cases[] = {
        {"CAPA unknown", {"-ERR Unknown command.\r\n"}},
        {"STLS not listed, the end cut", {"+OK Capability list follows\r\nTOP\r\nUSER\r\nX-STLS\r\n", ".\r\n"}},
        {"empty list", {"+OK\r\n.\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer({message("un")});
        peer.script = [&](const QByteArray &command) {
            if (command != "CAPA")
                return false;
            peer.sendInPieces(c.capabilities);
            return true;
        };
        Session s;
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        EXPECT_EQ(peer.commands, QByteArrayList({"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "NOOP", "QUIT"}));
        EXPECT_FALSE(s.statuses.contains(TlsStatus));
    }
}

// What the account remembers of its server decides whether a password goes in clear to a
// server that offers no STLS. The scripted server is on loopback, which needs no question:
// the rule that tells it so is replaced where the case is a server elsewhere.
TEST(Pop3Session, APasswordGoesInClearOnlyAsTheAccountsMemoryOfItsServerAllows)
{
    using Memory = vbMime::ServerMemory;
    const QString notSent = u" Le mot de passe n'a pas été envoyé, aucun message n'a été relevé."_qs;
    const QString downgrade = u"Le serveur POP3 127.0.0.1 ne propose plus la connexion sécurisée (STLS) qu'il "
                              u"proposait jusqu'ici : quelqu'un a peut-être retiré cette offre de sa réponse pour "
                              u"lire le mot de passe."_qs + notSent;
    const QString refused = u"Le serveur POP3 127.0.0.1 ne propose pas de connexion sécurisée (STLS), et vous avez "
                            u"refusé que le mot de passe lui soit envoyé en clair."_qs + notSent;
    const QString unanswered = u"Le serveur POP3 127.0.0.1 ne propose pas de connexion sécurisée (STLS) : le mot de "
                               u"passe ne lui est pas envoyé sans votre accord."_qs;
    const QByteArrayList login = {"CAPA", "USER moi", "PASS secret", "STAT", "LIST", "RETR 1", "NOOP", "QUIT"};
    const struct Case {
        const char *what;
        Memory memory;
        bool local;                // the server counts as on this machine
        QByteArrayList capabilities; // none: CAPA unknown
        QString failure;           // empty: received in clear
        bool question = false;
    } cases[] = {
        {"STLS seen before, none now", Memory::OffersStls, true, {"USER", "UIDL"}, downgrade},
        {"STLS seen before, CAPA unknown now", Memory::OffersStls, false, {}, downgrade},
        {"never seen, elsewhere", Memory::Unknown, false, {"USER"}, unanswered, true},
        {"never seen, CAPA unknown, elsewhere", Memory::Unknown, false, {}, unanswered, true},
        {"never seen, on this machine", Memory::Unknown, true, {"USER"}, {}},
        {"clear accepted", Memory::ClearAccepted, false, {"USER"}, {}},
        {"clear refused", Memory::ClearRefused, false, {"USER"}, refused + u" Pour que la question vous soit "
                                                                            u"reposée, enregistrez à nouveau le compte "
                                                                            u"(Outils, « Comptes... », « Modifier » puis "
                                                                            u"« OK »)."_qs},
    };
    const auto restore = qScopeGuard([] { vbMime::SetLocalServerRule(nullptr); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vbMime::SetLocalServerRule([&c](const QString &address) { return c.local && address == "127.0.0.1"; });
        ScriptedPeer peer({message("un")});
        peer.capabilities = c.capabilities;
        Session s;
        int questions = 0, offers = 0;
        QObject::connect(&s.mime, &vbMime::ClearLoginQuestion, [&] { ++questions; });
        QObject::connect(&s.mime, &vbMime::StlsOffered, [&] { ++offers; });
        s.mime.setServerMemory(c.memory);
        s.receive(peer.port());
        EXPECT_EQ(questions, c.question ? 1 : 0);
        EXPECT_EQ(offers, 0);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
            EXPECT_EQ(peer.commands, login);
            continue;
        }
        EXPECT_EQ(s.failures, QStringList({c.failure}));
        EXPECT_EQ(s.statuses.last(), c.failure);
        EXPECT_EQ(peer.commands, QByteArrayList({"CAPA"})) << "nothing of the login goes out";
        EXPECT_FALSE(peer.received.contains("secret"));
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone; }));
    }

    // A server that offers STLS is remembered for it, whatever was known before.
    for (const Memory memory : {Memory::Unknown, Memory::ClearAccepted, Memory::ClearRefused, Memory::OffersStls}) {
        ScriptedPeer peer({message("un")});
        peer.capabilities = {"USER", "STLS"};
        peer.script = [&](const QByteArray &command) {
            if (command != "STLS")
                return false;
            peer.send("-ERR TLS indisponible.\r\n");
            return true;
        };
        Session s;
        int offers = 0;
        QObject::connect(&s.mime, &vbMime::StlsOffered, [&] { ++offers; });
        s.mime.setServerMemory(memory);
        s.receive(peer.port());
        EXPECT_EQ(offers, memory == Memory::OffersStls ? 0 : 1) << int(memory);
        EXPECT_EQ(peer.commands, QByteArrayList({"CAPA", "STLS"}));
    }
}

TEST(Pop3Session, ServerOfferingStlsGetsNoPasswordWhenTlsFails)
{
    const QString impossible = u"Connexion sécurisée au serveur 127.0.0.1 impossible : "_qs;
    const QString notSent = u". Le mot de passe n'a pas été envoyé, aucun message n'a été relevé."_qs;
    const struct Case {
        const char *what;
        std::function<void(ScriptedPeer &)> answerStls;
        QString reason; // the start of the reason
    } cases[] = {
        {"STLS refused", [](ScriptedPeer &p) { p.send("-ERR [IN-USE] TLS indisponible.\r\n"); },
         u"le serveur a refusé la commande STLS (-ERR [IN-USE] TLS indisponible.)"_qs},
        {"clear text where TLS should be",
         [](ScriptedPeer &p) {
             p.send("+OK Begin TLS negotiation now.\r\n");
             QTimer::singleShot(100, &p, [&p] { p.send("+OK USER and PASS welcome\r\n"); });
         },
         u"la négociation TLS a échoué ("_qs},
        {"connection closed during the negotiation",
         [](ScriptedPeer &p) {
             p.send("+OK Begin TLS negotiation now.\r\n");
             QTimer::singleShot(100, &p, [&p] { p.drop(); });
         },
         u"le serveur a coupé la connexion pendant la négociation TLS"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer({message("un")});
        bool stlsSent = false;
        peer.script = [&](const QByteArray &command) {
            if (command == "CAPA") {
                peer.send("+OK\r\nUSER\r\nSTLS\r\nUIDL\r\n.\r\n");
            } else if (command == "STLS" && !stlsSent) {
                stlsSent = true;
                c.answerStls(peer);
            }
            return true; // the client's TLS bytes are no commands
        };
        Session s;
        s.mime.setDelMail(true);
        s.receive(peer.port());
        EXPECT_EQ(s.successes, 0);
        ASSERT_EQ(s.failures.size(), 1);
        EXPECT_TRUE(s.failures[0].startsWith(impossible + c.reason) && s.failures[0].endsWith(notSent))
            << s.failures[0].toStdString();
        // The step's last status line says why.
        EXPECT_EQ(s.statuses.last(), s.failures[0]);
        EXPECT_TRUE(s.statuses.contains(TlsStatus));
        EXPECT_TRUE(peer.received.startsWith("CAPA\r\nSTLS\r\n"));
        EXPECT_FALSE(peer.received.contains("USER")) << "nothing of the login goes out";
        EXPECT_FALSE(peer.received.contains("secret"));
        EXPECT_TRUE(waitUntil([&] { return peer.clientGone; }));
    }
}

TEST(Pop3Session, LineBreaksInUserOrPasswordAreRefusedBeforeConnecting)
{
    const QString userText = u"Le nom d'utilisateur du compte contient un retour à la ligne : corrigez-le dans les "
                             u"paramètres du compte."_qs;
    const QString passwordText = u"Le mot de passe du compte contient un retour à la ligne : corrigez-le dans les "
                                 u"paramètres du compte."_qs;
    const struct Case {
        QString user;
        QString password;
        QString failure;
    } cases[] = {
        {"moi\r\nDELE 1", "secret", userText},
        {"moi\n", "secret", userText},
        {"moi", "sec\nret", passwordText},
        {"moi", "secret\r", passwordText},
    };
    ScriptedPeer peer({message("un")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString() + "/" + c.password.toStdString());
        Session s;
        int port = peer.port();
        s.mime.GetMail(c.user, c.password, "127.0.0.1", port);
        EXPECT_EQ(s.failures, QStringList({c.failure}));
        EXPECT_EQ(s.successes, 0);
        EXPECT_FALSE(s.statuses.contains("Connection au Serveur POP3..."));
    }
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(peer.connections, 0);
}
