#include "HttpTestServer.h"
#include "mailstore/web/HttpClient.h"
#include "mailstore/web/VBUrlPost.h"
#include "mailstore/web/httpGetAnnuaire.h"
#include "platform/error/VbError.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

QString hostPort(const HttpTestServer &s) { return QStringLiteral("127.0.0.1:") + QString::number(s.port()); }


HttpTestServer::Handler echoPath()
{
    return [](const HttpRequestSeen &r) { return HttpTestServer::reply("body of " + r.target); };
}

struct UrlCase {
    const char *name;
    const char *prefix; // before host:port
    const char *suffix; // after host:port
    const char *target; // what the server must see
};

class UrlRequestTargets : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlRequestTargets, SendsObjectPath)
{
    const UrlCase &c = GetParam();
    HttpTestServer server(echoPath());
    QString code, text;
    const QString url = QString::fromUtf8(c.prefix) + hostPort(server) + QString::fromUtf8(c.suffix);
    const QString body = VBUrlPost::UrlRequest(url, {}, code, text, 80);
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequestSeen r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(body, QStringLiteral("body of ") + QString::fromUtf8(c.target));
    EXPECT_EQ(code, QStringLiteral("200"));
    EXPECT_EQ(text, QStringLiteral("OK"));
}

const UrlCase kUrlCases[] = {
    {"BareHost", "", "", "/"},
    {"HostAndPath", "http://", "/support/file.txt", "/support/file.txt"},
    {"UpperCaseScheme", "HTTP://", "/a?b=1", "/a?b=1"},
    {"NoScheme", "", "/x/y", "/x/y"},
};
INSTANTIATE_TEST_SUITE_P(Http, UrlRequestTargets, ::testing::ValuesIn(kUrlCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UrlRequest, PostsFormBodyWithProgramAsAgent)
{
    HttpTestServer server([](const HttpRequestSeen &) { return HttpTestServer::reply("r\xe9ponse"); });
    QString code, text;
    const QString body = VBUrlPost::UrlRequest(QStringLiteral("http://") + hostPort(server) + QStringLiteral("/post.php"),
                                               QStringLiteral("a=1&b=\u00e9"), code, text, 80, QStringLiteral("jdupont"));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequestSeen r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.body, "a=1&b=\xe9");
    EXPECT_EQ(r.headers.value("user-agent"), "ZeltoTest");
    EXPECT_EQ(body, QStringLiteral("r\u00e9ponse"));
}

TEST(UrlRequest, ErrorReplyKeepsBodyAndStatus)
{
    HttpTestServer server([](const HttpRequestSeen &) { return HttpTestServer::reply("absent", "404 Not Found"); });
    QString code, text;
    EXPECT_EQ(VBUrlPost::UrlRequest(hostPort(server) + QStringLiteral("/x"), {}, code, text), QStringLiteral("absent"));
    EXPECT_EQ(code, QStringLiteral("404"));
    EXPECT_EQ(text, QStringLiteral("Not Found"));
}

TEST(UrlRequest, NetworkFailuresGiveEmptyBody)
{
    HttpTestServer dropping([](const HttpRequestSeen &) { return QByteArray(); });
    const zelto::testing::ClosedPort closed;
    for (const QString &url : {QStringLiteral("127.0.0.1:") + QString::number(closed.port()) + QStringLiteral("/x"),
                               hostPort(dropping) + QStringLiteral("/x")}) {
        QString code = QStringLiteral("old"), text = QStringLiteral("old");
        EXPECT_EQ(VBUrlPost::UrlRequest(url, {}, code, text), QString()) << url.toStdString();
        EXPECT_EQ(code, QString());
        EXPECT_EQ(text, QString());
    }
}

TEST(UrlRequest, HttpsIsNeverSentInClear)
{
    HttpTestServer server(echoPath());
    // The loopback server speaks plain HTTP: an https request must fail in the TLS handshake
    // rather than reach it as a readable request, whatever port the caller gives.
    const zelto::http::Reply reply = zelto::http::request(QStringLiteral("https://") + hostPort(server) + QStringLiteral("/x"), {}, 80);
    EXPECT_FALSE(reply.ok());
    EXPECT_FALSE(reply.error.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(server.foreignConnections(), 1);
}

TEST(UrlRequest, PortOutOfRangeRaises)
{
    QString code, text;
    try {
        VBUrlPost::UrlRequest(QStringLiteral("localhost/x"), {}, code, text, 70000);
        FAIL() << "no error raised";
    } catch (const zelto::VbError &e) {
        EXPECT_EQ(e.number(), 6);
    }
}

TEST(HttpGetString, ReturnsBody)
{
    HttpTestServer server(echoPath());
    EXPECT_EQ(httpGetAnnuaire::HttpGetString(server.base() + QStringLiteral("/annuaire.csv")),
              QStringLiteral("body of /annuaire.csv"));
}

class HttpGetToFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        programDir = zelto::testing::tempDir();
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(programDir));
    }
    void TearDown() override { qunsetenv("ZELTO_PROGRAM_DIR"); }
    QString programDir;
};

TEST_F(HttpGetToFileTest, DefaultNameInProgramFolder)
{
    HttpTestServer server([](const HttpRequestSeen &) { return HttpTestServer::reply("l1;x\r\nl2;\xe9"); });
    QString name;
    const QString result = httpGetAnnuaire::HttpGetToFile(server.base() + QStringLiteral("/dir.csv"), name);
    EXPECT_EQ(name, programDir + QStringLiteral("/file.int"));
    EXPECT_EQ(result, name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("l1;x\r\nl2;\xe9"));
}

TEST_F(HttpGetToFileTest, FailedDownloadWritesNothing)
{
    HttpTestServer server([](const HttpRequestSeen &) { return HttpTestServer::reply("<html>oops</html>", "500 Internal Server Error"); });
    QString name = programDir + QStringLiteral("/annuaire.csv");
    {
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old directory");
    }
    EXPECT_EQ(httpGetAnnuaire::HttpGetToFile(server.base() + QStringLiteral("/dir.csv"), name), QString());
    EXPECT_FALSE(QFile::exists(name));
}

} // namespace
