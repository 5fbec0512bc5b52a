// Receiving from a real POP3 server: Dovecot on loopback, started by the test.
#include "mailstore/mime/Pop3Harness.h"
#include "mailstore/mime/QtPrinters.h"
#include "support/DovecotServer.h"
#include "support/TestAuthority.h"
#include "support/TestServers.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zelto::testing::DovecotServer;
using zelto::testing::TestAuthority;
using zelto::testing::TrustOnly;

namespace {

// Encodes `data` as base64 and cuts it into lines of at most 76 characters, each ending in CR LF.
// For example, the 300000-byte attachment gives 400000 characters: 5263 full lines and a last line
// of 12. Empty input gives an empty result.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// One delivered message: its raw bytes, the subject the reader must find, and each attachment's
// name with the bytes it must decode to.
struct Sent {
    QByteArray raw;
    QString subject;
    QList<QPair<QString, QByteArray>> attachments;
};

QList<Sent> mailbox()
{
    // A fixed seed makes the binary attachment the same on every run, with bytes across the whole
    // 0–255 range.
    QByteArray big(300000, Qt::Uninitialized);
    QRandomGenerator rng(42);
    for (char &c : big)
        c = char(rng.bounded(256));
    // The small attachment has a line that starts with a dot, but base64 hides it from the
    // server's dot-stuffing.
    const QByteArray small("petit fichier\r\n.avec un point\r\n");
    QList<Sent> m;
    m.append({"From: a@x.fr\r\nSubject: un\r\n\r\nligne\r\n.ligne qui commence par un point\r\n.\r\nfin\r\n", "un", {}});
    m.append({"From: b@x.fr\r\nSubject: deux\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
              "--alt\r\nContent-Type: text/plain\r\n\r\ntexte\r\n--alt\r\nContent-Type: text/html\r\n\r\n"
              "<b>texte</b>\r\n--alt--\r\n",
              "deux", {}});
    // The string literal is split after \xE8 because a hex escape would otherwise also take the
    // hex digits "ce" that follow.
    m.append({"From: c@x.fr\r\nSubject: trois\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
              "--mix\r\nContent-Type: text/plain\r\n\r\nvoir pi\xE8" "ces jointes\r\n"
              "--mix\r\nContent-Type: application/octet-stream; name=\"grand.bin\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(big) +
              "--mix\r\nContent-Type: text/plain; name=\"petit.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              + base64Lines(small) + "--mix--\r\n",
              "trois", {{"grand.bin", big}, {"petit.txt", small}}});
    // This message uses an unquoted boundary, a first part with no headers, and an x-uuencode
    // attachment that must decode to the bytes listed as its expected content.
    m.append({"From: d@x.fr\r\nSubject: quatre\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n\r\ncorps\r\n"
              "--m\r\nContent-Type: application/octet-stream; name=cat.txt\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
              "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n--m--\r\n",
              "quatre", {{"cat.txt", "Cat"}}});
    return m;
}

// Passes one connection on to the server and keeps what the client sent, as anyone on the
// network between them could read it.
class Relay : public QObject {
public:
    // The relay listens on any free loopback port. The session is pointed at it in place of the
    // server, so every byte the client sends can be checked.
    Relay(const QString &address, quint16 port)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this, address, port] {
            QTcpSocket *client = server_.nextPendingConnection();
            // The upstream socket is a child of the client socket, so it is deleted with it.
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(address, port);
            // Client bytes are recorded before they are forwarded. The tests then check that STLS
            // came before USER and that the password never crossed in clear.
            connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
                const QByteArray data = client->readAll();
                fromClient += data;
                upstream->write(data);
            });
            connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            // A close on either side closes the other side, so the session sees the server leave
            // and the server sees the client leave.
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        });
    }
    int port() const { return server_.serverPort(); }
    // Holds every byte the client sent through the relay, in order, added to across reads.
    QByteArray fromClient;

private:
    QTcpServer server_;
};

} // namespace

