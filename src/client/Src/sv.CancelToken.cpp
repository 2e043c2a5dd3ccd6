/*
 * One current-token pointer is kept per thread. Each scope saves the previous pointer and restores
 * it, so nested scopes unwind in order.
 */
#include "sv.CancelToken.h"

namespace {

thread_local const TCancelToken *gCurrent = nullptr;

} // namespace

const TCancelToken *TCancelToken::Current() noexcept {
    return gCurrent;
}

TCancelScope::TCancelScope(const TCancelToken *token) noexcept : FPrevious(gCurrent) {
    gCurrent = token;
}

TCancelScope::~TCancelScope() {
    gCurrent = FPrevious;
}
