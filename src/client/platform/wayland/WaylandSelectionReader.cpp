// WaylandSelectionReader: the primary selection's or the clipboard's text through data-control,
// on a connection of its own. The two protocol variants differ only in their names, so one
// template reads through either. Every wait (the compositor's answers, the owner's data) is a
// poll() bounded by one deadline for the whole reading. Calling thread only.
#include "WaylandSelectionReader.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using EStatus = TWaylandSelectionText::EStatus;

// The text types, best first. Programs under XWayland offer the X names; STRING is Latin-1.
constexpr std::array<const char *, 5> kTextTypes = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                    "text/plain", "TEXT", "STRING"};
// An owner that offers more types than this is not believed beyond them.
constexpr std::size_t kMaxTypes = 256;

class TDeadline {
public:
    explicit TDeadline(std::chrono::milliseconds limit) : FEnd(Clock::now() + limit) {}
    // What is left, for poll(): 0 once the time is up.
    [[nodiscard]] int RemainingMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(FEnd - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    [[nodiscard]] bool Passed() const { return Clock::now() >= FEnd; }

private:
    Clock::time_point FEnd;
};

class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    [[nodiscard]] int Get() const { return FFd; }
    void Reset() {
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

private:
    int FFd;
};

// The compositor's socket, connected without waiting: $WAYLAND_DISPLAY names a socket in
// $XDG_RUNTIME_DIR, or is an absolute path. -1 when there is none. (The connection is made
// here rather than by wl_display_connect so that a $WAYLAND_SOCKET meant for Qt is left alone.)
int ConnectToCompositor() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) {
        return -1;
    }
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            return -1;
        }
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Dispatches the compositor's events until done() holds (true), or the connection breaks or
// the deadline passes (false). Requests are flushed on the way.
template <typename Done>
bool DispatchUntil(wl_display *display, const TDeadline &deadline, Done done) {
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0) {
            return false;
        }
        if (done()) {
            return true;
        }
        if (deadline.Passed()) {
            return false;
        }
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        bool wantWrite = false;
        if (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display);
                return false;
            }
            wantWrite = true; // the socket is full: wait until it takes more
        }
        pollfd watch{wl_display_get_fd(display),
                     static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        const int ready = ::poll(&watch, 1, deadline.RemainingMs());
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        if ((watch.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(display) < 0) {
                return false;
            }
        } else {
            wl_display_cancel_read(display);
        }
    }
}

// Waits until the compositor has answered every request sent so far.
bool RoundTrip(wl_display *display, const TDeadline &deadline) {
    bool done = false;
    wl_callback *callback = wl_display_sync(display);
    if (callback == nullptr) {
        return false;
    }
    static const wl_callback_listener kListener = {
        [](void *data, wl_callback * /*callback*/, uint32_t /*time*/) {
            *static_cast<bool *>(data) = true;
        }};
    wl_callback_add_listener(callback, &kListener, &done);
    const bool answered = DispatchUntil(display, deadline, [&done] { return done; });
    wl_callback_destroy(callback);
    return answered;
}

// Writes out every request sent so far, waiting for room in the socket within the deadline.
bool FlushAll(wl_display *display, const TDeadline &deadline) {
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            return false;
        }
        pollfd watch{wl_display_get_fd(display), POLLOUT, 0};
        const int ready = ::poll(&watch, 1, deadline.RemainingMs());
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
    return true;
}

// Cuts a text that was cut at the cap back to the end of its last whole UTF-8 character.
void DropPartialCharacter(std::string &bytes) {
    std::size_t start = bytes.size();
    std::size_t following = 0;
    while (start > 0 && following < 3 &&
           (static_cast<unsigned char>(bytes[start - 1]) & 0xC0U) == 0x80U) {
        --start;
        ++following;
    }
    if (start == 0) {
        return;
    }
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    std::size_t length = 1;
    if (lead >= 0xF0U) {
        length = 4;
    } else if (lead >= 0xE0U) {
        length = 3;
    } else if (lead >= 0xC0U) {
        length = 2;
    }
    if (following + 1 < length) {
        bytes.resize(start - 1);
    }
}

struct TOfferTypes {
    void *Offer = nullptr;
    std::vector<std::string> Types;

