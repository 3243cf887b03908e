"""A desktop under test: an X server (or a headless Wayland compositor) of the test's own, the
assistant started on it, its windows found by role and name through AT-SPI, clicked and typed
with xdotool, and looked at on screenshots.

The test runs inside dbus-run-session, so the accessibility bus and any notification daemon it
starts are private to it; GTK_A11Y=atspi makes GTK publish its widgets there. A tool that is not
installed makes the test skip, saying which.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

SKIP = 77  # what CTest is told a skipped test program ends with


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise unittest.SkipTest(tool + " is not installed")


def wait_for(what, predicate, timeout=30.0, step=0.05):
    """Polls predicate until it gives something true; fails the test after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


class Xvfb:
    """An X server on a free display, its number chosen by the server itself."""

    def __init__(self, width=1280, height=800):
        need("Xvfb")
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
             "%dx%dx24" % (width, height)], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.stop()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.width, self.height = width, height

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=20)


class Assistant:
    """A root folder, a QUILLORA_HOME and the programs of this build, for one test."""

    def __init__(self, test, build, source):
        self.build, self.source = build, source
        self.dir = tempfile.mkdtemp(prefix="quillora_desktop.")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(self.root, "Outlook"))
        self.env = dict(os.environ)
        for name in ("QUILLORA_ANSWERS", "QUILLORA_TRANSCRIPT", "QUILLORA_CLOCK", "WAYLAND_DISPLAY",
                     "QUILLORA_TRACE", "NO_AT_BRIDGE"):
            self.env.pop(name, None)
        self.env.update({
            "QUILLORA_HOME": os.path.join(self.dir, "home"),
            "HOME": os.path.join(self.dir, "user"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "user", ".config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "user", ".local", "share"),
            "QUILLORA_ENGINE": "desktop",
            "QUILLORA_OPENER": "true",
            "GTK_A11Y": "atspi",
            "GDK_BACKEND": "x11",
            "LC_ALL": "C.UTF-8",
        })
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.settings({"RootPath": self.root})
        self.processes = []
        test.addCleanup(self.stop_all)

    def program(self, name):
        return os.path.join(self.build, {"quilsa": "host/quilsa", "regedit": "regedit/regedit"}[name])

    def settings(self, values, section="General"):
        lines = ["REGEDIT4", "",
                 "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\%s]" % section]
        for key, value in values.items():
            lines.append('"%s"="%s"' % (key, value.replace("\\", "\\\\").replace('"', '\\"')))
        path = os.path.join(self.dir, "settings.reg")
        with open(path, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([self.program("regedit"), "/S", path], env=self.env, check=True, timeout=60)

    def setting(self, key, section="General"):
        """A setting's value, or None: read back with regedit /E."""
        out = os.path.join(self.dir, "export.reg")
        subprocess.run([self.program("regedit"), "/E", out,
                        "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\" + section],
                       env=self.env, check=False, timeout=60)
        if not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            raw = f.read()
        text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8", "replace")
        os.remove(out)
        for line in text.splitlines():
            if line.startswith('"%s"=' % key):
                value = line.split("=", 1)[1]
                return value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        return None

    def script(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="\r\n") as f:
            f.write(text.strip() + "\n")
        return path

    def start(self, args, **extra):
        env = dict(self.env)
        env.update(extra)
        env = {k: v for k, v in env.items() if v is not None}
        log = open(os.path.join(self.dir, "quilsa.%d.out" % len(self.processes)), "w+")
        process = subprocess.Popen([self.program("quilsa")] + args, env=env, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, cwd=self.dir)
        process.log = log
        self.processes.append(process)
        return process

    @staticmethod
    def output(process):
        process.log.flush()
        process.log.seek(0)
        return process.log.read()

    def scripts_log(self):
        path = os.path.join(self.root, "Scripts.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)
            process.log.close()


# --- AT-SPI -------------------------------------------------------------------------------------

def atspi():
    try:
        import pyatspi  # noqa: F401 (Debian's python3-pyatspi, for /usr/bin/python3)
    except ImportError as error:
        raise unittest.SkipTest("python3-pyatspi is not available: %s" % error)
    return pyatspi


def application(pid, timeout=30):
    """The accessible application of the process pid."""
    pyatspi = atspi()

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None
    return wait_for("the assistant on the accessibility bus", find, timeout)


def descendants(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    # Long lists are not walked entry by entry: their first entries are enough to find.
    for i in range(min(count, 200)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from descendants(child, depth + 1)


def find(app, role, name=None, timeout=30, showing=True):
    """The first accessible of that role (its name, e.g. "push button") and name, on screen."""
    pyatspi = atspi()

    def look():
        for node in descendants(app):
            try:
                if node.getRoleName() != role:
                    continue
                if name is not None and node.name != name:
                    continue
                if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                return node
            except Exception:
                continue
        return None
    return wait_for("%s %r" % (role, name), look, timeout)


def names(app, role):
    pyatspi = atspi()
    found = []
    for node in descendants(app):
        try:
            if node.getRoleName() == role and node.getState().contains(pyatspi.STATE_SHOWING):
                found.append(node.name)
        except Exception:
            continue
    return found


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            action.doAction(i)
            return
    action.doAction(0)


def extents(node):
    """(x, y, width, height) of the accessible on the screen."""
    pyatspi = atspi()
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


# --- X windows, keys, screenshots ---------------------------------------------------------------

def xdotool(display, *args, check=True):
    need("xdotool")
    result = subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60)
    if check and result.returncode != 0:
        raise AssertionError("xdotool %s failed" % " ".join(map(str, args)))
    return result.stdout


def windows(display, pid, name=None):
    args = ["search", "--all", "--onlyvisible", "--pid", pid]
    if name is not None:
        args += ["--name", "^%s$" % name]
    return xdotool(display, *args, check=False).split()


def geometry(display, window):
    """(x, y, width, height) of an X window."""
    out = xdotool(display, "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(display, path):
    """The whole screen as a list of rows of (r, g, b), read from a PPM imagemagick writes."""
    need("import", "convert")
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["import", "-window", "root", path + ".png"], env=env, check=True, timeout=60)
    subprocess.run(["convert", path + ".png", "-depth", "8", path + ".ppm"], check=True, timeout=60)
    with open(path + ".ppm", "rb") as f:
        data = f.read()
    # "P6 <width> <height> 255" and one blank, then the pixels.
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return Screen(width, height, data[len(data) - width * height * 3:])


class Screen:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def count(self, box, colour, tolerance=24):
        """How many pixels of the box (x, y, w, h) are near the colour."""
        x0, y0, w, h = box
        n = 0
        for y in range(max(0, y0), min(self.height, y0 + h)):
            for x in range(max(0, x0), min(self.width, x0 + w)):
                if all(abs(a - b) <= tolerance for a, b in zip(self.at(x, y), colour)):
                    n += 1
        return n
