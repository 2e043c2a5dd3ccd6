// sv.ScreenPlacement: whether a window placed at a saved position would be visible,
// whether the program places its windows at all, and which Qt platform it asks for. Pure
// functions, any thread.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// True when the top-left point and the bottom-right point (top-left + outer size)
// each lie on some screen, possibly different ones. A screen contains a point when
// left <= x < left + width and top <= y < top + height.
[[nodiscard]] bool IsPlacementVisible(QPoint topLeft, QSize outerSize, const QList<QRect> &screens);

// True when the compositor, not the program, places the windows: on Qt's Wayland
// platform, and on the xcb platform inside a Wayland session (XWayland: WAYLAND_DISPLAY
// set, or XDG_SESSION_TYPE "wayland"). There a saved position is neither restored nor
// overwritten, and no switch keys are sent: they would reach only the program's own
// window.
[[nodiscard]] bool CompositorPlacesWindows(const QString &platformName,
                                           const QString &waylandDisplay,
                                           const QString &sessionType);

// The Qt platform to ask for before the application object exists, or an empty string to
// leave the choice to Qt: "xcb" in a GNOME or KDE session on Wayland (currentDesktop is
// XDG_CURRENT_DESKTOP, a list joined by ':') when XWayland is there (x11Display set) and the
// user has not chosen a platform (qpaPlatform, QT_QPA_PLATFORM, empty). Measured with
// scripts/wayland-table on mutter 43 and KWin 5.27: only through XWayland does the window stay
// above the focused program's window (Qt's Wayland platform cannot ask for that), and under
// GNOME only XWayland hands a program without the focus the marked text of the focused one.
[[nodiscard]] QString PreferredQtPlatform(const QString &qpaPlatform, const QString &waylandDisplay,
                                          const QString &x11Display, const QString &currentDesktop);
