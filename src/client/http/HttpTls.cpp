/*
 * Wraps a connected THttpSocket in an OpenSSL client connection offered as an IHttpStream. The
 * constructor runs the whole handshake. It sets up a context limited to TLS 1.2 or newer that
 * verifies the peer against the default store plus HttpTrust's files for the host, then checks the
 * host or IP name, sends SNI and loops on SSL_connect, waiting on the socket whenever OpenSSL
 * wants to read or write. Read and Write retry the same way, checking the request's bounds before
 * each try. FUnclean marks a peer that closed without a TLS close, FBroken any failure; either
 * stops further reads and skips the polite shutdown.
 */
#include "http/HttpTls.h"

#include "http/HttpErrors.h"
#include "http/HttpSocket.h"
#include "http/HttpTrust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>

namespace {

// OpenSSL 3 starts itself and keeps its own locks; the explicit start runs once,
// under a lock, so a failure is reported on every connection that needs it. Its
// clean-up at exit is turned off: the exit does not join pool workers that may still
// be inside a TLS read, and the process's end frees everything anyway.
void StartTlsLibrary() {
    // A failed start leaves started false, so the next call under the lock tries OPENSSL_init_ssl
    // again rather than remembering the failure.
    static std::mutex lock;
    static bool started = false;
    const std::lock_guard<std::mutex> guard(lock);
    if (!started) {
        started = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS |
                                       OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT,
                                   nullptr) == 1;
    }
    if (!started) {
        throw Exception(QStringLiteral("Could not load SSL library."));
    }
}

// OpenSSL's queued error texts, oldest first, and the certificate check's result.
QString OpenSslErrorText(const ssl_st *ssl) {
    // ERR_get_error empties the thread's queue, so each text appears once; the verification result
    // is appended only when an SSL object is passed, as on a failed SSL_connect.
    QString text;
    while (const unsigned long error = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(error, buffer, sizeof(buffer));
        if (!text.isEmpty()) {
            text += QStringLiteral("\r\n");
        }
        text += QString::fromLatin1(buffer);
    }
    if (ssl != nullptr) {
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            text += QStringLiteral(" (") +
                    QString::fromLatin1(X509_verify_cert_error_string(verify)) + u')';
        }
    }
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

[[noreturn]] void RaiseConnectError(const ssl_st *ssl) {
    throw Exception(QStringLiteral("Error connecting with SSL.\r\n") + OpenSslErrorText(ssl));
}

} // namespace

TTlsStream::TTlsStream(THttpSocket &socket, const QString &host, bool ipLiteral) : FSocket(socket) {
    // A constructor that throws never reaches the destructor, so whatever Handshake allocated is
    // freed here and the queued errors dropped before rethrowing; either pointer may still be
    // null.
    try {
        Handshake(host, ipLiteral);
    } catch (...) {
        SSL_free(FSsl);
        SSL_CTX_free(FContext);
        ERR_clear_error();
        throw;
    }
}

void TTlsStream::Handshake(const QString &host, bool ipLiteral) {
    StartTlsLibrary();
    // Drops errors left by earlier work on this thread, so a failure's text describes only this
    // handshake.
    ERR_clear_error();
    FContext = SSL_CTX_new(TLS_client_method());
    if (FContext == nullptr) {
        RaiseConnectError(nullptr);
    }
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    SSL_CTX_set_mode(FContext, SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
    // The host's registered PEM files are loaded into this connection's own context, so they are
    // trusted for it and for no other.
    if (SSL_CTX_set_default_verify_paths(FContext) != 1 || !HttpTrust::ApplyTo(FContext, host)) {
        RaiseConnectError(nullptr);
    }
    FSsl = SSL_new(FContext);
    if (FSsl == nullptr) {
        RaiseConnectError(nullptr);
    }
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(FSsl);
    // An IP literal is matched against the certificate's IP addresses and a name against its DNS
    // names; server name indication is sent only for names, as the next check shows.
    const int checked = ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                                  : SSL_set1_host(FSsl, name.constData());
    if (checked != 1) {
        RaiseConnectError(nullptr);
    }
    if (!ipLiteral && SSL_set_tlsext_host_name(FSsl, name.constData()) != 1) {
        RaiseConnectError(nullptr);
    }
    // OpenSSL reads and writes the socket handle itself, which is why every pause goes through the
    // socket's Wait rather than Receive or SendAll.
    if (SSL_set_fd(FSsl, static_cast<int>(FSocket.Handle())) != 1) {
        RaiseConnectError(nullptr);
    }
    // On the non-blocking socket SSL_connect returns WANT_READ or WANT_WRITE until the peer's part
    // arrives or the socket can take more; each pause waits within the socket's bounds and then
    // tries again.
    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(FSsl);
        if (result == 1) {
            return;
        }
        const int error = SSL_get_error(FSsl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            FBroken = true;
            RaiseConnectError(FSsl);
        }
        // A read time-out and a write time-out (socket error 10060) both become the same handshake
        // message; other wait failures, such as a cancel or the request's end, pass through
        // unchanged, and every failure marks the stream broken.
        try {
            FSocket.Wait(error == SSL_ERROR_WANT_READ ? THttpWait::READ : THttpWait::WRITE);
        } catch (const EReadTimedOut &) {
            FBroken = true;
            throw Exception(
                QStringLiteral("Error connecting with SSL.\r\nThe handshake timed out."));
        } catch (const ESocketError &timedOut) {
            FBroken = true;
            if (timedOut.ErrorCode() == SocketError::kTimedOut) {
                throw Exception(
                    QStringLiteral("Error connecting with SSL.\r\nThe handshake timed out."));
            }
            throw;
        } catch (...) {
            FBroken = true;
            throw;
        }
    }
}