    // The best text type offered, in the owner's spelling.
    [[nodiscard]] std::optional<std::string> TextType() const {
        for (const char *wanted : kTextTypes) {
            for (const std::string &type : Types) {
                if (QByteArray::fromStdString(type).compare(wanted, Qt::CaseInsensitive) == 0) {
                    return type;
                }
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] bool OffersImage() const {
        return std::any_of(Types.begin(), Types.end(),
                           [](const std::string &type) { return type.rfind("image/", 0) == 0; });
    }
};

// The names of one protocol variant.
struct TWlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const char *kName = "zwlr_data_control_manager_v1";
    static constexpr uint32_t kVersion = 2; // version 2 brings the primary selection
    static const wl_interface *Interface() { return &zwlr_data_control_manager_v1_interface; }
    static Device *GetDevice(Manager *manager, wl_seat *seat) {
        return zwlr_data_control_manager_v1_get_data_device(manager, seat);
    }
    static void Listen(Device *device, const DeviceListener *listener, void *data) {
        zwlr_data_control_device_v1_add_listener(device, listener, data);
    }
    static void Listen(Offer *offer, const OfferListener *listener, void *data) {
        zwlr_data_control_offer_v1_add_listener(offer, listener, data);
    }
    static void Receive(Offer *offer, const char *type, int fd) {
        zwlr_data_control_offer_v1_receive(offer, type, fd);
    }
    static void Destroy(Manager *manager) { zwlr_data_control_manager_v1_destroy(manager); }
    static void Destroy(Device *device) { zwlr_data_control_device_v1_destroy(device); }
    static void Destroy(Offer *offer) { zwlr_data_control_offer_v1_destroy(offer); }
};

struct TExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const char *kName = "ext_data_control_manager_v1";
    static constexpr uint32_t kVersion = 1;
    static const wl_interface *Interface() { return &ext_data_control_manager_v1_interface; }
    static Device *GetDevice(Manager *manager, wl_seat *seat) {
        return ext_data_control_manager_v1_get_data_device(manager, seat);
    }
    static void Listen(Device *device, const DeviceListener *listener, void *data) {
        ext_data_control_device_v1_add_listener(device, listener, data);
    }
    static void Listen(Offer *offer, const OfferListener *listener, void *data) {
        ext_data_control_offer_v1_add_listener(offer, listener, data);
    }
    static void Receive(Offer *offer, const char *type, int fd) {
        ext_data_control_offer_v1_receive(offer, type, fd);
    }
    static void Destroy(Manager *manager) { ext_data_control_manager_v1_destroy(manager); }
    static void Destroy(Device *device) { ext_data_control_device_v1_destroy(device); }
    static void Destroy(Offer *offer) { ext_data_control_offer_v1_destroy(offer); }
};

// One data device of the seat: the offers the compositor introduces, and which of them are the
// primary selection and the clipboard.
template <typename P> class TDataDevice {
public:
    TDataDevice(typename P::Manager *manager, wl_seat *seat)
        : FManager(manager), FDevice(P::GetDevice(manager, seat)) {
        P::Listen(FDevice, &kDeviceListener, this);
    }
    ~TDataDevice() {
        for (const auto &offer : FOffers) {
            P::Destroy(static_cast<typename P::Offer *>(offer->Offer));
        }
        P::Destroy(FDevice);
        P::Destroy(FManager);
    }
    TDataDevice(const TDataDevice &) = delete;
    TDataDevice &operator=(const TDataDevice &) = delete;

    // The primary selection's text when it has some, else the clipboard's; the offers must
    // have come (a round trip after the device was made).
    TWaylandSelectionText Read(wl_display *display, const TDeadline &deadline,
                               std::size_t maxBytes) const {
        if (FPrimary != nullptr) {
            if (const auto type = FPrimary->TextType()) {
                const auto text = Receive(display, *FPrimary, *type, deadline, maxBytes);
                if (text && !text->isEmpty()) {
                    return {EStatus::Text, *text};
                }
            }
        }
        if (FClipboard != nullptr) {
            if (const auto type = FClipboard->TextType()) {
                const auto text = Receive(display, *FClipboard, *type, deadline, maxBytes);
                return text ? TWaylandSelectionText{EStatus::Text, *text}
                            : TWaylandSelectionText{EStatus::Nothing, {}};
            }
            if (FClipboard->OffersImage()) {
                return {EStatus::ImageOnly, {}};
            }
        }
        return {EStatus::Nothing, {}};
    }

private:
    // Has the owner write the offer's data as the type into a pipe, and reads it to its end
    // within the deadline (nothing when the owner does not finish in time).
    static std::optional<QString> Receive(wl_display *display, const TOfferTypes &offer,
                                          const std::string &type, const TDeadline &deadline,
                                          std::size_t maxBytes) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            return std::nullopt;
        }
        const TFd readEnd(ends[0]);
        TFd writeEnd(ends[1]);
        P::Receive(static_cast<typename P::Offer *>(offer.Offer), type.c_str(), writeEnd.Get());
        writeEnd.Reset(); // the request carries its own copy; the owner's end alone stays open
        if (!FlushAll(display, deadline)) {
            return std::nullopt;
        }
        std::string bytes;
        std::array<char, 65536> buffer{};
        while (bytes.size() < maxBytes) {
            pollfd watch{readEnd.Get(), POLLIN, 0};
            const int ready = ::poll(&watch, 1, deadline.RemainingMs());
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return std::nullopt; // the owner did not finish in time
            }
            const ssize_t got = ::read(readEnd.Get(), buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return std::nullopt;
            }
            bytes.append(buffer.data(),
                         std::min(static_cast<std::size_t>(got), maxBytes - bytes.size()));
            if (bytes.size() >= maxBytes) {
                DropPartialCharacter(bytes);
                break;
            }
        }
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos) {
            bytes.resize(zero); // text ends at its first zero character
        }
        const auto size = static_cast<qsizetype>(bytes.size());
        return type == "STRING" ? QString::fromLatin1(bytes.data(), size)
                                : QString::fromUtf8(bytes.data(), size);
    }

    TOfferTypes *Find(typename P::Offer *offer) const {
        for (const auto &known : FOffers) {
            if (known->Offer == offer) {
                return known.get();
            }
        }
        return nullptr;
    }

    static void OnDataOffer(void *data, typename P::Device * /*device*/, typename P::Offer *offer) {
        auto *self = static_cast<TDataDevice *>(data);
        auto types = std::make_unique<TOfferTypes>();
        types->Offer = offer;
        P::Listen(offer, &kOfferListener, types.get());
        self->FOffers.push_back(std::move(types));
    }
    static void OnSelection(void *data, typename P::Device * /*device*/, typename P::Offer *offer) {
        auto *self = static_cast<TDataDevice *>(data);
        self->FClipboard = self->Find(offer);
    }
    static void OnFinished(void * /*data*/, typename P::Device * /*device*/) {}
    static void OnPrimarySelection(void *data, typename P::Device * /*device*/,
                                   typename P::Offer *offer) {
        auto *self = static_cast<TDataDevice *>(data);
        self->FPrimary = self->Find(offer);
    }
    static void OnOfferType(void *data, typename P::Offer * /*offer*/, const char *type) {
        auto *types = static_cast<TOfferTypes *>(data);
        if (types->Types.size() < kMaxTypes) {
            types->Types.emplace_back(type);
        }
    }

    static constexpr typename P::DeviceListener kDeviceListener = {OnDataOffer, OnSelection,
                                                                   OnFinished, OnPrimarySelection};
    static constexpr typename P::OfferListener kOfferListener = {OnOfferType};

    typename P::Manager *FManager;
    typename P::Device *FDevice;
    std::vector<std::unique_ptr<TOfferTypes>> FOffers;
    TOfferTypes *FPrimary = nullptr;
    TOfferTypes *FClipboard = nullptr;
};

