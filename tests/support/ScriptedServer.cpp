/*
 * Runs a loopback HTTP server on one thread that serves accepted connections one after another.
 * The test thread queues exchange lists with AddConnection, and Serve pops one list per accepted
 * connection. ServeConnection plays that list through a TConnection, which reads and writes either
 * the raw socket or an OpenSSL session over it. FLock guards the script queue, the recorded
 * requests, the busy count, the active socket and the stop flag. FChanged wakes both
 * WaitUntilServed and a connection that hangs or waits between repeats.
 */
#include "support/ScriptedServer.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ListenOnLoopback(int &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("scripted server: cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The length of a request head ending in an empty line, or -1 while incomplete.
qsizetype HeadLength(const QByteArray &bytes) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // For "GET / HTTP/1.1\r\n\r\n" the blank line starts at index 14, so the head is 18 bytes
    // long.
    return end < 0 ? -1 : end + 4;
}

qint64 ContentLengthOf(const QByteArray &head) {
    for (const QByteArray &line : head.split('\n')) {
        // The header name is matched case-insensitively, and mid(15) skips the 15 characters of
        // "content-length:", so "Content-Length: 42\r" gives 42 after trimming. A request with no
        // such header gives 0, meaning no body.
        if (line.toLower().startsWith("content-length:")) {
            return line.mid(15).trimmed().toLongLong();
        }
    }
    return 0;
}

} // namespace

// One accepted connection, plain or TLS.
class TScriptedServer::TConnection {
public:
    explicit TConnection(int fd) : FFd(fd) {}
    ~TConnection() {
        if (FSsl != nullptr) {
            SSL_free(FSsl);
        }
    }
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    bool StartTls(ssl_ctx_st *context) {
        FSsl = SSL_new(context);
        // TLS starts on the already accepted socket, which lets a plain connection switch to TLS
        // after answering a CONNECT.
        SSL_set_fd(FSsl, FFd);
        if (SSL_accept(FSsl) != 1) {
            ERR_clear_error();
            return false;
        }
        return true;
    }
    qint64 Read(char *data, qint64 size) {
        if (FSsl != nullptr) {
            size_t read = 0;
            // Errors and a closed peer both come back as 0, which ReadRequest treats as the end of
            // the connection.
            return SSL_read_ex(FSsl, data, static_cast<size_t>(size), &read) == 1
                       ? static_cast<qint64>(read)
                       : 0;
        }
        const ssize_t read = ::recv(FFd, data, static_cast<size_t>(size), 0);
        return read > 0 ? read : 0;
    }
    bool Write(const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            qint64 written = 0;
            if (FSsl != nullptr) {
                size_t n = 0;
                written = SSL_write_ex(FSsl, bytes.constData() + done,
                                       static_cast<size_t>(bytes.size() - done), &n) == 1
                              ? static_cast<qint64>(n)
                              : -1;
            } else {
                // MSG_NOSIGNAL makes a write to a peer that went away fail with an error instead
                // of raising SIGPIPE in the test process.
                written = ::send(FFd, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            }
            // Partial writes loop until every byte is out. Any error or zero-byte write gives up
            // the connection.
            if (written <= 0) {
                return false;
            }
            done += written;
        }
        return true;
    }
    // One request: the head up to its empty line, then Content-Length bytes.
    bool ReadRequest(QByteArray &request) {
        char buffer[4096];
        // Loops while the head lacks its blank line or the bytes after it are fewer than
        // Content-Length. For example, an 18-byte head with Content-Length 5 needs 23 bytes in
        // all.
        while (HeadLength(request) < 0 ||
               request.size() <
                   HeadLength(request) + ContentLengthOf(request.left(HeadLength(request)))) {
            // Byte by byte until the head is complete: what follows may be TLS.
            const qint64 want = HeadLength(request) < 0 ? 1 : static_cast<qint64>(sizeof(buffer));
            const qint64 read = Read(buffer, want);
            if (read <= 0) {
                return false;
            }
            request.append(buffer, read);
        }
        return true;
    }
    void Shutdown() {
        if (FSsl != nullptr) {
            SSL_shutdown(FSsl);
        }
    }

private:
    int FFd;
    ssl_st *FSsl = nullptr;
};

