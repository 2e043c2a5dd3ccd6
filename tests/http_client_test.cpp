// THttpClient against a scripted server on loopback: the exact request bytes of
// the speech service's three requests (direct, through a plain proxy, through a
// CONNECT tunnel), answer reading and its edge cases, TLS with a test CA, the
// errors a user meets (refused connections, bad URLs, time limits), and the
// bounds of a request against peers that never finish (dribbled bodies, a
// silent proxy or handshake, a connect that never completes, endless bodies).
#include "http/HttpClient.h"
#include "http/HttpErrors.h"
#include "sv.CancelToken.h"

#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

#include <QBuffer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TEnd = TScriptedExchange::TEnd;

// These two lines end the headers of every request in these tests, in this order after Host; a
// proxy password, when sent, comes after them.
const QByteArray kAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
const QByteArray kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Sonavik)\r\n";
// The form lines' values are already percent-encoded. The expected body shows the client encodes
// them again: each % becomes %25, so "abc%20%C3%A6" goes out as "abc%2520%25C3%25A6", and the
// lines are joined with &.
const QStringList kFiveLines = {QStringLiteral("text=abc%20%C3%A6"), QStringLiteral("pitch=2"),
                                QStringLiteral("speed=5"), QStringLiteral("clientid=%7Bid%7D"),
                                QStringLiteral("system=Linux%206")};
const QByteArray kFiveLinesBody =
    "text=abc%2520%25C3%25A6&pitch=2&speed=5&clientid=%257Bid%257D&system=Linux%25206";

QString Url(int port, const char *path, const char *protocol = "http") {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(QLatin1String(protocol))
        .arg(port)
        .arg(QLatin1String(path));
}

// Proxy settings for a proxy at host:port; the user "u" with the password "p" (Basic dTpw)
// is sent only with credentials.
TProxyParams ProxyAt(const QString &host, int port, bool credentials = false) {
    // The fields are, in order: host, port, user name, password, and whether to send the
    // credentials.
    return {host, port, QStringLiteral("u"), QStringLiteral("p"), credentials};
}

// A 200 answer whose Content-Length is the body's byte count.
QByteArray Ok(const QByteArray &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// The outcome of one request: the body, or the error's message (and code).
struct TOutcome {
    QByteArray Body;
    QString Error;
    int Code = 0;
    QString ErrorMessage;
};

enum class TRequestKind { ClientId, Playlist, SoundFile };

// Sends one of the service's three requests: a raw POST of "reg=get" read from a stream, a form
// POST of the five lines, or a GET. The answer is written into outcome.Body through a QBuffer, so
// bytes that arrived before an error are kept next to its text.
TOutcome Request(THttpClient &client, TRequestKind kind, const QString &url) {
    TOutcome outcome;
    QBuffer response(&outcome.Body);
    response.open(QIODevice::WriteOnly);
    try {
        if (kind == TRequestKind::ClientId) {
            QByteArray bytes("reg=get");
            QBuffer body(&bytes);
            body.open(QIODevice::ReadOnly);
            client.Post(url, body, response);
        } else if (kind == TRequestKind::Playlist) {
            client.Post(url, kFiveLines, response);
        } else {
            client.Get(url, response);
        }
    } catch (const EHttpProtocolError &error) {
        outcome.Error = error.Message();
        outcome.Code = error.ErrorCode();
        outcome.ErrorMessage = error.ErrorMessage();
    } catch (const Exception &error) {
        outcome.Error = error.Message();
    }
    return outcome;
}

// A fresh client with no proxy for each call.
TOutcome Get(const QString &url) {
    THttpClient client;
    return Request(client, TRequestKind::SoundFile, url);
}

// The test CA is made once for the suite, and SSL_CERT_FILE is pointed at it, with SSL_CERT_DIR
// removed, before any client connects. Certificates it signed are therefore trusted. The optional
// is reset after the suite's last test.
class HttpTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Certificates.emplace();
        qputenv("SSL_CERT_FILE", Certificates->CaFile().toUtf8());
        qunsetenv("SSL_CERT_DIR");
    }
    static void TearDownTestSuite() { Certificates.reset(); }
    static inline std::optional<TTestCertificates> Certificates;
};

// ---------------------------------------------------------------- request bytes

TEST(HttpRequest, TheThreeRequestsDirect) {
    const struct {
        const char *Name;
        TRequestKind Kind;
        const char *Path;
        QByteArray Head;
        QByteArray Body;
    } cases[] = {
        {"client id", TRequestKind::ClientId, "/svc/getuniqueid.wq",
         "POST /svc/getuniqueid.wq HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 7\r\n",
         "reg=get"},
        {"playlist", TRequestKind::Playlist, "/svc/getplaylist.wq",
         "POST /svc/getplaylist.wq HTTP/1.0\r\nConnection: keep-alive\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             QByteArray::number(kFiveLinesBody.size()) + "\r\n",
         kFiveLinesBody},
        {"sound file", TRequestKind::SoundFile, "/files/a%20b.mp3?v=1",
         "GET /files/a%20b.mp3?v=1 HTTP/1.1\r\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.AddConnection({{Ok("answer")}});
        THttpClient client;
        // Credentials without a proxy server go nowhere.
        client.ProxyParams() = ProxyAt(QString(), 0, true);
        const TOutcome outcome = Request(client, c.Kind, Url(server.Port(), c.Path));
        EXPECT_EQ(outcome.Error, QString());
        EXPECT_EQ(outcome.Body, "answer");
        // Each case sends exactly one request to the server.
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0], c.Head +
                                            "Host: 127.0.0.1:" + QByteArray::number(server.Port()) +
                                            "\r\n" + kAccept + kUserAgent + "\r\n" + c.Body);
    }
}

