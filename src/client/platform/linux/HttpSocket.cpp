// Linux sockets for the HTTP client: non-blocking BSD sockets waited for with
// poll, errno mapped to the Windows socket error numbers, MSG_NOSIGNAL on every
// send and SIGPIPE ignored once (TLS writes go through OpenSSL's own write calls).
#include "http/HttpSocket.h"

#include "http/HttpErrors.h"

#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Maps errno to the Windows socket error number that the rest of the HTTP client compares against.
// Some errno values share one number: EACCES and EPERM, EMFILE and ENFILE, ECONNRESET and EPIPE,
// ENOBUFS and ENOMEM. Any errno not listed is returned unchanged, so callers can also see raw
// errno values.
int WindowsErrorOf(int error) {
    switch (error) {
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    case EAGAIN:
        return SocketError::kWouldBlock;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EMSGSIZE:
        return 10040;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return SocketError::kAddressNotAvailable;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
    case EPIPE:
        return SocketError::kConnectionReset;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETIMEDOUT:
        return SocketError::kTimedOut;
    case ECONNREFUSED:
        return SocketError::kConnectionRefused;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return error;
    }
}

// It reads errno through LastError, so it must run straight after the failing call, before
// anything else can overwrite errno.
[[noreturn]] void RaiseLastError() {
    throw ESocketError(THttpSocket::LastError());
}

// Signal handling is process-wide, so one call is enough, and call_once keeps sockets built on
// several threads from racing over it.
void IgnoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// A temporary failure and a permanent failure get their own codes. EAI_SYSTEM means the cause is
// in errno. Every other resolver code, an unknown name among them, counts as host not found.
int ResolverError(int result) {
    switch (result) {
    case EAI_AGAIN:
        return SocketError::kTryAgain;
    case EAI_FAIL:
        return SocketError::kNoRecovery;
    case EAI_SYSTEM:
        return WindowsErrorOf(errno);
    default:
        return SocketError::kHostNotFound;
    }
}

// "localhost" in any letter case becomes the loopback address with no lookup. A dotted literal is
// parsed directly. Only other names go to getaddrinfo, and its first result is taken.
in_addr ResolveIPv4(const QString &host) {
    in_addr address{};
    if (host.compare(QStringLiteral("LOCALHOST"), Qt::CaseInsensitive) == 0) {
        address.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    const QByteArray name = host.toUtf8();
    // As a C string, an empty name or one holding a zero byte would mean nothing or be cut short,
    // so both fail before any lookup.
    if (name.isEmpty() || name.contains('\0')) {
        throw ESocketError(SocketError::kHostNotFound);
    }
    if (::inet_pton(AF_INET, name.constData(), &address) == 1) {
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    // A zero result with no address list is treated like an unknown name.
    if (result != 0 || found == nullptr) {
        throw ESocketError(result != 0 ? ResolverError(result) : SocketError::kHostNotFound);
    }
    // With AF_INET in the hints, every result is a sockaddr_in. The list is freed only on this
    // path; the paths that throw never got one.
    address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

} // namespace

THttpSocket::THttpSocket(const THttpDeadlines &deadlines) : FDeadlines(deadlines) {
    IgnoreSigpipeOnce();
}

THttpSocket::~THttpSocket() {
    Close();
}

int THttpSocket::LastError() noexcept {
    return WindowsErrorOf(errno);
}

// An earlier connection is closed first, so one object can connect again.
void THttpSocket::Connect(const QString &host, int port, bool ipv6) {
    Close();
    if (port < 1 || port > 65535) {
        throw ESocketError(SocketError::kAddressNotAvailable);
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(static_cast<uint16_t>(port));
        // The IPv6 path takes only a literal address; a name fails as host not found.
        if (::inet_pton(AF_INET6, host.toUtf8().constData(), &address->sin6_addr) != 1) {
            throw ESocketError(SocketError::kHostNotFound);
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(static_cast<uint16_t>(port));
        address->sin_addr = ResolveIPv4(host);
        length = sizeof(sockaddr_in);
    }
    // The socket is non-blocking so that connect returns at once and every wait goes through Wait,
    // bounded by FDeadlines.
    const int fd =
        ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        RaiseLastError();
    }
    // FHandle is stored before connect so that Close in the catch block releases the descriptor on
    // any failure.
    FHandle = fd;
    try {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&storage), length) != 0) {
            // EINTR, like EINPROGRESS, leaves the connection going on in the background, so both
            // wait for it.
            if (errno != EINPROGRESS && errno != EINTR) {
                RaiseLastError();
            }
            Wait(THttpWait::CONNECT);
            int error = 0;
            socklen_t size = sizeof(error);
            // Once the socket is writable, SO_ERROR holds the connect result; for example
            // ECONNREFUSED becomes kConnectionRefused.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                RaiseLastError();
            }
            if (error != 0) {
                throw ESocketError(WindowsErrorOf(error));
            }
        }
    } catch (...) {
        Close();
        throw;
    }
    // Small request pieces go out at once; a failure here is ignored.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

// Each pass checks the deadlines first. For example, 10000 bytes with 6000 taken by send leave the
// next pass sending 4000 from data+6000.
void THttpSocket::SendAll(const char *data, qint64 size) {
    while (size > 0) {
        FDeadlines.Check();
        const ssize_t sent =
            ::send(static_cast<int>(FHandle), data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                Wait(THttpWait::WRITE);
                continue;
            }
            RaiseLastError();
        }
        data += sent;
        size -= sent;
    }
}

// Returns after the first successful recv: it may return fewer bytes than capacity, and 0 means
// the peer closed the connection.
qint64 THttpSocket::Receive(char *data, qint64 capacity) {
    for (;;) {
        FDeadlines.Check();
        const ssize_t received =
            ::recv(static_cast<int>(FHandle), data, static_cast<size_t>(capacity), 0);
        if (received >= 0) {
            return received;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Wait(THttpWait::READ);
            continue;
        }
        RaiseLastError();
    }
}

// The start time is taken once, so NextPollMs measures this whole wait even across repeated polls.
// A poll timeout only loops back, so ending the wait when time runs out is left to FDeadlines.
void THttpSocket::Wait(THttpWait kind) {
    const auto since = THttpDeadlines::TClock::now();
    pollfd entry{};
    entry.fd = static_cast<int>(FHandle);
    // Every kind except READ, CONNECT included, waits for writability; a connecting socket becomes
    // writable when connect completes.
    entry.events = kind == THttpWait::READ ? POLLIN : POLLOUT;
    for (;;) {
        const int milliseconds = FDeadlines.NextPollMs(kind, since);
        entry.revents = 0;
        const int result = ::poll(&entry, 1, milliseconds);
        if (result > 0) {
            return; // ready, or an error that the next call reports
        }
        if (result < 0 && errno != EINTR) {
            RaiseLastError();
        }
    }
}

// Resetting FHandle to -1 makes a repeated Close, for example from the destructor after Connect,
// do nothing.
void THttpSocket::Close() noexcept {
    if (FHandle >= 0) {
        ::close(static_cast<int>(FHandle));
        FHandle = -1;
    }
}