// The globals the reading needs: the data-control managers and the first seat.
struct TGlobals {
    uint32_t ExtName = 0;
    uint32_t WlrName = 0;
    uint32_t WlrVersion = 0;
    uint32_t SeatName = 0;

    static void OnGlobal(void *data, wl_registry * /*registry*/, uint32_t name,
                         const char *interface, uint32_t version) {
        auto *self = static_cast<TGlobals *>(data);
        if (std::strcmp(interface, TExtProtocol::kName) == 0) {
            self->ExtName = name;
        } else if (std::strcmp(interface, TWlrProtocol::kName) == 0) {
            self->WlrName = name;
            self->WlrVersion = version;
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->SeatName == 0) {
            self->SeatName = name;
        }
    }
    static void OnGlobalRemove(void * /*data*/, wl_registry * /*registry*/, uint32_t /*name*/) {}
};

template <typename P>
TWaylandSelectionText ReadThrough(wl_display *display, wl_registry *registry, uint32_t name,
                                  uint32_t version, wl_seat *seat, const TDeadline &deadline,
                                  std::size_t maxBytes) {
    auto *manager = static_cast<typename P::Manager *>(
        wl_registry_bind(registry, name, P::Interface(), std::min(version, P::kVersion)));
    const TDataDevice<P> device(manager, seat);
    if (!RoundTrip(display, deadline)) {
        return {EStatus::NotAvailable, {}}; // the compositor did not answer
    }
    return device.Read(display, deadline, maxBytes);
}

struct TDisplayCloser {
    void operator()(wl_display *display) const {
        wl_display_flush(display); // the objects' destruction, as far as the socket takes it
        wl_display_disconnect(display);
    }
};

} // namespace

TWaylandSelectionText TWaylandSelectionReader::Read() const {
    const TDeadline deadline(FLimit);
    const int fd = ConnectToCompositor();
    if (fd < 0) {
        return {};
    }
    const std::unique_ptr<wl_display, TDisplayCloser> display(wl_display_connect_to_fd(fd));
    if (!display) {
        return {};
    }
    TGlobals globals;
    static const wl_registry_listener kRegistryListener = {TGlobals::OnGlobal,
                                                           TGlobals::OnGlobalRemove};
    wl_registry *registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    TWaylandSelectionText result;
    if (RoundTrip(display.get(), deadline) && globals.SeatName != 0 &&
        (globals.ExtName != 0 || globals.WlrName != 0)) {
        auto *seat = static_cast<wl_seat *>(
            wl_registry_bind(registry, globals.SeatName, &wl_seat_interface, 1));
        result = globals.ExtName != 0
                     ? ReadThrough<TExtProtocol>(display.get(), registry, globals.ExtName, 1, seat,
                                                 deadline, FMaxBytes)
                     : ReadThrough<TWlrProtocol>(display.get(), registry, globals.WlrName,
                                                 globals.WlrVersion, seat, deadline, FMaxBytes);
        wl_seat_destroy(seat);
    }
    wl_registry_destroy(registry);
    return result;
}
