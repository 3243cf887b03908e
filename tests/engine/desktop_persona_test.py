"""The desktop persona as a person meets it: the real assistant on an X server of the test's own,
its persona and balloons found by role and name through AT-SPI, answered with keys and clicks,
and checked on screenshots.

  /usr/bin/python3 desktop_persona_test.py BUILD_DIR SOURCE_DIR [TEST...]

The program runs itself again inside a private D-Bus session (dbus-run-session).
"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop  # noqa: E402
from desktop import Assistant, Xvfb, find, names, press, wait_for, windows, geometry  # noqa: E402

BUILD = SOURCE = None
SKIN = (250, 218, 150)  # the persona's face in its frames
FRAME_W, FRAME_H, MARGIN = 96, 112, 24


class DesktopTest(unittest.TestCase):
    width, height = 1280, 800

    def setUp(self):
        desktop.need("xdotool", "import")
        desktop.atspi()
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("no private session bus (run the test in dbus-run-session)")
        self.x = Xvfb(self.width, self.height)
        self.addCleanup(self.x.stop)
        self.a = Assistant(self, BUILD, SOURCE)
        self.a.env["DISPLAY"] = self.x.display

    def run_script(self, text, name="Test.qls", **env):
        path = self.a.script(name, text)
        return self.a.start([path], **env)

    def finish(self, process, timeout=60):
        try:
            return process.wait(timeout=timeout)
        except Exception:
            raise AssertionError("quilsa did not end: " + Assistant.output(process))

    def window(self, process, title):
        return wait_for("the window " + title,
                        lambda: windows(self.x.display, process.pid, title))[0]

    def keys(self, process, title, *keys):
        """Types keys into the balloon titled so, once it has the keyboard."""
        window = self.window(process, title)
        wait_for("the keyboard in " + title, lambda: desktop.xdotool(
            self.x.display, "getwindowfocus", check=False).strip() == window)
        desktop.xdotool(self.x.display, "key", *keys)

    def persona_at(self, process):
        """The persona's X window (named after the persona) and its place."""
        window = self.window(process, "Quill")
        return geometry(self.x.display, window)


