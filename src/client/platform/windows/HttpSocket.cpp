// Windows sockets for the HTTP client: Winsock 2, started once per process,
// non-blocking sockets waited for with select; the error numbers are Winsock's own. Windows raises
// no signal for a closed peer.
#include "http/HttpSocket.h"

#include "http/HttpErrors.h"

#include <QString>

#include <mutex>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// WSAStartup runs once per process under call_once; its result stays in a static, so every later
// call throws the same error instead of retrying.
void StartWinsockOnce() {
    static std::once_flag once;
    static int startError = 0;
    std::call_once(once, [] {
        WSADATA data{};
        startError = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startError != 0) {
        throw ESocketError(startError);
    }
}

// Yields one IPv4 address: "localhost" in any letter case maps to loopback without a lookup,
// dotted numbers are parsed directly, and any other name goes through getaddrinfo, whose first
// result is used.
in_addr ResolveIPv4(const QString &host) {
    in_addr address{};
    if (host.compare(QStringLiteral("LOCALHOST"), Qt::CaseInsensitive) == 0) {
        address.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    const QByteArray name = host.toUtf8();
    // An empty name, or one with an embedded zero that the C calls would cut short, is refused as
    // host not found.
    if (name.isEmpty() || name.contains('\0')) {
        throw ESocketError(SocketError::kHostNotFound);
    }
    if (inet_pton(AF_INET, name.constData(), &address) == 1) {
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int result = getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        // A getaddrinfo failure passes its own error code on unchanged; a success with no result
        // becomes host not found.
        throw ESocketError(result != 0 ? result : SocketError::kHostNotFound);
    }
    address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

} // namespace

THttpSocket::THttpSocket(const THttpDeadlines &deadlines) : FDeadlines(deadlines) {
    StartWinsockOnce();
}

THttpSocket::~THttpSocket() {
    Close();
}

int THttpSocket::LastError() noexcept {
    return WSAGetLastError();
}

void THttpSocket::Connect(const QString &host, int port, bool ipv6) {
    // Any earlier socket is closed first, so Connect can be called again on the same object.
    Close();
    if (port < 1 || port > 65535) {
        throw ESocketError(SocketError::kAddressNotAvailable);
    }
    sockaddr_storage storage{};
    int length = 0;
    // With ipv6 the host must be a literal address: no name lookup is done, and anything else is
    // host not found.
    if (ipv6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(static_cast<u_short>(port));
        if (inet_pton(AF_INET6, host.toUtf8().constData(), &address->sin6_addr) != 1) {
            throw ESocketError(SocketError::kHostNotFound);
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(static_cast<u_short>(port));
        address->sin_addr = ResolveIPv4(host);
        length = sizeof(sockaddr_in);
    }
    const SOCKET handle = socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        throw ESocketError(LastError());
    }
    // The handle is stored before the steps that can fail, so the catch below closes it on any
    // error.
    FHandle = static_cast<qintptr>(handle);
    try {
        u_long nonBlocking = 1;
        if (ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) {
            throw ESocketError(LastError());
        }
        // A non-blocking connect normally returns WSAEWOULDBLOCK; after the wait, SO_ERROR tells
        // whether the connection succeeded or failed.
        if (connect(handle, reinterpret_cast<const sockaddr *>(&storage), length) != 0) {
            if (LastError() != WSAEWOULDBLOCK) {
                throw ESocketError(LastError());
            }
            Wait(THttpWait::CONNECT);
            int error = 0;
            int size = sizeof(error);
            if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) !=
                0) {
                throw ESocketError(LastError());
            }
            if (error != 0) {
                throw ESocketError(error);
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

void THttpSocket::SendAll(const char *data, qint64 size) {
    while (size > 0) {
        FDeadlines.Check();
        // send takes an int length, so each round sends at most 1 GiB; the deadline is checked
        // before every round, including after each wait.
        const int piece = static_cast<int>(qMin<qint64>(size, 1 << 30));
        const int sent = send(static_cast<SOCKET>(FHandle), data, piece, 0);
        if (sent == SOCKET_ERROR) {
            if (LastError() == WSAEWOULDBLOCK) {
                Wait(THttpWait::WRITE);
                continue;
            }
            throw ESocketError(LastError());
        }
        data += sent;
        size -= sent;
    }
}

qint64 THttpSocket::Receive(char *data, qint64 capacity) {
    for (;;) {
        FDeadlines.Check();
        const int piece = static_cast<int>(qMin<qint64>(capacity, 1 << 30));
        // Returns at once with whatever recv gave, 0 included when the peer has closed; only
        // WSAEWOULDBLOCK leads to a wait and another try.
        const int received = recv(static_cast<SOCKET>(FHandle), data, piece, 0);
        if (received != SOCKET_ERROR) {
            return received;
        }
        if (LastError() != WSAEWOULDBLOCK) {
            throw ESocketError(LastError());
        }
        Wait(THttpWait::READ);
    }
}

// select, not WSAPoll: WSAPoll does not report a connect that failed.
void THttpSocket::Wait(THttpWait kind) {
    // The start of the wait is fixed once and passed to NextPollMs on every round; a round that
    // times out with nothing ready just loops and asks again.
    const auto since = THttpDeadlines::TClock::now();
    const SOCKET handle = static_cast<SOCKET>(FHandle);
    for (;;) {
        const int milliseconds = FDeadlines.NextPollMs(kind, since);
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(handle, &ready);
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(handle, &failed);
        timeval limit{};
        // 2500 ms becomes 2 s and 500000 µs.
        limit.tv_sec = milliseconds / 1000;
        limit.tv_usec = (milliseconds % 1000) * 1000;
        const bool reading = kind == THttpWait::READ;
        const int result =
            select(0, reading ? &ready : nullptr, reading ? nullptr : &ready, &failed, &limit);
        if (result == SOCKET_ERROR) {
            throw ESocketError(LastError());
        }
        if (result > 0) {
            return; // ready, or an error that the next call reports
        }
    }
}

void THttpSocket::Close() noexcept {
    // Both INVALID_SOCKET and -1 mean no socket; FHandle is then set to -1, so repeated Close
    // calls do nothing.
    if (FHandle != static_cast<qintptr>(INVALID_SOCKET) && FHandle != -1) {
        closesocket(static_cast<SOCKET>(FHandle));
    }
    FHandle = -1;
}
