/*
 * Turns a request's time limits into the length of each socket poll, and into the errors raised
 * once a bound passes or the cancel token is set. The request's end is fixed when a THttpDeadlines
 * is built, while each wait passes its own start, so the per-wait bound restarts with every wait
 * and the request's bound does not.
 */
#include "http/HttpLimits.h"

#include "http/HttpErrors.h"
#include "sv.CancelToken.h"

#include <algorithm>

namespace {

// Whole milliseconds still left, rounded up so that a poll never spins at 0.
long long MillisecondsLeft(THttpDeadlines::TClock::time_point end,
                           THttpDeadlines::TClock::time_point now) {
    const auto left = end - now;
    if (left <= THttpDeadlines::TClock::duration::zero()) {
        return 0;
    }
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

} // namespace

THttpDeadlines::THttpDeadlines(const THttpTimeLimits &limits, const TCancelToken *cancel)
    : FLimits(limits), FCancel(cancel),
      FRequestEnd(TClock::now() + std::chrono::milliseconds(limits.RequestMs)) {}

void THttpDeadlines::Check() const {
    if (FCancel != nullptr && FCancel->IsCancelled()) {
        throw Exception(QStringLiteral("Request cancelled."));
    }
    if (TClock::now() >= FRequestEnd) {
        throw Exception(QStringLiteral("Request timed out."));
    }
}

// Check runs first, so a cancel or the request's end outranks the wait's own limit.
int THttpDeadlines::NextPollMs(THttpWait kind, TClock::time_point since) const {
    Check();
    const TClock::time_point now = TClock::now();
    const int limit = kind == THttpWait::CONNECT ? FLimits.ConnectMs : FLimits.ReadMs;
    const long long waitLeft = MillisecondsLeft(since + std::chrono::milliseconds(limit), now);
    if (waitLeft == 0) {
        switch (kind) {
        case THttpWait::CONNECT:
            throw Exception(QStringLiteral("Connect timed out."));
        case THttpWait::READ:
            throw EReadTimedOut();
        case THttpWait::WRITE:
            throw ESocketError(SocketError::kTimedOut);
        }
    }
    // A read that began 29 950 ms ago under a 30 000 ms ReadMs, with 5 000 ms left on the request,
    // polls min(50, 5000) = 50 ms; max(1, …) keeps the poll positive if the request's end is
    // reached between Check and now.
    long long poll = std::min(waitLeft, std::max(1LL, MillisecondsLeft(FRequestEnd, now)));
    if (FCancel != nullptr) {
        poll = std::min<long long>(poll, kCancelCheckMs);
    }
    return static_cast<int>(poll);
}
