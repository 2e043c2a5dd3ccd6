// sv.ScreenPlacement: whether a window placed at a saved position would be visible,
// and whether the program places its windows at all. Pure functions, any thread.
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
