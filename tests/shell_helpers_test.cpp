// Pure helpers of the application shell: where a saved window position counts as
// visible, whether the compositor places the windows, the operating-system description, the
// Windows-1252 table, and the reason a failed reading gives the user.
#include "sv.Cp1252.h"
#include "sv.FailureHint.h"
#include "sv.OSVersion.h"
#include "sv.ScreenPlacement.h"

#include <gtest/gtest.h>

namespace {

// The HTTP client's messages, as an error report carries them, and the hint for each.
TEST(FailureHint, EachErrorMessageGivesTheReasonInPlainDanish) {
    const QString noConnection = QStringLiteral("Ingen forbindelse til taletjenesten");
    const QString serviceError = QStringLiteral("Taletjenesten svarede med en fejl");
    const std::pair<const char *, QString> rows[] = {
        {"Socket Error # 10061\r\nConnection refused.", noConnection},
        {"Socket Error # 11001\r\nHost not found.", noConnection},
        {"Socket Error # 10060\r\nConnection timed out.", noConnection},
        {"Read timed out.", noConnection},
        {"Connect timed out.", noConnection},
        {"Request timed out.", noConnection},
        {"Error connecting with SSL.\r\nerror:0A000086:SSL routines::certificate verify failed",
         noConnection},
        {"Connection Closed Gracefully.", noConnection},
        {"HTTP/1.1 500 Internal Server Error", serviceError},
        {"HTTP/1.0 407 Proxy Authentication Required", serviceError},
        {"Invalid chunk size.", serviceError},
        {"EOF was observed that violates the protocol", serviceError},
        {"Something nobody expected", QStringLiteral("Oplæsningen mislykkedes")},
    };
    for (const auto &[message, hint] : rows) {
        EXPECT_EQ(FailureHint::ForError(QString::fromUtf8(message)), hint) << message;
    }
    EXPECT_EQ(FailureHint::NothingPlayed(), QStringLiteral("Lydfilerne kunne ikke hentes"));
}

// The compositor places the windows under Wayland, natively or through XWayland; the
// program places them on X11 (also with a Wayland name left in another variable) and
// on Windows.
TEST(ScreenPlacement, TheCompositorPlacesWindowsInEveryWaylandSession) {
    const struct {
        const char *Platform;
        const char *WaylandDisplay;
        const char *SessionType;
        bool Compositor;
    } rows[] = {
        {"wayland", "wayland-0", "wayland", true},
        {"wayland-egl", "", "", true},
        {"xcb", "wayland-0", "wayland", true}, // XWayland
        {"xcb", "wayland-1", "", true},
        {"xcb", "", "wayland", true},
        {"xcb", "", "Wayland", true},
        {"xcb", "", "x11", false},
        {"xcb", "", "", false},
        {"offscreen", "wayland-0", "wayland", false},
        {"windows", "", "", false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(CompositorPlacesWindows(QString::fromLatin1(row.Platform),
                                          QString::fromLatin1(row.WaylandDisplay),
                                          QString::fromLatin1(row.SessionType)),
                  row.Compositor)
            << row.Platform << " " << row.WaylandDisplay << " " << row.SessionType;
    }
}

// XWayland in GNOME's and KDE's Wayland sessions, unless the user chose a platform or there is
// no XWayland; elsewhere Qt chooses.
TEST(ScreenPlacement, GnomeAndKdeOnWaylandGoThroughXWayland) {
    const struct {
        const char *QpaPlatform;
        const char *WaylandDisplay;
        const char *X11Display;
        const char *CurrentDesktop;
        const char *Platform;
    } rows[] = {
        {"", "wayland-0", ":0", "GNOME", "xcb"},
        {"", "wayland-0", ":1", "ubuntu:GNOME", "xcb"},
        {"", "wayland-0", ":0", "GNOME-Classic:GNOME", "xcb"},
        {"", "wayland-0", ":0", "KDE", "xcb"},
        {"", "wayland-0", ":0", "kde", "xcb"},
        {"wayland", "wayland-0", ":0", "GNOME", ""}, // the user's choice
        {"xcb", "wayland-0", ":0", "KDE", ""},       // already what it would be
        {"", "wayland-0", "", "GNOME", ""},          // no XWayland
        {"", "", ":0", "GNOME", ""},                 // an X11 session
        {"", "wayland-1", ":0", "sway", ""},         // not measured: Qt chooses
        {"", "wayland-1", ":0", "", ""},
        {"", "wayland-1", ":0", "GNOMEX:KDEX", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(PreferredQtPlatform(
                      QString::fromLatin1(row.QpaPlatform), QString::fromLatin1(row.WaylandDisplay),
                      QString::fromLatin1(row.X11Display), QString::fromLatin1(row.CurrentDesktop)),
                  QString::fromLatin1(row.Platform))
            << row.QpaPlatform << " " << row.WaylandDisplay << " " << row.X11Display << " "
            << row.CurrentDesktop;
    }
}

TEST(ScreenPlacement, BothCornersMustLieOnSomeScreen) {
    const QSize window(200, 130);
    const QList<QRect> one = {QRect(0, 0, 1920, 1080)};
    // A second screen to the right of the first, lower and shorter.
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 200, 1280, 700)};
    const struct {
        const char *Name;
        QPoint TopLeft;
        const QList<QRect> &Screens;
        bool Visible;
    } cases[] = {
        {"origin", {0, 0}, one, true},
        {"just inside right and bottom edges", {1719, 949}, one, true},
        {"bottom-right exactly on the right edge", {1720, 0}, one, false},
        {"bottom-right exactly on the bottom edge", {0, 950}, one, false},
        {"left of the screen", {-1, 10}, one, false},
        {"screen no longer attached", {2000, 300}, one, false},
        {"on the second screen", {2000, 300}, two, true},
        {"spanning both screens", {1800, 300}, two, true},
        {"bottom-right below the second screen", {2000, 800}, two, false},
        {"top-left above the second screen", {2000, 100}, two, false},
        {"bottom-right beyond the integer range", {INT_MAX - 10, 0}, two, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsPlacementVisible(c.TopLeft, window, c.Screens), c.Visible);
    }
}

TEST(OSDescription, BothTemplates) {
    TOSVersionInfo info;
    info.Name = QStringLiteral("Windows 10");
    info.Major = 10;
    info.Minor = 0;
    info.Build = 19045;
    info.Is64Bit = true;
    EXPECT_EQ(FormatOSDescription(info),
              QStringLiteral("Windows 10 (Version 10.0, Build 19045, 64-bit Edition)"));

    info.Name = QStringLiteral("Windows XP");
    info.Major = 5;
    info.Minor = 1;
    info.Build = 2600;
    info.ServicePackMajor = 3;
    info.Is64Bit = false;
    EXPECT_EQ(
        FormatOSDescription(info),
        QStringLiteral("Windows XP Service Pack 3 (Version 5.1, Build 2600, 32-bit Edition)"));

    // A name holding placeholders (the Linux name is the system's own text) stays as it is.
    info.Name = QStringLiteral("Build %2 %3");
    EXPECT_EQ(
        FormatOSDescription(info),
        QStringLiteral("Build %2 %3 Service Pack 3 (Version 5.1, Build 2600, 32-bit Edition)"));
}

TEST(OSDescription, ThisSystemFillsTheTemplate) {
    const TOSVersionInfo info = QueryOSVersion();
    EXPECT_FALSE(info.Name.isEmpty());
    EXPECT_GT(info.Major, 0);
    const QString text = GetOSDescription();
    EXPECT_TRUE(text.startsWith(info.Name + QStringLiteral(" (Version "))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("-bit Edition)"))) << qPrintable(text);
}

TEST(Cp1252, EveryByteGivesOneCharacterAndComesBack) {
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte) {
        all.append(static_cast<char>(byte));
    }
    const QString text = Cp1252::Decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0x80], QChar(0x20AC)); // euro sign
    EXPECT_EQ(text[0x81], QChar(0x0081)); // undefined: C1 control of the same value
    EXPECT_EQ(text[0xE6], QChar(u'æ'));
    EXPECT_EQ(Cp1252::Encode(text), all);
    EXPECT_EQ(Cp1252::Encode(QStringLiteral("Ω€")), QByteArray("?\x80"));
}

} // namespace
