// HttpSocket: one TCP client socket in non-blocking mode, used by one thread (one
// implementation per platform under platform/). Every wait for the socket polls
// within the request's bounds (HttpLimits): a connect that does not complete, a
// peer that stops sending or reading, a request that runs too long and a
// cancelled request all end with an error. Failures raise ESocketError with the
// Windows socket error number. No signal ever ends the process when the peer has
// gone.
#pragma once

#include "http/HttpLimits.h"

#include <QtGlobal>

class QString;

class THttpSocket final {
public:
    // deadlines: the request's bounds; must outlive the socket.
    explicit THttpSocket(const THttpDeadlines &deadlines);
    ~THttpSocket();
    THttpSocket(const THttpSocket &) = delete;
    THttpSocket &operator=(const THttpSocket &) = delete;

    // Resolves the host ("LOCALHOST" as 127.0.0.1, a dotted address as itself, a
    // name to its first IPv4 address; ipv6: the host is an IPv6 literal) and
    // connects. A port outside 1..65535 fails.
    void Connect(const QString &host, int port, bool ipv6);
    // Sends every byte.
    void SendAll(const char *data, qint64 size);
    // Receives up to capacity bytes; 0 when the peer has closed its end.
    qint64 Receive(char *data, qint64 capacity);
    // Waits until the socket can be read (READ) or written (WRITE), within the
    // bounds; for the TLS layer, which reads and writes the socket itself.
    void Wait(THttpWait kind);
    // Raises when the request was cancelled or ran out of time.
    void CheckDeadlines() const { FDeadlines.Check(); }
    void Close() noexcept;

    [[nodiscard]] qintptr Handle() const noexcept { return FHandle; }

    // The calling thread's last socket error as a Windows socket error number.
    [[nodiscard]] static int LastError() noexcept;

private:
    const THttpDeadlines &FDeadlines;
    qintptr FHandle = -1;
};
