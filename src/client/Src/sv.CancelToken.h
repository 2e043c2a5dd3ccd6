// sv.CancelToken: a flag that tells the network requests of one owner (a playlist
// queue) to stop. The owner sets it from any thread; a request reads it while it
// waits on its socket and ends with "Request cancelled." soon after.
// TCancelScope makes a token the calling thread's current one for its lifetime,
// so that the download procedure's requests find it without taking it as a
// parameter. Threads: Cancel and IsCancelled from any thread; the current token
// belongs to one thread.
#pragma once

#include <atomic>

class TCancelToken final {
public:
    void Cancel() noexcept { FCancelled.store(true, std::memory_order_release); }
    [[nodiscard]] bool IsCancelled() const noexcept {
        return FCancelled.load(std::memory_order_acquire);
    }

    // The calling thread's current token, or none.
    [[nodiscard]] static const TCancelToken *Current() noexcept;

private:
    std::atomic<bool> FCancelled = false;
};

class TCancelScope final {
public:
    explicit TCancelScope(const TCancelToken *token) noexcept;
    ~TCancelScope();
    TCancelScope(const TCancelScope &) = delete;
    TCancelScope &operator=(const TCancelScope &) = delete;

private:
    const TCancelToken *FPrevious;
};