// The close notification is sent only when the connection ended neither broken nor uncleanly; its
// answer is not awaited, and any errors it queues are cleared.
TTlsStream::~TTlsStream() {
    if (FSsl != nullptr) {
        if (!FBroken && !FUnclean) {
            SSL_shutdown(FSsl);
        }
        SSL_free(FSsl);
    }
    SSL_CTX_free(FContext);
    ERR_clear_error();
}

// Returns 0 as end of stream for a TLS close from the peer, for a connection cut without one, and
// for any call once the stream is unclean or broken, so later reads keep seeing the end.
qint64 TTlsStream::Read(char *data, qint64 capacity) {
    if (FUnclean || FBroken) {
        return 0;
    }
    for (;;) {
        FSocket.CheckDeadlines();
        ERR_clear_error();
        size_t received = 0;
        if (SSL_read_ex(FSsl, data, static_cast<size_t>(capacity), &received) == 1) {
            return static_cast<qint64>(received);
        }
        // Taken right after the failed read, before further calls can replace the thread's last
        // socket error.
        const int socketError = THttpSocket::LastError();
        // SSL_read_ex reports failure as 0, so 0 stands in correctly for its return value here.
        switch (SSL_get_error(FSsl, 0)) {
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_WANT_READ:
            WaitOrBreak(THttpWait::READ);
            continue;
        case SSL_ERROR_WANT_WRITE:
            WaitOrBreak(THttpWait::WRITE);
            continue;
        case SSL_ERROR_SYSCALL:
            FBroken = true;
            // A Winsock time-out (WSAETIMEDOUT) is fatal to OpenSSL's socket layer, not a retry.
            if (socketError == SocketError::kTimedOut) {
                throw EReadTimedOut();
            }
            // With OpenSSL's queue empty and a real socket error number, that error is raised;
            // otherwise (no number, 10004, or a queued OpenSSL error) the connection counts as cut
            // short and reads as end of stream with EndedUncleanly set.
            if (ERR_peek_error() == 0 && socketError != 0 && socketError != 10004) {
                throw ESocketError(socketError);
            }
            FUnclean = true;
            return 0;
        case SSL_ERROR_SSL:
            // OpenSSL 3 reports a TCP close without a TLS close under this reason; it becomes an
            // unclean end rather than an error, and EndedUncleanly leaves the decision to the
            // caller.
            if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                FUnclean = true;
                ERR_clear_error();
                return 0;
            }
            FBroken = true;
            throw Exception(OpenSslErrorText(nullptr));
        default:
            FBroken = true;
            throw Exception(OpenSslErrorText(nullptr));
        }
    }
}

// The loop advances by the count each successful SSL_write_ex reports until size reaches 0, so a
// size of 0 or less sends nothing.
void TTlsStream::Write(const char *data, qint64 size) {
    while (size > 0) {
        FSocket.CheckDeadlines();
        ERR_clear_error();
        size_t written = 0;
        if (SSL_write_ex(FSsl, data, static_cast<size_t>(size), &written) == 1) {
            data += written;
            size -= static_cast<qint64>(written);
            continue;
        }
        const int socketError = THttpSocket::LastError();
        switch (SSL_get_error(FSsl, 0)) {
        case SSL_ERROR_WANT_READ:
            WaitOrBreak(THttpWait::READ);
            continue;
        case SSL_ERROR_WANT_WRITE:
            WaitOrBreak(THttpWait::WRITE);
            continue;
        case SSL_ERROR_SYSCALL:
            FBroken = true;
            // A system failure that left no socket error number is reported as connection reset
            // (10054).
            throw ESocketError(socketError != 0 ? socketError : SocketError::kConnectionReset);
        default:
            FBroken = true;
            throw Exception(OpenSslErrorText(nullptr));
        }
    }
}

void TTlsStream::WaitOrBreak(THttpWait kind) {
    try {
        FSocket.Wait(kind);
    } catch (...) {
        // A stream that stopped inside a record is not shut down politely.
        FBroken = true;
        throw;
    }
}