TEST(Pop3Dovecot, ServerRequiringTlsIsReadOnlyOverTrustedTls)
{
    // The test is skipped with its reason when no Dovecot can be started on this machine.
    const QString why = DovecotServer::unavailableReason();
    if (!why.isEmpty())
        ZELTO_SERVER_MISSING(why.toStdString());
    QTemporaryDir dir;
    TestAuthority authority(dir.filePath("ca"), u"Autorité du test"_qs);
    // No certificate is issued from the stranger authority. It serves only as a trust anchor that
    // cannot vouch for the server's certificate.
    TestAuthority stranger(dir.filePath("other"), u"Autre autorité"_qs);
    const TestAuthority::Issued issued = authority.issue("localhost");
    ASSERT_TRUE(authority.error().isEmpty() && stranger.error().isEmpty())
        << authority.error().toStdString() << stranger.error().toStdString();
    DovecotServer server(QList<DovecotServer::User>{{"moi", "secret"}}, "127.0.0.1", 0,
                         {issued.certificateFile, issued.keyFile});
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    const QList<Sent> sent = mailbox();
    // Only the first two messages are delivered. Both refusal cases must then leave exactly these
    // two in the mailbox.
    for (const Sent &m : sent.mid(0, 2))
        server.deliver("moi", m.raw);

    const QString notSent = u". Le mot de passe n'a pas été envoyé, aucun message n'a été relevé."_qs;
    const struct Refusal {
        const char *what;
        QString authority;
        QString host;
        QString failure;
    } refusals[] = {
        {"untrusted authority", stranger.certificateFile(), "localhost",
         u"Connexion sécurisée au serveur localhost impossible : son certificat n'est pas garanti par une autorité "
         u"de confiance"_qs + notSent},
        {"wrong host name", authority.certificateFile(), "127.0.0.1",
         u"Connexion sécurisée au serveur 127.0.0.1 impossible : son certificat n'est pas établi au nom de "
         u"127.0.0.1"_qs + notSent},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        // Within this scope, TLS trusts only this one authority.
        const TrustOnly trusted(r.authority);
        Relay relay(server.address(), server.port());
        Session s;
        // Deletion is turned on, so a mailbox that still holds 2 messages after the loop proves
        // that no command after STLS reached the server.
        s.mime.setDelMail(true);
        s.receive(relay.port(), r.host);
        EXPECT_EQ(s.successes, 0);
        EXPECT_EQ(s.failures, QStringList({r.failure}));
        EXPECT_EQ(s.statuses.last(), r.failure);
        // The client's first bytes must be CAPA and then STLS. No login command may go out before
        // the TLS handshake.
        EXPECT_TRUE(relay.fromClient.startsWith("CAPA\r\nSTLS\r\n")) << relay.fromClient.left(20).toStdString();
        EXPECT_FALSE(relay.fromClient.contains("USER"));
        EXPECT_FALSE(relay.fromClient.contains("secret")) << "no password reaches the server";
        EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
        EXPECT_EQ(server.mailbox("moi").size(), 2);
    }

    // In the trusted case the authority is right and "localhost" matches the certificate, so the
    // full receive must succeed.
    SCOPED_TRACE("trusted");
    const TrustOnly trusted(authority.certificateFile());
    Relay relay(server.address(), server.port());
    Session s;
    s.mime.setDelMail(true);
    s.receive(relay.port(), "localhost");
    ASSERT_EQ(s.successes, 1) << s.failures.join("|").toStdString() << server.log().toStdString();
    ASSERT_EQ(s.handed.size(), 2);
    EXPECT_EQ(s.handed[0].Subject, "un");
    EXPECT_EQ(s.handed[1].HTMLMessage, "<b>texte</b>");
    // The TLS status line must appear between the connection and the login.
    EXPECT_EQ(s.statuses.mid(0, 4), QStringList({"Connection au Serveur POP3...", "", TlsStatus,
                                                 "Authentification de l'utilisateur..."}));
    EXPECT_FALSE(relay.fromClient.contains("secret")) << "the password went encrypted";
    EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
    EXPECT_EQ(server.mailbox("moi").size(), 0) << "deleted once stored";
}

