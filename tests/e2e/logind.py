"""A stand-in logind for the end-to-end runs, on a bus of its own that the program takes for the
system bus: one session for every process, whose LockedHint a scenario sets with

    gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
        --method dev.vantorel.quillet.E2E.SetLocked true

It refuses sleep inhibitors, as a logind that does not allow them would. A scenario asks for a
suspend as of logind itself (Manager.Suspend): PrepareForSleep(true), and half a second later
PrepareForSleep(false) for the resume. Prints "ready" once it owns its name. Run it with the
system's python3 (it needs python3-gi).
"""

import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
SESSION_PATH = "/org/freedesktop/login1/session/e2e"
USER_PATH = "/org/freedesktop/login1/user/e2e"
SESSION_IFACE = "org.freedesktop.login1.Session"

MANAGER_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetUser"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <method name="Suspend"><arg type="b" direction="in"/></method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="dev.vantorel.quillet.E2E">
    <method name="SetLocked"><arg type="b" direction="in"/></method>
  </interface>
</node>"""

SESSION_XML = """
<node>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>"""

state = {"locked": False}


def manager_call(connection, sender, path, interface, method, params, invocation):
    if method in ("GetSessionByPID", "GetSession"):
        invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))
    elif method == "GetUser":
        invocation.return_value(GLib.Variant("(o)", (USER_PATH,)))
    elif method == "Inhibit":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "no inhibitors here")
    elif method == "Suspend":
        def sleep(starting):
            connection.emit_signal(None, MANAGER_PATH, "org.freedesktop.login1.Manager", "PrepareForSleep",
                                   GLib.Variant("(b)", (starting,)))
            return False
        sleep(True)
        GLib.timeout_add(500, sleep, False)
        invocation.return_value(None)
    elif method == "SetLocked":
        state["locked"] = bool(params.unpack()[0])
        connection.emit_signal(None, SESSION_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (SESSION_IFACE,
                                                           {"LockedHint": GLib.Variant("b", state["locked"])},
                                                           [])))
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def session_property(connection, sender, path, interface, name):
    return GLib.Variant("b", state["locked"]) if name == "LockedHint" else None


def main():
    address = sys.argv[1]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    manager = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML)
    for iface in manager.interfaces:
        connection.register_object(MANAGER_PATH, iface, manager_call, None, None)
    session = Gio.DBusNodeInfo.new_for_xml(SESSION_XML)
    connection.register_object(SESSION_PATH, session.interfaces[0], None, session_property, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
