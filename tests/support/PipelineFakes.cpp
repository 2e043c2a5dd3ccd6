/*
 * Implements the pipeline test doubles and a polling wait. The fake downloads and the action log
 * each keep their state under one mutex. Each wakes its waiters through one condition variable,
 * notified after the lock is released. The download procedure and the action callback hold a
 * shared_ptr to their owner, so the owner lives as long as any task keeps the callback.
 */
#include "support/PipelineFakes.h"

#include "sv.Exceptions.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

void TGate::Open() {
    {
        const std::lock_guard lock(FMutex);
        FOpen = true;
    }
    FOpened.notify_all();
}

bool TGate::Pass(int timeoutMs) {
    std::unique_lock lock(FMutex);
    // The predicate covers both a gate opened before Pass is called and spurious wakeups. The
    // result is false only when the time ran out with the gate still closed.
    return FOpened.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FOpen; });
}

void TFakeDownloads::Script(const QString &url, TFakeAnswer answer) {
    const std::lock_guard lock(FMutex);
    FScript[url] = std::move(answer);
}

void TFakeDownloads::SetRandomDelay(int maxMs, int failOneIn) {
    const std::lock_guard lock(FMutex);
    FRandomMaxMs = maxMs;
    FFailOneIn = failOneIn;
}

TDownloadProcedure TFakeDownloads::Procedure() {
    return [self = shared_from_this()](const QString &url, const QString &localPath) {
        self->download(url, localPath);
    };
}

int TFakeDownloads::Peak() const {
    const std::lock_guard lock(FMutex);
    return FPeak;
}

int TFakeDownloads::Finished() const {
    const std::lock_guard lock(FMutex);
    return FFinished;
}

bool TFakeDownloads::WaitStarted(int n, int timeoutMs) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return FStarted >= n; });
}

bool TFakeDownloads::WaitFinished(int n, int timeoutMs) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return FFinished >= n; });
}

void TFakeDownloads::download(const QString &url, const QString &localPath) {
    TFakeAnswer answer;
    {
        const std::lock_guard lock(FMutex);
        // A scripted answer wins over the random settings. An unscripted URL with neither setting
        // gets the default answer: no delay, no failure and no gate.
        if (const auto it = FScript.find(url); it != FScript.end()) {
            answer = it->second;
        } else if (FRandomMaxMs > 0 || FFailOneIn > 0) {
            // There is one generator per thread, seeded once, so parallel downloads never share
            // its state. The delay is drawn from [0, maxMs] inclusive. With failOneIn 4, a draw
            // from [1, 4] equals 1 with a chance of one in four.
            thread_local std::mt19937 random(std::random_device{}());
            answer.DelayMs = std::uniform_int_distribution<int>(0, FRandomMaxMs)(random);
            if (FFailOneIn > 0 && std::uniform_int_distribution<int>(1, FFailOneIn)(random) == 1) {
                answer.Fail = QStringLiteral("random failure");
            }
        }
        // Counted before any gate or delay, so downloads that overlap while waiting raise FPeak to
        // the largest number running at once.
        FPeak = std::max(FPeak, ++FInFlight);
        ++FStarted;
    }
    FChanged.notify_all();
    const auto finish = [this] {
        {
            const std::lock_guard lock(FMutex);
            --FInFlight;
            ++FFinished;
        }
        FChanged.notify_all();
    };
    if (answer.Gate) {
        answer.Gate->Pass();
    }
    if (answer.DelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
    }
    if (!answer.Fail.isEmpty()) {
        // Counted as finished before the throw, so FInFlight comes back down and WaitFinished also
        // counts failed downloads.
        finish();
        throw Exception(answer.Fail);
    }
    // Plain stdio, not QFile: a QObject would give the pool's long-lived worker
    // threads Qt thread data that exists until the process ends.
    std::FILE *file = std::fopen(QFile::encodeName(localPath).constData(), "wb");
    if (file == nullptr) {
        finish();
        throw Exception(QStringLiteral("Cannot create file ") + localPath);
    }
    // The file holds the URL's UTF-8 bytes, so a test can tell which URL was written to which
    // path.
    const QByteArray content = url.toUtf8();
    std::fwrite(content.constData(), 1, static_cast<size_t>(content.size()), file);
    std::fclose(file);
    finish();
}

TRetriever::TActionFunction TActionLog::Callback(std::optional<TRetriever::TActionKind> throwOn) {
    return [self = shared_from_this(), throwOn](TRetriever::TActionKind kind, const QString &text,
                                                TReadingNumber reading) {
        {
            const std::lock_guard lock(self->FMutex);
            // Recorded before any throw, so an action that makes the callback raise is still
            // logged and counted.
            self->FActions.emplace_back(kind, text);
            self->FReadings.push_back(reading);
            ++self->FCount;
        }
        self->FAdded.notify_all();
        if (throwOn && *throwOn == kind) {
            throw Exception(QStringLiteral("receiver failed"));
        }
    };
}

std::optional<TActionLog::TAction> TActionLog::Next(int timeoutMs) {
    std::unique_lock lock(FMutex);
    if (!FAdded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !FActions.empty(); })) {
        return std::nullopt;
    }
    // Next consumes actions from the front, while FCount and FReadings keep everything ever
    // recorded.
    TAction action = FActions.front();
    FActions.pop_front();
    return action;
}

int TActionLog::Count() const {
    const std::lock_guard lock(FMutex);
    return FCount;
}

std::vector<TReadingNumber> TActionLog::Readings() const {
    const std::lock_guard lock(FMutex);
    return FReadings;
}

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms. A condition that is already true returns true at once, even with a zero
    // timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
