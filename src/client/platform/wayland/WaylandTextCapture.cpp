// The capture of a Wayland session, for Sonavik on the wayland platform and on xcb under
// XWayland alike. The text comes from the compositor's data-control protocol where it offers
// one (wlroots compositors such as sway, KDE), which reads the focused program's selection
// whatever window has the focus; elsewhere (GNOME) from Qt's clipboard, which sees the
// selections while a Sonavik window has the focus, and the clipboard after the user's copy
// when `sonavik --play` runs from a desktop shortcut. Main thread; the data-control reading
// blocks it for at most one second.
#include "LinuxTextCapture.h"

#include "WaylandSelectionReader.h"

#include "sv.Exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

namespace {

// The marked text: through data-control when a compositor is there, except when Sonavik
// itself owns a selection (its own event loop, waiting here, would have to hand it over);
// Qt's clipboard where there is no data-control.
QString ReadMarkedText() {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !clipboard->ownsSelection() &&
        !clipboard->ownsClipboard()) {
        const TWaylandSelectionText read = TWaylandSelectionReader().Read();
        switch (read.Status) {
        case TWaylandSelectionText::EStatus::Text:
            return read.Text;
        case TWaylandSelectionText::EStatus::Nothing:
            return {};
        case TWaylandSelectionText::EStatus::ImageOnly:
            throw Exception(
                QStringLiteral("Invalid clipboard format: the clipboard holds an image, not text"));
        case TWaylandSelectionText::EStatus::NotAvailable:
            break;
        }
    }
    return ReadSelectionThenClipboard();
}

class TWaylandTextCapture final : public ITextCapture {
public:
    // Wayland lets no program switch windows or send keys; the waits stay so that
    // the capture behaves the same in time.
    bool SendSwitchAndCopyKeys() override {
        QThread::msleep(kSwitchHoldMs + kAfterSwitchMs + kAfterCopyMs);
        return true;
    }

    QString GetSelectedText() override {
        SendSwitchAndCopyKeys();
        return ReadMarkedText();
    }

    QString GetMarkedTextInPlace() override { return ReadMarkedText(); }
};

} // namespace

std::unique_ptr<ITextCapture> CreateWaylandTextCapture() {
    return std::make_unique<TWaylandTextCapture>();
}
