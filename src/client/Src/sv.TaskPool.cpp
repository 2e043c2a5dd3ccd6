/*
 * Each task's outcome lives in a TTaskState that its handles and the worker running it share
 * through shared_ptr; it goes from PENDING through RUNNING to DONE, FAULTED or CANCELLED, or
 * straight from PENDING to CANCELLED, each change under its own mutex. The pool keeps its queue,
 * worker threads and retired threads under FMutex; workers wait on FWake, take tasks in queue
 * order and execute them outside the lock. Threads that retired for lack of work are joined by the
 * next Run or by the destructor.
 */
#include "sv.TaskPool.h"

#include "sv.Exceptions.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

// One task's state, shared by its handles and the worker that runs it.
class TTaskState final {
public:
    explicit TTaskState(std::function<void()> procedure) : FProcedure(std::move(procedure)) {}

    // Runs the procedure unless the task was cancelled before it began.
    void Execute() {
        // Moving the procedure out under the lock means a Cancel from now on finds RUNNING and
        // cannot drop it, and a second Execute returns at once.
        std::function<void()> procedure;
        {
            const std::lock_guard lock(FMutex);
            if (FPhase != TPhase::PENDING) {
                return;
            }
            FPhase = TPhase::RUNNING;
            procedure = std::move(FProcedure);
            FProcedure = nullptr;
        }
        QString error;
        bool faulted = false;
        // Every exception is caught so none ends the worker thread; its message is kept for Wait
        // to raise.
        try {
            procedure();
        } catch (const Exception &e) {
            faulted = true;
            error = e.Message();
        } catch (const std::exception &e) {
            faulted = true;
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            faulted = true;
            error = QStringLiteral("Unknown error");
        }
        // What the procedure holds is released before its end is announced.
        procedure = nullptr;
        {
            const std::lock_guard lock(FMutex);
            FError = error;
            // A cancel asked for during the run wins over success and failure alike, so Wait
            // raises "Cancelled" even when the procedure finished.
            if (FCancelRequested) {
                FPhase = TPhase::CANCELLED;
            } else {
                FPhase = faulted ? TPhase::FAULTED : TPhase::DONE;
            }
        }
        FEnded.notify_all();
    }

    bool Wait(int timeoutMs) {
        std::unique_lock lock(FMutex);
        const bool ended =
            FEnded.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [this] {
                return FPhase != TPhase::PENDING && FPhase != TPhase::RUNNING;
            });
        if (!ended) {
            return false;
        }
        if (FPhase == TPhase::CANCELLED) {
            throw Exception(QStringLiteral("Cancelled"));
        }
        if (FPhase == TPhase::FAULTED) {
            throw Exception(FError);
        }
        return true;
    }

    void Cancel() {
        std::function<void()> dropped;
        {
            const std::lock_guard lock(FMutex);
            if (FPhase == TPhase::PENDING) {
                FPhase = TPhase::CANCELLED;
                dropped = std::move(FProcedure);
                FProcedure = nullptr;
            } else if (FPhase == TPhase::RUNNING) {
                // Only a flag: the procedure is not interrupted, and Execute wakes the waiters
                // when it ends.
                FCancelRequested = true;
                return;
            } else {
                return;
            }
        }
        FEnded.notify_all();
        // dropped releases what the procedure held, outside the lock.
    }

private:
    enum class TPhase { PENDING, RUNNING, DONE, CANCELLED, FAULTED };

    std::mutex FMutex;
    std::condition_variable FEnded;
    TPhase FPhase = TPhase::PENDING;
    bool FCancelRequested = false;
    std::function<void()> FProcedure;
    QString FError;
};

TTaskHandle::TTaskHandle(std::shared_ptr<TTaskState> state) : FState(std::move(state)) {}

bool TTaskHandle::Wait(int timeoutMs) const {
    if (!FState) {
        throw Exception(QStringLiteral("No task"));
    }
    return FState->Wait(timeoutMs);
}

void TTaskHandle::Cancel() const {
    if (FState) {
        FState->Cancel();
    }
}

// Clamps the limits: TTaskPool(0, 0, 0) has exactly one worker; TTaskPool(4, 2) keeps four and
// adds none.
TTaskPool::TTaskPool(int minWorkers, int maxWorkers, int idleRetireMs)
    : FMinWorkers(std::max(minWorkers, 1)), FMaxWorkers(std::max({maxWorkers, minWorkers, 1})),
      FIdleRetireMs(std::max(idleRetireMs, 1)) {
    const std::lock_guard lock(FMutex);
    for (int i = 0; i < FMinWorkers; ++i) {
        add_worker();
    }
}