TEST(Pop3Dovecot, MailboxReceivedWholeInOrderAndDeletedOnlyWhenKept)
{
    const QString why = DovecotServer::unavailableReason();
    if (!why.isEmpty())
        ZELTO_SERVER_MISSING(why.toStdString());
    // The three blocks below share this server. Each block starts from what the previous one left
    // in the mailbox: 4 messages, then 1, then 0.
    DovecotServer server(QList<DovecotServer::User>{{"moi", "secret"}});
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    const QList<Sent> sent = mailbox();
    for (const Sent &s : sent)
        server.deliver("moi", s.raw);

    {
        SCOPED_TRACE("kept on the server");
        Session s;
        s.mime.setDelMail(false);
        s.receive(server.port());
        ASSERT_EQ(s.successes, 1) << s.failures.join("|").toStdString() << server.log().toStdString();
        ASSERT_EQ(s.handed.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const MailRecord &r = s.handed[i];
            EXPECT_EQ(r.Subject, sent[i].subject);
            // Size is compared with the raw bytes delivered, so any loss or addition in transfer
            // or dot-stuffing fails here.
            EXPECT_EQ(r.Size, sent[i].raw.size()) << "message " << i + 1 << " received whole";
            ASSERT_EQ(r.AttachmentCount(), sent[i].attachments.size());
            for (qsizetype k = 0; k < sent[i].attachments.size(); ++k) {
                EXPECT_EQ(r.Attachments[k].Name, sent[i].attachments[k].first);
                // Each attachment's raw lines must decode back to the exact bytes built in
                // mailbox(), which covers base64 and uuencode.
                EXPECT_EQ(vbMime::DecodeAttachment(r.Attachments[k].Lines), sent[i].attachments[k].second);
            }
        }
        EXPECT_EQ(s.handed[0].Message, "ligne\r\n.ligne qui commence par un point\r\n.\r\nfin\r\n");
        EXPECT_EQ(s.handed[1].HTMLMessage, "<b>texte</b>");
        EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
        EXPECT_EQ(server.mailbox("moi").size(), 4);
    }
    {
        SCOPED_TRACE("deleted once kept, but the second was refused");
        Session s;
        s.mime.setDelMail(true);
        // The owner reports message 2 as not stored, so only messages 1, 3 and 4 are deleted. That
        // leaves "deux" for the last block.
        s.keep = [&] { s.mime.RecordsStored({true, false, true, true}); };
        s.receive(server.port());
        ASSERT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
        EXPECT_EQ(server.mailbox("moi").size(), 1);
    }
    {
        SCOPED_TRACE("the one left");
        Session s;
        s.mime.setDelMail(true);
        s.receive(server.port());
        ASSERT_EQ(s.successes, 1) << s.failures.join("|").toStdString();
        ASSERT_EQ(s.handed.size(), 1);
        EXPECT_EQ(s.handed[0].Subject, "deux");
        EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
        EXPECT_EQ(server.mailbox("moi").size(), 0);
    }
}

namespace {

// The sizes a POP3 server lists for the user's messages, asked in a session of their own.
QList<qint64> listedSizes(quint16 port, const QByteArray &user, const QByteArray &password)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(30000))
        return {};
    QByteArray replies;
    // Reads until the replies end with `end`. It gives up after 30 s without data and reports
    // whether the end was reached.
    const auto until = [&](const QByteArray &end) {
        while (!replies.endsWith(end) && socket.waitForReadyRead(30000))
            replies += socket.readAll();
        return replies.endsWith(end);
    };
    if (!until("\r\n"))
        return {};
    // All four commands are written at once. The replies are then read as one stream, in order.
    socket.write("USER " + user + "\r\nPASS " + password + "\r\nLIST\r\nQUIT\r\n");
    // Waits for the LIST terminator followed by the QUIT reply. Any timeout makes the function
    // return an empty list.
    if (!until("\r\n.\r\n+OK Logging out.\r\n"))
        return {};
    QList<qint64> sizes;
    const QList<QByteArray> lines = replies.split('\n');
    for (qsizetype i = 4; i < lines.size() && lines[i].trimmed() != "."; ++i)
        sizes.append(lines[i].trimmed().split(' ').value(1).toLongLong());
    return sizes;
}

} // namespace

