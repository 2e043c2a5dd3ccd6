// The speech service requests and the HTTP client factory against a scripted
// server on loopback: the doubly encoded playlist form byte for byte, the playlist
// split, sound files streamed into an exclusively held file, the client-id request
// that never fails, and the proxy settings as they reach a (scripted) proxy.
#include "http/HttpClient.h"
#include "sv.Exceptions.h"
#include "sv.HttpCreator.h"
#include "sv.RequestsToServer.h"

#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using TEnd = TScriptedExchange::TEnd;

// A minimal 200 answer whose Content-Length matches the body exactly, so the client can tell where
// the body ends.
QByteArray Ok(const QByteArray &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

QString Base(int port) {
    return QStringLiteral("http://127.0.0.1:%1/svc/").arg(port);
}

// A factory that makes a plain client with no proxy settings applied.
THttpCreatorFunction Direct() {
    return [] { return std::make_unique<THttpClient>(); };
}

// The body starts after the first blank line. If there is no blank line, indexOf gives -1 and
// mid(3) returns everything from the fourth byte on.
QByteArray BodyOf(const QByteArray &request) {
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

// What the service receives for SendText with this text, pitch 3, speed 5, client
// id {id} and system "Linux 6".
QByteArray PlaylistBody(const QString &text) {
    // The playlist returned by SendText is discarded; only the bytes the server received matter.
    // The result is empty when no request arrived.
    TScriptedServer server;
    server.AddConnection({{Ok("u1")}});
    (void)TRequestsToServer::SendText(Direct(), Base(server.Port()), text, QStringLiteral("{id}"),
                                      QStringLiteral("5"), QStringLiteral("3"),
                                      QStringLiteral("Linux 6"));
    return server.Requests().empty() ? QByteArray() : BodyOf(server.Requests()[0]);
}

// From the rows: the first pass turns a space into %20 and the second pass escapes that % as %25,
// so a space arrives as %2520. The characters & = + come through with a single escape. A % that is
// followed by two hex digits, as in %41, is escaped only once, while a lone % before a space is
// escaped on both passes and arrives as %2525.
TEST(SendText, TextIsEncodedTwice) {
    const struct {
        QString Text;
        QByteArray OnTheWire;
    } cases[] = {
        {QStringLiteral("abc æ"), "abc%2520%25C3%25A6"},
        {QStringLiteral("a&b=c+d"), "a%26b%3Dc%2Bd"},
        {QStringLiteral("50%41 x"), "50%2541%2520x"},
        {QStringLiteral("100% sikker\r\n"), "100%2525%2520sikker%250D%250A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Text));
        // The other fields get the same double encoding: {id} arrives as %257Bid%257D and the
        // space in Linux 6 as %2520. SendText takes speed before pitch, but the body puts pitch
        // first.
        EXPECT_EQ(PlaylistBody(c.Text), "text=" + c.OnTheWire +
                                            "&pitch=3&speed=5&clientid=%257Bid%257D"
                                            "&system=Linux%25206");
    }
}

// Plain ASCII text makes the body the same before and after encoding. The request must be an
// HTTP/1.0 POST to getplaylist.wq under the base path, with the form content type and an exact
// length.
TEST(SendText, WholeRequestGoesToThePlaylistEndpoint) {
    TScriptedServer server;
    server.AddConnection({{Ok("u1")}});
    (void)TRequestsToServer::SendText(Direct(), Base(server.Port()), QStringLiteral("Hej"),
                                      QStringLiteral("id"), QStringLiteral("5"),
                                      QStringLiteral("2"), QStringLiteral("Debian"));
    ASSERT_EQ(server.Requests().size(), 1u);
    const QByteArray request = server.Requests()[0];
    const QByteArray body = "text=Hej&pitch=2&speed=5&clientid=id&system=Debian";
    EXPECT_TRUE(request.startsWith("POST /svc/getplaylist.wq HTTP/1.0\r\n")) << request.constData();
    EXPECT_TRUE(request.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(
        request.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    EXPECT_EQ(BodyOf(request), body);
}

// The split keeps empty pieces and trims nothing, so spaces and line ends stay inside the entries.
// An empty answer gives an empty list, not a list with one empty entry.
TEST(SendText, PlaylistIsTheAnswerSplitAtEveryComma) {
    const struct {
        QByteArray Answer;
        QStringList Playlist;
    } cases[] = {
        {"u1,u2,u3", {"u1", "u2", "u3"}},
        {"u1,,u2", {"u1", "", "u2"}},
        {"u1,u2,", {"u1", "u2", ""}},
        {"u1,u2\r\n", {"u1", "u2\r\n"}},
        {" u1 ", {" u1 "}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Answer.constData());
        TScriptedServer server;
        server.AddConnection({{Ok(c.Answer)}});
        EXPECT_EQ(TRequestsToServer::SendText(Direct(), Base(server.Port()), QStringLiteral("t"),
                                              QStringLiteral("id"), QStringLiteral("5"),
                                              QStringLiteral("2"), QStringLiteral("os")),
                  c.Playlist);
    }
}

// An error status throws Exception, and its message is the status line without the trailing CRLF.
TEST(SendText, ErrorAnswerRaisesTheStatusLine) {
    TScriptedServer server;
    server.AddConnection({{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"}});
    try {
        (void)TRequestsToServer::SendText(Direct(), Base(server.Port()), QStringLiteral("t"),
                                          QStringLiteral("id"), QStringLiteral("5"),
                                          QStringLiteral("2"), QStringLiteral("os"));
        FAIL() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
}

// The body reg=get is 7 bytes and is sent without a content type. The answer is returned verbatim.
// Every failure below, whether an error status, nothing listening or a factory that throws, yields
// an empty string instead of an exception.
TEST(GetUniqueID, SendsSevenBytesAndNeverFails) {
    TScriptedServer server;
    server.AddConnection({{Ok("{0F8F}\r\n")}});
    EXPECT_EQ(TRequestsToServer::GetUniqueID(Direct(), Base(server.Port())),
              QStringLiteral("{0F8F}\r\n")); // the line end is kept
    ASSERT_EQ(server.Requests().size(), 1u);
    const QByteArray request = server.Requests()[0];
    EXPECT_TRUE(request.startsWith("POST /svc/getuniqueid.wq HTTP/1.0\r\n"));
    EXPECT_TRUE(request.contains("\r\nContent-Length: 7\r\n"));
    EXPECT_FALSE(request.contains("Content-Type"));
    EXPECT_EQ(BodyOf(request), "reg=get");

    TScriptedServer failing;
    failing.AddConnection(
        {{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"}});
    EXPECT_EQ(TRequestsToServer::GetUniqueID(Direct(), Base(failing.Port())), QString());
    // FreeLoopbackPort gives a port that nothing listens on, so the connection is refused.
    EXPECT_EQ(TRequestsToServer::GetUniqueID(Direct(), Base(FreeLoopbackPort())), QString());
    const THttpCreatorFunction broken = []() -> std::unique_ptr<THttpClient> {
        throw Exception(QStringLiteral("no client"));
    };
    EXPECT_EQ(TRequestsToServer::GetUniqueID(broken, Base(server.Port())), QString());
}

// Byte 0xE5 on its own is not valid UTF-8. Read as Windows-1252 it gives å, which shows the answer
// is decoded with that code page.
TEST(GetUniqueID, AnswerBytesAreWindows1252) {
    TScriptedServer server;
    server.AddConnection({{Ok("bl\xE5")}});
    EXPECT_EQ(TRequestsToServer::GetUniqueID(Direct(), Base(server.Port())), QStringLiteral("blå"));
}

// Each test gets its own temporary home, and the destination file lies inside it.
class GetSoundFileTest : public ::testing::Test {
protected:
    TempHome Home;
    QString Dest = Home.Path() + QStringLiteral("/part0.mp3");
};

TEST_F(GetSoundFileTest, BodyLandsWholeInTheFile) {
    // This fills 5 MB with a pattern that depends on position. The i / 4096 term shifts the
    // pattern from one 4 KB block to the next, so a dropped, repeated or reordered block changes
    // the bytes.
    QByteArray body(qsizetype{5} * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7 + i / 4096);
    }
    // The existing file must be replaced, not appended to.
    WriteBytes(Dest, "old content that must go");
    TScriptedServer server;
    server.AddConnection({{Ok(body)}});
    TRequestsToServer::GetSoundFile(Direct(), Base(server.Port()) + QStringLiteral("a.mp3"), Dest);
    EXPECT_TRUE(ReadBytes(Dest) == body);
}

TEST_F(GetSoundFileTest, BodyStreamsIntoTheFileAsItArrives) {
    const QByteArray part(qsizetype{1024} * 1024, 'x');
    // The server is held in an optional so it can be destroyed in the middle of the download,
    // which closes the connection.
    std::optional<TScriptedServer> server(std::in_place);
    // Announces 5 MB, sends 1 MB, then stays silent until the server stops.
    server->AddConnection(
        {{"HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n" + part, TEnd::Hang}});
    const QString url = Base(server->Port()) + QStringLiteral("a.mp3");
    QString error;
    // GetSoundFile blocks while the server hangs, so it runs on its own thread. The error string
    // is read only after join.
    std::thread download([&] {
        try {
            TRequestsToServer::GetSoundFile(Direct(), url, Dest);
        } catch (const Exception &e) {
            error = e.Message();
        }
    });
    // This polls for up to 30 seconds (3000 × 10 ms) until the first megabyte is on disk.
    for (int i = 0; i < 3000 && QFileInfo(Dest).size() < part.size(); ++i) {
        QThread::msleep(10);
    }
    EXPECT_EQ(QFileInfo(Dest).size(), part.size()); // on disk before the body has ended
    server.reset(); // the peer closes: a body cut short is an error, and its file goes
    download.join();
    // The short body surfaces as this message, and the partial file is removed.
    EXPECT_EQ(error, QStringLiteral("Connection Closed Gracefully."));
    EXPECT_FALSE(QFile::exists(Dest));
}

// A sound file that never ends, or ends too soon, fails and leaves no file behind.
TEST_F(GetSoundFileTest, BodiesOverTheCapOrCutShortLeaveNoFile) {
    // One chunk with hex size 8000, which is 32768 bytes. The cap of 33554432 bytes is reached
    // after 1024 such chunks.
    const QByteArray chunk = "8000\r\n" + QByteArray(0x8000, 'c') + "\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char *Name;
        TScriptedExchange Exchange;
        QString Error;
    } cases[] = {
        {"endless chunked body",
         {chunked, TEnd::Close, true, chunk, 0},
         QStringLiteral("The answer is larger than 33554432 bytes.")},
        {"Content-Length cut short",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nab"},
         QStringLiteral("Connection Closed Gracefully.")},
        {"closed before the last chunk",
         {chunked + "2\r\nab\r\n"},
         QStringLiteral("Connection Closed Gracefully.")},
    };
    // Each case gets its own server, and Dest must be gone after every failure.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.AddConnection({c.Exchange});
        try {
            TRequestsToServer::GetSoundFile(Direct(), Base(server.Port()) + QStringLiteral("a.mp3"),
                                            Dest);
            ADD_FAILURE() << "no error";
        } catch (const Exception &error) {
            EXPECT_EQ(error.Message(), c.Error);
        }
        EXPECT_FALSE(QFile::exists(Dest));
    }
}

// The same comma-separated answer with no Content-Length, which the test name calls endless.
// SendText stops at 16777216 bytes (16 MiB) with an exception, while GetUniqueID returns an empty
// string, as it does for its other failures.
TEST(SendText, AnEndlessPlaylistStopsAtItsCap) {
    for (const bool clientId : {false, true}) {
        SCOPED_TRACE(clientId ? "client id" : "playlist");
        TScriptedServer server;
        server.AddConnection(
            {{"HTTP/1.1 200 OK\r\n\r\n", TEnd::Close, true, QByteArray(4096, 'u') + ',', 0}});
        if (clientId) {
            EXPECT_EQ(TRequestsToServer::GetUniqueID(Direct(), Base(server.Port())), QString());
            continue;
        }
        try {
            (void)TRequestsToServer::SendText(Direct(), Base(server.Port()), QStringLiteral("t"),
                                              QStringLiteral("id"), QStringLiteral("5"),
                                              QStringLiteral("2"), QStringLiteral("os"));
            ADD_FAILURE() << "no error";
        } catch (const Exception &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("The answer is larger than 16777216 bytes."));
        }
    }
}

// A 404 throws with the status line, and the file it created is deleted. A destination inside a
// missing folder fails when the file is created, with the path and the system's error text in the
// message.
TEST_F(GetSoundFileTest, Failures) {
    TScriptedServer server;
    server.AddConnection({{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}});
    const QString url = Base(server.Port()) + QStringLiteral("a.mp3");
    try {
        TRequestsToServer::GetSoundFile(Direct(), url, Dest);
        ADD_FAILURE() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("HTTP/1.1 404 Not Found"));
    }
    EXPECT_FALSE(QFile::exists(Dest)); // a failed sound file is deleted

    const QString missing = Home.Path() + QStringLiteral("/no-folder/part0.mp3");
    try {
        TRequestsToServer::GetSoundFile(Direct(), url, missing);
        ADD_FAILURE() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(
            error.Message(),
            QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing));
    }
}

// The first download keeps Dest open while the server hangs. A second download of the same path
// must fail when it tries to create the file, and it must not truncate the first one's file.
TEST_F(GetSoundFileTest, SecondWriterOfTheSameNameFails) {
    std::optional<TScriptedServer> server(std::in_place);
    server->AddConnection(
        {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part", TEnd::Hang}});
    const QString url = Base(server->Port()) + QStringLiteral("a.mp3");
    std::thread first([&] {
        try {
            TRequestsToServer::GetSoundFile(Direct(), url, Dest);
        } catch (const Exception &) {
        }
    });
    // A non-zero size shows that the first writer has created the file and holds it.
    for (int i = 0; i < 3000 && QFileInfo(Dest).size() == 0; ++i) {
        QThread::msleep(10);
    }
    try {
        TRequestsToServer::GetSoundFile(Direct(), url, Dest);
        ADD_FAILURE() << "no error";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Cannot create file \"") + Dest))
            << qPrintable(error.Message());
    }
    EXPECT_EQ(ReadBytes(Dest), "first part"); // the first writer's file was not emptied
    // Destroying the server ends the first download, so its thread can be joined.
    server.reset();
    first.join();
}

// From the rows: leading spaces and a sign are allowed, and $, 0x, 0X, x and X mark hexadecimal.
// Trailing characters, an empty text, a bare prefix and a value beyond 32 bits give nullopt. The
// value -1 is accepted, so the port range is not checked here.
TEST(StrToPort, StandardIntegerConversion) {
    const struct {
        const char *Text;
        std::optional<qint32> Port;
    } cases[] = {
        {"8080", 8080},          {" 8080", 8080},         {"$1F90", 8080},
        {"0x1F90", 8080},        {"0X1f90", 8080},        {"x1F90", 8080},
        {"X1F90", 8080},         {"+8080", 8080},         {"-1", -1},
        {"8080 ", std::nullopt}, {"8080x", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt},      {"0x", std::nullopt},    {"99999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(StrToPort(QString::fromLatin1(c.Text)), c.Port);
    }
}

// A target server and a scripted proxy: where a GET made through the factory lands.
class HttpCreatorTest : public ::testing::Test {
protected:
    // Both servers listen on loopback. The proxy is held in an optional so a test can shut it down
    // while a request is running.
    TScriptedServer Target;
    std::optional<TScriptedServer> ProxyServer{std::in_place};
    TScriptedServer &Proxy = *ProxyServer;
    // Url points straight at Target; a proxied request carries this absolute URL in its request
    // line.
    QString Url = QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(Target.Port());

    TAppConfig Settings(bool useProxy, const QString &host, const QString &port) {
        TAppConfig config;
        config.UseProxy = useProxy;
        config.Proxy_hostname = host;
        config.Proxy_port = port;
        return config;
    }

    // The request as the proxy saw it, or empty when it went direct to the target.
    QByteArray ThroughProxy(const THttpCreator &creator) {
        // The proxy's request count is taken first, so a new entry means this GET went through the
        // proxy. Both servers get one answer each, and the body shows which one replied.
        const size_t before = Proxy.Requests().size();
        Target.AddConnection({{Ok("direct")}});
        Proxy.AddConnection({{Ok("proxied")}});
        QByteArray body;
        const std::unique_ptr<THttpClient> client = creator.CreateIdHttp();
        client->Get(Url, [&body](const char *data, qint64 size) { body.append(data, size); });
        const auto requests = Proxy.Requests();
        if (requests.size() > before) {
            EXPECT_EQ(body, "proxied");
            return requests.back();
        }
        EXPECT_EQ(body, "direct");
        return {};
    }
};

// A port written with a $ or 0x hex prefix, or with a leading space, still reaches the proxy.
// Anything StrToPort rejects, an empty host, or UseProxy off sends the request straight to the
// target. A proxied request must carry the full URL over HTTP/1.1 and send no credentials unless
// Use_User is set.
TEST_F(HttpCreatorTest, ProxySettingsAsTheyReachTheWire) {
    const QString port = QString::number(Proxy.Port());
    const QString hex = QString::number(Proxy.Port(), 16).toUpper();
    const struct {
        const char *Name;
        TAppConfig Config;
        bool Proxied;
    } cases[] = {
        {"decimal", Settings(true, QStringLiteral("127.0.0.1"), port), true},
        {"$ hexadecimal", Settings(true, QStringLiteral("127.0.0.1"), u'$' + hex), true},
        {"0x hexadecimal", Settings(true, QStringLiteral("127.0.0.1"), QStringLiteral("0x") + hex),
         true},
        {"leading space", Settings(true, QStringLiteral("127.0.0.1"), u' ' + port), true},
        {"trailing space", Settings(true, QStringLiteral("127.0.0.1"), port + u' '), false},
        {"trailing letter", Settings(true, QStringLiteral("127.0.0.1"), port + u'x'), false},
        {"not a number", Settings(true, QStringLiteral("127.0.0.1"), QStringLiteral("abc")), false},
        {"empty port", Settings(true, QStringLiteral("127.0.0.1"), QString()), false},
        {"empty host", Settings(true, QString(), port), false},
        {"proxy off", Settings(false, QStringLiteral("127.0.0.1"), port), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray request = ThroughProxy(THttpCreator(c.Config));
        EXPECT_EQ(!request.isEmpty(), c.Proxied);
        if (c.Proxied) {
            EXPECT_TRUE(request.startsWith("GET " + Url.toLatin1() + " HTTP/1.1\r\n"))
                << request.constData();
            EXPECT_FALSE(request.contains("Proxy-Authorization"));
        }
    }
}

// With Use_User set, a Basic Proxy-Authorization header is sent even when the user name and
// password are both empty.
TEST_F(HttpCreatorTest, CredentialsGoToTheProxyWhenAskedFor) {
    const struct {
        QString User;
        QString Password;
        QByteArray Header;
    } cases[] = {
        {QStringLiteral("u"), QStringLiteral("p"), "Proxy-Authorization: Basic dTpw\r\n"},
        {QString(), QString(), "Proxy-Authorization: Basic Og==\r\n"},
    };
    for (const auto &c : cases) {
        TAppConfig config =
            Settings(true, QStringLiteral("127.0.0.1"), QString::number(Proxy.Port()));
        config.Use_User = true;
        config.Proxy_User = c.User;
        config.Proxy_Userpass = c.Password;
        EXPECT_TRUE(ThroughProxy(THttpCreator(config)).contains(c.Header));
    }
}

// 70000 parses as a number but does not fit a TCP port. So Get throws, and the target never sees a
// request.
TEST_F(HttpCreatorTest, OutOfRangePortFailsTheConnection) {
    const THttpCreator creator(
        Settings(true, QStringLiteral("127.0.0.1"), QStringLiteral("70000")));
    const std::unique_ptr<THttpClient> client = creator.CreateIdHttp();
    EXPECT_THROW(client->Get(Url, [](const char *, qint64) {}), Exception);
    EXPECT_TRUE(Target.Requests().empty());
}

// A client made before UpdateConfig keeps the proxy it was created with. Its hanging download
// stays on the old proxy, while the next client goes direct.
TEST_F(HttpCreatorTest, UpdateConfigLeavesARunningDownloadOnItsProxy) {
    THttpCreator creator(
        Settings(true, QStringLiteral("127.0.0.1"), QString::number(Proxy.Port())));
    Proxy.AddConnection({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nslow", TEnd::Hang}});
    std::unique_ptr<THttpClient> running = creator.CreateIdHttp();
    QByteArray runningBody;
    std::thread download([&] {
        try {
            running->Get(Url,
                         [&](const char *data, qint64 size) { runningBody.append(data, size); });
        } catch (const Exception &) {
        }
    });
    // Waits until the proxy has received the running request before the settings change.
    for (int i = 0; i < 3000 && Proxy.Requests().empty(); ++i) {
        QThread::msleep(10);
    }
    creator.UpdateConfig(Settings(false, QString(), QString()));
    EXPECT_TRUE(ThroughProxy(creator).isEmpty()); // the next request goes direct
    // Destroying the proxy ends the hanging download. Its body shows the data came through the old
    // proxy.
    ProxyServer.reset();
    download.join();
    EXPECT_EQ(runningBody, "slow");
}

// Four threads keep creating clients while the main thread switches the settings 2000 times. Every
// client must carry all of a's host, port and user or all of b's, never a mix of the two.
TEST(HttpCreatorThreads, ClientsSeeWholeSettingsWhileTheyChange) {
    TAppConfig a;
    a.UseProxy = true;
    a.Proxy_hostname = QStringLiteral("proxy-a");
    a.Proxy_port = QStringLiteral("1111");
    a.Use_User = true;
    a.Proxy_User = QStringLiteral("user-a");
    TAppConfig b = a;
    b.Proxy_hostname = QStringLiteral("proxy-b");
    b.Proxy_port = QStringLiteral("2222");
    b.Proxy_User = QStringLiteral("user-b");
    THttpCreator creator(a);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> workers;
    workers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            while (!stop) {
                const std::unique_ptr<THttpClient> client = creator.CreateIdHttp();
                const TProxyParams &p = client->ProxyParams();
                const bool isA = p.ProxyServer == QStringLiteral("proxy-a") &&
                                 p.ProxyPort == 1111 && p.ProxyUsername == QStringLiteral("user-a");
                const bool isB = p.ProxyServer == QStringLiteral("proxy-b") &&
                                 p.ProxyPort == 2222 && p.ProxyUsername == QStringLiteral("user-b");
                // mixed counts the clients whose settings match neither complete set.
                mixed += (isA || isB) ? 0 : 1;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        creator.UpdateConfig(i % 2 == 0 ? b : a);
    }
    stop = true;
    for (std::thread &worker : workers) {
        worker.join();
    }
    EXPECT_EQ(mixed, 0);
}

} // namespace
