"""Headless Wayland sessions for the measurement: GNOME's mutter and KDE's KWin, each with
XWayland, a D-Bus session bus of their own and a private runtime folder; the inputs each
compositor lets a program inject, and what each tells about its windows."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

import wire

WIDTH, HEIGHT = 1280, 800


def wait_for(predicate, timeout, step=0.1):
    """Polls until predicate() is true or the timeout passes; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read()
    except FileNotFoundError:
        return ""


class Session:
    """One compositor with XWayland, started in a folder of its own."""

    name = ""
    desktop = ""  # XDG_CURRENT_DESKTOP of a real session of this desktop

    def __init__(self, settings=None):
        self.work = tempfile.mkdtemp(prefix=f"wayland-table-{self.name}.")
        self.settings = settings or {}
        self.runtime = os.path.join(self.work, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log = os.path.join(self.work, "compositor.log")
        self._processes = []
        bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
             "--nopidfile"], capture_output=True, text=True, check=True).stdout.split()
        self.bus_address, self._bus_pid = bus[0], int(bus[1])
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                        DBUS_SESSION_BUS_ADDRESS=self.bus_address, XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP=self.desktop, WAYLAND_DISPLAY=f"wl-{self.name}",
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        os.mkdir(self.env["XDG_CONFIG_HOME"])
        self.env.pop("DISPLAY", None)
        self.env.pop("XAUTHORITY", None)
        self._bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self._sockets_before = set(glob.glob("/tmp/.X11-unix/X*"))
        self._start()
        socket_path = os.path.join(self.runtime, self.env["WAYLAND_DISPLAY"])
        if not wait_for(lambda: os.path.exists(socket_path), 30):
            raise RuntimeError(f"{self.name} did not start:\n{read(self.log)[-3000:]}")
        self.env["DISPLAY"] = wait_for(self._x_display, 30)
        if not self.env["DISPLAY"]:
            raise RuntimeError(f"{self.name}: no XWayland:\n{read(self.log)[-3000:]}")
        cookies = wait_for(lambda: self._xauthority(), 10)
        if cookies:
            self.env["XAUTHORITY"] = cookies
        # XWayland answers once it has started.
        wait_for(lambda: subprocess.run(["xprop", "-root", "-display", self.env["DISPLAY"]],
                                        env=self.env, capture_output=True).returncode == 0, 30)
        self.ready()

    def spawn(self, argv, env=None, **kwargs):
        process = subprocess.Popen(argv, env=env or self.env, **kwargs)
        self._processes.append(process)
        return process

    def call(self, service, path, interface, method, args=None, reply="()"):
        result = self._bus.call_sync(service, path, interface, method, args,
                                     GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack()

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._bus.close_sync(None)
        try:
            os.kill(self._bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        if os.environ.get("WAYLAND_TABLE_KEEP") == "1":
            print(f"wayland-table: kept {self.work}", file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def ready(self):
        pass

    def _x_display(self):
        return None

    def _xauthority(self):
        return None


class Mutter(Session):
    """GNOME's compositor (mutter 43 on Debian 12), headless with one virtual monitor. Its
    stacking and focus are read from its own debug log (MUTTER_DEBUG); keys are pressed
    through its remote-desktop D-Bus interface."""

    name = "mutter"
    title = "GNOME (mutter 43)"
    desktop = "GNOME"

    def _start(self):
        env = dict(self.env, MUTTER_DEBUG="stack,focus,placement,geometry")
        with open(self.log, "w") as log:
            self.spawn(["mutter", "--headless", "--wayland",
                        "--virtual-monitor", f"{WIDTH}x{HEIGHT}",
                        f"--wayland-display={self.env['WAYLAND_DISPLAY']}"],
                       env=env, stdout=log, stderr=subprocess.STDOUT)
        self._remote = None
        self._claimed = set()

    def ready(self):
        """A headless mutter has no keyboard until one is made: the remote-desktop session's
        virtual keyboard, made before any program starts, is the session's keyboard (with
        none, no window ever has the keyboard focus, and no selection is taken)."""
        self._remote = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                 "org.gnome.Mutter.RemoteDesktop", "CreateSession", reply="(o)")[0]
        self._session("Start")
        # The keyboard exists once the first key has gone through; shift alone types nothing.
        self.press("shift")

    def _x_display(self):
        match = re.search(r"Using public X11 display (:\d+)", read(self.log))
        return match.group(1) if match else None

    def _xauthority(self):
        found = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
        return found[0] if found else None

    def press(self, combination):
        """The remote-desktop session lives as long as this connection to the bus."""
        keys = [wire.KEYCODES[k] for k in combination.split("+")]
        for key in keys:
            self._session("NotifyKeyboardKeycode", GLib.Variant("(ub)", (key, True)))
            time.sleep(0.03)
        for key in reversed(keys):
            self._session("NotifyKeyboardKeycode", GLib.Variant("(ub)", (key, False)))
            time.sleep(0.03)

    def click(self, x, y):
        """Relative motion only (absolute motion needs a screen-cast stream): first far to
        the top-left corner, where the pointer stops at 0,0, then to (x, y)."""
        self._session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (-10000.0, -10000.0)))
        self._session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(x), float(y))))
        for state in (True, False):
            time.sleep(0.05)
            self._session("NotifyPointerButton", GLib.Variant("(ib)", (wire.BTN_LEFT, state)))

    # Windows, as mutter's debug log names them ("W3" for a Wayland window, the X window
    # id for an X11 one), each claimed by the program started before it.

    def window_of(self, pid, timeout):
        del pid  # mutter's log names no process

        def new_window():
            for name in re.findall(r"STACK: Adding window (\S+) to the stack", read(self.log)):
                if name not in self._claimed:
                    return name
            return None
        name = wait_for(new_window, timeout)
        if name:
            self._claimed.add(name)
        return name

    def _focused(self):
        found = re.findall(r"FOCUS: \* Focus --> (\S+)", read(self.log))
        return found[-1] if found else None

    def wait_focus(self, window, timeout):
        return wait_for(lambda: window is not None and self._focused() == window, timeout)

    def _layer(self, window):
        found = re.findall(r"STACK: Window " + re.escape(window) + r" moved from layer \d+ to (\d+)",
                           read(self.log))
        return int(found[-1]) if found else None

    def frame(self, window):
        """The window's rectangle after the last run of mutter's constraints on it (the
        last one, constrain_partially_onscreen, gives the final place)."""
        current, rect = None, None
        for line in read(self.log).splitlines():
            named = re.search(r"(?:Constraining|Placing window) (\S+)", line)
            if named:
                current = named.group(1)
            done = re.search(r"current is (-?\d+),(-?\d+) \+(\d+),(\d+) after "
                             r"constrain_partially_onscreen", line)
            if done and current == window:
                rect = tuple(int(v) for v in done.groups())
        return rect

    def on_top(self, window, other):
        """Mutter sorts its stack by layer (2 normal, 4 above others), then by raising: a
        window that takes the focus rises within its layer."""
        if window is None or other is None:
            return "not measured: window not found"
        mine, theirs = self._layer(window), self._layer(other)
        if mine is None or theirs is None:
            return "not measured: no layer in the log"
        if mine > theirs:
            return f"yes (layer {mine} over {theirs})"
        return f"no (both in layer {theirs}; the focused one is raised)" if mine == theirs \
            else f"no (layer {mine} under {theirs})"

    def _session(self, method, args=None):
        self.call("org.gnome.Mutter.RemoteDesktop", self._remote,
                  "org.gnome.Mutter.RemoteDesktop.Session", method, args)


