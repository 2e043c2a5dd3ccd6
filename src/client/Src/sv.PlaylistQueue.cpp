/*
 * Keeps a playlist's parts downloading on the shared task pool and hands their outcomes to one
 * consumer in playlist order. The queue holds only a shared TState that each download task also
 * holds, so a task that ends after the queue is gone still writes into live data. Part 0 starts at
 * construction. After that, each finished or handed-out part starts at most one more, never beyond
 * three places past the part handed out last. Per-part handles and results sit in two vectors that
 * are sized once to the URL count and guarded by one mutex. Cancelling sets a flag and a token,
 * then cancels and waits on a snapshot of the handles.
 */
#include "sv.PlaylistQueue.h"

#include "logfile.h"
#include "sv.CancelToken.h"
#include "sv.Exceptions.h"
#include "sv.TaskPool.h"
#include "sv.Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The project's own exception gives its Message(); any other standard exception gives its what()
// text, decoded as local 8-bit.
QString MessageOf(const std::exception &error) {
    if (const auto *own = dynamic_cast<const Exception *>(&error)) {
        return own->Message();
    }
    return QString::fromLocal8Bit(error.what());
}

// Only the part before the first dot counts, trimmed and upper-cased. "com3.mp3" gives "COM3":
// four characters with a digit 1 to 9 after COM, so it is reserved; "COM0" and "CONSOLE" are not.
bool IsReservedDeviceName(const QString &name) {
    // Windows reserves these names with any extension ("NUL.mp3" too).
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    // Plain literals, no static with a destructor: downloads may still run while the
    // process ends.
    for (const char16_t *plain : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (stem == QStringView(plain)) {
            return true;
        }
    }
    return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")) &&
           stem[3] >= u'1' && stem[3] <= u'9';
}

// A name that every platform stores as one file inside the folder.
bool IsPlainFileName(const QString &name) {
    // The 255 limit counts UTF-8 bytes, not characters, so 100 three-byte characters (300 bytes)
    // are refused.
    if (name == u"." || name == u".." || name.toUtf8().size() > 255) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c)) {
            return false;
        }
    }
    return !IsReservedDeviceName(name);
}

// A NUL in either part throws before anything is joined. An empty side yields the other unchanged,
// and an absolute name drops the folder. A folder that already ends in a separator gets no second
// one.
QString JoinPath(const QString &folder, const QString &name) {
    if (folder.contains(QChar(u'\0')) || name.contains(QChar(u'\0'))) {
        throw Exception(QStringLiteral("Invalid characters in path"));
    }
    if (folder.isEmpty()) {
        return name;
    }
    if (name.isEmpty()) {
        return folder;
    }
    if (QDir::isAbsolutePath(name)) {
        return name;
    }
    if (folder.endsWith(u'/') || folder.endsWith(QDir::separator())) {
        return folder + name;
    }
    return folder + QDir::separator() + name;
}

} // namespace

QString PlaylistLocalPath(const QString &folder, const QString &url) {
    const QStringList pieces = url.isEmpty() ? QStringList() : url.split(u'/');
    // An empty fifth piece is kept: the path is then the folder itself and the part fails.
    if (pieces.size() == 5 && (pieces[4].isEmpty() || IsPlainFileName(pieces[4]))) {
        QString path = JoinPath(folder, pieces[4]);
        LogLine(QStringLiteral("TPlaylistQueue.do_task.2:") + path);
        return path;
    }
    QString path = JoinPath(folder, QUuid::createUuid().toString(QUuid::WithBraces));
    LogLine(QStringLiteral("TPlaylistQueue.do_task.3.SMTH-IS-WRONG:") + path);
    return path;
}

// The queue's data and steps, shared by the queue and its download tasks.
class TPlaylistQueue::TState final : public std::enable_shared_from_this<TState> {
public:
    // Only stores its inputs. Starting a task needs shared_from_this, which works only once a
    // shared_ptr owns the object, so that happens in Init.
    TState(const QStringList &urls, QString pathTempFolder, TDownloadProcedure downloader,
           TPlaylistQueueOptions options)
        : FUrls(urls), FDownloader(std::move(downloader)),
          FPathTempFolder(std::move(pathTempFolder)), FOptions(std::move(options)) {}

    void Init() {
        const std::lock_guard lock(FMutex);
        // Both vectors are sized here to the part count and keep that size, so any index below
        // Count stays valid for tasks and consumer.
        FTasks.resize(static_cast<size_t>(FUrls.size()));
        FResults.resize(static_cast<size_t>(FUrls.size()));
        if (!FUrls.isEmpty()) {
            FTasks[0] = create_and_run_task(0);
        }
    }

