// sv.Downloader: owns the playlist queue of the current reading. Start sends a text
// through the send-text function and replaces the queue with one for the playlist
// that comes back; Next hands out the current queue's next file, and every outcome
// of a cancelled queue as CANCELLED. Each queue carries the number of the reading it
// belongs to, so that a call for an earlier reading never takes a later one's part.
// Threads: Start and Next on retriever tasks, Cancel and destruction on the thread
// that releases the retriever. Start holds the downloader's lock for its whole
// duration (network included); Next never takes it and reads the current queue
// under a short lock of its own.
#pragma once

#include "sv.PlaylistQueue.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

struct TSendTextInfo {
    TSendTextInfo(QString text, QString speed) : Text(std::move(text)), Speed(std::move(speed)) {}

    QString Text;
    QString Speed; // the reading speed as a decimal integer
};

// Numbers the readings of one retriever, from 1; 0 is no reading.
using TReadingNumber = std::uint64_t;

// Returns the playlist's URLs in reading order (possibly none) or raises.
using TSendTextFunction = std::function<QStringList(const TSendTextInfo &info)>;

class IDownloader {
public:
    virtual ~IDownloader() = default;
    // Cancels the current queue, then makes the queue of the given reading.
    virtual void Start(const QString &theText, std::int32_t speed, TReadingNumber reading) = 0;
    // The next file of the given reading: CANCELLED when the current queue is
    // cancelled or belongs to another reading.
    virtual TPlaylistLocalFile Next(TReadingNumber reading) = 0;
    // For the owner's end, while tasks may still hold the downloader: cancels the
    // current queue at once (IPlaylistQueue::CancelAtOnce), without waiting for a
    // Start in progress or for any download; a Start that ends afterwards sends
    // nothing or leaves a queue cancelled in the same way.
    virtual void CancelAtOnce() = 0;
    // The next Next hands out the part partsBack places before the one handed out
    // last (IPlaylistQueue::StepBack); nothing when the current queue is cancelled or
    // belongs to another reading. Fails with "There is no downloading task" when
    // there is no queue.
    virtual void StepBack(std::int32_t partsBack, TReadingNumber reading) = 0;
};

class TDownloader final : public IDownloader {
public:
    // Creates the folder when missing (its failure passes out).
    TDownloader(const QString &tempFolderPath, TSendTextFunction funcSendText,
                TDownloadProcedure funcGetMp3, TPlaylistQueueOptions queueOptions = {});
    ~TDownloader() override;
    TDownloader(const TDownloader &) = delete;
    TDownloader &operator=(const TDownloader &) = delete;

    void Start(const QString &theText, std::int32_t speed, TReadingNumber reading) override;
    TPlaylistLocalFile Next(TReadingNumber reading) override;
    void CancelAtOnce() override;
    void StepBack(std::int32_t partsBack, TReadingNumber reading) override;

private:
    struct TCurrentQueue {
        std::shared_ptr<IPlaylistQueue> Queue;
        TReadingNumber Reading = 0;
    };

    TCurrentQueue current_queue() const;
    TCurrentQueue replace_queue(TCurrentQueue queue);

    const QString FTempFolder;
    const TSendTextFunction FFuncSendText;
    const TDownloadProcedure FFuncGetMp3;
    const TPlaylistQueueOptions FQueueOptions;
    TCurrentQueue FPlaylistQueue;     // guarded by FQueueRefLock
    mutable std::mutex FQueueRefLock; // the field alone, never across calls
    std::mutex FLock;                 // held by Start
    std::atomic<bool> FCanceled = false;
};
