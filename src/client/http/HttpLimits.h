// HttpLimits: the bounds of one HTTP request, whatever the peer does: a connect
// within ConnectMs, every single wait for the socket (reads, writes, the proxy's
// CONNECT answer and the TLS handshake included) within ReadMs, and the whole
// request (connect, tunnel, handshake, head and body) within RequestMs; and the
// cancel token of the thread that started it. The socket asks before every poll
// how long it may wait; past a bound, or once the token is set, it gets the error
// instead. Used by the one thread that runs the request.
#pragma once

#include <chrono>

class TCancelToken;

struct THttpTimeLimits {
    int ConnectMs = 30000;
    int ReadMs = 30000;
    int RequestMs = 120000;
};

enum class THttpWait { CONNECT, READ, WRITE };

class THttpDeadlines final {
public:
    using TClock = std::chrono::steady_clock;
    // While a token is set, no single poll lasts longer than this.
    static constexpr int kCancelCheckMs = 100;

    THttpDeadlines() : THttpDeadlines(THttpTimeLimits{}, nullptr) {}
    // Starts the whole request's clock now.
    THttpDeadlines(const THttpTimeLimits &limits, const TCancelToken *cancel);

    // Raises "Request cancelled." or "Request timed out." when either has happened.
    void Check() const;
    // How long the next poll of a wait that began at since may last, in ms; raises
    // "Connect timed out.", "Read timed out." (EReadTimedOut), a write time-out
    // (socket error 10060) or one of Check's errors when a bound is passed.
    [[nodiscard]] int NextPollMs(THttpWait kind, TClock::time_point since) const;

private:
    THttpTimeLimits FLimits;
    const TCancelToken *FCancel;
    TClock::time_point FRequestEnd;
};
