/*
 * Holds the current reading's playlist queue in FPlaylistQueue, which is read and swapped only
 * under the short FQueueRefLock, while Start runs one at a time under FLock. Start cancels the old
 * queue, asks FFuncSendText for the URLs and installs a new queue tagged with the reading number.
 * Next and StepBack check that number and the queue's cancelled flag before they act. CancelAtOnce
 * sets FCanceled first, so a Start in progress either returns before sending or cancels the queue
 * it has just made.
 */
#include "sv.Downloader.h"

#include "logfile.h"
#include "sv.Exceptions.h"
#include "sv.Utils.h"

#include <utility>

TDownloader::TDownloader(const QString &tempFolderPath, TSendTextFunction funcSendText,
                         TDownloadProcedure funcGetMp3, TPlaylistQueueOptions queueOptions)
    : FTempFolder(tempFolderPath), FFuncSendText(std::move(funcSendText)),
      FFuncGetMp3(std::move(funcGetMp3)), FQueueOptions(std::move(queueOptions)) {
    ForceFolder(FTempFolder);
    LogLine(QStringLiteral("TDownloader.Create:") + FTempFolder);
}

// Tasks that still hold a copy of the queue's shared_ptr keep it alive after it is dropped here.
TDownloader::~TDownloader() {
    if (auto current = current_queue(); current.Queue) {
        current.Queue->Cancel();
        replace_queue({});
    }
}

void TDownloader::Start(const QString &theText, std::int32_t speed, TReadingNumber reading) {
    LogLine(QStringLiteral("TDownloader.Start.start"));
    {
        const std::lock_guard lock(FLock);
        // Cancelled while still current: a Next meanwhile gets a quiet CANCELLED.
        if (TCurrentQueue old = current_queue(); old.Queue) {
            old.Queue->Cancel();
            replace_queue({});
        } // the old queue goes here unless a Next still holds it
        if (FCanceled) {
            return; // the owner is gone: nothing more is sent
        }
        const TSendTextInfo info(theText, QString::number(speed));
        // If this raises, the old queue has already been removed and none replaces it, so a later
        // Next fails with "There is no downloading task".
        const QStringList urls = FFuncSendText(info);
        replace_queue(
            {std::make_shared<TPlaylistQueue>(urls, FTempFolder, FFuncGetMp3, FQueueOptions),
             reading});
        // Cancel sets the flag before it reads the queue, so one of the two sees the other.
        if (FCanceled) {
            if (auto queue = current_queue().Queue) {
                queue->CancelAtOnce();
            }
        }
    }
    LogLine(QStringLiteral("TDownloader.Start.end"));
}

TPlaylistLocalFile TDownloader::Next(TReadingNumber reading) {
    LogLine(QStringLiteral("TDownloader.Next.start"));
    // The copy is taken under the short lock; its shared_ptr keeps the queue alive even if Start
    // replaces it meanwhile.
    const TCurrentQueue current = current_queue();
    const std::shared_ptr<IPlaylistQueue> &queue = current.Queue;
    if (!queue) {
        throw Exception(QStringLiteral("There is no downloading task"));
    }
    TPlaylistLocalFile result;
    // A stale caller never touches the queue: Next(3) while the queue belongs to reading 4 returns
    // CANCELLED at once.
    if (current.Reading != reading || queue->IsCanceled()) {
        result.Status = TPlaylistQueueStatus::CANCELLED;
    } else {
        result = queue->GetNextFileToPlay();
        // Checked again after the wait, so a cancel during GetNextFileToPlay turns whatever it
        // returned into CANCELLED.
        if (queue->IsCanceled()) {
            result.Status = TPlaylistQueueStatus::CANCELLED;
        }
    }
    LogLine(QStringLiteral("TDownloader.Next.end"));
    return result;
}

void TDownloader::CancelAtOnce() {
    LogLine(QStringLiteral("TDownloader.CancelAtOnce"));
    // The flag is set before the queue is read, the counterpart of Start's second FCanceled check.
    FCanceled = true;
    if (auto queue = current_queue().Queue) {
        queue->CancelAtOnce();
    }
}

void TDownloader::StepBack(std::int32_t partsBack, TReadingNumber reading) {
    LogLine(QStringLiteral("TDownloader.StepBack:") + QString::number(partsBack));
    const TCurrentQueue current = current_queue();
    if (!current.Queue) {
        throw Exception(QStringLiteral("There is no downloading task"));
    }
    if (current.Reading == reading && !current.Queue->IsCanceled()) {
        current.Queue->StepBack(partsBack);
    }
}

TDownloader::TCurrentQueue TDownloader::current_queue() const {
    const std::lock_guard lock(FQueueRefLock);
    return FPlaylistQueue;
}

TDownloader::TCurrentQueue TDownloader::replace_queue(TCurrentQueue queue) {
    const std::lock_guard lock(FQueueRefLock);
    std::swap(FPlaylistQueue, queue);
    return queue;
}
