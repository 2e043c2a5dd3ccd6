// sv.Retriever: drives a reading for the main window without blocking it. Start
// begins a new reading, StartToPlayNextFile asks for the next file of the current
// one, StartToPlayEarlierFile goes back in it; each runs on the task pool and ends
// with at most one call of the action callback: play this file, the reading is
// done, or an error. Every reading has a number, returned by Start and carried with
// each of its reports, so that the receiver can tell a late report of an earlier
// reading from the current one's.
// Threads: Start, StartToPlayNextFile, StartToPlayEarlierFile and destruction on the
// owner's thread (they return at once); the task bodies and the action callback on
// pool threads. The callback must hand the action over to its own thread without
// waiting for it, and no call of it begins or is still running once the destructor
// has returned.
#pragma once

#include "sv.Downloader.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TRetriever final {
public:
    enum class TActionKind { PLAY_FILE, PLAY_IS_DONE, ERROR };
    using TActionFunction =
        std::function<void(TActionKind action, const QString &text, TReadingNumber reading)>;

    TRetriever(std::shared_ptr<IDownloader> downloader, TActionFunction funcAction);
    // Stops the reports and cancels the current queue at once, waiting for no
    // download; tasks that still run keep the downloader alive until they end.
    ~TRetriever();
    TRetriever(const TRetriever &) = delete;
    TRetriever &operator=(const TRetriever &) = delete;

    // Begins a new reading and returns its number (one more than the last).
    TReadingNumber Start(const QString &theText, std::int32_t speedOfReading);
    // Asks for the next file of the reading begun last.
    void StartToPlayNextFile();
    // As StartToPlayNextFile, for the part partsBack places before the one handed
    // out last (0: that part again from its start), of the reading begun last.
    void StartToPlayEarlierFile(std::int32_t partsBack);

private:
    struct TShared;

    static TPlaylistLocalFile get_next_file_to_play(TShared &shared, TReadingNumber reading);
    static void dispatch_action(TShared &shared, const TPlaylistLocalFile &file,
                                TReadingNumber reading);
    static void handle_exception(TShared &shared, const std::exception &error,
                                 TReadingNumber reading);
    static void run_task(const std::shared_ptr<TShared> &shared, const QString &name,
                         TReadingNumber reading, const std::function<void()> &beforeNext);

    std::shared_ptr<TShared> FShared;
};
