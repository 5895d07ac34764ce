#!/usr/bin/env python3
"""The desktop's screen-saver inhibit service for the tests, on a private bus.

    python3 screensaver_service.py BUS_ADDRESS LOG

Owns org.freedesktop.ScreenSaver and answers Inhibit (cookies 1, 2, ...) and UnInhibit at
/org/freedesktop/ScreenSaver; each call is appended to LOG ("Inhibit APP|REASON -> COOKIE",
"UnInhibit COOKIE"), and "ready" once the name is owned.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ADDRESS, LOG = sys.argv[1], sys.argv[2]


def log(line):
    with open(LOG, "a") as out:
        out.write(line + "\n")


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.next = 1

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        cookie = self.next
        self.next += 1
        log("Inhibit %s|%s -> %d" % (application, reason, cookie))
        return dbus.UInt32(cookie)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        log("UnInhibit %d" % cookie)


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(ADDRESS)
name = dbus.service.BusName("org.freedesktop.ScreenSaver", bus)
service = ScreenSaver(bus)
log("ready")
GLib.MainLoop().run()