    [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(FUrls.size()); }

    // Caller holds FMutex.
    TTaskHandle create_and_run_task(std::int32_t partIndex0) {
        LogLine(QStringLiteral("TPlaylistQueue.create_and_run_task.start"));
        // After cancellation an empty handle goes into the slot, and GetNextFileToPlay then
        // reports the part as Cancelled.
        if (FCanceled) {
            return {};
        }
        TTaskHandle handle = TTaskPool::Shared().Run(
            [state = shared_from_this(), partIndex0] { state->task_body(partIndex0); });
        // The observer runs while FMutex is held, so a queue method that locks FMutex, if called
        // from it, would deadlock.
        if (FOptions.OnTaskStarted) {
            FOptions.OnTaskStarted(partIndex0);
        }
        LogLine(QStringLiteral("TPlaylistQueue.create_and_run_task.end"));
        return handle;
    }

    TPlaylistLocalFile register_fail_result(std::int32_t k, const QString &message) {
        LogLine(QStringLiteral("TPlaylistQueue.register_fail_result:") + message);
        // Locks FMutex itself, so callers must not hold it. It replaces whatever record part k
        // has.
        const std::lock_guard lock(FMutex);
        TPlaylistLocalFile record;
        record.Status = TPlaylistQueueStatus::FAIL;
        record.URL = FUrls[k];
        record.PartIndex0 = k;
        record.ErrorMessage = message;
        FResults[static_cast<size_t>(k)] = record;
        return record;
    }

    // Starts at most one download: the first part without a handle from i + 1 up to three past the
    // part handed out last. For example, with part 2 handed out and 10 parts, upper is 5; called
    // with i = 2 it checks 3, 4 and 5.
    void run_next_task_if_possible(std::int32_t i) {
        if (FCanceled) {
            return;
        }
        const QString prefix = QStringLiteral("TPlaylistQueue.run_next_task_if_possible");
        LogLine(prefix + QStringLiteral(".start"));
        {
            const std::lock_guard lock(FMutex);
            const std::int32_t upper = std::min(FLastRetrievedFile.load() + 3, Count() - 1);
            for (std::int32_t j = i + 1; j <= upper; ++j) {
                LogLine(prefix + QStringLiteral(".1:") + QString::number(j));
                auto &task = FTasks[static_cast<size_t>(j)];
                if (!task) {
                    task = create_and_run_task(j);
                    LogLine(prefix + QStringLiteral(".2:") + QString::number(j));
                    break;
                }
            }
        }
        LogLine(prefix + QStringLiteral(".end"));
    }

    std::atomic<bool> FCanceled = false;
    std::atomic<bool> FWaitForNoTask = false; // set by CancelAtOnce
    // Index of the part handed out last, -1 before the first. It bounds the look-ahead and is
    // moved back by StepBack.
    std::atomic<std::int32_t> FLastRetrievedFile = -1;
    mutable std::mutex FMutex;
    // Never changed after construction and only read through const access, so the
    // tasks may read it without the lock (a non-const QList access would detach).
    const QStringList FUrls;
    // One handle per part; an empty handle means no task was started for it, or StepBack discarded
    // it.
    std::vector<TTaskHandle> FTasks;
    std::vector<TPlaylistLocalFile> FResults;
    const TDownloadProcedure FDownloader;
    const QString FPathTempFolder;
    const TPlaylistQueueOptions FOptions;
    TCancelToken FCancelToken; // set when the queue is cancelled

private:
    // Runs on a pool thread without FMutex. A failure in forming the path or in the downloader
    // propagates to task_body; SUCCESS is set only when the downloader returns.
    TPlaylistLocalFile do_task(std::int32_t k) {
        LogLine(QStringLiteral("TPlaylistQueue.do_task.start:") + QString::number(k));
        TPlaylistLocalFile record;
        record.URL = FUrls[k];
        record.PartIndex0 = k;
        LogLine(QStringLiteral("TPlaylistQueue.do_task.1:") + record.URL);
        record.LocalPath = PlaylistLocalPath(FPathTempFolder, record.URL);
        {
            // The requests of the download see the queue's token: a cancelled queue
            // ends them within moments, whatever the server does.
            const TCancelScope scope(&FCancelToken);
            FDownloader(record.URL, record.LocalPath);
        }
        LogLine(QStringLiteral("TPlaylistQueue.do_task.4:") + record.LocalPath);
        record.Status = TPlaylistQueueStatus::SUCCESS;
        LogLine(QStringLiteral("TPlaylistQueue.do_task.end"));
        return record;
    }

