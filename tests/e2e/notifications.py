"""A stand-in notification service for the end-to-end runs, on the private session bus.

    notifications.py record <file>   answers every Notify and appends {"app", "title", "body"} as
                                     one JSON line to <file>
    notifications.py silent <file>   records the same but never answers, like a hung service

Prints "ready" once it owns org.freedesktop.Notifications. Run it with the system's python3 (it
needs python3-gi).
"""

import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>"""


def main():
    mode, log = sys.argv[1], sys.argv[2]
    held = []  # the silent mode's unanswered calls, kept so they are never answered
    counter = [0]

    def call(connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app, _, _, title, body = params.unpack()[:5]
            with open(log, "a") as f:
                f.write(json.dumps({"app": app, "title": title, "body": body}, ensure_ascii=False) + "\n")
            if mode == "silent":
                held.append(invocation)
                return
            counter[0] += 1
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e", "quillet", "1", "1.2")))
        else:
            invocation.return_value(None)

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, node.interfaces[0], call, None, None)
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