class KWin(Session):
    """KDE's compositor (kwin_wayland 5.27 on Debian 12) with its virtual backend. Windows are
    read through its scripting D-Bus interface (stacking order, keep-above, frame geometry,
    the active window); keys are pressed through its fake-input protocol, which it offers
    to any client with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1."""

    name = "kwin"
    title = "KDE (KWin 5.27)"
    desktop = "KDE"

    def _start(self):
        # settings: kwinrc entries, {"Xwayland": {"XwaylandEavesdrops": "Combinations"}}.
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "kwinrc"), "w") as rc:
            for group, entries in self.settings.items():
                rc.write(f"[{group}]\n" + "".join(f"{k}={v}\n" for k, v in entries.items()))
        env = dict(self.env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        argv = ["--virtual", "--width", str(WIDTH), "--height", str(HEIGHT), "--xwayland",
                "--socket", self.env["WAYLAND_DISPLAY"]]
        program = shutil.which("kwin_wayland")
        with open(self.log, "w") as log:
            try:
                self.spawn([program] + argv, env=env, stdout=log, stderr=subprocess.STDOUT)
            except PermissionError:
                # The installed binary carries file capabilities (CAP_SYS_NICE), which a
                # container's bounding set may refuse at exec. A copy has none; its name
                # must stay kwin_wayland, or its built-in Qt platform plugin declines.
                folder = os.path.join(self.work, "bin")
                os.mkdir(folder)
                shutil.copy(program, os.path.join(folder, "kwin_wayland"))
                self.spawn([os.path.join(folder, "kwin_wayland")] + argv, env=env, stdout=log,
                           stderr=subprocess.STDOUT)
        self._scripts = 0

    def _x_display(self):
        # KWin listens on the first free display number: the socket that is new.
        new = sorted(set(glob.glob("/tmp/.X11-unix/X*")) - self._sockets_before)
        return ":" + new[0].rsplit("X", 1)[1] if new else None

    def _xauthority(self):
        found = glob.glob(os.path.join(self.runtime, "xauth_*"))
        return found[0] if found else None

    def press(self, combination):
        wire.kwin_press(self.runtime, self.env["WAYLAND_DISPLAY"], combination)

    def _script_value(self, expression, timeout=10):
        """Runs a KWin script that prints the JSON of expression; returns it decoded."""
        self._scripts += 1
        marker = f"wayland-table-{self._scripts}"
        path = os.path.join(self.work, f"{marker}.js")
        with open(path, "w") as script:
            script.write(f'try {{ print("{marker}=" + ({expression})); }}\n'
                         f'catch (e) {{ print("{marker}=" + JSON.stringify({{error: String(e)}})); }}\n')
        number = self.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                           GLib.Variant("(ss)", (path, marker)), reply="(i)")[0]
        self.call("org.kde.KWin", f"/{number}", "org.kde.kwin.Script", "run")
        pattern = re.compile(re.escape(marker) + r"=(.*)")
        line = wait_for(lambda: pattern.search(read(self.log)), timeout)
        self.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                  GLib.Variant("(s)", (marker,)), reply="(b)")
        if not line:
            raise RuntimeError("the KWin script printed nothing")
        value = json.loads(line.group(1))
        if isinstance(value, dict) and "error" in value:
            raise RuntimeError("KWin script: " + value["error"])
        return value

    def windows(self):
        """The managed windows, bottom to top (each window's stackingOrder)."""
        windows = self._script_value(
            "JSON.stringify(workspace.clientList().map(function (w) { var g = w.frameGeometry; "
            "return { caption: w.caption, pid: w.pid, above: w.keepAbove, active: w.active, "
            "stacking: w.stackingOrder, x: g.x, y: g.y, width: g.width, height: g.height }; }))")
        return sorted(windows, key=lambda w: w["stacking"])

    def click(self, x, y):
        wire.kwin_click(self.runtime, self.env["WAYLAND_DISPLAY"], x, y)

    def window_of(self, pid, timeout):
        """The window of a program: its pid as KWin knows it."""
        found = wait_for(lambda: any(w["pid"] == pid for w in self.windows()), timeout, 0.3)
        return pid if found else None

    def _window(self, pid):
        return next((w for w in self.windows() if w["pid"] == pid), None)

    def wait_focus(self, window, timeout):
        return wait_for(lambda: (self._window(window) or {}).get("active"), timeout, 0.3)

    def frame(self, window):
        w = self._window(window)
        return (w["x"], w["y"], w["width"], w["height"]) if w else None

    def on_top(self, window, other):
        stack = [w["pid"] for w in self.windows()]
        if window not in stack or other not in stack:
            return "not measured: window not found"
        above = self._window(window)["above"]
        if stack.index(window) > stack.index(other):
            return "yes" + (" (keep-above)" if above else "")
        return "no" + (" (keep-above off)" if not above else "")
