// WaylandSelectionReader: reads the text of the primary selection (what is marked now in
// the program that has the focus), else of the clipboard, through the compositor's
// data-control protocol (ext-data-control-v1, else wlr-data-control-unstable-v1), on a
// Wayland connection of its own to $WAYLAND_DISPLAY. It works whether Qt itself runs on
// the wayland platform or on xcb under XWayland, and needs no focus of its own. Where the
// compositor offers no data-control (GNOME), or there is no compositor, it says so and the
// caller reads through Qt's clipboard instead. Every wait is bounded by the time limit; the
// text is capped in size. Runs on the calling thread (the main thread in Sonavik) and
// blocks it for at most the time limit.
#pragma once

#include <QString>

#include <chrono>
#include <cstddef>

struct TWaylandSelectionText {
    enum class EStatus {
        NotAvailable, // no compositor, or no data-control protocol
        Text,         // Text holds the text (possibly empty)
        Nothing,      // neither selection offers text, or the owner did not give it in time
        ImageOnly,    // the clipboard offers an image and no text (nothing is marked)
    };
    EStatus Status = EStatus::NotAvailable;
    QString Text;
};

class TWaylandSelectionReader final {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{1000};
    static constexpr std::size_t kDefaultMaxBytes = std::size_t{16} * 1024 * 1024;

    explicit TWaylandSelectionReader(std::chrono::milliseconds limit = kDefaultLimit,
                                     std::size_t maxBytes = kDefaultMaxBytes)
        : FLimit(limit), FMaxBytes(maxBytes) {}

    // The primary selection's text when it holds some, else the clipboard's. The text ends at
    // its first zero character; a longer text than the cap is cut at a character's start.
    [[nodiscard]] TWaylandSelectionText Read() const;

private:
    std::chrono::milliseconds FLimit;
    std::size_t FMaxBytes;
};
