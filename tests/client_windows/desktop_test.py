"""The client's windows driven as a person drives them: an X server, a D-Bus session with the
accessibility bus, a watching quilsa (which starts qlmail desktop itself), an SMTP sink on a
free loopback port; the windows are found and read through AT-SPI and typed into and clicked
with xdotool.

Run by ctest inside dbus-run-session: desktop_test.py BUILD_DIR. Exits 77 (skipped) saying why
when a tool it needs is missing.
"""
import base64
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from email.header import Header

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.getcwd()
QLMAIL = os.path.join(BUILD, "qlmail", "qlmail")
QUILSA = os.path.join(BUILD, "host", "quilsa")
REGEDIT = os.path.join(BUILD, "regedit", "regedit")


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


for tool in ("Xvfb", "xdotool", "import", "identify"):
    if not shutil.which(tool):
        skip(tool + " is not installed")
if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
    skip("no D-Bus session (run inside dbus-run-session)")
try:
    from aiosmtpd.controller import Controller
except ImportError:
    skip("python3-aiosmtpd is not installed")

os.environ["GTK_A11Y"] = "atspi"
os.environ.pop("NO_AT_BRIDGE", None)


def end_with_test():
    """For the programs the test starts: they end when the test does, however it ends."""
    libc = ctypes.CDLL(None)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_until(condition, seconds=20, what="condition"):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Sink:
    """An SMTP sink on a free loopback port, keeping every message it takes."""

    def __init__(self):
        self.messages = []
        sink = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                sink.messages.append(envelope.content.decode("utf-8", "replace"))
                return "250 OK"

        for _ in range(20):
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
            probe.close()
            self.controller = Controller(Handler(), hostname="127.0.0.1", port=self.port)
            try:
                self.controller.start()
                return
            except Exception:
                continue
        raise AssertionError("no free port for the SMTP sink")

    def stop(self):
        self.controller.stop()


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="quillora-windows-")
        cls.procs = []
        # An X server of the test's own, on the first free display.
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen",
                                 "0", "1280x1024x24"], pass_fds=[write],
                                stderr=subprocess.DEVNULL, preexec_fn=end_with_test)
        os.close(write)
        cls.procs.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise AssertionError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        import pyatspi  # after DISPLAY: the bus is found through the X server or the session
        cls.atspi = pyatspi

        cls.sink = Sink()
        home = os.path.join(cls.dir, "home")
        os.makedirs(home, mode=0o700)
        cls.root = os.path.join(cls.dir, "root")
        os.makedirs(os.path.join(cls.root, "Outlook"))
        os.environ.update({
            "QUILLORA_HOME": home,
            "QUILLORA_ENGINE": "scripted",
            "QUILLORA_ANSWERS": os.path.join(cls.dir, "answers"),
            "QUILLORA_TRANSCRIPT": os.path.join(cls.dir, "transcript.jsonl"),
        })
        os.environ.pop("QUILLORA_CLOCK", None)
        open(os.environ["QUILLORA_ANSWERS"], "w").close()
        settings = os.path.join(cls.dir, "settings.reg")
        key = "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora"
        with open(settings, "w") as f:
            f.write("REGEDIT4\r\n\r\n[%s\\General]\r\n\"RootPath\"=\"%s\"\r\n\r\n"
                    "[%s\\Client]\r\n\"Transport\"=\"smtp://127.0.0.1:%d\"\r\n"
                    "\"Address\"=\"me@example.com\"\r\n" % (key, cls.root, key, cls.sink.port))
        subprocess.run([REGEDIT, "/S", settings], check=True)
        for name, extra in (("OpenInbox.QLS", ""), ("ExitReadMail.qls", ""),
                            ("SentMail.qls", ""), ("CreateMail.QLS", ""),
                            ("NewMail.QLS", "")):
            cls.write_script(name, extra)
        cls.deliver("Ann <ann@example.com>", "Quarterly plans",
                    "The plans are attached in words:\r\nmeet on Friday.")
        cls.deliver("Bob <bob@example.com>", "To be moved", "Move me.")
        cls.deliver("Cy <cy@example.com>", "To be deleted", "Delete me.")
        cls.qlmail("explore")
        # The watching assistant starts the client's windows itself.
        log = open(os.path.join(cls.dir, "quilsa.log"), "w")
        cls.quilsa = subprocess.Popen([QUILSA], cwd=cls.dir, stdout=log, stderr=log,
                                      preexec_fn=end_with_test)
        cls.procs.append(cls.quilsa)
        cls.explorer = cls.frame("Inbox - Microsoft Outlook")
        # The watcher takes its first counts as they are: mail delivered until one is announced
        # shows that it looks at the client.
        for n in range(60):
            cls.deliver("Warm <warm@example.com>", "Warm-up %d" % n, "Hello.")
            if "NewMail.QLS" in cls.scripts_run_now():
                break
            time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        for proc in reversed(cls.procs):
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        cls.sink.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    # ---- the client and the assistant ----
    @classmethod
    def write_script(cls, name, extra=""):
        """An event script showing one window titled by its name, with more lines of its step."""
        with open(os.path.join(cls.root, "Outlook", name), "w") as f:
            f.write("[Init]\r\nTitle=%s\r\nMessage=%s\r\nButtons=OkOnly\r\n%s" %
                    (name, name, extra))

    @classmethod
    def qlmail(cls, *args):
        return subprocess.run([QLMAIL] + list(args), check=True, capture_output=True,
                              text=True).stdout

    @classmethod
    def deliver(cls, sender, subject, body):
        message = ("From: %s\r\nTo: Me <me@example.com>\r\nSubject: %s\r\nMessage-ID: <%s@x>\r\n"
                   "Date: Mon, 4 Jan 2027 09:00:00 +0000\r\n\r\n%s\r\n" %
                   (sender, subject, abs(hash(subject)), body))
        return subprocess.run([QLMAIL, "deliver", "-"], input=message, check=True, text=True,
                              capture_output=True).stdout.strip()

    def scripts_run(self):
        return self.scripts_run_now()

    @classmethod
    def scripts_run_now(cls):
        path = os.environ["QUILLORA_TRANSCRIPT"]
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line)["title"] for line in f if line.strip()]

    def wait_for_script(self, name, count=1):
        wait_until(lambda: self.scripts_run().count(name) >= count, 30, name + " to run")

    # ---- the windows, as AT-SPI shows them ----
    @classmethod
    def frames(cls):
        found = []
        desktop = cls.atspi.Registry.getDesktop(0)
        # What AT-SPI keeps of the windows is read afresh: on a loaded machine its notices of
        # windows that came and went can lag.
        desktop.clear_cache()
        for app in desktop:
            if app is None:
                continue
            for child in app:
                if child is not None and child.getRoleName() in ("frame", "dialog", "alert",
                                                                 "file chooser"):
                    found.append(child)
        return found

    @classmethod
    def frame(cls, title, seconds=60):
        try:
            return wait_until(lambda: next((f for f in cls.frames() if f.name == title), None),
                              seconds, "a window titled " + title)
        except AssertionError:
            # What the client's program said, and what is on screen, for the failure's reader.
            with open(os.path.join(cls.dir, "quilsa.log")) as f:
                print(f.read()[-3000:], file=sys.stderr)
            print("windows shown:", [(f.getRoleName(), f.name[:60]) for f in cls.frames()],
                  file=sys.stderr)
            raise

    @staticmethod
    def walk(node, depth=0):
        if node is None or depth > 40:
            return
        yield node
        for child in node:
            yield from DesktopTest.walk(child, depth + 1)

    def find(self, root, role, name=None, seconds=10):
        def look():
            root.clear_cache()
            for node in self.walk(root):
                if node.getRoleName() == role and (name is None or node.name == name):
                    return node
            return None
        return wait_until(look, seconds, "%s %s" % (role, name))

    def text_of(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def click(self, node):
        node.queryAction().doAction(0)

    def window_id(self, title):
        # The window of qlmail's process with that title: found by process and name, as
        # keystrokes find it.
        pid = self.qlmail_pid()
        ids = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--classname",
                              "^qlmail-window-"], capture_output=True, text=True).stdout.split()
        for wid in ids:
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                                  text=True).stdout.strip()
            if name == title:
                return wid
        return None

    def qlmail_pid(self):
        path = os.path.join(os.environ["QUILLORA_HOME"], "pim", "Outlook.db-desktop")
        with open(path) as f:
            return int(f.read().split(":")[0])

    def keys(self, title, *keys):
        wid = wait_until(lambda: self.window_id(title), 20, "the X window " + title)
        subprocess.run(["xdotool", "key", "--window", wid] + list(keys), check=True)

    def type(self, title, text):
        wid = wait_until(lambda: self.window_id(title), 20, "the X window " + title)
        subprocess.run(["xdotool", "type", "--window", wid, text], check=True)

    def choose_row(self, table, text):
        """Chooses the list row whose subject is text (a click on its cell, as a person clicks),
        seen chosen when the reading pane shows that subject. A list read again after a change
        can keep cells of its rows before for a moment, so the click is made again until then."""
        pane = self.find(self.explorer, "text", "Reading pane")
        for _ in range(20):
            cell = self.find(table, "table cell", text)
            x, y = cell.queryComponent().getPosition(self.atspi.DESKTOP_COORDS)
            w, h = cell.queryComponent().getSize()
            subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click",
                            "1"], check=True)
            time.sleep(0.3)
            if "Subject: " + text in self.text_of(pane):
                return x + w // 2, y + h // 2
        raise AssertionError("the row " + text + " could not be chosen")

    def screenshot_has_content(self, title):
        wid = wait_until(lambda: self.window_id(title), 20, "the X window " + title)
        shot = os.path.join(self.dir, "shot-%s.png" % wid)
        subprocess.run(["import", "-window", wid, shot], check=True)
        colours = int(subprocess.run(["identify", "-format", "%k", shot], capture_output=True,
                                     text=True, check=True).stdout)
        # A blank box has one or two colours; text in several weights and the selection many.
        self.assertGreater(colours, 20, title)

    def every_control_named(self, window):
        controls = {"push button", "toggle button", "check box", "text", "entry", "table",
                    "tree table", "menu item", "combo box", "password text", "menu bar"}
        unnamed = [n.getRoleName() for n in self.walk(window)
                   if n.getRoleName() in controls and not n.name]
        self.assertEqual(unnamed, [], window.name)

    # ---- the cases ----
    def test_1_a_mail_opened_from_the_list_runs_its_open_script_and_shows_its_text(self):
        table = self.find(self.explorer, "table", "Items")
        self.every_control_named(self.explorer)
        self.screenshot_has_content("Inbox - Microsoft Outlook")
        self.choose_row(table, "Quarterly plans")
        self.keys("Inbox - Microsoft Outlook", "Return")  # opens the row chosen
        window = self.frame("Quarterly plans - Message")
        self.wait_for_script("OpenInbox.QLS")
        text = self.text_of(self.find(window, "text", "Message"))
        self.assertIn("meet on Friday.", text)
        self.assertIn("Ann", text)
        self.every_control_named(window)
        self.screenshot_has_content("Quarterly plans - Message")
        self.click(self.find(window, "push button", "Close"))
        self.wait_for_script("ExitReadMail.qls")
        wait_until(lambda: "Quarterly plans" not in self.qlmail("windows"), 10, "the window to go")

    def test_2_a_reply_the_persona_opened_is_written_and_sent(self):
        self.write_script("NewMail.QLS", "Command=ReplyToSender LASTRECEIVED\r\n")
        self.deliver("Dee <dee@example.com>", "Lunch?", "Shall we have lunch?")
        window = self.frame("RE: Lunch? - Message")  # opened by NewMail.QLS
        self.every_control_named(window)
        body = self.find(window, "text", "Message text")
        body.queryComponent().grabFocus()
        self.type("RE: Lunch? - Message", "Yes, at noon.")
        self.screenshot_has_content("RE: Lunch? - Message")
        self.keys("RE: Lunch? - Message", "ctrl+Return")
        wait_until(lambda: any("Yes, at noon." in m for m in self.sink.messages), 30,
                   "the reply to reach the sink")
        reply = next(m for m in self.sink.messages if "Yes, at noon." in m)
        self.assertIn("dee@example.com", reply)
        self.assertIn("Subject: RE: Lunch?", reply)
        self.wait_for_script("SentMail.qls")
        self.write_script("NewMail.QLS")  # later mail is only announced

    def test_3_a_new_mail_is_written_and_sent_from_the_explorer(self):
        self.keys("Inbox - Microsoft Outlook", "ctrl+n")
        window = self.frame("Untitled - Message")
        self.wait_for_script("CreateMail.QLS")
        self.every_control_named(window)
        self.find(window, "text", "To").queryComponent().grabFocus()
        self.type("Untitled - Message", "eve@example.com")
        self.find(window, "text", "Subject").queryComponent().grabFocus()
        self.type("Untitled - Message", "Minutes")
        self.find(window, "text", "Message text").queryComponent().grabFocus()
        self.type("Untitled - Message", "Here are the minutes.")
        before = self.scripts_run().count("SentMail.qls")
        self.click(self.find(window, "push button", "Send"))
        wait_until(lambda: any("Here are the minutes." in m for m in self.sink.messages), 30,
                   "the new mail to reach the sink")
        mail = next(m for m in self.sink.messages if "Here are the minutes." in m)
        self.assertIn("eve@example.com", mail)
        self.assertIn("Subject: Minutes", mail)
        self.wait_for_script("SentMail.qls", before + 1)

    def test_4_mail_is_moved_and_deleted_from_the_list(self):
        table = self.find(self.explorer, "table", "Items")
        self.choose_row(table, "To be deleted")
        self.keys("Inbox - Microsoft Outlook", "Delete")
        wait_until(lambda: "To be deleted" in self.qlmail("items", "Deleted Items"), 10,
                   "the mail in Deleted Items")
        self.assertNotIn("To be deleted", self.qlmail("items", "Inbox"))

        self.choose_row(table, "To be moved")
        self.keys("Inbox - Microsoft Outlook", "ctrl+shift+v")
        dialog = self.frame("Move to Folder")
        self.every_control_named(dialog)
        folders = self.find(dialog, "tree table", "Folders")
        cell = self.find(folders, "table cell", "Drafts")
        x, y = cell.queryComponent().getPosition(self.atspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + 5), str(y + 5), "click", "1"], check=True)
        self.click(self.find(dialog, "push button", "OK"))
        wait_until(lambda: "To be moved" in self.qlmail("items", "Drafts"), 10,
                   "the mail in Drafts")
        self.assertNotIn("To be moved", self.qlmail("items", "Inbox"))

    def test_5_hostile_mail_is_shown_safely(self):
        # A web server of the test's own that the mail's HTML points at: nothing may ask it.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        server.setblocking(False)
        port = server.getsockname()[1]
        subject = "Evil \u202egnp.exe\x01" + "B" * 10000
        encoded = Header(subject, "utf-8").encode()
        recipients = ",\r\n ".join("r%d@example.com" % i for i in range(10000))
        html = ("<html><head><script>document.write('ran')</script></head><body>"
                "<img src=\"http://127.0.0.1:%d/pixel.png\">"
                "<table width=\"100000\" height=\"100000\"><tr><td>Visible words</td></tr>"
                "</table></body></html>" % port)
        payload = base64.b64encode(b"attachment bytes").decode()
        message = ("From: Mallory <m@example.com>\r\nTo: %s\r\nSubject: %s\r\n"
                   "Message-ID: <hostile@x>\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                   "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n%s\r\n"
                   "--b\r\nContent-Type: application/octet-stream; name=\"../../x\"\r\n"
                   "Content-Disposition: attachment; filename=\"../../x\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n%s\r\n--b--\r\n" %
                   (recipients, encoded, html, payload))
        entry = subprocess.run([QLMAIL, "deliver", "-"], input=message, check=True, text=True,
                               capture_output=True).stdout.strip()
        self.qlmail("open", entry)  # as a script opens it
        window = wait_until(lambda: next((f for f in self.frames()
                                          if f.name.startswith("Evil ")), None), 30,
                            "the hostile mail's window")
        title = window.name
        self.assertLessEqual(len(title), 210)
        for bad in ("\u202e", "\x01"):
            self.assertNotIn(bad, title)
        text = self.text_of(self.find(window, "text", "Message"))
        self.assertIn("Visible words", text)
        self.assertNotIn("document.write", text)
        self.assertNotIn("\u202e", text)
        self.assertIn("more", text.split("\n")[1])  # "To: r0@…; … and N more"
        self.every_control_named(window)
        self.screenshot_has_content(title)

        # The attachment saved where the person chose, under its plain name.
        chosen = os.path.join(self.dir, "chosen", "deep")
        os.makedirs(chosen)
        self.click(self.find(window, "push button", "Save x as"))
        dialog = self.frame("Save Attachment")
        name = self.find(dialog, "text", None)
        self.assertEqual(self.text_of(name), "x")
        pid = self.qlmail_pid()
        wid = wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Save Attachment$"],
            capture_output=True, text=True).stdout.split(), 10, "the save dialog's X window")[0]
        subprocess.run(["xdotool", "key", "--window", wid, "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--window", wid, os.path.join(chosen, "x")],
                       check=True)
        subprocess.run(["xdotool", "key", "--window", wid, "Return"], check=True)
        saved = os.path.join(chosen, "x")
        wait_until(lambda: os.path.exists(saved), 10, "the saved attachment")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), b"attachment bytes")
        self.assertEqual(os.listdir(chosen), ["x"])
        # Nothing went where the name's "../../" points from the folder chosen.
        self.assertFalse(os.path.exists(os.path.join(chosen, "..", "..", "x")))
        try:
            server.accept()
            self.fail("the window fetched what the mail's HTML points at")
        except BlockingIOError:
            pass
        server.close()
        self.click(self.find(window, "push button", "Close"))

    def test_6_forms_save_and_unsaved_changes_are_asked_about(self):
        # A new appointment: its form's fields, saved into the Calendar.
        self.qlmail("new", "appointment")
        window = self.frame("Untitled - Appointment")
        self.every_control_named(window)
        self.find(window, "text", "Subject").queryComponent().grabFocus()
        self.type("Untitled - Appointment", "Dentist")
        location = self.find(window, "text", "Location")
        location.queryComponent().grabFocus()
        self.type("Untitled - Appointment", "Main Street")
        self.click(self.find(window, "push button", "Save and Close"))
        wait_until(lambda: "Dentist" in self.qlmail("items", "Calendar"), 10,
                   "the appointment in the Calendar")
        shown = self.qlmail("show", self.qlmail("items", "Calendar").split("\t")[0])
        self.assertIn("Main Street", shown)

        # A mail written and closed: the person is asked, and No keeps nothing.
        drafts = self.qlmail("items", "Drafts")
        self.keys("Inbox - Microsoft Outlook", "ctrl+n")
        window = self.frame("Untitled - Message")
        self.find(window, "text", "Subject").queryComponent().grabFocus()
        self.type("Untitled - Message", "Second thoughts")
        self.keys("Untitled - Message", "Escape")
        question = self.frame("Question")
        self.assertIn("save changes", " ".join(n.name for n in self.walk(question)))
        self.click(self.find(question, "push button", "No"))
        wait_until(lambda: "Untitled" not in self.qlmail("windows"), 10, "the window to close")
        self.assertEqual(self.qlmail("items", "Drafts"), drafts)


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
