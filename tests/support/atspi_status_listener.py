#!/usr/bin/python3
# Listens on the accessibility bus for what Orca speaks of a program's status without
# the focus moving: a notification whose showing state turns on. Prints "READY" once
# registered, then one line per such event, "<name>|<description>", as Orca reads
# them when it handles the event. Ends when its input closes or on SIGTERM.
import signal
import sys
import threading

import pyatspi


def on_showing(event):
    try:
        source = event.source
        if event.detail1 and source.getRole() == pyatspi.ROLE_NOTIFICATION:
            print(f"{source.name}|{source.description}", flush=True)
    except Exception as error:  # a source gone while the event was on its way
        print(f"ERROR|{error}", flush=True)


def stop_when_input_closes():
    sys.stdin.read()
    pyatspi.Registry.stop()


signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
threading.Thread(target=stop_when_input_closes, daemon=True).start()
print("READY", flush=True)
pyatspi.Registry.start()
