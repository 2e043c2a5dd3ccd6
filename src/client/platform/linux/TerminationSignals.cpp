// Linux: the self-pipe pattern. The handler, which may run on any thread, writes one
// byte (async-signal-safe); a socket notifier on the read end runs the close on the
// main thread.
#include "sv.TerminationSignals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int gWriteEnd = -1; // set once, before any handler is installed

void OnTerminationSignal(int /*signal*/) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

void CloseOnTerminationSignals(QWidget *window) {
    std::array<int, 2> ends{};
    if (gWriteEnd >= 0 || ::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    gWriteEnd = ends[1];
    auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [readEnd = ends[0], window] {
        std::array<char, 64> drained{};
        while (::read(readEnd, drained.data(), drained.size()) > 0) {
        }
        if (window->isVisible()) {
            window->close();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
}