// Through a plain proxy, the request line carries the whole target URL, and Host names the target,
// not the proxy. The POSTs put Proxy-Connection after Content-Length instead of sending
// Connection, and the GET sends neither. Proxy-Authorization follows User-Agent only when
// credentials are on.
TEST(HttpRequest, TheThreeRequestsThroughAPlainProxy) {
    const struct {
        const char *Name;
        TRequestKind Kind;
        bool Credentials;
        QByteArray Head;
        QByteArray Body;
    } cases[] = {
        {"client id", TRequestKind::ClientId, false,
         "POST http://speech.example:8080/w/x.wq HTTP/1.0\r\nContent-Length: 7\r\n"
         "Proxy-Connection: keep-alive\r\n",
         "reg=get"},
        {"playlist with credentials", TRequestKind::Playlist, true,
         "POST http://speech.example:8080/w/x.wq HTTP/1.0\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             QByteArray::number(kFiveLinesBody.size()) + "\r\nProxy-Connection: keep-alive\r\n",
         kFiveLinesBody},
        {"sound file with credentials", TRequestKind::SoundFile, true,
         "GET http://speech.example:8080/w/x.wq HTTP/1.1\r\n", ""},
        {"sound file", TRequestKind::SoundFile, false,
         "GET http://speech.example:8080/w/x.wq HTTP/1.1\r\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer proxy;
        proxy.AddConnection({{Ok("via proxy")}});
        THttpClient client;
        client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), proxy.Port(), c.Credentials);
        const TOutcome outcome =
            Request(client, c.Kind, QStringLiteral("http://speech.example:8080/w/x.wq"));
        EXPECT_EQ(outcome.Body, "via proxy");
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_EQ(proxy.Requests()[0],
                  c.Head + "Host: speech.example:8080\r\n" + kAccept + kUserAgent +
                      (c.Credentials ? "Proxy-Authorization: Basic dTpw\r\n" : "") + "\r\n" +
                      c.Body);
    }
}

// The scripted proxy answers the CONNECT with 200 and then starts TLS on the same connection,
// using the name localhost so the test certificate matches. The CONNECT uses HTTP/1.0 when a POST
// follows and 1.1 when a GET follows. Only the CONNECT ever carries the proxy password.
TEST_F(HttpTls, TheThreeRequestsThroughATunnel) {
    const struct {
        const char *Name;
        TRequestKind Kind;
        bool Credentials;
        QByteArray Version;
        QByteArray Head;
        QByteArray Body;
    } cases[] = {
        {"client id with credentials", TRequestKind::ClientId, true, "1.0",
         "POST /w/getuniqueid.wq HTTP/1.0\r\nContent-Length: 7\r\n", "reg=get"},
        {"playlist", TRequestKind::Playlist, false, "1.0",
         "POST /w/getuniqueid.wq HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
             QByteArray::number(kFiveLinesBody.size()) + "\r\n",
         kFiveLinesBody},
        {"sound file with credentials", TRequestKind::SoundFile, true, "1.1",
         "GET /w/getuniqueid.wq HTTP/1.1\r\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer proxy(Certificates->Localhost().CertFile,
                              Certificates->Localhost().KeyFile);
        proxy.AddConnection(
            {{"HTTP/1.1 200 Connection established\r\n\r\n", TEnd::StartTls}, {Ok("tunnelled")}});
        THttpClient client;
        client.ProxyParams() = ProxyAt(QStringLiteral("localhost"), proxy.Port(), c.Credentials);
        const TOutcome outcome =
            Request(client, c.Kind, QStringLiteral("https://localhost:8443/w/getuniqueid.wq"));
        EXPECT_EQ(outcome.Error, QString());
        EXPECT_EQ(outcome.Body, "tunnelled");
        const auto requests = proxy.Requests();
        // The one proxy connection records two requests: the CONNECT, then the request inside the
        // tunnel.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0], "CONNECT localhost:8443 HTTP/" + c.Version +
                                   "\r\nPragma: no-cache\r\nProxy-Connection: keep-alive\r\n"
                                   "Host: localhost:8443\r\n" +
                                   kAccept + kUserAgent +
                                   (c.Credentials ? "Proxy-Authorization: Basic dTpw\r\n" : "") +
                                   "\r\n");
        // Inside the tunnel: no Connection, no Proxy-Connection, no proxy password.
        EXPECT_EQ(requests[1],
                  c.Head + "Host: localhost:8443\r\n" + kAccept + kUserAgent + "\r\n" + c.Body);
    }
}

