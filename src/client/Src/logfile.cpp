#include "logfile.h"

#include "sv.Exceptions.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// The local time as "yyyy-MM-dd HH:mm:ss.zzz", from the C library alone: no Qt
// locale or time-zone data, which is gone once the process has begun to end.
// std::localtime's buffer is shared, so the sink calls this under its lock.
QByteArray LocalTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::tm *local = std::localtime(&seconds);
    if (local == nullptr) {
        return QByteArray("0000-00-00 00:00:00.000");
    }
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", local);
    std::snprintf(text.data() + length, text.size() - length, ".%03d", static_cast<int>(millis));
    return QByteArray(text.data());
}

// The sink is opened once, at the first call, and never closed or destroyed: pool
// workers that the program's end does not join may still log while the process
// ends, and the operating system closes the file.
class LogSink {
public:
    static LogSink &Instance() {
        static LogSink *const sink = new LogSink();
        return *sink;
    }

    void Write(const QString &text) {
        if (FFile == nullptr) {
            return;
        }
        std::ostringstream thread;
        thread << std::this_thread::get_id();
        const QByteArray rest =
            " [" + QByteArray::fromStdString(thread.str()) + "] " + text.toUtf8() + '\n';
        const std::lock_guard lock(FMutex);
        const QByteArray line = LocalTimestamp() + rest;
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), FFile);
        std::fflush(FFile);
    }

    LogSink(const LogSink &) = delete;
    LogSink &operator=(const LogSink &) = delete;

private:
    LogSink() {
        const char *path = std::getenv("SONAVIK_LOG");
        if (path != nullptr && *path != '\0') {
            FFile = std::fopen(path, "a");
        }
    }
    ~LogSink() = delete;

    std::mutex FMutex;
    std::FILE *FFile = nullptr;
};

QString MessageOf(const std::exception &error) {
    if (const auto *own = dynamic_cast<const Exception *>(&error)) {
        return own->Message();
    }
    return QString::fromLocal8Bit(error.what());
}

} // namespace

void LogLine(const QString &text) {
    LogSink::Instance().Write(text);
}

void LogError(const std::exception &error, const QString &context) {
    LogSink::Instance().Write(QStringLiteral("ERROR in %1: %2").arg(context, MessageOf(error)));
}

void LogError(const std::exception &error) {
    LogSink::Instance().Write(QStringLiteral("ERROR: %1").arg(MessageOf(error)));
}
