/*
 * Runs the retriever's three requests on the shared task pool. Each public call copies the shared
 * pointer to TShared and the reading number into a task, so a task can finish after the retriever
 * is gone. A task may first run a downloader step (Start or StepBack), then asks Next until it
 * gets a status other than FAIL, and turns that status into at most one report. Reports go through
 * TShared::Report, which calls the action while holding a mutex, so ReceiverGone waits for a
 * report already running and blocks every later one. Errors from the downloader become ERROR
 * reports; an error from the action itself is only logged.
 */
#include "sv.Retriever.h"

#include "logfile.h"
#include "sv.Downloader.h"
#include "sv.Exceptions.h"
#include "sv.TaskPool.h"

#include <mutex>
#include <utility>

// What the tasks use; they share it, so it outlives the retriever while they run.
struct TRetriever::TShared {
    TShared(std::shared_ptr<IDownloader> downloader, TActionFunction action)
        : FDownloader(std::move(downloader)), FAction(std::move(action)) {}

    // Calls the action unless the retriever is gone; rethrows the action's error.
    void Report(TActionKind kind, const QString &text, TReadingNumber reading) {
        const std::lock_guard lock(FActionLock);
        if (FReceiverAlive) {
            FAction(kind, text, reading);
        }
    }

    void ReceiverGone() {
        const std::lock_guard lock(FActionLock);
        FReceiverAlive = false;
    }

    const std::shared_ptr<IDownloader> FDownloader;
    std::atomic<TReadingNumber> FReading = 0; // the reading begun last

private:
    const TActionFunction FAction;
    std::mutex FActionLock;
    bool FReceiverAlive = true;
};

namespace {

// Each FAIL from Next is retried. Example: 100 FAILs and then SUCCESS reports the file; 101 FAILs
// report the last FAIL's message.
constexpr int kMaxNextCalls = 101;

QString MessageOf(const std::exception &error) {
    // The program's own exceptions give their QString message; others give what(), decoded as
    // local 8-bit text.
    if (const auto *own = dynamic_cast<const Exception *>(&error)) {
        return own->Message();
    }
    return QString::fromLocal8Bit(error.what());
}

} // namespace

TRetriever::TRetriever(std::shared_ptr<IDownloader> downloader, TActionFunction funcAction)
    : FShared(std::make_shared<TShared>(std::move(downloader), std::move(funcAction))) {}

TRetriever::~TRetriever() {
    // Reports are stopped before the cancel, so no status that a task gets back from the cancelled
    // queue reaches the action.
    FShared->ReceiverGone();
    FShared->FDownloader->CancelAtOnce();
}

TReadingNumber TRetriever::Start(const QString &theText, std::int32_t speedOfReading) {
    LogLine(QStringLiteral("TRetriever.Start.start"));
    // Pre-increment on a counter starting at 0, so the first reading is number 1.
    const TReadingNumber reading = ++FShared->FReading;
    TTaskPool::Shared().Run([shared = FShared, theText, speedOfReading, reading] {
        run_task(shared, QStringLiteral("TRetriever.Start.task"), reading,
                 [&] { shared->FDownloader->Start(theText, speedOfReading, reading); });
    });
    LogLine(QStringLiteral("TRetriever.Start.end"));
    return reading;
}

void TRetriever::StartToPlayNextFile() {
    LogLine(QStringLiteral("TRetriever.StartToPlayNextFile.start"));
    // The reading is read on the caller's thread now, so the task serves the reading that was
    // current at the time of the request, even if Start runs again before the task does.
    TTaskPool::Shared().Run([shared = FShared, reading = FShared->FReading.load()] {
        // No step before Next: the task only asks for the following file.
        run_task(shared, QStringLiteral("TRetriever.StartToPlayNextFile.task"), reading, nullptr);
    });
    LogLine(QStringLiteral("TRetriever.StartToPlayNextFile.end"));
}

void TRetriever::StartToPlayEarlierFile(std::int32_t partsBack) {
    LogLine(QStringLiteral("TRetriever.StartToPlayEarlierFile.start"));
    TTaskPool::Shared().Run([shared = FShared, partsBack, reading = FShared->FReading.load()] {
        run_task(shared, QStringLiteral("TRetriever.StartToPlayEarlierFile.task"), reading,
                 [&] { shared->FDownloader->StepBack(partsBack, reading); });
    });
    LogLine(QStringLiteral("TRetriever.StartToPlayEarlierFile.end"));
}

void TRetriever::run_task(const std::shared_ptr<TShared> &shared, const QString &name,
                          TReadingNumber reading, const std::function<void()> &beforeNext) {
    try {
        // There are two levels so that an error thrown by the action while reporting the first
        // error cannot leave the task.
        try {
            LogLine(name + QStringLiteral(".start"));
            if (beforeNext) {
                beforeNext();
            }
            // Reported with the task's own reading number, so the receiver can drop reports from
            // earlier readings.
            dispatch_action(*shared, get_next_file_to_play(*shared, reading), reading);
            LogLine(name + QStringLiteral(".end"));
        } catch (const std::exception &e) {
            handle_exception(*shared, e, reading);
        }
    } catch (const std::exception &e) {
        // The action failed again while reporting the first error.
        LogError(e, name);
    } catch (...) {
        // Non-standard exceptions, even those from the downloader, reach only the log and never
        // the action.
        LogLine(name + QStringLiteral(": unknown error"));
    }
}

TPlaylistLocalFile TRetriever::get_next_file_to_play(TShared &shared, TReadingNumber reading) {
    TPlaylistLocalFile file;
    for (int call = 0; call < kMaxNextCalls; ++call) {
        file = shared.FDownloader->Next(reading);
        LogLine(QStringLiteral("get_next_file_to_play:") +
                QString::number(static_cast<int>(file.Status)));
        // The loop keeps the last result, so after kMaxNextCalls FAILs the returned file is still
        // a FAIL.
        if (file.Status != TPlaylistQueueStatus::FAIL) {
            break;
        }
    }
    return file;
}

void TRetriever::dispatch_action(TShared &shared, const TPlaylistLocalFile &file,
                                 TReadingNumber reading) {
    switch (file.Status) {
    case TPlaylistQueueStatus::SUCCESS:
        shared.Report(TActionKind::PLAY_FILE, file.LocalPath, reading);
        break;
    case TPlaylistQueueStatus::FAIL:
        shared.Report(TActionKind::ERROR, file.ErrorMessage, reading);
        break;
    case TPlaylistQueueStatus::NO_MORE_FILES:
        shared.Report(TActionKind::PLAY_IS_DONE, QString(), reading);
        break;
    case TPlaylistQueueStatus::CANCELLED:
        break; // a reading that was replaced or ended reports nothing more
    default:
        // Catches any status value not handled above.
        shared.Report(TActionKind::ERROR, QStringLiteral("Internal error"), reading);
        break;
    }
}

void TRetriever::handle_exception(TShared &shared, const std::exception &error,
                                  TReadingNumber reading) {
    // The report comes first. If the action throws here, this log line is skipped and run_task's
    // outer catch logs the new error.
    shared.Report(TActionKind::ERROR, MessageOf(error), reading);
    LogError(error, QStringLiteral("TRetriever.handle_exception"));
}