class BalloonTest(DesktopTest):
    def test_windows_answered_by_keys_and_by_name(self):
        p = self.run_script("""
[Init]
Title=Greeting
Message=Hello <YourName>|this is the second line
Icon=Mail
Buttons=OkCancel
OnOK=List
OnCancel=Wrong

[List]
Title=Pick
Message=Pick one
Choices=Alpha|^Beta|Gamma
Preselect=Gamma
Buttons=OkCancel
Command=WriteRegistry Picked=LISTSELECTION to General
OnOK=Field
OnCancel=Wrong

[Field]
Title=Name
Message=Your name please
InputStyle=1
InputText=abc
Buttons=OkCancel
Command=WriteRegistry Typed=USERINPUT to General
OnOK=Ask
OnCancel=Wrong

[Ask]
Title=Ask
Message=Really?
Buttons=YesNo
OnYes=Wrong
OnNo=Escape

[Escape]
Title=Escape
Message=Press Escape
Buttons=OkCancel
OnOK=Wrong
OnCancel=Done

[Done]
Command=WriteRegistry Reached=Done to General

[Wrong]
Command=WriteRegistry Reached=Wrong to General
""")
        app = desktop.application(p.pid)
        ok = find(app, "push button", "OK")
        find(app, "push button", "Cancel")
        # The persona stands at the bottom right, the balloon beside it to its left, on screen.
        px, py, pw, ph = self.persona_at(p)
        self.assertEqual((px, py, pw, ph), (self.width - FRAME_W - MARGIN,
                                            self.height - FRAME_H - MARGIN, FRAME_W, FRAME_H))
        bx, by, bw, bh = geometry(self.x.display, self.window(p, "Greeting"))
        self.assertLessEqual(bx + bw, px)
        self.assertTrue(0 <= bx and 0 <= by and by + bh <= self.height)
        ox, oy, ow, oh = desktop.extents(ok)
        self.assertTrue(bx <= ox and ox + ow <= bx + bw, "OK lies in the balloon")
        shot = desktop.screenshot(self.x.display, os.path.join(self.a.dir, "greeting"))
        self.assertGreater(shot.count((px, py, pw, ph), SKIN), 2000, "the persona's face is drawn")
        self.assertEqual(shot.at(px + 2, py + 2), (0, 0, 0), "the persona's window is shaped")
        balloon_light = shot.count((bx, by, bw, bh), (246, 245, 244), 12)
        self.assertGreater(balloon_light, bw * bh // 2, "the balloon is drawn where it stands")
        self.assertIn("Hello", " ".join(names(app, "label")))

        self.keys(p, "Greeting", "Return")                        # OK, the default
        find(app, "push button", "OK")
        wait_for("the list", lambda: "Gamma" in names(app, "table cell"))
        self.assertEqual([n for n in names(app, "table cell") if n], ["Alpha", "Beta", "Gamma"])
        self.keys(p, "Pick", "Up", "Return")                      # from Gamma to Beta
        field = find(app, "text", "Your name please")
        field.queryEditableText().setTextContents("Zoë שָׁלוֹם")
        press(find(app, "push button", "OK"))
        find(app, "push button", "No")
        self.keys(p, "Ask", "Tab", "Return")                      # from Yes, the default, to No
        self.keys(p, "Escape", "Escape")                          # Escape is Cancel
        self.assertEqual(self.finish(p), 0, Assistant.output(p))
        self.assertEqual(self.a.setting("Picked"), "Beta")
        self.assertEqual(self.a.setting("Typed"), "Zoë שָׁלוֹם")
        self.assertEqual(self.a.setting("Reached"), "Done")

    def test_read_only_body_and_several_line_field(self):
        p = self.run_script("""
[Init]
Title=Body
Message=Read this
InputStyle=9
InputText=line one|line two
ReadOnly=1
Buttons=OkOnly
Next=Notes

[Notes]
Title=Notes
Message=Write notes
InputStyle=9
InputText=first
Buttons=OkCancel
Command=WriteRegistry Notes=USERINPUT to General
""")
        app = desktop.application(p.pid)
        body = find(app, "text", "Read this")
        self.assertFalse(body.getState().contains(desktop.atspi().STATE_EDITABLE))
        press(find(app, "push button", "OK"))
        notes = find(app, "text", "Write notes")
        notes.queryEditableText().setTextContents("first, then more")
        press(find(app, "push button", "OK"))
        self.assertEqual(self.finish(p), 0, Assistant.output(p))
        self.assertEqual(self.a.setting("Notes"), "first, then more")


class IdlePersonaTest(DesktopTest):
    def test_each_click_reported_once_and_a_drag_is_no_click(self):
        self.a.script("Outlook/LeftClick.qls", "[Init]\nCommand=WriteRegistry Left=yes to General")
        self.a.script("Outlook/RightClick.qls", "[Init]\nCommand=WriteRegistry Right=yes to General")
        p = self.a.start([])
        px, py, pw, ph = self.persona_at(p)
        d = self.x.display
        log = lambda: self.a.scripts_log()  # noqa: E731
        desktop.xdotool(d, "mousemove", px + pw // 2, py + ph // 2, "click", "1")
        wait_for("the left click", lambda: "LeftClick" in log())
        desktop.xdotool(d, "click", "3")
        wait_for("the right click", lambda: "RightClick" in log())
        # Two passes of the watch loop later, still one of each.
        time.sleep(1.5)
        self.assertEqual(log().count("LeftClick"), 1, log())
        self.assertEqual(log().count("RightClick"), 1, log())
        # Dragged away by 150 pixels to the left: moved, and no click.
        desktop.xdotool(d, "mousemove", px + pw // 2, py + ph // 2, "mousedown", "1")
        for step in range(1, 16):
            desktop.xdotool(d, "mousemove", px + pw // 2 - 10 * step, py + ph // 2)
            time.sleep(0.02)
        desktop.xdotool(d, "mouseup", "1")
        wait_for("the persona moved", lambda: self.persona_at(p)[0] < px - 100)
        time.sleep(1.5)
        self.assertEqual(log().count("LeftClick"), 1, log())


class BadInputTest(DesktopTest):
    def check_window_fits(self, p, title, answer="OK"):
        app = desktop.application(p.pid)
        button = find(app, "push button", answer, timeout=60)
        bx, by, bw, bh = geometry(self.x.display, self.window(p, title))
        self.assertTrue(bx >= 0 and by >= 0 and bx + bw <= self.width and by + bh <= self.height,
                        "%s at %s fits the screen" % (title, (bx, by, bw, bh)))
        return app, button

    def test_long_message_long_list_and_right_to_left_text(self):
        message = ("word " * 20000).strip()
        choices = "|".join("Entry %d" % i for i in range(10000))
        p = self.run_script("""
[Init]
Title=Long
Message=%s
Buttons=OkOnly
Next=List

[List]
Title=Many
Message=Many entries
Choices=%s
Preselect=9999
Buttons=OkOnly
Command=WriteRegistry Picked=LISTSELECTION to General
Next=Bidi

[Bidi]
Title=Bidi
Message=שלום עולם and e\u0301\u0301 combined
Buttons=OkOnly
""" % (message, choices))
        app, ok = self.check_window_fits(p, "Long")
        press(ok)
        wait_for("the long list", lambda: windows(self.x.display, p.pid, "Many"))
        app, ok = self.check_window_fits(p, "Many")
        press(ok)
        wait_for("the bidi window", lambda: windows(self.x.display, p.pid, "Bidi"))
        app, ok = self.check_window_fits(p, "Bidi")
        press(ok)
        self.assertEqual(self.finish(p), 0, Assistant.output(p))
        self.assertEqual(self.a.setting("Picked"), "Entry 9999")

    def test_missing_and_damaged_pictures_and_sounds_while_speaking(self):
        # Spoken too, where this machine may have no sound device at all.
        self.a.settings({"Speak": "Yes"})
        os.makedirs(os.path.join(self.a.root, "Persona"))
        with open(os.path.join(self.a.root, "Persona", "persona-1-rest.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot a picture at all")
        with open(os.path.join(self.a.root, "broken.wav"), "wb") as f:
            f.write(b"RIFF0000WAVEjunk")
        p = self.run_script("""
[Init]
Title=Pictures
Message=Still here
Sound=%s
Buttons=OkOnly
Next=Two

[Two]
Title=Sounds
Message=And here
Sound=%s
Buttons=OkOnly
""" % (os.path.join(self.a.root, "missing.wav"), os.path.join(self.a.root, "broken.wav")))
        app, ok = self.check_window_fits(p, "Pictures")
        px, py, pw, ph = self.persona_at(p)
        shot = desktop.screenshot(self.x.display, os.path.join(self.a.dir, "drawn"))
        self.assertGreater(shot.count((px, py, pw, ph), (250, 217, 140), 30), 1000,
                           "a plain persona is drawn in place of the damaged picture")
        press(ok)
        app, ok = self.check_window_fits(p, "Sounds")
        press(ok)
        self.assertEqual(self.finish(p), 0, Assistant.output(p))
        log = self.a.scripts_log()
        self.assertIn("persona-1-rest.png cannot be used", log)
        self.assertIn("missing.wav is missing", log)


class SmallScreenTest(DesktopTest):
    width, height = 640, 480

    def test_small_screen_at_scale_two(self):
        for scale in ("1", "2"):
            with self.subTest(scale=scale):
                p = self.run_script("""
[Init]
Title=Small
Message=%s
Choices=%s
Buttons=OkCancel
""" % ("A message that wraps over several lines of the balloon " * 8,
                    "|".join("Choice %d" % i for i in range(40))), GDK_SCALE=scale)
                app = desktop.application(p.pid)
                ok = find(app, "push button", "OK")
                bx, by, bw, bh = geometry(self.x.display, self.window(p, "Small"))
                px, py, pw, ph = self.persona_at(p)
                for box in ((bx, by, bw, bh), (px, py, pw, ph)):
                    self.assertTrue(box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= 640 and
                                    box[1] + box[3] <= 480, "%s fits 640x480" % (box,))
                self.assertEqual(pw, FRAME_W * int(scale))
                press(ok)
                self.assertEqual(self.finish(p), 0, Assistant.output(p))


class LostDisplayTest(DesktopTest):
    def test_killed_x_server_goes_on_with_the_next_engine(self):
        p = self.run_script("""
[Init]
Title=Waiting
Message=Nobody will answer this here
Buttons=OkCancel
OnOK=After
OnCancel=After

[After]
Command=WriteRegistry After=yes to General
""", QUILLORA_TRANSCRIPT=os.path.join(self.a.dir, "transcript.jsonl"))
        self.window(p, "Waiting")
        self.x.stop()
        self.assertEqual(self.finish(p), 0, Assistant.output(p))
        self.assertIn("the desktop is gone", self.a.scripts_log())
        self.assertIn("going on with the scripted engine", self.a.scripts_log())
        self.assertEqual(self.a.setting("After"), "yes", "the script went on")
        self.assertIsNone(self.a.setting("Busy"), "the lock is released")
        with open(os.path.join(self.a.dir, "transcript.jsonl")) as f:
            self.assertIn("Nobody will answer this here", f.read())


    def test_killed_x_server_under_the_idle_persona_leaves_the_watch_going(self):
        self.a.script("Outlook/StartUp.qls", "[Init]\nMessage=Watching\nWait=0")
        p = self.a.start([])
        self.persona_at(p)
        self.x.stop()
        wait_for("the line in the script log", lambda: "the desktop is gone" in self.a.scripts_log())
        time.sleep(1.5)  # a few passes of the watch loop on the next engine
        self.assertIsNone(p.poll(), "the assistant still watches: " + Assistant.output(p))
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.finish(p), 0, Assistant.output(p))


class NotificationTest(DesktopTest):
    def test_said_while_hidden_comes_as_a_notification(self):
        desktop.need("dbus-monitor", "dunst")
        env = dict(os.environ)
        dunst = subprocess.Popen(["dunst", "-config", "/dev/null"], env=dict(env, DISPLAY=self.x.display),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (dunst.kill(), dunst.wait()))
        monitor_out = open(os.path.join(self.a.dir, "monitor.txt"), "w+")
        monitor = subprocess.Popen(["dbus-monitor", "--session",
                                    "interface=org.freedesktop.Notifications"],
                                   stdout=monitor_out, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (monitor.kill(), monitor.wait(), monitor_out.close()))
        time.sleep(0.5)
        self.a.settings({"PersonaHidden": "Yes"})
        p = self.run_script("""
[Init]
Title=News
Message=You have new mail
Wait=1
""")
        self.assertEqual(self.finish(p), 0, Assistant.output(p))

        def seen():
            monitor_out.flush()
            with open(monitor_out.name) as f:
                text = f.read()
            return "Notify" in text and "You have new mail" in text
        wait_for("the notification", seen)
        self.assertEqual(windows(self.x.display, p.pid, "News"), [])


class StatusAreaTest(DesktopTest):
    def test_the_status_area_entry_offers_the_menu_pause_and_quit(self):
        try:
            from status_watcher import StatusWatcher
        except ImportError as error:
            raise unittest.SkipTest("python3-gi is not available: %s" % error)
        watcher = StatusWatcher()
        self.addCleanup(watcher.stop)
        self.a.script("Outlook/LeftClick.qls", """
[Init]
Title=Announced
Message=A word from the menu
Wait=2
Command=WriteRegistry Menu=yes to General
""")
        p = self.a.start([])
        self.persona_at(p)
        item = wait_for("the status-area entry", lambda: watcher.registered(), timeout=60)[0]
        _, labels = watcher.menu_labels(item)
        self.assertEqual([l for l in labels if l], ["Show", "Menu", "Pause announcements", "Quit"])
        watcher.click(item, "Menu")  # as a click on the persona: LeftClick.qls
        wait_for("the announcement", lambda: windows(self.x.display, p.pid, "Announced"))
        wait_for("the menu's script", lambda: self.a.setting("Menu") == "yes")
        # Paused, the same script runs and says nothing.
        self.a.settings({"Menu": "no"})
        watcher.click(item, "Pause announcements")
        watcher.click(item, "Menu")
        wait_for("the menu's script again", lambda: self.a.setting("Menu") == "yes")
        self.assertEqual(windows(self.x.display, p.pid, "Announced"), [])
        watcher.click(item, "Quit")
        self.assertEqual(self.finish(p), 0, Assistant.output(p))


class EngineChoiceTest(unittest.TestCase):
    def test_desktop_asked_for_without_a_display(self):
        a = Assistant(self, BUILD, SOURCE)
        path = a.script("Test.qls", "[Init]\nMessage=Hello\nButtons=OkOnly")
        transcript = os.path.join(a.dir, "t.jsonl")
        env = dict(DISPLAY=None, WAYLAND_DISPLAY=None, QUILLORA_TRANSCRIPT=transcript,
                   LD_DEBUG="files")
        p = a.start([path], **env)
        self.assertEqual(p.wait(timeout=60), 0)
        out = Assistant.output(p)
        lines = [l for l in out.splitlines() if l.startswith("quillora:")]
        self.assertEqual(len(lines), 1, out[-2000:])
        self.assertIn("the desktop engine cannot be used", lines[0])
        self.assertIn("using the scripted engine", lines[0])
        with open(transcript) as f:
            self.assertIn("Hello", f.read())

    def test_script_mode_never_maps_the_toolkit(self):
        a = Assistant(self, BUILD, SOURCE)
        path = a.script("Test.qls", "[Init]\nMessage=Hello\nButtons=OkOnly")
        p = a.start([path], QUILLORA_ENGINE=None, DISPLAY=None, LD_DEBUG="files")
        self.assertEqual(p.wait(timeout=60), 0)
        out = Assistant.output(p)
        self.assertNotIn("libgtk-3", out)
        self.assertNotIn("libquillora_desktopengine", out)


class MenuEntryTest(DesktopTest):
    def test_the_installed_menu_entry_shows_the_persona(self):
        desktop.need("desktop-file-validate")
        setup = os.path.join(BUILD, "distribution", "setup")
        if not os.path.exists(setup):
            raise unittest.SkipTest("the distribution folder is not built")
        home = os.path.join(self.a.dir, "user")
        env = dict(self.a.env, QUILLORA_ENGINE="scripted", DISPLAY=None,
                   TMP=os.path.join(self.a.dir, "tmp"), QUILLORA_CLOCK="2027-01-04T09:00:00,1000")
        os.makedirs(env["TMP"])
        os.makedirs(os.path.join(home, ".local", "share", "applications"), exist_ok=True)
        env = {k: v for k, v in env.items() if v is not None}
        messages = os.path.join(self.a.dir, "messages.txt")
        installed = subprocess.run([setup, "/s", messages], env=env, stdin=subprocess.DEVNULL,
                                   timeout=240, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        if installed.returncode != 0:
            said = open(messages).read() if os.path.exists(messages) else ""
            self.fail("setup ended with %d: %s %s" % (installed.returncode, installed.stdout, said))
        data = os.path.join(home, ".local", "share")
        entry = os.path.join(data, "applications", "Quillora", "Quillora for Microsoft Outlook.desktop")
        wait_for("the menu entry", lambda: os.path.exists(entry))
        with open(entry) as f:
            text = f.read()
        fields = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        self.assertEqual(fields.get("Icon"), "quillora")
        self.assertTrue(fields.get("Categories", "").startswith("Office;"))
        self.assertEqual(fields.get("StartupNotify"), "true")
        self.assertEqual(subprocess.run(["desktop-file-validate", entry]).returncode, 0)
        for size in ("16x16", "48x48", "256x256"):
            self.assertTrue(os.path.exists(os.path.join(data, "icons", "hicolor", size, "apps",
                                                        "quillora.png")), size)
        # The Exec line as a desktop starts it: on the display, with no engine named.
        import shlex
        argv = shlex.split(fields["Exec"].replace("\\\\", "\\"))
        run_env = dict(env, DISPLAY=self.x.display)
        run_env.pop("QUILLORA_ENGINE", None)
        run_env.pop("QUILLORA_CLOCK", None)
        log = open(os.path.join(self.a.dir, "menu.out"), "w+")
        self.addCleanup(log.close)
        process = subprocess.Popen(argv, env=run_env, cwd=fields.get("Path") or None,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: (process.poll() is None and process.terminate(), process.wait(20)))
        pids = lambda: subprocess.run(["pgrep", "-f", "Quilsa.exe"], stdout=subprocess.PIPE,  # noqa: E731
                                      text=True).stdout.split()

        def persona():
            for pid in [str(process.pid)] + pids():
                found = windows(self.x.display, pid, "Quill")
                if found:
                    return found[0]
            return None
        try:
            window = wait_for("the persona from the menu entry", persona, timeout=60)
        except AssertionError:
            log.seek(0)
            raise AssertionError("no persona from " + repr(argv) + ": " + log.read())
        px, py, pw, ph = geometry(self.x.display, window)
        shot = desktop.screenshot(self.x.display, os.path.join(self.a.dir, "menu"))
        self.assertGreater(shot.count((px, py, pw, ph), SKIN), 2000, "the persona is on the screen")


class WaylandTest(unittest.TestCase):
    def test_smoke_under_headless_weston(self):
        desktop.need("weston")
        desktop.atspi()
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("no private session bus (run the test in dbus-run-session)")
        a = Assistant(self, BUILD, SOURCE)
        runtime = os.path.join(a.dir, "run")
        os.makedirs(runtime, mode=0o700)
        socket = "quillora-test-%d" % os.getpid()
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + socket,
                                   "--use-pixman", "--idle-time=0"],
                                  env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (weston.kill(), weston.wait()))
        wait_for("weston", lambda: os.path.exists(os.path.join(runtime, socket)))
        path = a.script("Test.qls", """
[Init]
Title=Wayland
Message=Hello from Wayland
Buttons=OkCancel
Command=WriteRegistry Seen=yes to General
""")
        p = a.start([path], DISPLAY=None, WAYLAND_DISPLAY=socket, XDG_RUNTIME_DIR=runtime,
                    GDK_BACKEND="wayland")
        app = desktop.application(p.pid)
        press(find(app, "push button", "OK"))
        self.assertEqual(p.wait(timeout=60), 0, Assistant.output(p))
        self.assertEqual(a.setting("Seen"), "yes")


if __name__ == "__main__":
    if not os.environ.get("QUILLORA_TEST_SESSION"):
        # A session bus of the test's own, and the accessibility bus it starts kept in a runtime
        # folder of its own, so tests running side by side never share either.
        import shutil
        import tempfile
        desktop.need("dbus-run-session")
        runtime = tempfile.mkdtemp(prefix="quillora_runtime.")
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QUILLORA_TEST_SESSION="1")
        code = subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv, env=env)
        shutil.rmtree(runtime, ignore_errors=True)
        sys.exit(code)
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], exit=False, verbosity=2)
    result = program.result
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(desktop.SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
