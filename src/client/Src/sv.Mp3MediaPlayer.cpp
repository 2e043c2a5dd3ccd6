#include "sv.Mp3MediaPlayer.h"

#include "logfile.h"
#include "sv.Exceptions.h"
#include "sv.Mp3Decoder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kUpdateMs = 10;
constexpr qint64 kBufferUs = 500'000;
// Decoded per step when the sink has room: 50 ms at 22050 Hz mono.
constexpr qint64 kDecodeBytes = 4410;
// Silence written after a file's last sample, so that the output does not run dry
// before the file is released: Qt's PulseAudio output answers running dry with a
// drain whose late report can reach an output that is already gone.
constexpr qint64 kTrailingSilenceUs = 300'000;
// A released output is deleted this much later, after any report still on its way.
constexpr int kDeleteDelayMs = 2000;
constexpr std::int64_t kTicksPerSecond = 10'000'000; // 100 ns units
// When the sink has taken every sample but its played-time counter stops short of
// the end, the file still counts as finished this long after the remaining sound.
constexpr std::int64_t kEndGraceMs = 1000;

// Qt's PulseAudio sink runs the event loop in its destructor. Deleting it later, from
// the main thread's queue, keeps that out of the player's commands; the holder also
// deletes it when the queue is dropped at exit.
void DeleteLater(QAudioSink *sink) {
    auto holder = std::shared_ptr<QAudioSink>(sink);
    QTimer::singleShot(kDeleteDelayMs, QCoreApplication::instance(),
                       [holder]() mutable { holder.reset(); });
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString SinkErrorText(QAudio::Error error) {
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("the audio output could not be opened");
    case QAudio::IOError:
        return QStringLiteral("writing to the audio output failed");
    case QAudio::UnderrunError:
        return QStringLiteral("the audio output ran out of data");
    case QAudio::FatalError:
        return QStringLiteral("the audio output is not available");
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("the audio output did not start");
}

} // namespace

std::unique_ptr<IMediaPlayer> CreateMediaPlayer() {
    return std::make_unique<TMp3MediaPlayer>();
}

TMp3MediaPlayer::TMp3MediaPlayer() : FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FTimer, &QTimer::timeout, this, [this] { update_position(); });
}

TMp3MediaPlayer::~TMp3MediaPlayer() {
    release_output();
}

void TMp3MediaPlayer::SetFileName(const QString &fileName) {
    release_output();
    FDecoder.reset();
    FPending.clear();
    FWrittenFrames = 0;
    FSilenceBytes = 0;
    FCurrentTime = 0;
    FDuration = 0;
    FEnded = false;
    FEndDeadlineMs = -1;
    FDecoder = std::make_unique<TMp3Decoder>(fileName);
    FDuration = frames_to_time(FDecoder->Frames());
}

void TMp3MediaPlayer::SetVolume(float volume) {
    FVolume = std::clamp(volume, 0.0F, 1.0F);
    if (FSink != nullptr) {
        FSink->setVolume(FVolume);
    }
}

void TMp3MediaPlayer::Play() {
    if (!FDecoder || FEnded) {
        return;
    }
    if (FSink == nullptr) {
        open_output();
    } else if (FSink->state() == QAudio::SuspendedState) {
        FSink->resume();
    }
    update_position();
}

void TMp3MediaPlayer::Stop() {
    FTimer->stop();
    FEndDeadlineMs = -1;
    if (FSink == nullptr || FEnded || FSink->state() == QAudio::StoppedState ||
        FSink->state() == QAudio::SuspendedState) {
        return;
    }
    FSink->suspend();
    // The counter holds still while suspended: the position stays where it stopped.
    const std::int64_t duration = FDuration.load();
    FCurrentTime = std::min<std::int64_t>(FSink->processedUSecs() * 10,
                                          std::max<std::int64_t>(duration - 1, 0));
}