// The CONNECT line always names a port, 443 when the URL gives none, while Host leaves 443 out.
// The scheme is matched without regard to case, and an IPv6 literal keeps its brackets. The proxy
// answers 407, so each case stops after the CONNECT; the status line, code and body become the
// error.
TEST(HttpRequest, HostHeaderLeavesOutTheDefaultPort) {
    const struct {
        const char *Url;
        QByteArray Connect;
    } cases[] = {
        {"https://svc.example/x",
         "CONNECT svc.example:443 HTTP/1.1\r\n"
         "Pragma: no-cache\r\nProxy-Connection: keep-alive\r\nHost: svc.example\r\n"},
        {"https://svc.example:443/x",
         "CONNECT svc.example:443 HTTP/1.1\r\n"
         "Pragma: no-cache\r\nProxy-Connection: keep-alive\r\nHost: svc.example\r\n"},
        {"HTTPS://svc.example:8443/x",
         "CONNECT svc.example:8443 HTTP/1.1\r\n"
         "Pragma: no-cache\r\nProxy-Connection: keep-alive\r\nHost: svc.example:8443\r\n"},
        {"https://[::1]:80/x",
         "CONNECT [::1]:80 HTTP/1.1\r\n"
         "Pragma: no-cache\r\nProxy-Connection: keep-alive\r\nHost: [::1]:80\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Url);
        TScriptedServer proxy;
        proxy.AddConnection(
            {{"HTTP/1.1 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 6\r\n\r\ndenied"}});
        THttpClient client;
        // No credentials, so no Proxy-Authorization line is expected.
        client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), proxy.Port());
        const TOutcome outcome =
            Request(client, TRequestKind::SoundFile, QString::fromLatin1(c.Url));
        EXPECT_EQ(outcome.Error, QStringLiteral("HTTP/1.1 407 Proxy Authentication Required"));
        EXPECT_EQ(outcome.Code, 407);
        EXPECT_EQ(outcome.ErrorMessage, QStringLiteral("denied"));
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_EQ(proxy.Requests()[0], c.Connect + kAccept + kUserAgent + "\r\n");
    }
    // Plain http: port 80 is left out, any other kept.
    for (const auto &[url, host] :
         {std::pair{"http://h.example:80/", "Host: h.example\r\n"},
          std::pair{"http://h.example:443/", "Host: h.example:443\r\n"}}) {
        // For plain http through a proxy, Host drops :80 but keeps :443.
        TScriptedServer proxy;
        proxy.AddConnection({{Ok("")}});
        THttpClient client;
        client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), proxy.Port());
        EXPECT_EQ(Request(client, TRequestKind::SoundFile, QString::fromLatin1(url)).Error,
                  QString());
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_TRUE(proxy.Requests()[0].contains(host)) << proxy.Requests()[0].constData();
    }
}

// Percent escapes are legal in a host: the CONNECT line carries it as it stands, with no
// placeholder in it read twice.
TEST(HttpRequest, ConnectLineTakesAHostWithPercentSignsAsItStands) {
    // The template's %1 is filled once by QString::arg, so the %1, %2 and %3 inside these host
    // names stay literal text in the URL.
    for (const char *host : {"a%1b.example", "%2%3.example", "x%3%1.example"}) {
        SCOPED_TRACE(host);
        TScriptedServer proxy;
        proxy.AddConnection({{"HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Content-Length: 6\r\n\r\ndenied"}});
        THttpClient client;
        client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), proxy.Port());
        const TOutcome outcome =
            Request(client, TRequestKind::SoundFile,
                    QStringLiteral("https://%1:8443/x").arg(QLatin1String(host)));
        EXPECT_EQ(outcome.Code, 407);
        ASSERT_EQ(proxy.Requests().size(), 1u);
        // The expected lines are built by concatenation rather than arg, so they keep the percent
        // signs unchanged too.
        const QByteArray expected = QByteArray("CONNECT ") + host + ":8443 HTTP/1.1\r\n";
        EXPECT_TRUE(proxy.Requests()[0].startsWith(expected)) << proxy.Requests()[0].constData();
        EXPECT_TRUE(proxy.Requests()[0].contains(QByteArray("Host: ") + host + ":8443\r\n"));
    }
}

// After a POST sent as HTTP/1.0, the next GET from the same client goes out as HTTP/1.1 again. Two
// connections are scripted, one per request.
TEST(HttpRequest, PostUsesVersionOneZeroOnlyWhileItRuns) {
    TScriptedServer server;
    server.AddConnection({{Ok("1")}});
    server.AddConnection({{Ok("2")}});
    THttpClient client;
    EXPECT_EQ(Request(client, TRequestKind::ClientId, Url(server.Port(), "/a")).Body, "1");
    EXPECT_EQ(Request(client, TRequestKind::SoundFile, Url(server.Port(), "/b")).Body, "2");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].startsWith("POST /a HTTP/1.0\r\nConnection: keep-alive\r\n"));
    EXPECT_TRUE(requests[1].startsWith("GET /b HTTP/1.1\r\nHost: "));
}

// The stream is left at offset 500. Yet Content-Length is the full 100000, and the request ends
// with all of it, including the 'A' at offset 0, so the client sends the stream from its start
// whatever its position.
TEST(HttpRequest, RawPostSendsTheWholeStreamInPieces) {
    QByteArray bytes(100000, 'x');
    bytes[0] = 'A';
    QBuffer body(&bytes);
    body.open(QIODevice::ReadOnly);
    body.seek(500);
    TScriptedServer server;
    server.AddConnection({{Ok("done")}});
    THttpClient client;
    QByteArray answer;
    QBuffer response(&answer);
    response.open(QIODevice::WriteOnly);
    client.Post(Url(server.Port(), "/raw"), body, response);
    EXPECT_EQ(answer, "done");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].contains("Content-Length: 100000\r\n"));
    EXPECT_TRUE(server.Requests()[0].endsWith("\r\n\r\n" + bytes));
}

// Traced cases: no lines give an empty body, and a space becomes +. The first = stays as the
// separator and later ones become %3D, while & inside a line becomes %26. Empty lines at either
// end are dropped, giving "a=1", but an empty line between two others is kept as an empty field,
// giving "a=1&&b=2". The check runs from Content-Length to the end of the request.
TEST(HttpRequest, FormBodyTrimsAndJoins) {
    const struct {
        QStringList Lines;
        QByteArray Body;
    } cases[] = {
        {{}, ""},
        {{QStringLiteral("a b")}, "a+b"},
        {{QStringLiteral("=x=y")}, "=x%3Dy"},
        {{QStringLiteral("noequals&")}, "noequals%26"},
        {{QString(), QStringLiteral("a=1"), QString()}, "a=1"},
        {{QStringLiteral("a=1"), QString(), QStringLiteral("b=2")}, "a=1&&b=2"},
    };
    for (const auto &c : cases) {
        TScriptedServer server;
        server.AddConnection({{Ok("")}});
        THttpClient client;
        QBuffer response;
        response.open(QIODevice::WriteOnly);
        client.Post(Url(server.Port(), "/f"), c.Lines, response);
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(server.Requests()[0].endsWith(
            "Content-Length: " + QByteArray::number(c.Body.size()) + "\r\nHost: 127.0.0.1:" +
            QByteArray::number(server.Port()) + "\r\n" + kAccept + kUserAgent + "\r\n" + c.Body))
            << server.Requests()[0].constData();
    }
}

