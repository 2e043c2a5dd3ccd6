/*
 * Sends one GET or POST per call over a new connection, directly or through a proxy, and passes
 * the answer body to a sink or device. Get and Post fill a TRequest; DoRequest derives the port,
 * target and Host header and sets the deadlines. Connect then opens the socket and wraps it in a
 * plain stream; for https it first opens a CONNECT tunnel when a proxy is set, then wraps it in
 * TLS. The head and any body go out through FStream, and ReadAnswer reads the reply, raising
 * EHttpProtocolError for a status outside 200..299. The connection is closed after every request,
 * and FResponse holds the last head read.
 */
#include "http/HttpClient.h"

#include "http/HttpErrors.h"
#include "http/HttpSocket.h"
#include "http/HttpStream.h"
#include "http/HttpTls.h"
#include "http/HttpUrl.h"
#include "sv.CancelToken.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringList>

namespace {

const QString kAccept =
    QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
const QString kUserAgent = QStringLiteral("Mozilla/3.0 (compatible; Sonavik)");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");

// A URL goes on the wire unchanged, so spaces and control characters would let it
// write header lines of its own: such a URL is refused before anything is sent.
void CheckUrlCharacters(const QString &url) {
    for (const QChar ch : url) {
        // CR and LF fall below 32, so they are refused with the rest; characters above 127 pass.
        if (ch.unicode() <= 32 || ch.unicode() == 127) {
            throw Exception(QStringLiteral("The URL contains spaces or control characters."));
        }
    }
}

bool IsDefaultPort(const QString &protocol, int port) {
    // The protocol is compared in any case; an explicit ":80" on http still counts as the default
    // and is left out of the Host header.
    return (protocol.compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0 && port == 80) ||
           (protocol.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 && port == 443);
}

int PortOf(const TUrl &url) {
    // An empty port means the protocol's default. With an explicit port, any protocol passes here,
    // and DoRequest then treats it as plain unless it is https.
    if (url.Port.isEmpty()) {
        if (url.Protocol.compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0) {
            return 80;
        }
        if (url.Protocol.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) {
            return 443;
        }
        throw Exception(QStringLiteral("Unknown Protocol"));
    }
    bool ok = false;
    const int port = url.Port.toInt(&ok, 10);
    // The first-character test rejects a sign or leading space that toInt would accept, such as
    // "+80" or " 80"; the range test rejects 0 and values like 99999.
    if (!ok || !url.Port.at(0).isDigit() || port < 1 || port > 65535) {
        throw Exception(QStringLiteral("Invalid port number: %1").arg(url.Port));
    }
    return port;
}

// Form body: each line encoded (name and value apart), trimmed, joined with "&".
QByteArray FormBody(const QStringList &lines) {
    QStringList encoded;
    encoded.reserve(lines.size());
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        // A line is split at its first '=' only, so in "a=b=c" the name is "a" and the value is
        // "b=c".
        encoded.append(equals < 0 ? FormFieldEncode(line)
                                  : FormFieldEncode(line.left(equals)) + u'=' +
                                        FormFieldEncode(line.mid(equals + 1)));
    }
    // Joined with CRLF first so the trim below removes characters up to 32 only at the very start
    // and very end; CRLF then becomes "&", so "a=1" and "b=2" give "a=1&b=2".
    QString body = encoded.join(QStringLiteral("\r\n"));
    qsizetype start = 0;
    qsizetype end = body.size();
    while (start < end && body[start].unicode() <= 32) {
        ++start;
    }
    while (end > start && body[end - 1].unicode() <= 32) {
        --end;
    }
    body = body.mid(start, end - start).replace(QStringLiteral("\r\n"), QStringLiteral("&"));
    return RequestBytes(body);
}

// Restores the protocol version when a POST ends.
class TVersionScope final {
public:
    // The old version is saved before being overridden, and the destructor restores it even when
    // the POST throws.
    TVersionScope(QString &version, const QString &during) : FVersion(version), FSaved(version) {
        FVersion = during;
    }
    ~TVersionScope() { FVersion = FSaved; }
    TVersionScope(const TVersionScope &) = delete;
    TVersionScope &operator=(const TVersionScope &) = delete;

private:
    QString &FVersion;
    QString FSaved;
};

// Four dot-separated decimal numbers of 0..255: no name indication is sent for it.
bool IsIPv4Literal(const QString &host) {
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3) {
            return false;
        }
        for (const QChar ch : part) {
            if (ch < u'0' || ch > u'9') {
                return false;
            }
        }
        if (part.toInt() > 255) {
            return false;
        }
    }
    return true;
}

