// sv.Mp3MediaPlayer: the real media object. libmpg123 decodes the file (TMp3Decoder),
// Qt's QAudioSink plays it on the default output. The object writes the decoded
// samples into the sink itself (push mode), so the first samples go out the moment
// Play is called, without waiting for the sink's own 20 ms feeding tick. Main thread
// only, except CurrentTime and Duration, which read atomics that a timer on the main
// thread keeps up to date from the sink's played-time counter: every 10 ms while sound
// is being written, and once everything is written, at the moment the remaining
// buffered sound is due to end (1 ms steps), so that the end is seen when it is heard.
#pragma once

#include "sv.MediaPlayer.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <memory>

class QAudioSink;
class QIODevice;
class QTimer;
class TMp3Decoder;

class TMp3MediaPlayer final : public QObject, public IMediaPlayer {
public:
    TMp3MediaPlayer();
    ~TMp3MediaPlayer() override;

    void SetFileName(const QString &fileName) override;
    void SetVolume(float volume) override;
    void Play() override;
    void Stop() override;
    void SetOnEnded(std::function<void()> onEnded) override { FOnEnded = std::move(onEnded); }
    [[nodiscard]] std::int64_t CurrentTime() const override { return FCurrentTime.load(); }
    [[nodiscard]] std::int64_t Duration() const override { return FDuration.load(); }

private:
    void open_output();
    void release_output();
    void feed_output();
    void write_trailing_silence(qint64 room);
    void update_position();
    void schedule_next_update(std::int64_t remainingUs);
    [[nodiscard]] bool all_written() const;
    [[nodiscard]] std::int64_t frames_to_time(std::int64_t frames) const;

    std::unique_ptr<TMp3Decoder> FDecoder;
    QAudioSink *FSink = nullptr;
    QIODevice *FOutput = nullptr; // the sink's input, owned by the sink
    QTimer *FTimer = nullptr;
    QByteArray FPending;             // decoded, not yet taken by the sink
    std::int64_t FWrittenFrames = 0; // of the file, without the trailing silence
    qint64 FSilenceBytes = 0;
    float FVolume = 1.0F;
    bool FEnded = false;
    std::int64_t FEndDeadlineMs = -1;
    std::function<void()> FOnEnded;
    std::atomic<std::int64_t> FCurrentTime{0};
    std::atomic<std::int64_t> FDuration{0};
};