TTaskPool::~TTaskPool() {
    std::deque<std::shared_ptr<TTaskState>> pending;
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
        pending.swap(FQueue);
    }
    FWake.notify_all();
    // Queued tasks are cancelled outside the lock, so their waiters get "Cancelled"; running ones
    // finish before their workers are joined.
    for (const auto &task : pending) {
        task->Cancel();
    }
    // No worker is added or retired once FStopping is set, so the lists are stable here.
    for (auto &worker : FWorkers) {
        worker.join();
    }
    for (auto &worker : FRetired) {
        worker.join();
    }
}

TTaskPool &TTaskPool::Shared() {
    // Deliberately never destroyed (see the module comment).
    static TTaskPool *const pool = [] {
        // hardware_concurrency may report 0, counted as 1; 4 processors give 2 to 100 workers, 16
        // give 4 to 400.
        const int processors = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
        const int minimum = processors >= 8 ? processors / 4 : 2;
        return new TTaskPool(minimum, 25 * processors);
    }();
    return *pool;
}

TTaskHandle TTaskPool::Run(std::function<void()> procedure) {
    join_retired();
    auto state = std::make_shared<TTaskState>(std::move(procedure));
    {
        const std::lock_guard lock(FMutex);
        if (FStopping) {
            // A task given to a stopping pool never runs; Wait on its handle raises "Cancelled".
            state->Cancel();
            return TTaskHandle(state);
        }
        FQueue.push_back(state);
        // Grows only when the queue outnumbers the idle workers: two idle and a third task queued
        // add a thread, below FMaxWorkers.
        if (static_cast<int>(FQueue.size()) > FIdle &&
            static_cast<int>(FWorkers.size()) < FMaxWorkers) {
            try {
                add_worker();
            } catch (const std::system_error &) {
                // No thread to spare: the task waits for a worker that is there.
            }
        }
    }
    FWake.notify_one();
    return TTaskHandle(state);
}

int TTaskPool::WorkerCount() const {
    const std::lock_guard lock(FMutex);
    return static_cast<int>(FWorkers.size());
}

int TTaskPool::BusyWorkerCount() const {
    const std::lock_guard lock(FMutex);
    // A worker woken but not yet holding its task already counts as busy, since FIdle drops as
    // soon as its wait ends.
    return static_cast<int>(FWorkers.size()) - FIdle;
}

// Caller holds FMutex, so the worker sees its own entry only once it is filled in.
void TTaskPool::add_worker() {
    // The entry is made first so the thread can capture its own iterator, which stays valid
    // through other inserts, erases and a later splice; if std::thread throws, the entry is
    // removed.
    const TWorker self = FWorkers.emplace(FWorkers.end());
    try {
        *self = std::thread([this, self] { worker_loop(self); });
    } catch (...) {
        FWorkers.erase(self);
        throw;
    }
}

void TTaskPool::join_retired() {
    std::list<std::thread> retired;
    {
        const std::lock_guard lock(FMutex);
        retired.swap(FRetired);
    }
    for (auto &worker : retired) {
        worker.join();
    }
}

void TTaskPool::worker_loop(TWorker self) {
    for (;;) {
        std::shared_ptr<TTaskState> task;
        {
            std::unique_lock lock(FMutex);
            ++FIdle;
            const bool woken = FWake.wait_for(lock, std::chrono::milliseconds(FIdleRetireMs),
                                              [this] { return FStopping || !FQueue.empty(); });
            --FIdle;
            // Splicing moves the list node, so this thread's own std::thread object goes to
            // FRetired; a timeout with no more than FMinWorkers workers falls through and waits
            // again.
            if (!woken && static_cast<int>(FWorkers.size()) > FMinWorkers) {
                // Idle too long: this worker ends, and the next Run joins it.
                FRetired.splice(FRetired.end(), FWorkers, self);
                return;
            }
            // Another worker may have taken the task that woke this one, so an empty queue only
            // loops, unless the pool is stopping.
            if (FQueue.empty()) {
                if (FStopping) {
                    return;
                }
                continue;
            }
            task = std::move(FQueue.front());
            FQueue.pop_front();
        }
        task->Execute();
    }
}