// An error body is kept as text for the error; beyond this size it is read and dropped.
constexpr qsizetype kMaxErrorBody = 1 << 20;

THttpBodySink ErrorBodySink(QByteArray &body) {
    return [&body](const char *data, qint64 size) {
        // Appends only what still fits under kMaxErrorBody, clamped at zero; the reader keeps
        // consuming the rest. With 1048000 bytes held, a 1000-byte piece appends 576.
        body.append(data, qMin<qint64>(size, qMax<qint64>(0, kMaxErrorBody - body.size())));
    };
}

THttpBodySink DeviceSink(QIODevice &device) {
    return [&device](const char *data, qint64 size) {
        // A short write raises, which stops the read; DoRequest then disconnects.
        if (device.write(data, size) != size) {
            throw Exception(
                QStringLiteral("Cannot write the answer: %1").arg(device.errorString()));
        }
    };
}

// The body of an answer that fails the request: what arrives of it, since the
// status line is the error whether or not the body comes whole.
void ReadErrorBody(THttpAnswerReader &reader, THttpAnswer &answer, QByteArray &body) {
    // Only Exception is caught; other exception types still propagate.
    try {
        reader.ReadBody(answer, ErrorBodySink(body));
    } catch (const Exception &) {
        // The status line is reported; the body stays as far as it came.
    }
}

// Passes the body on while it stays within maxSize bytes.
THttpBodySink CappedSink(const THttpBodySink &sink, qint64 maxSize) {
    // total lives in this lambda's copy and grows before the piece is passed on, so the piece that
    // crosses the limit is never delivered. With maxSize 100 and pieces of 60 and 50, the sink
    // gets 60 and then the error is raised.
    return [sink, maxSize, total = qint64(0)](const char *data, qint64 size) mutable {
        total += size;
        if (total > maxSize) {
            throw Exception(QStringLiteral("The answer is larger than %1 bytes.").arg(maxSize));
        }
        sink(data, size);
    };
}

} // namespace

// Get and Post fill Method, Url, Body and Sink; DoRequest fills the rest on its own copy.
struct THttpClient::TRequest {
    QString Method;
    TUrl Url;
    int Port = 0;
    QString Target;     // path, document and parameters
    QString HostHeader; // host, with ":" and port unless the protocol's default
    bool Tls = false;
    bool ViaProxy = false; // through the proxy, plain or tunnelled
    QIODevice *Body = nullptr;
    THttpBodySink Sink;
};

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() {
    Disconnect();
}

void THttpClient::Get(const QString &url, QIODevice &responseStream) {
    Get(url, DeviceSink(responseStream));
}

void THttpClient::Get(const QString &url, const THttpBodySink &sink) {
    TRequest request;
    request.Method = QStringLiteral("GET");
    request.Url = TUrl::Parse(url);
    request.Sink = sink;
    CheckUrlCharacters(url);
    DoRequest(request);
}

void THttpClient::Post(const QString &url, const QStringList &lines, QIODevice &responseStream) {
    // An empty or HTML content type is replaced by the form type, and the member stays changed
    // after the call; any other content type set by the caller is kept.
    const QString media = FContentType.section(u';', 0, 0).trimmed().toLower();
    if (media.isEmpty() || media == QStringLiteral("text/html") ||
        media == QStringLiteral("text/html-sandboxed") ||
        media == QStringLiteral("application/xhtml+xml")) {
        FContentType = kFormContentType;
    }
    QBuffer body;
    // An in-memory body, so that WriteBody can seek to 0 and send exactly size() bytes.
    body.setData(FormBody(lines));
    body.open(QIODevice::ReadOnly);
    Post(url, body, responseStream);
}

void THttpClient::Post(const QString &url, QIODevice &bodyStream, QIODevice &responseStream) {
    // Version 1.0 for this POST and any CONNECT it opens, restored on exit.
    const TVersionScope version(FProtocolVersion, QStringLiteral("1.0"));
    Disconnect();
    TRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = TUrl::Parse(url);
    request.Body = &bodyStream;
    request.Sink = DeviceSink(responseStream);
    CheckUrlCharacters(url);
    DoRequest(request);
}