// Spaces and control characters anywhere in the URL are refused. This includes a CR LF that would
// end the request line early, a NUL, a tab and DEL. A scheme other than http or https, or no
// scheme, gives Unknown Protocol. Ports such as 99999 and -1 give the invalid-port message with
// the number as written.
TEST(HttpRequest, BadUrlsAreRefusedBeforeAnythingIsSent) {
    TScriptedServer server;
    const QString base = Url(server.Port(), "/a");
    const struct {
        QString Url;
        QString Error;
    } cases[] = {
        {base + QStringLiteral(" HTTP/1.1\r\nX-Injected: 1"),
         QStringLiteral("The URL contains spaces or control characters.")},
        {base + QStringLiteral("\nb"),
         QStringLiteral("The URL contains spaces or control characters.")},
        {base + QChar(0) + u'b', QStringLiteral("The URL contains spaces or control characters.")},
        {base + QStringLiteral("\tb"),
         QStringLiteral("The URL contains spaces or control characters.")},
        {base + QStringLiteral("\x7f"),
         QStringLiteral("The URL contains spaces or control characters.")},
        {QStringLiteral("ftp://127.0.0.1/a"), QStringLiteral("Unknown Protocol")},
        {QStringLiteral("127.0.0.1/a"), QStringLiteral("Unknown Protocol")},
        {QStringLiteral("http://127.0.0.1:99999/a"), QStringLiteral("Invalid port number: 99999")},
        {QStringLiteral("http://127.0.0.1:-1/a"), QStringLiteral("Invalid port number: -1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Url.toStdString());
        EXPECT_EQ(Get(c.Url).Error, c.Error);
    }
    // None of the refused URLs produced a request on the server.
    EXPECT_TRUE(server.Requests().empty());
}

// A refused connect is reported with the Windows socket error number 10061 and its text, also when
// the host is written as a mixed-case localhost name. The port from FreeLoopbackPort is expected
// to have no listener.
TEST(HttpRequest, SocketFailuresCarryTheWindowsNumber) {
    const int closedPort = FreeLoopbackPort();
    EXPECT_EQ(Get(Url(closedPort, "/")).Error,
              QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    EXPECT_EQ(Get(QStringLiteral("http://LocalHost:%1/").arg(closedPort)).Error,
              QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    // Proxy ports outside 1..65535 fail instead of wrapping round.
    for (const int port : {0, -1, 65536, 65536 + 80}) {
        THttpClient client;
        client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), port);
        // Every proxy port in the list gives number 10049 with its text.
        EXPECT_EQ(Request(client, TRequestKind::SoundFile, QStringLiteral("http://x/")).Error,
                  QStringLiteral("Socket Error # 10049\r\nCannot assign requested address."));
    }
}

// ---------------------------------------------------------------- answers

TEST(HttpAnswer, EdgeCases) {
    // This line is one byte over the limit. The "X: " prefix plus 16381 bytes makes a line of
    // exactly 16384 bytes, which still passes, so 16384 is the longest accepted.
    const QByteArray longLine(16385, 'a');
    // 100000 filler header lines, more than the client accepts. The trailer case reuses them
    // without the 17-byte status line, through mid(17).
    QByteArray manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 100000; ++i) {
        manyHeaders += "X-Filler: " + QByteArray::number(i) + "\r\n";
    }
    // 1000 interim 100 answers in a row, more than the client will skip.
    QByteArray manyInterims;
    for (int i = 0; i < 1000; ++i) {
        manyInterims += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    // Content-Length stops the read at its count, and closing early is an error. A value that is
    // not a number, or is negative, means read to close, but one past 63 bits is an error. Chunked
    // wins over Content-Length, ignores extensions, allows spaces around the size, reads trailers,
    // and takes only bare hexadecimal sizes. Multipart ends at its closing boundary; 204 has no
    // body; 100 answers are skipped; a bare LF ends a line.
    const struct {
        const char *Name;
        QByteArray Answer;
        QByteArray Body;
        QString Error;
    } cases[] = {
        {"content-length, closed after 600 of 1000 bytes: cut short, an error",
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(600, 'b'),
         QByteArray(600, 'b'), QStringLiteral("Connection Closed Gracefully.")},
        {"content-length stops reading",
         "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabcdef",
         "abc",
         {}},
        {"content-length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", {}},
        {"content-length not a number reads to close",
         "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nall of it",
         "all of it",
         {}},
        {"negative content-length reads to close",
         "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nxyz",
         "xyz",
         {}},
        {"content-length overflowing 63 bits",
         "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nx", "",
         QStringLiteral("Invalid Content-Length value.")},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;ext=1\r\nhello\r\n 6 \r\n "
         "world\r\n0\r\n"
         "Trailer-A: 1\r\n\r\n",
         "hello world",
         {}},
        {"chunked wins over content-length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "abc",
         {}},
        {"chunked closed inside a chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc", "abc",
         QStringLiteral("Connection Closed Gracefully.")},
        {"chunked closed before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "abc",
         QStringLiteral("Connection Closed Gracefully.")},
        {"chunk size not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", "",
         QStringLiteral("Invalid chunk size.")},
        {"chunk size with a sign", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n",
         "", QStringLiteral("Invalid chunk size.")},
        {"chunk size with a prefix",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n", "",
         QStringLiteral("Invalid chunk size.")},
        {"empty chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "",
         QStringLiteral("Invalid chunk size.")},
        {"chunk size overflowing 63 bits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000000000000000\r\n", "",
         QStringLiteral("Invalid chunk size.")},
        {"largest chunk size that fits, then closed",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nab", "ab",
         QStringLiteral("Connection Closed Gracefully.")},
        {"multipart up to its closing boundary",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; "
         "boundary=\"zz\"\r\n\r\n--zz\r\npart\r\n--zz--\r\nafter",
         "--zz\r\npart\r\n--zz--\r\n",
         {}},
        {"read to close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end", {}},
        {"LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "ok", {}},
        {"100 before 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody",
         "body",
         {}},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nignored", "", {}},
        {"empty answer", "", "", QStringLiteral("Connection Closed Gracefully.")},
        {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", "",
         QStringLiteral("Connection Closed Gracefully.")},
        {"status line too long", "HTTP/1.1 200 " + longLine + "\r\n\r\n", "",
         QStringLiteral("Max line length exceeded.")},
        {"header line too long", "HTTP/1.1 200 OK\r\nX: " + longLine + "\r\n\r\n", "",
         QStringLiteral("Max line length exceeded.")},
        {"line of exactly 16384 bytes",
         "HTTP/1.1 200 OK\r\nX: " + QByteArray(16381, 'a') + "\r\n\r\nfine",
         "fine",
         {}},
        {"endless header lines", manyHeaders, "", QStringLiteral("Too many header lines.")},
        {"endless interim answers", manyInterims, "", QStringLiteral("Too many interim answers.")},
        {"trailer lines past the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n" +
             manyHeaders.mid(17),
         "a", QStringLiteral("Too many header lines.")},
    };
    // Each case uses a fresh server and client. The callback appends every piece delivered, so the
    // body compared is what reached the caller before any error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.AddConnection({{c.Answer}});
        QByteArray body;
        QString error;
        THttpClient client;
        try {
            client.Get(Url(server.Port(), "/"),
                       [&body](const char *data, qint64 size) { body.append(data, size); });
        } catch (const Exception &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(body, c.Body);
    }
}

// A folded header line is joined to the previous value with one space, and names are matched
// without regard to case. A byte that is not valid UTF-8 becomes U+FFFD. Trailer lines after the
// last chunk are looked up like headers.
TEST(HttpAnswer, HeaderLinesAsRead) {
    TScriptedServer server;
    server.AddConnection({{"HTTP/1.1 200 Fine\r\nX-Long: first\r\n\tsecond\r\nX-Byte: a\xe6z\r\n"
                           "Set-Cookie: a=1\r\nTransfer-Encoding: "
                           "chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n"}});
    THttpClient client;
    QBuffer response;
    response.open(QIODevice::WriteOnly);
    client.Get(Url(server.Port(), "/"), response);
    const THttpAnswer &answer = client.Response();
    EXPECT_EQ(answer.StatusLine, QStringLiteral("HTTP/1.1 200 Fine"));
    EXPECT_EQ(answer.StatusCode, 200);
    EXPECT_EQ(answer.Header(QStringLiteral("x-long")), QStringLiteral("first second"));
    EXPECT_EQ(answer.Header(QStringLiteral("X-Byte")), QStringLiteral("a\ufffdz"));
    EXPECT_EQ(answer.Header(QStringLiteral("X-Trailer")), QStringLiteral("t"));
}

// Every status in these cases is an error, 301, 304 and 101 included. Message is the status line;
// Code is the number, or -1 when it is not a number; ErrorMessage is the body decoded by its
// charset. Text without a charset is read as ISO-8859-1 and XML without one as US-ASCII, so 0xE6
// is æ in the first and U+FFFD in the second. Nothing goes to the response stream.
TEST(HttpAnswer, NonSuccessIsAProtocolErrorWithTheBodyAsText) {
    const struct {
        const char *Name;
        QByteArray Answer;
        QString StatusLine;
        int Code;
        QString Text;
    } cases[] = {
        {"301 is not followed",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: "
         "5\r\n\r\nmoved",
         QStringLiteral("HTTP/1.1 301 Moved Permanently"), 301, QStringLiteral("moved")},
        {"404, text without charset is ISO-8859-1",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nn\xe6j",
         QStringLiteral("HTTP/1.1 404 Not Found"), 404, QStringLiteral("n\u00e6j")},
        {"500 with utf-8",
         "HTTP/1.1 500 Oops\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: "
         "4\r\n\r\nn\xc3\xa6j",
         QStringLiteral("HTTP/1.1 500 Oops"), 500, QStringLiteral("n\u00e6j")},
        {"xml without charset is us-ascii",
         "HTTP/1.1 503 Busy\r\nContent-Type: application/xml\r\n\r\n<\xe6/>",
         QStringLiteral("HTTP/1.1 503 Busy"), 503, QStringLiteral("<\ufffd/>")},
        {"windows-1252",
         "HTTP/1.1 400 Bad\r\nContent-Type: text/plain; charset=windows-1252\r\n\r\n\x80",
         QStringLiteral("HTTP/1.1 400 Bad"), 400, QStringLiteral("\u20ac")},
        {"304 is an error too", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n",
         QStringLiteral("HTTP/1.1 304 Not Modified"), 304, QString()},
        {"status that is not a number", "HTTP/1.1 2OO OK\r\nContent-Length: 0\r\n\r\n",
         QStringLiteral("HTTP/1.1 2OO OK"), -1, QString()},
        {"101 is no interim answer", "HTTP/1.1 101 Switching Protocols\r\n\r\n",
         QStringLiteral("HTTP/1.1 101 Switching Protocols"), 101, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.AddConnection({{c.Answer}});
        const TOutcome outcome = Get(Url(server.Port(), "/"));
        EXPECT_EQ(outcome.Error, c.StatusLine);
        EXPECT_EQ(outcome.Code, c.Code);
        EXPECT_EQ(outcome.ErrorMessage, c.Text);
        EXPECT_TRUE(outcome.Body.isEmpty());
    }
}

// A body of 3 MiB and 7 bytes is streamed into a temporary file and must come back byte for byte.
// The file is rewound before it is read.
TEST(HttpAnswer, BodyStreamsIntoAFile) {
    QByteArray big(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) {
        // The value depends on the offset and, through i / 4096, on each 4096-byte block, so a
        // dropped, repeated or shifted block would not match.
        big[i] = static_cast<char>(i * 7 + i / 4096);
    }
    TScriptedServer server;
    server.AddConnection({{Ok(big)}});
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    THttpClient client;
    client.Get(Url(server.Port(), "/big.mp3"), file);
    file.seek(0);
    EXPECT_EQ(file.readAll(), big);
}

// The buffer is never opened, so writing the body into it fails, and the error text starts with
// this prefix.
TEST(HttpAnswer, AStreamThatCannotBeWrittenFails) {
    TScriptedServer server;
    server.AddConnection({{Ok("data")}});
    QBuffer closed;
    THttpClient client;
    try {
        client.Get(Url(server.Port(), "/"), closed);
        FAIL() << "no error";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Cannot write the answer:")));
    }
}

// ---------------------------------------------------------------- TLS

TEST_F(HttpTls, TrustedCertificateForAddressAndName) {
    for (const char *host : {"127.0.0.1", "localhost", "LOCALHOST"}) {
        SCOPED_TRACE(host);
        TScriptedServer server(Certificates->Localhost().CertFile,
                               Certificates->Localhost().KeyFile, true);
        server.AddConnection({{Ok("secret")}});
        const TOutcome outcome =
            Get(QStringLiteral("https://%1:%2/x").arg(QLatin1String(host)).arg(server.Port()));
        EXPECT_EQ(outcome.Error, QString());
        EXPECT_EQ(outcome.Body, "secret");
    }
}

// A self-signed, an expired and a wrong-host certificate each fail with this prefix. The server
// records no request, so nothing was sent before the certificate check.
TEST_F(HttpTls, UntrustedCertificatesFail) {
    const struct {
        const char *Name;
        const TCertificateFiles &Files;
    } cases[] = {
        {"self-signed", Certificates->SelfSigned()},
        {"expired", Certificates->Expired()},
        {"another host", Certificates->OtherHost()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Files.CertFile, c.Files.KeyFile, true);
        server.AddConnection({{Ok("secret")}});
        const TOutcome outcome = Get(Url(server.Port(), "/x", "https"));
        EXPECT_TRUE(outcome.Error.startsWith(QStringLiteral("Error connecting with SSL.\r\n")))
            << outcome.Error.toStdString();
        EXPECT_TRUE(outcome.Body.isEmpty());
        EXPECT_TRUE(server.Requests().empty());
    }
}

// A certificate for another name is refused when the URL names the address 127.0.0.1.
TEST_F(HttpTls, CertificateForANameDoesNotCoverTheAddress) {
    TScriptedServer server(Certificates->OtherHost().CertFile, Certificates->OtherHost().KeyFile,
                           true);
    server.AddConnection({{Ok("x")}});
    EXPECT_TRUE(Get(Url(server.Port(), "/", "https"))
                    .Error.startsWith(QStringLiteral("Error connecting with SSL.")));
}

// Only ReadMs is short. The server sends the head and "part" and then goes silent, so the read
// limit ends the wait after "part" has already reached the callback.
TEST_F(HttpTls, AServerThatStopsAnsweringTimesOut) {
    TScriptedServer server(Certificates->Localhost().CertFile, Certificates->Localhost().KeyFile,
                           true);
    server.AddConnection({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", TEnd::Hang}});
    THttpClient client;
    client.SetTimeLimits({.ConnectMs = 30000, .ReadMs = 1000, .RequestMs = 120000});
    QByteArray body;
    try {
        client.Get(Url(server.Port(), "/", "https"),
                   [&body](const char *data, qint64 size) { body.append(data, size); });
        FAIL() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Read timed out."));
    }
    EXPECT_EQ(body, "part");
}

// TLS cut without close_notify: when Content-Length or a chunk says more is to come, the error is
// the same as for a plain connection closed early. When the body is read to close, the cut cannot
// be told from the end, so it is an error of its own. A proper close ends that body without one.
TEST_F(HttpTls, EndWithoutCloseNotify) {
    const struct {
        const char *Name;
        QByteArray Answer;
        TEnd End;
        QByteArray Body;
        QString Error;
    } cases[] = {
        {"content-length: cut short, an error", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         TEnd::CutTls, "abc", QStringLiteral("Connection Closed Gracefully.")},
        {"read to close", "HTTP/1.1 200 OK\r\n\r\nabc", TEnd::CutTls, "abc",
         QStringLiteral("EOF was observed that violates the protocol")},
        {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
         TEnd::CutTls, "abc", QStringLiteral("Connection Closed Gracefully.")},
        {"read to close, ended properly", "HTTP/1.1 200 OK\r\n\r\nabc", TEnd::Close, "abc", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(Certificates->Localhost().CertFile,
                               Certificates->Localhost().KeyFile, true);
        server.AddConnection({{c.Answer, c.End}});
        const TOutcome outcome = Get(Url(server.Port(), "/", "https"));
        EXPECT_EQ(outcome.Error, c.Error);
        EXPECT_EQ(outcome.Body, c.Body); // what arrived before the error stays in the stream
    }
}

// A bare empty line counts as 200, and the tunnel goes ahead. A 407 fails with or without
// credentials. The status comes from the first line only, so a 200 in a later header does not
// count. Successful cases let the proxy start TLS; the others close. Every byte goes to the proxy,
// so port 9 is only named in the CONNECT.
TEST_F(HttpTls, ConnectAnswers) {
    const struct {
        const char *Name;
        QByteArray Answer;
        QString Error;
        int Code;
        bool Credentials;
    } cases[] = {
        {"an empty line is taken as 200", "\r\n", {}, 0, false},
        {"407 without credentials",
         "HTTP/1.0 407 Proxy Authentication Required\r\n"
         "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\nno",
         QStringLiteral("HTTP/1.0 407 Proxy Authentication Required"), 407, false},
        {"407 after credentials fails as well",
         "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n",
         QStringLiteral("HTTP/1.0 407 Proxy Authentication Required"), 407, true},
        {"status from the first line only",
         "HTTP/1.1 403 Forbidden\r\nX-Status: 200 OK\r\nContent-Length: 0\r\n\r\n",
         QStringLiteral("HTTP/1.1 403 Forbidden"), 403, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer proxy(Certificates->Localhost().CertFile,
                              Certificates->Localhost().KeyFile);
        proxy.AddConnection(
            {{c.Answer, c.Error.isEmpty() ? TEnd::StartTls : TEnd::Close}, {Ok("inside")}});
        THttpClient client;
        client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), proxy.Port(), c.Credentials);
        const TOutcome outcome =
            Request(client, TRequestKind::SoundFile, QStringLiteral("https://127.0.0.1:9/f"));
        EXPECT_EQ(outcome.Error, c.Error);
        EXPECT_EQ(outcome.Code, c.Code);
        EXPECT_EQ(outcome.Body, c.Error.isEmpty() ? QByteArray("inside") : QByteArray());
    }
}

// An 8 MiB upload meets a server that answers 413 and closes, over both plain and TLS connections.
TEST_F(HttpTls, APeerThatClosesDuringTheBodyRaisesNoSignal) {
    QByteArray bytes(static_cast<qsizetype>(8) * 1024 * 1024, 'z');
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        TScriptedServer server(Certificates->Localhost().CertFile,
                               Certificates->Localhost().KeyFile, tls);
        server.AddConnection({{"HTTP/1.1 413 Too Large\r\n\r\n", TEnd::Close, false}});
        THttpClient client;
        QBuffer body(&bytes);
        body.open(QIODevice::ReadOnly);
        QBuffer response;
        response.open(QIODevice::WriteOnly);
        // The write fails (or the 413 is read first): an error, and the process lives on.
        EXPECT_THROW(client.Post(Url(server.Port(), "/", tls ? "https" : "http"), body, response),
                     Exception);
    }
}

// Four threads, each with its own client, fetch 70000-byte bodies over TLS from one server with
// four scripted connections. Each thread writes only its own outcome slot, and all threads are
// joined before the checks.
TEST_F(HttpTls, SeveralClientsAtOnce) {
    constexpr int kClients = 4;
    TScriptedServer server(Certificates->Localhost().CertFile, Certificates->Localhost().KeyFile,
                           true);
    for (int i = 0; i < kClients; ++i) {
        server.AddConnection({{Ok(QByteArray(70000, 'p'))}});
    }
    std::vector<TOutcome> outcomes(kClients);
    std::vector<std::thread> threads;
    threads.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back(
            [&outcomes, &server, i] { outcomes[i] = Get(Url(server.Port(), "/p", "https")); });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (const TOutcome &outcome : outcomes) {
        EXPECT_EQ(outcome.Error, QString());
        EXPECT_EQ(outcome.Body.size(), 70000);
    }
}

// ---------------------------------------------------------------- bounds

// A listening socket that never accepts and whose backlog is full: a further
// connect to it gets no answer at all and stays pending.
class TBlackHole final {
public:
    // Binds to a port the kernel picks, since sin_port is zero, listens with a backlog of 0, and
    // reads the chosen port back with getsockname. Four non-blocking connects, never accepted,
    // then fill the queue.
    TBlackHole() {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(FListen, 0) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            // A socket that cannot listen throws, so the test building the black hole fails at
            // once.
            throw std::runtime_error("black hole: cannot listen");
        }
        FPort = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr *>(&address), length);
            FFillers.push_back(fd);
        }
    }
    // The fillers are closed before the listening socket.
    ~TBlackHole() {
        for (const int fd : FFillers) {
            ::close(fd);
        }
        ::close(FListen);
    }
    // Copying is deleted, so two objects never close the same descriptors.
    TBlackHole(const TBlackHole &) = delete;
    TBlackHole &operator=(const TBlackHole &) = delete;

    [[nodiscard]] int Port() const { return FPort; }

private:
    int FListen = -1;
    int FPort = 0;
    // Descriptors of the pending connects that keep the backlog full.
    std::vector<int> FFillers;
};

// Short bounds so that each case ends soon; the one under test is shorter still.
constexpr THttpTimeLimits kTestLimits{.ConnectMs = 20000, .ReadMs = 20000, .RequestMs = 60000};

// Each case makes one bound short and the others long, so the message tells which limit ended the
// wait. Trickled bytes keep each read inside ReadMs, yet the whole request passes RequestMs of
// 1500. A server or proxy that sends nothing more hits ReadMs of 500. A silent handshake gives the
// handshake message, and a trickled handshake passes RequestMs.
TEST(HttpLimits, EveryWaitIsBounded) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    const struct {
        const char *Name;
        TScriptedExchange Exchange;
        const char *Protocol;
        bool ViaProxy;
        THttpTimeLimits Limits;
        QString Error;
    } cases[] = {
        {"a body dribbled past the whole request's limit",
         {head, TEnd::Close, true, "x", 20},
         "http",
         false,
         {.ConnectMs = 20000, .ReadMs = 20000, .RequestMs = 1500},
         QStringLiteral("Request timed out.")},
        {"a head that never ends",
         {"HTTP/1.1 200 OK\r\n", TEnd::Close, true, "X: y\r\n", 20},
         "http",
         false,
         {.ConnectMs = 20000, .ReadMs = 20000, .RequestMs = 1500},
         QStringLiteral("Request timed out.")},
        {"a server that stops sending",
         {head + "part", TEnd::Hang},
         "http",
         false,
         {.ConnectMs = 20000, .ReadMs = 500, .RequestMs = 60000},
         QStringLiteral("Read timed out.")},
        {"a proxy that never answers CONNECT",
         {"", TEnd::Hang},
         "https",
         true,
         {.ConnectMs = 20000, .ReadMs = 500, .RequestMs = 60000},
         QStringLiteral("Read timed out.")},
        {"a server that never answers the handshake",
         {"", TEnd::Hang, false},
         "https",
         false,
         {.ConnectMs = 20000, .ReadMs = 500, .RequestMs = 60000},
         QStringLiteral("Error connecting with SSL.\r\nThe handshake timed out.")},
        {"a handshake dribbled past the whole request's limit",
         {"\x16", TEnd::Close, false, "\x03", 20},
         "https",
         false,
         {.ConnectMs = 20000, .ReadMs = 20000, .RequestMs = 1500},
         QStringLiteral("Request timed out.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.AddConnection({c.Exchange});
        THttpClient client;
        client.SetTimeLimits(c.Limits);
        QString url = Url(server.Port(), "/a.mp3", c.Protocol);
        // Through the proxy, the scripted server plays the proxy, and the URL's host and port 9
        // appear only in the CONNECT.
        if (c.ViaProxy) {
            client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), server.Port());
            url = QStringLiteral("https://127.0.0.1:9/a.mp3");
        }
        EXPECT_EQ(Request(client, TRequestKind::SoundFile, url).Error, c.Error);
    }
}

