"""A status area for tests: the StatusNotifierWatcher a desktop's panel runs, on the test's
private session bus, which records the items that register, and clicks an item's menu entries
through their com.canonical.dbusmenu interface, as the panel does when the user picks one."""
import threading

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class StatusWatcher:
    def __init__(self):
        self.items = []  # (bus name, object path) of each registered item
        self.lock = threading.Lock()
        self.ready = threading.Event()
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        # The items that start after this find the watcher on the bus.
        if not self.ready.wait(60):
            raise AssertionError("the status-area watcher did not get its name on the bus")

    def _run(self):
        self.context.push_thread_default()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._property, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher",
                                       Gio.BusNameOwnerFlags.NONE, lambda *a: self.ready.set(),
                                       None)
        self.loop.run()

    def _call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self.lock:
                self.items.append(item)
        invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        with self.lock:
            return GLib.Variant("as", [name for name, _ in self.items])

    def registered(self):
        with self.lock:
            return list(self.items)

    def menu_labels(self, item):
        """The labels of the item's menu entries, and their ids."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        name, path = item
        menu = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                             GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        layout = bus.call_sync(name, menu, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE,
                               5000, None).unpack()
        labels = {}
        for child in layout[1][2]:
            ident, props, _ = child
            if "label" in props:
                labels[props["label"]] = ident
        return menu, labels

    def click(self, item, label):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        menu, labels = self.menu_labels(item)
        bus.call_sync(item[0], menu, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (labels[label], "clicked", GLib.Variant("i", 0), 0)),
                      None, Gio.DBusCallFlags.NONE, 5000, None)

    def stop(self):
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, lambda: self.loop.quit())
        self.thread.join(10)
