"""A desktop's global shortcut service for the real xdg-desktop-portal: the backend side of
org.freedesktop.impl.portal.GlobalShortcuts, as a desktop implements it behind the portal, with a
test control beside it.

    portal_backend.py [--refuse]

It owns org.freedesktop.impl.portal.desktop.test on the session bus. The portal hands it the
shell's requests; it binds every shortcut asked for (with --refuse it refuses them all, as a user
declining the desktop's dialog would). The control, com.velarto.test.Shortcuts at /com/velarto/test:
Bound() gives what is bound, as {id: [description, preferred trigger]}; Press(id) sends the
portal a press and a release of that shortcut, as the desktop does when its keys are pressed."""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.impl.portal.desktop.test"
PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/com/velarto/test"

INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="com.velarto.test.Shortcuts">
    <method name="Bound">
      <arg type="a{sas}" name="shortcuts" direction="out"/>
    </method>
    <method name="Press">
      <arg type="s" name="id" direction="in"/>
    </method>
  </interface>
</node>""")
SHORTCUTS, SESSION, CONTROL = INTERFACES.interfaces


class Backend:
    def __init__(self, bus: Gio.DBusConnection, refuse: bool):
        self.bus = bus
        self.refuse = refuse
        self.session: str | None = None
        self.session_registration = 0
        self.bound: dict[str, list[str]] = {}

    def shortcuts_call(self, method: str, parameters: GLib.Variant):
        if method == "CreateSession":
            _, session, _, _ = parameters.unpack()
            self.session = session
            self.session_registration = self.bus.register_object(
                session, SESSION, serve(self.session_call), self.get_property, None)
            return GLib.Variant("(ua{sv})", (0, {"session_handle": GLib.Variant("s", session)}))
        if method == "BindShortcuts":
            _, session, shortcuts, _, _ = parameters.unpack()
            if self.refuse or session != self.session:
                return GLib.Variant("(ua{sv})", (2, {}))
            for shortcut_id, properties in shortcuts:
                self.bound[shortcut_id] = [properties.get("description", ""),
                                           properties.get("preferred_trigger", "")]
            return GLib.Variant("(ua{sv})", (0, {"shortcuts": self.listed()}))
        return GLib.Variant("(ua{sv})", (0, {"shortcuts": self.listed()}))

    def listed(self) -> GLib.Variant:
        return GLib.Variant("a(sa{sv})", [
            (shortcut_id, {"description": GLib.Variant("s", description),
                           "trigger_description": GLib.Variant("s", trigger)})
            for shortcut_id, (description, trigger) in self.bound.items()])

    def session_call(self, method: str, parameters: GLib.Variant):
        if method == "Close":
            self.bus.unregister_object(self.session_registration)
            self.session = None
            self.bound.clear()
        return None

    def control_call(self, method: str, parameters: GLib.Variant):
        if method == "Bound":
            return GLib.Variant("(a{sas})", (self.bound,))
        (shortcut_id,) = parameters.unpack()
        if self.session is not None and shortcut_id in self.bound:
            for signal in ("Activated", "Deactivated"):
                self.bus.emit_signal(None, PATH, SHORTCUTS.name, signal, GLib.Variant(
                    "(osta{sv})", (self.session, shortcut_id, GLib.get_monotonic_time(), {})))
        return None

    @staticmethod
    def get_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 1)


def serve(handler):
    def on_call(connection, sender, path, interface_name, method, parameters, invocation):
        try:
            invocation.return_value(handler(method, parameters))
        except Exception as error:  # an answer, not a hang, for whatever goes wrong
            invocation.return_dbus_error("com.velarto.test.Error", repr(error))
    return on_call


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(bus, "--refuse" in sys.argv[1:])
    bus.register_object(PATH, SHORTCUTS, serve(backend.shortcuts_call),
                        backend.get_property, None)
    bus.register_object(CONTROL_PATH, CONTROL, serve(backend.control_call), None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, None,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
