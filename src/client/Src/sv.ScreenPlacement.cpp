/*
 * Pure helpers for window placement and platform choice. A point-in-rectangle test is run on both
 * corners of a window to decide if a saved position is visible. Two checks on strings read the
 * platform name and environment values that the caller passes in.
 */
#include "sv.ScreenPlacement.h"

#include <algorithm>
#include <climits>

#include <QStringList>

namespace {

bool OnSomeScreen(QPoint point, const QList<QRect> &screens) {
    return std::any_of(screens.begin(), screens.end(), [point](const QRect &screen) {
        const qint64 x = point.x();
        const qint64 y = point.y();
        // The right and bottom edges are 64-bit sums, so a screen at x 2147483600 with width 100
        // can't overflow int.
        return screen.x() <= x && x < qint64{screen.x()} + screen.width() && screen.y() <= y &&
               y < qint64{screen.y()} + screen.height();
    });
}

} // namespace

bool IsPlacementVisible(QPoint topLeft, QSize outerSize, const QList<QRect> &screens) {
    const qint64 right = qint64{topLeft.x()} + outerSize.width();
    const qint64 bottom = qint64{topLeft.y()} + outerSize.height();
    // A corner beyond int range can't lie on any screen. Example: left 2147483600 plus width 100.
    if (right > INT_MAX || bottom > INT_MAX) {
        return false;
    }
    const QPoint bottomRight(static_cast<int>(right), static_cast<int>(bottom));
    return OnSomeScreen(topLeft, screens) && OnSomeScreen(bottomRight, screens);
}

bool CompositorPlacesWindows(const QString &platformName, const QString &waylandDisplay,
                             const QString &sessionType) {
    if (platformName.startsWith(QStringLiteral("wayland"))) {
        return true;
    }
    // Any platform other than wayland* and xcb gives false.
    return platformName == QStringLiteral("xcb") &&
           (!waylandDisplay.isEmpty() ||
            sessionType.compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0);
}

QString PreferredQtPlatform(const QString &qpaPlatform, const QString &waylandDisplay,
                            const QString &x11Display, const QString &currentDesktop) {
    // Empty is returned, leaving the choice to Qt, when the user set a platform, when there is no
    // Wayland display, or when there is no X11 display.
    if (!qpaPlatform.isEmpty() || waylandDisplay.isEmpty() || x11Display.isEmpty()) {
        return {};
    }
    // "ubuntu:GNOME" gives "ubuntu" and "GNOME", so the result is "xcb". Empty parts from "::" are
    // dropped.
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    const bool measured = std::any_of(desktops.begin(), desktops.end(), [](const QString &name) {
        return name.compare(QStringLiteral("GNOME"), Qt::CaseInsensitive) == 0 ||
               name.compare(QStringLiteral("KDE"), Qt::CaseInsensitive) == 0;
    });
    return measured ? QStringLiteral("xcb") : QString();
}