TScriptedServer::TScriptedServer(const QString &certFile, const QString &keyFile, bool tls)
    : FTls(tls) {
    if (!certFile.isEmpty()) {
        FContext = SSL_CTX_new(TLS_server_method());
        // The context is made only when a certificate is given. Without one, a TLS server or a
        // StartTls step ends each connection at once.
        if (SSL_CTX_use_certificate_file(FContext, QFile::encodeName(certFile).constData(),
                                         SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(FContext, QFile::encodeName(keyFile).constData(),
                                        SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("scripted server: cannot load the TLS identity");
        }
    }
    FListen = ListenOnLoopback(FPort);
    FThread = std::thread([this] { Serve(); });
}

TScriptedServer::~TScriptedServer() {
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // The active socket is shut down under the same lock that Serve holds when it closes it
        // and clears FActiveFd. This wakes a blocked read without touching a descriptor already
        // closed.
        FStopping = true;
        if (FActiveFd >= 0) {
            ::shutdown(FActiveFd, SHUT_RDWR);
        }
    }
    // Wakes a connection that hangs or waits between repeats, while shutting down the listening
    // socket ends the poll early.
    FChanged.notify_all();
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
    // Freed only after the join, when no connection can still use the context.
    SSL_CTX_free(FContext);
}

void TScriptedServer::AddConnection(std::vector<TScriptedExchange> exchanges) {
    const std::lock_guard<std::mutex> guard(FLock);
    FScripts.push_back(std::move(exchanges));
}

std::vector<QByteArray> TScriptedServer::Requests() const {
    const std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
}

void TScriptedServer::WaitUntilServed() const {
    std::unique_lock<std::mutex> guard(FLock);
    // FScripts empties when a connection is accepted, not when it is served, so FBusy covers a
    // connection still in progress. A timeout returns silently.
    FChanged.wait_for(guard, std::chrono::seconds(30),
                      [this] { return FScripts.empty() && FBusy == 0; });
}

void TScriptedServer::Record(const QByteArray &request) {
    const std::lock_guard<std::mutex> guard(FLock);
    FRequests.push_back(request);
}

void TScriptedServer::Serve() {
    for (;;) {
        // The 200 ms timeout bounds how long the stop flag goes unchecked when no client connects.
        pollfd waiting{FListen, POLLIN, 0};
        ::poll(&waiting, 1, 200);
        std::vector<TScriptedExchange> script;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            if (FStopping) {
                return;
            }
        }
        if ((waiting.revents & POLLIN) == 0) {
            continue;
        }
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        {
            const std::lock_guard<std::mutex> guard(FLock);
            // A connection beyond the scripts gets an empty list: it is only shut down, after a
            // TLS handshake if the server speaks TLS.
            if (!FScripts.empty()) {
                script = std::move(FScripts.front());
                FScripts.pop_front();
            }
            FActiveFd = fd;
            ++FBusy;
        }
        ServeConnection(fd, script);
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FActiveFd = -1;
            --FBusy;
            ::close(fd);
        }
        FChanged.notify_all();
    }
}

void TScriptedServer::ServeConnection(int fd, const std::vector<TScriptedExchange> &exchanges) {
    TConnection connection(fd);
    if (FTls && (FContext == nullptr || !connection.StartTls(FContext))) {
        return;
    }
    for (const TScriptedExchange &exchange : exchanges) {
        if (exchange.ReadRequest) {
            QByteArray request;
            const bool complete = connection.ReadRequest(request);
            // A partial request is still recorded, so a test can see what arrived before the
            // connection ended.
            if (!request.isEmpty()) {
                Record(request);
            }
            if (!complete) {
                return;
            }
        }
        if (!connection.Write(exchange.Answer)) {
            return;
        }
        if (!exchange.Repeat.isEmpty() && !SendRepeats(connection, exchange)) {
            return;
        }
        switch (exchange.End) {
        case TScriptedExchange::TEnd::Close:
            connection.Shutdown();
            return;
        case TScriptedExchange::TEnd::Continue:
            break;
        case TScriptedExchange::TEnd::StartTls:
            if (FContext == nullptr || !connection.StartTls(FContext)) {
                return;
            }
            break;
        // Waits only for the destructor's stop flag, so the client sees an open, silent
        // connection.
        case TScriptedExchange::TEnd::Hang: {
            std::unique_lock<std::mutex> guard(FLock);
            FChanged.wait(guard, [this] { return FStopping; });
            return;
        }
        // Returns without Shutdown, so a TLS peer sees the socket close with no close_notify.
        case TScriptedExchange::TEnd::CutTls:
            return;
        }
    }
    connection.Shutdown();
}

bool TScriptedServer::SendRepeats(TConnection &connection, const TScriptedExchange &exchange) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(FLock);
            // This is true only when stopping. Otherwise the interval ran out and the next Repeat
            // goes out; with RepeatEveryMs 0 the repeats go out back to back.
            if (FChanged.wait_for(guard, std::chrono::milliseconds(exchange.RepeatEveryMs),
                                  [this] { return FStopping; })) {
                return false;
            }
        }
        if (!connection.Write(exchange.Repeat)) {
            return false;
        }
    }
}

// Binds a kernel-chosen port, reads it and closes the socket, leaving the number free for another
// process to bind.
int FreeLoopbackPort() {
    int port = 0;
    const int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}
