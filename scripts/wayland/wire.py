"""A minimal Wayland client over the wire protocol, enough to press keys through KWin's
org_kde_kwin_fake_input (which KWin offers to any client when it runs with
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). No library beyond Python's own."""

import os
import select
import socket
import struct
import time

# Linux input event codes (linux/input-event-codes.h) of the keys the measurement presses.
KEYCODES = {"ctrl": 29, "alt": 56, "shift": 42, "space": 57, "a": 30, "s": 31, "p": 25}

# Requests of org_kde_kwin_fake_input (plasma-wayland-protocols, fake-input.xml), by opcode.
_FAKE_AUTHENTICATE = 0
_FAKE_BUTTON = 2
_FAKE_POINTER_MOTION_ABSOLUTE = 9
_FAKE_KEYBOARD_KEY = 10
BTN_LEFT = 0x110


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class WaylandConnection:
    def __init__(self, runtime_dir, display):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.connect(os.path.join(runtime_dir, display))
        self._buffer = b""
        self._next_id = 2
        self.globals = {}  # interface -> (name, version)
        self._registry = self._new_id()
        self.send(1, 1, struct.pack("=I", self._registry))  # wl_display.get_registry
        self.roundtrip()

    def _new_id(self):
        object_id = self._next_id
        self._next_id += 1
        return object_id

    def send(self, object_id, opcode, payload=b""):
        header = struct.pack("=II", object_id, ((8 + len(payload)) << 16) | opcode)
        self._socket.sendall(header + payload)

    def roundtrip(self, timeout=10.0):
        """Sends wl_display.sync and reads events until its callback is done."""
        callback = self._new_id()
        self.send(1, 0, struct.pack("=I", callback))
        deadline = time.monotonic() + timeout
        while True:
            while len(self._buffer) >= 8:
                object_id, word = struct.unpack_from("=II", self._buffer)
                size, opcode = word >> 16, word & 0xFFFF
                if len(self._buffer) < size:
                    break
                body, self._buffer = self._buffer[8:size], self._buffer[size:]
                if object_id == 1 and opcode == 0:  # wl_display.error
                    code = struct.unpack_from("=II", body)[1]
                    message = body[12:].split(b"\0")[0].decode(errors="replace")
                    raise RuntimeError(f"Wayland error {code}: {message}")
                if object_id == self._registry and opcode == 0:  # wl_registry.global
                    name, length = struct.unpack_from("=II", body)
                    interface = body[8:8 + length - 1].decode()
                    offset = 8 + length + (-length % 4)
                    self.globals[interface] = (name, struct.unpack_from("=I", body, offset)[0])
                if object_id == callback and opcode == 0:  # wl_callback.done
                    return
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._socket], [], [], left)[0]:
                raise TimeoutError("the compositor did not answer")
            chunk = self._socket.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            self._buffer += chunk

    def bind(self, interface, version):
        name, offered = self.globals[interface]
        object_id = self._new_id()
        payload = struct.pack("=I", name) + _string(interface) + struct.pack(
            "=II", min(version, offered), object_id)
        self.send(self._registry, 0, payload)
        return object_id

    def close(self):
        self._socket.close()


def _fake_input(runtime_dir, display):
    connection = WaylandConnection(runtime_dir, display)
    if "org_kde_kwin_fake_input" not in connection.globals:
        connection.close()
        raise RuntimeError("KWin offers no org_kde_kwin_fake_input")
    fake = connection.bind("org_kde_kwin_fake_input", 4)
    connection.send(fake, _FAKE_AUTHENTICATE, _string("wayland-table") + _string("measurement"))
    return connection, fake


def kwin_click(runtime_dir, display, x, y):
    """Moves the pointer to (x, y) of the screen and clicks the left button there."""
    connection, fake = _fake_input(runtime_dir, display)
    try:
        connection.send(fake, _FAKE_POINTER_MOTION_ABSOLUTE, struct.pack("=ii", x * 256, y * 256))
        connection.roundtrip()
        for state in (1, 0):
            time.sleep(0.05)
            connection.send(fake, _FAKE_BUTTON, struct.pack("=II", BTN_LEFT, state))
            connection.roundtrip()
    finally:
        connection.close()


def kwin_press(runtime_dir, display, combination):
    """Presses a combination such as "ctrl+alt+space" through KWin's fake input: the
    modifiers down in order, the key down and up, the modifiers up in reverse."""
    connection, fake = _fake_input(runtime_dir, display)
    try:
        keys = [KEYCODES[k] for k in combination.split("+")]
        for key in keys:
            connection.send(fake, _FAKE_KEYBOARD_KEY, struct.pack("=II", key, 1))
            connection.roundtrip()
            time.sleep(0.03)
        for key in reversed(keys):
            connection.send(fake, _FAKE_KEYBOARD_KEY, struct.pack("=II", key, 0))
            connection.roundtrip()
            time.sleep(0.03)
    finally:
        connection.close()
