/*
 * Records the null sink's monitor by running parecord as a child whose stdout is a pipe, with a
 * reader thread turning the raw little-endian 16-bit mono bytes into samples. Each read also logs
 * the sample count reached and the time it arrived, which lets TimeOf() put a time on any sample.
 * FLock guards the samples and arrivals shared between the reader thread and the callers. Stop()
 * must run before the recorder goes away; the destructor calls it. WindowPeaks() and LoudRuns()
 * cut a recording into fixed windows and group the loud ones.
 */
#include "support/MonitorRecorder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern char **environ;

MonitorRecorder::MonitorRecorder() {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end; both original descriptors are closed in the
    // child so that only stdout holds the pipe there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string rate = "--rate=" + std::to_string(kRate);
    const char *argv[] = {"parecord",
                          "--device=sonavik_null.monitor",
                          "--raw",
                          "--format=s16le",
                          rate.c_str(),
                          "--channels=1",
                          "--latency-msec=5",
                          nullptr};
    const int spawned = posix_spawnp(&FPid, "parecord", &actions, nullptr,
                                     const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or the reader would never see end of file
    // when parecord exits.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start parecord");
    }
    FReader = std::thread([this, fd = fds[0]] { read_loop(fd); });
    const auto limit = Clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for one window of samples, but throws only when none at all arrived.
    while (SampleCount() < static_cast<std::size_t>(kWindow) && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (SampleCount() == 0) {
        Stop();
        throw std::runtime_error("the monitor delivers no samples");
    }
}

MonitorRecorder::~MonitorRecorder() {
    Stop();
}

void MonitorRecorder::Stop() {
    if (FPid > 0) {
        // parecord's exit closes the pipe, read returns 0 and the reader thread ends; joining
        // before this would block forever.
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
    }
    if (FReader.joinable()) {
        FReader.join();
    }
}

void MonitorRecorder::read_loop(int fd) {
    std::vector<char> buffer(4096);
    std::vector<char> carry;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        const auto now = Clock::now();
        // carry keeps an odd byte across reads: 4095 bytes give 2047 samples and leave one byte
        // for the next read.
        carry.insert(carry.end(), buffer.begin(), buffer.begin() + got);
        const std::size_t whole = carry.size() / 2;
        const std::lock_guard lock(FLock);
        for (std::size_t i = 0; i < whole; ++i) {
            const auto lo = static_cast<unsigned char>(carry[2 * i]);
            const auto hi = static_cast<unsigned char>(carry[2 * i + 1]);
            FSamples.push_back(static_cast<std::int16_t>(lo | (hi << 8)));
        }
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole * 2));
        // Each entry pairs the sample count reached after this read with the read's time.
        FArrivals.emplace_back(FSamples.size(), now);
    }
    close(fd);
}

std::vector<std::int16_t> MonitorRecorder::Samples() const {
    const std::lock_guard lock(FLock);
    return FSamples;
}

std::vector<std::int16_t> MonitorRecorder::SamplesFrom(std::size_t first) const {
    const std::lock_guard lock(FLock);
    if (first >= FSamples.size()) {
        return {};
    }
    return {FSamples.begin() + static_cast<std::ptrdiff_t>(first), FSamples.end()};
}

std::size_t MonitorRecorder::SampleCount() const {
    const std::lock_guard lock(FLock);
    return FSamples.size();
}

MonitorRecorder::Clock::time_point MonitorRecorder::TimeOf(std::size_t sample) const {
    const std::lock_guard lock(FLock);
    // Finds the first read whose end count passes the sample, that is the read that delivered it.
    const auto chunk = std::lower_bound(FArrivals.begin(), FArrivals.end(), sample + 1,
                                        [](const auto &a, std::size_t s) { return a.first < s; });
    if (chunk == FArrivals.end()) {
        return FArrivals.empty() ? Clock::now() : FArrivals.back().second;
    }
    // The sample's time lies as many sample periods before that read's time as it lies behind that
    // read's end: 480 samples behind gives 480/kRate seconds earlier.
    const auto behind = static_cast<double>(chunk->first - sample) / kRate;
    return chunk->second -
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(behind));
}

std::vector<int> MonitorRecorder::WindowPeaks(const std::vector<std::int16_t> &samples) {
    std::vector<int> peaks;
    // A trailing part shorter than kWindow gets no peak.
    for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
        int peak = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        }
        peaks.push_back(peak);
    }
    return peaks;
}

std::vector<LoudRun> LoudRuns(const std::vector<int> &peaks, int threshold) {
    std::vector<LoudRun> runs;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (peaks[i] < threshold) {
            continue;
        }
        // Last is inclusive: peaks {0, 2000, 2000, 0, 2000} at threshold 1500 give runs {1, 2} and
        // {4, 4}.
        if (!runs.empty() && runs.back().Last + 1 == i) {
            runs.back().Last = i;
        } else {
            runs.push_back({i, i});
        }
    }
    return runs;
}