// The black hole never answers the connect, so a ConnectMs of 500 ends the wait, whether the hole
// stands for the server or the proxy.
TEST(HttpLimits, AConnectThatNeverCompletes) {
    const TBlackHole hole;
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "to the proxy" : "direct");
        THttpClient client;
        client.SetTimeLimits({.ConnectMs = 500, .ReadMs = 20000, .RequestMs = 60000});
        QString url = Url(hole.Port(), "/a.mp3", "https");
        if (viaProxy) {
            client.ProxyParams() = ProxyAt(QStringLiteral("127.0.0.1"), hole.Port());
            url = QStringLiteral("https://127.0.0.1:9/a.mp3");
        }
        EXPECT_EQ(Request(client, TRequestKind::Playlist, url).Error,
                  QStringLiteral("Connect timed out."));
    }
}

// TCancelScope ties the token to the request's thread while the scope lives. The server trickles
// its body, so the request is still waiting when the main thread cancels.
TEST(HttpLimits, TheThreadsCancelTokenEndsAWaitingRequest) {
    TScriptedServer server;
    server.AddConnection(
        {{"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", TEnd::Close, true, "x", 50}});
    TCancelToken token;
    QString error;
    std::thread request([&] {
        const TCancelScope scope(&token);
        THttpClient client;
        client.SetTimeLimits(kTestLimits);
        error = Request(client, TRequestKind::SoundFile, Url(server.Port(), "/a.mp3")).Error;
    });
    // Cancelling only after the server holds the request tests an interrupted wait, not a request
    // stopped before it starts.
    while (server.Requests().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    token.Cancel();
    request.join();
    EXPECT_EQ(error, QStringLiteral("Request cancelled."));
    server.WaitUntilServed(); // the connection was closed: the dribble ended
}

// With a cap of 65536, three bodies fail with the same message: endless chunks of 0x1000 = 4096
// bytes, an endless body read to close, and a Content-Length of 70000. At most 65536 bytes ever
// reach the callback. A body of exactly 65536 bytes is accepted.
TEST(HttpLimits, ABodyOverTheCapFails) {
    const QByteArray chunk = "1000\r\n" + QByteArray(4096, 'c') + "\r\n";
    const struct {
        const char *Name;
        TScriptedExchange Exchange;
    } cases[] = {
        {"endless chunks",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", TEnd::Close, true, chunk, 0}},
        {"endless body read to close",
         {"HTTP/1.1 200 OK\r\n\r\n", TEnd::Close, true, QByteArray(4096, 'a'), 0}},
        {"a Content-Length over the cap", {Ok(QByteArray(70000, 'z'))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.AddConnection({c.Exchange});
        THttpClient client;
        client.SetMaxBodySize(65536);
        qint64 received = 0;
        QString error;
        try {
            client.Get(Url(server.Port(), "/"),
                       [&received](const char *, qint64 size) { received += size; });
        } catch (const Exception &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, QStringLiteral("The answer is larger than 65536 bytes."));
        EXPECT_LE(received, 65536);
    }
    TScriptedServer server;
    server.AddConnection({{Ok(QByteArray(65536, 'z'))}});
    THttpClient client;
    client.SetMaxBodySize(65536);
    QBuffer response;
    response.open(QIODevice::WriteOnly);
    client.Get(Url(server.Port(), "/"), response);
    EXPECT_EQ(response.data().size(), 65536); // the cap itself is allowed
}

} // namespace