void THttpClient::DoRequest(const TRequest &prepared) {
    // A copy, so that the derived fields can be filled while the callers pass a const request.
    TRequest request = prepared;
    request.Port = PortOf(request.Url);
    request.Tls = request.Url.Protocol.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    // A non-empty proxy server routes both http and https through the proxy.
    request.ViaProxy = !FProxyParams.ProxyServer.isEmpty();
    request.Target = request.Url.Path + request.Url.Document;
    if (!request.Url.Params.isEmpty()) {
        request.Target += u'?' + request.Url.Params;
    }
    // IPv6 hosts go in brackets, and a port is added only when it is not the default: ::1 on port
    // 8080 gives "[::1]:8080", while example.org on https port 443 gives "example.org".
    request.HostHeader = request.Url.IPv6 ? u'[' + request.Url.Host + u']' : request.Url.Host;
    if (!IsDefaultPort(request.Url.Protocol, request.Port)) {
        request.HostHeader += u':' + QString::number(request.Port);
    }
    // Cleared so that a request failing before any head arrives never leaves the previous answer
    // in FResponse.
    FResponse = THttpAnswer();
    // New deadlines for each request, from FTimeLimits and TCancelToken::Current(); the socket
    // made in Connect uses them.
    FDeadlines = THttpDeadlines(FTimeLimits, TCancelToken::Current());
    try {
        Connect(request);
        const QByteArray head = RequestHead(request);
        FStream->Write(head.constData(), head.size());
        if (request.Body != nullptr) {
            WriteBody(*request.Body);
        }
        ReadAnswer(request.Sink);
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
}

void THttpClient::Connect(const TRequest &request) {
    Disconnect();
    FSocket = std::make_unique<THttpSocket>(FDeadlines);
    if (request.ViaProxy) {
        const QString &proxy = FProxyParams.ProxyServer;
        // A proxy name containing ':' is taken as an IPv6 address.
        FSocket->Connect(proxy, FProxyParams.ProxyPort, proxy.contains(u':'));
    } else {
        FSocket->Connect(request.Url.Host, request.Port, request.Url.IPv6);
    }
    FStream = std::make_unique<TPlainStream>(*FSocket);
    if (request.Tls) {
        if (request.ViaProxy) {
            // The CONNECT exchange runs in plain text over the socket before TLS wraps it, using
            // the plain FStream just created.
            OpenTunnel(request);
        }
        const bool ipLiteral = request.Url.IPv6 || IsIPv4Literal(request.Url.Host);
        // TLS gets the target host, not the proxy, plus whether it is an IP literal. Replacing
        // FStream drops the plain stream, while FSocket keeps owning the socket.
        FStream = std::make_unique<TTlsStream>(*FSocket, request.Url.Host, ipLiteral);
    }
}

void THttpClient::OpenTunnel(const TRequest &request) {
    // Joined, not built with chained arg(): a host holding "%1" must reach the proxy as it stands.
    const QString host = request.Url.IPv6 ? u'[' + request.Url.Host + u']' : request.Url.Host;
    QString head = QStringLiteral("CONNECT ") + host + u':' + QString::number(request.Port) +
                   QStringLiteral(" HTTP/") + FProtocolVersion + QStringLiteral("\r\n");
    head += QStringLiteral("Pragma: no-cache\r\nProxy-Connection: keep-alive\r\n");
    head += QStringLiteral("Host: ") + request.HostHeader + QStringLiteral("\r\n");
    head += QStringLiteral("Accept: ") + kAccept + QStringLiteral("\r\n");
    head += QStringLiteral("User-Agent: ") + kUserAgent + QStringLiteral("\r\n");
    if (FProxyParams.BasicAuthentication) {
        head += QStringLiteral("Proxy-Authorization: ") +
                BasicCredentials(FProxyParams.ProxyUsername, FProxyParams.ProxyPassword) +
                QStringLiteral("\r\n");
    }
    head += QStringLiteral("\r\n");
    const QByteArray bytes = RequestBytes(head);
    FStream->Write(bytes.constData(), bytes.size());

    // Byte by byte, so that whatever follows the head stays in the socket for TLS.
    THttpAnswerReader headReader(*FStream, 1);
    // Interim answers are not skipped here, and a 2xx reads no body, so TLS starts right after the
    // head.
    FResponse = headReader.ReadConnectHead();
    // On refusal, the rest is read with the full buffer since no TLS follows; the error carries
    // the decoded body, capped at kMaxErrorBody.
    if (FResponse.StatusCode < 200 || FResponse.StatusCode > 299) {
        QByteArray body;
        THttpAnswerReader bodyReader(*FStream);
        ReadErrorBody(bodyReader, FResponse, body);
        throw EHttpProtocolError(FResponse.StatusLine, FResponse.StatusCode,
                                 FResponse.DecodeBody(body));
    }
}

QByteArray THttpClient::RequestHead(const TRequest &request) const {
    // There are three shapes: direct (path target), plain proxy (absolute URL target, proxy
    // headers) and tunnel (path target, and no proxy headers, since they would travel inside TLS).
    const bool tunnel = request.ViaProxy && request.Tls;
    const bool plainProxy = request.ViaProxy && !request.Tls;
    QString target = request.Target;
    if (plainProxy) {
        QString host = request.Url.IPv6 ? u'[' + request.Url.Host + u']' : request.Url.Host;
        if (!IsDefaultPort(request.Url.Protocol, request.Port)) {
            host += u':' + QString::number(request.Port);
        }
        target = request.Url.Protocol + QStringLiteral("://") + host + target;
    }
    const bool oldVersion = FProtocolVersion == QStringLiteral("1.0");
    const bool post = request.Body != nullptr;
    // Entries are written in this order, and an empty value leaves that header out, so each one
    // appears only when its condition holds.
    const struct {
        const char *Name;
        QString Value;
    } headers[] = {
        {"Connection", !request.ViaProxy && oldVersion ? QStringLiteral("keep-alive") : QString()},
        {"Content-Type", post ? FContentType : QString()},
        {"Content-Length", post ? QString::number(request.Body->size()) : QString()},
        {"Pragma", QString()},
        {"Proxy-Connection", plainProxy && oldVersion ? QStringLiteral("keep-alive") : QString()},
        {"Host", request.HostHeader},
        {"Accept", kAccept},
        {"User-Agent", kUserAgent},
        // Never inside a tunnel: the proxy's password is for the proxy only.
        {"Proxy-Authorization",
         request.ViaProxy && !tunnel && FProxyParams.BasicAuthentication
             ? BasicCredentials(FProxyParams.ProxyUsername, FProxyParams.ProxyPassword)
             : QString()},
    };
    QString head = request.Method + u' ' + target + QStringLiteral(" HTTP/") + FProtocolVersion +
                   QStringLiteral("\r\n");
    for (const auto &header : headers) {
        if (!header.Value.isEmpty()) {
            head += QLatin1String(header.Name) + QStringLiteral(": ") + header.Value +
                    QStringLiteral("\r\n");
        }
    }
    head += QStringLiteral("\r\n");
    return RequestBytes(head);
}

void THttpClient::WriteBody(QIODevice &bodyStream) {
    // The body is sent from its start even if the device was already read; a device that cannot
    // seek raises.
    if (!bodyStream.seek(0)) {
        throw Exception(
            QStringLiteral("Cannot read the request body: %1").arg(bodyStream.errorString()));
    }
    QByteArray piece(static_cast<qsizetype>(kSendChunk), Qt::Uninitialized);
    qint64 left = bodyStream.size();
    while (left > 0) {
        const qint64 read = bodyStream.read(piece.data(), qMin(left, kSendChunk));
        // A read of zero before the announced size is reached raises instead of looping, since the
        // head already promised Content-Length bytes.
        if (read <= 0) {
            throw Exception(
                QStringLiteral("Cannot read the request body: %1").arg(bodyStream.errorString()));
        }
        FStream->Write(piece.constData(), read);
        left -= read;
    }
}

void THttpClient::ReadAnswer(const THttpBodySink &sink) {
    THttpAnswerReader reader(*FStream);
    FResponse = reader.ReadHead();
    // Only a 2xx body reaches the caller's sink; a 101, which ReadHead returns as final, falls to
    // the error path.
    if (FResponse.StatusCode >= 200 && FResponse.StatusCode <= 299) {
        // A negative FMaxBodySize means no cap.
        reader.ReadBody(FResponse, FMaxBodySize < 0 ? sink : CappedSink(sink, FMaxBodySize));
        return;
    }
    QByteArray body;
    ReadErrorBody(reader, FResponse, body);
    throw EHttpProtocolError(FResponse.StatusLine, FResponse.StatusCode,
                             FResponse.DecodeBody(body));
}

void THttpClient::Disconnect() noexcept {
    // The stream is built over *FSocket, so it is released before the socket is closed and freed.
    // noexcept allows calls from the destructor and the catch handler.
    FStream.reset();
    if (FSocket) {
        FSocket->Close();
    }
    FSocket.reset();
}