    void task_body(std::int32_t k) {
        const QString number = QString::number(k);
        QString failure;
        try {
            LogLine(QStringLiteral("create_and_run_task.1: ") + number);
            const TPlaylistLocalFile record = do_task(k);
            LogLine(QStringLiteral("create_and_run_task.2: ") + number);
            {
                const std::lock_guard lock(FMutex);
                LogLine(QStringLiteral("create_and_run_task.3: ") + number);
                // A part already declared failed (its wait timed out) stays failed.
                auto &stored = FResults[static_cast<size_t>(k)];
                if (stored.Status == TPlaylistQueueStatus::NOT_READY) {
                    stored = record;
                }
                LogLine(QStringLiteral("create_and_run_task.4: ") + number);
            }
            LogLine(QStringLiteral("create_and_run_task.5: ") + number);
        } catch (const std::exception &e) {
            LogError(e, QStringLiteral("create_and_run_task ") + number);
            failure = MessageOf(e);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        if (!failure.isNull()) {
            register_fail_result(k, QStringLiteral("create_and_run_task: ") + failure);
        }
        // Runs after success and failure alike, so a failing part does not stall the look-ahead.
        // Passing k + 1 makes the scan begin at k + 2.
        run_next_task_if_possible(k + 1);
    }
};

// If ForceFolder throws, no task has started yet and the state is released with the half-built
// queue.
TPlaylistQueue::TPlaylistQueue(const QStringList &urls, const QString &pathTempFolder,
                               TDownloadProcedure downloader, TPlaylistQueueOptions options)
    : FState(std::make_shared<TState>(urls, pathTempFolder, std::move(downloader),
                                      std::move(options))) {
    ForceFolder(pathTempFolder);
    FState->Init();
}

TPlaylistQueue::~TPlaylistQueue() {
    LogLine(QStringLiteral("TPlaylistQueue.Destroy.start"));
    cancel_and_wait();
    // The handles go now; a task that still runs keeps the data alive and its late
    // result is dropped with it.
    std::vector<TTaskHandle> tasks;
    {
        const std::lock_guard lock(FState->FMutex);
        // Swapping out and resizing back keeps FTasks at the part count, holding empty handles.
        // The old handles are released at the end of the destructor, outside the lock.
        tasks.swap(FState->FTasks);
        FState->FTasks.resize(tasks.size());
    }
    LogLine(QStringLiteral("TPlaylistQueue.Destroy.end"));
}

// FConsumerLock is held across the whole wait; FMutex only for the bookkeeping before and after
// it.
TPlaylistLocalFile TPlaylistQueue::GetNextFileToPlay() {
    const std::lock_guard consumer(FConsumerLock);
    TState &s = *FState;
    const QString prefix = QStringLiteral("TPlaylistQueue.GetNextFileToPlay");
    LogLine(prefix + QStringLiteral(".start"));
    // For example, with part 4 handed out last in a five-part list, next is 5, which is past the
    // end. NO_MORE_FILES comes back with PartIndex0 5, and the position stays unchanged.
    const std::int32_t next = s.FLastRetrievedFile + 1;
    if (next >= s.Count()) {
        LogLine(prefix + QStringLiteral(".1"));
        TPlaylistLocalFile done;
        done.Status = TPlaylistQueueStatus::NO_MORE_FILES;
        done.PartIndex0 = next;
        return done;
    }
    LogLine(prefix + QStringLiteral(".2"));
    TTaskHandle task;
    {
        const std::lock_guard lock(s.FMutex);
        LogLine(prefix + QStringLiteral(".3:") + QString::number(next));
        auto &slot = s.FTasks[static_cast<size_t>(next)];
        // The look-ahead may not have reached this part, for example after StepBack cleared it, so
        // the part is started here.
        if (!slot) {
            LogLine(prefix + QStringLiteral(".4"));
            slot = s.create_and_run_task(next);
        }
        // The handle is copied out so that the wait below runs without FMutex.
        task = slot;
    }
    LogLine(prefix + QStringLiteral(".5"));
    if (s.FOptions.OnConsumerWaits) {
        s.FOptions.OnConsumerWaits(next);
    }
    TPlaylistLocalFile result;
    try {
        if (!task) {
            // The queue was cancelled before this part's task could start.
            throw Exception(QStringLiteral("Cancelled"));
        }
        // On time-out the handle is cancelled and the part is recorded as FAIL "Timeout".
        if (task.Wait(s.FOptions.PartWaitMs)) {
            LogLine(prefix + QStringLiteral(".7"));
            const std::lock_guard lock(s.FMutex);
            result = s.FResults[static_cast<size_t>(next)];
        } else {
            LogLine(prefix + QStringLiteral(".6"));
            task.Cancel();
            result = s.register_fail_result(next, QStringLiteral("Timeout"));
        }
        LogLine(prefix + QStringLiteral(".8"));
    } catch (const std::exception &e) {
        LogError(e, QStringLiteral("GetNextFileToPlay"));
        // An error from the wait, or the Cancelled error above, becomes this part's FAIL record.
        result = s.register_fail_result(next, MessageOf(e));
    }
    // The position advances even for a failed part, so the next call moves on rather than
    // retrying; StepBack is the way back.
    s.FLastRetrievedFile = next;
    s.run_next_task_if_possible(next);
    LogLine(prefix + QStringLiteral(".end"));
    return result;
}

void TPlaylistQueue::Cancel() {
    LogLine(QStringLiteral("TPlaylistQueue.Cancel.start"));
    cancel_and_wait();
    LogLine(QStringLiteral("TPlaylistQueue.Cancel.end"));
}

bool TPlaylistQueue::IsCanceled() const {
    return FState->FCanceled;
}

void TPlaylistQueue::CancelAtOnce() {
    LogLine(QStringLiteral("TPlaylistQueue.CancelAtOnce"));
    // Set before cancel_and_wait, so both this call and the later destructor skip every wait.
    FState->FWaitForNoTask = true;
    cancel_and_wait();
}

std::int32_t TPlaylistQueue::StepBack(std::int32_t partsBack) {
    const std::lock_guard consumer(FConsumerLock);
    TState &s = *FState;
    // If nothing has been handed out yet (-1), this returns 0 and changes nothing.
    const std::int32_t last = std::min(s.FLastRetrievedFile.load(), s.Count() - 1);
    if (last < 0) {
        return s.FLastRetrievedFile + 1;
    }
    // A negative partsBack counts as 0, and the target is never below 0. With last 5, partsBack 2
    // gives 3 and partsBack 9 gives 0.
    const std::int32_t target = std::max(0, last - std::max(0, partsBack));
    LogLine(QStringLiteral("TPlaylistQueue.StepBack:") + QString::number(target));
    {
        const std::lock_guard lock(s.FMutex);
        TPlaylistLocalFile &stored = s.FResults[static_cast<size_t>(target)];
        // A succeeded part is kept only while its file exists. A failed part, or one whose file is
        // gone, has its record and handle cleared, so the next hand-out downloads it again.
        const bool fileGone =
            stored.Status == TPlaylistQueueStatus::SUCCESS && !QFileInfo::exists(stored.LocalPath);
        if (fileGone || stored.Status == TPlaylistQueueStatus::FAIL) {
            // A new task fetches it when it is asked for; an old one still running may
            // store its outcome first, which is the same part.
            stored = TPlaylistLocalFile();
            s.FTasks[static_cast<size_t>(target)] = TTaskHandle();
        }
        // With the position at target - 1, the next GetNextFileToPlay computes next = target.
        s.FLastRetrievedFile = target - 1;
    }
    return target;
}

// at() throws std::out_of_range for an index outside the parts. The record comes back as a copy
// taken under the lock.
TPlaylistLocalFile TPlaylistQueue::ResultOf(std::int32_t partIndex0) const {
    const std::lock_guard lock(FState->FMutex);
    return FState->FResults.at(static_cast<size_t>(partIndex0));
}

void TPlaylistQueue::cancel_and_wait() {
    // The flag first, then the snapshot under the lock: a start that passed the flag
    // check has stored its handle before the snapshot is read.
    FState->FCanceled = true;
    FState->FCancelToken.Cancel();
    std::vector<TTaskHandle> snapshot;
    {
        const std::lock_guard lock(FState->FMutex);
        // The handles are copied, so Cancel and Wait run without FMutex and running tasks can
        // still lock it to store results.
        snapshot = FState->FTasks;
    }
    for (const TTaskHandle &task : snapshot) {
        if (!task) {
            continue;
        }
        try {
            task.Cancel();
            // Each task gets its own CancelWaitMs, so n running tasks can take up to n times that.
            // Wait outcomes are ignored and errors are only logged.
            if (!FState->FWaitForNoTask) {
                task.Wait(FState->FOptions.CancelWaitMs);
            }
        } catch (const std::exception &e) {
            LogError(e, QStringLiteral("TPlaylistQueue.Cancel"));
        }
    }
}