// Messages of every shape, as a mailbox holds them, come whole at the size the server lists
// (with the line end a server adds before the final dot to a message that ends without one):
// the session finds each one's end and reads no reply as another's.
TEST(Pop3Dovecot, MessagesOfEveryShapeComeWholeAtTheirListedSize)
{
    const QString why = DovecotServer::unavailableReason();
    if (!why.isEmpty())
        ZELTO_SERVER_MISSING(why.toStdString());
    DovecotServer server(QList<DovecotServer::User>{{"moi", "secret"}});
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    const struct {
        const char *subject;
        QByteArray raw;
    } shapes[] = {
        {"crlf", "From: a@x.fr\r\nSubject: crlf\r\n\r\nligne\r\n"},
        {"lf", "From: a@x.fr\nSubject: lf\n\nligne\nautre\n"},
        {"cr", "From: a@x.fr\rSubject: cr\r\rligne\r"},
        {"mix", "From: a@x.fr\r\nSubject: mix\n\r\nligne\rautre\nfin\r\n"},
        {"sans fin", "From: a@x.fr\r\nSubject: sans fin\r\n\r\nligne"},
        {"points", "From: a@x.fr\r\nSubject: points\r\n\r\n.\r\n..\r\n.ligne\r\n. \r\nfin\r\n.\r\n"},
        {"en-tete", "From: a@x.fr\r\nSubject: en-tete\r\n"},
        {"vide", "From: a@x.fr\r\nSubject: vide\r\n\r\n"},
        {"octets", "From: a@x.fr\r\nSubject: octets\r\n\r\n\xe9t\xe9 \xc5\x93" "d\xc3\xa8me\r\n+OK\r\n-ERR\r\n"},
        {"long", "From: a@x.fr\r\nSubject: long\r\n\r\n" + QByteArray(200000, 'x') + "\r\n"},
    };
    for (const auto &shape : shapes)
        server.deliver("moi", shape.raw);
    // The sizes are taken in a session of their own before the receive, which deletes the
    // messages.
    const QList<qint64> listed = listedSizes(server.port(), "moi", "secret");
    ASSERT_EQ(listed.size(), std::size(shapes)) << server.log().toStdString();

    Session s;
    s.mime.setDelMail(true);
    s.receive(server.port());
    ASSERT_EQ(s.successes, 1) << s.failures.join("|").toStdString() << server.log().toStdString();
    ASSERT_EQ(s.handed.size(), std::size(shapes));
    for (qsizetype i = 0; i < s.handed.size(); ++i) {
        SCOPED_TRACE(shapes[i].subject);
        EXPECT_EQ(s.handed[i].Subject, shapes[i].subject);
        // A message whose raw bytes do not end in LF gets CR LF from the server before the dot.
        // For example, "sans fin" ends in "ligne", and "cr" ends in a bare CR, so each arrives 2
        // bytes longer than listed.
        EXPECT_EQ(s.handed[i].Size, listed[i] + (shapes[i].raw.endsWith('\n') ? 0 : 2));
    }
    // Entry 5 is "points". Its dot lines, including a lone "." and "..", must come back exactly as
    // delivered, after dot-stuffing has been undone.
    EXPECT_EQ(s.handed[5].Message, ".\r\n..\r\n.ligne\r\n. \r\nfin\r\n.\r\n");
    EXPECT_TRUE(waitUntil([&] { return s.host.closes == 1; }));
    EXPECT_EQ(server.mailbox("moi").size(), 0);
}