void TMp3MediaPlayer::open_output() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        throw Exception(QStringLiteral("No audio output device is available"));
    }
    QAudioFormat format;
    format.setSampleRate(FDecoder->SampleRate());
    format.setChannelCount(FDecoder->Channels());
    format.setSampleFormat(QAudioFormat::Int16);
    auto *sink = new QAudioSink(device, format);
    // Half a second of sound ahead, so that a busy main thread (the text capture waits
    // there) does not starve the output; never more than the file holds, so that the
    // output starts playing a short file as soon as all of it is written.
    const qint64 wholeFile = std::max<qint64>(FDecoder->size(), format.bytesForDuration(20'000));
    sink->setBufferSize(std::min<qint64>(format.bytesForDuration(kBufferUs), wholeFile));
    sink->setVolume(FVolume);
    QIODevice *output = sink->start();
    if (output == nullptr || sink->error() != QAudio::NoError ||
        sink->state() == QAudio::StoppedState) {
        const QString reason = SinkErrorText(sink->error());
        sink->stop();
        DeleteLater(sink);
        throw Exception(
            QStringLiteral("Cannot play sound: %1 (%2)").arg(reason, device.description()));
    }
    FSink = sink;
    FOutput = output;
}

void TMp3MediaPlayer::release_output() {
    FTimer->stop();
    if (FSink != nullptr) {
        FSink->stop();
        DeleteLater(FSink);
        FSink = nullptr;
        FOutput = nullptr;
    }
}

// Writes decoded samples while the sink has room for them.
void TMp3MediaPlayer::feed_output() {
    if (FSink == nullptr || FOutput == nullptr) {
        return;
    }
    const int frameBytes = FDecoder->Channels() * 2;
    for (;;) {
        const qint64 room = FSink->bytesFree();
        if (room < frameBytes) {
            return;
        }
        if (FPending.isEmpty()) {
            if (FDecoder->Exhausted()) {
                write_trailing_silence(room);
                return;
            }
            FPending = FDecoder->read(std::min(room, kDecodeBytes));
            if (FPending.isEmpty()) {
                continue; // the decoder noticed its end
            }
        }
        const qint64 chunk = std::min<qint64>(room - room % frameBytes, FPending.size());
        const qint64 written = FOutput->write(FPending.constData(), chunk);
        if (written <= 0) {
            return;
        }
        const qint64 whole = written - written % frameBytes;
        FWrittenFrames += whole / frameBytes;
        FPending.remove(0, whole);
    }
}

void TMp3MediaPlayer::write_trailing_silence(qint64 room) {
    const int frameBytes = FDecoder->Channels() * 2;
    const qint64 total = kTrailingSilenceUs * FDecoder->SampleRate() / 1'000'000 * frameBytes;
    const qint64 chunk = std::min(room - room % frameBytes, total - FSilenceBytes);
    if (chunk <= 0) {
        return;
    }
    const QByteArray silence(chunk, '\0');
    const qint64 written = FOutput->write(silence.constData(), chunk);
    if (written > 0) {
        FSilenceBytes += written;
    }
}

bool TMp3MediaPlayer::all_written() const {
    return FDecoder->Exhausted() && FPending.isEmpty();
}

std::int64_t TMp3MediaPlayer::frames_to_time(std::int64_t frames) const {
    return frames * kTicksPerSecond / FDecoder->SampleRate();
}

// While sound is being written, every 10 ms; once all of it is written, when the rest
// is due to have sounded, and then in 1 ms steps until the sink's counter says so.
void TMp3MediaPlayer::schedule_next_update(std::int64_t remainingUs) {
    int intervalMs = kUpdateMs;
    if (remainingUs >= 0) {
        intervalMs = static_cast<int>(std::clamp<std::int64_t>(remainingUs / 1000, 1, kUpdateMs));
    }
    FTimer->start(intervalMs);
}

// The end is reached when the decoder has handed over every sample, the sink has
// taken all of them, and its played-time counter has reached the length of what it
// was given. Until then the position stays below the duration.
void TMp3MediaPlayer::update_position() {
    if (FSink == nullptr || FEnded) {
        return;
    }
    const QAudio::State state = FSink->state();
    if (state == QAudio::SuspendedState) {
        return;
    }
    feed_output();
    const std::int64_t duration = frames_to_time(FDecoder->Frames());
    FDuration = duration;
    std::int64_t remainingUs = -1;
    if (state == QAudio::StoppedState) {
        // The output failed under the file: nothing more will play, so it is finished.
        LogLine(QStringLiteral("TMp3MediaPlayer: output stopped: %1")
                    .arg(SinkErrorText(FSink->error())));
        FEnded = true;
    } else if (all_written()) {
        const std::int64_t playedUs = FSink->processedUSecs();
        const std::int64_t givenUs = FWrittenFrames * 1'000'000 / FDecoder->SampleRate();
        const std::int64_t nowMs = NowMs();
        remainingUs = std::max<std::int64_t>(0, givenUs - playedUs);
        if (FEndDeadlineMs < 0) {
            FEndDeadlineMs = nowMs + remainingUs / 1000 + kEndGraceMs;
        }
        FEnded = playedUs >= givenUs || nowMs > FEndDeadlineMs;
        if (!FEnded) {
            FCurrentTime = std::min<std::int64_t>(playedUs * 10, duration - 1);
        }
    } else {
        FCurrentTime = std::min<std::int64_t>(FSink->processedUSecs() * 10,
                                              std::max<std::int64_t>(duration - 1, 0));
    }
    if (FEnded) {
        FCurrentTime = duration;
        FTimer->stop();
        if (FOnEnded) {
            FOnEnded();
        }
        return;
    }
    schedule_next_update(remainingUs);
}
