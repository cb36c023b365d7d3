#!/usr/bin/python3
"""End-to-end tests of kiv-desktop: the real program under Xvfb with openbox, driven and
checked from outside (xdotool, screenshots, window geometry, config.toml, the hosted-app
server's log, exit statuses).

usage: e2e.py BINARY BUILD_DIR
(BUILD_DIR: the build that made BINARY; the update checks' test program for a local release
server is configured and made there too, see release_fixture.py)
Writes screenshots to $KIV_E2E_ARTIFACTS (default: a folder under /tmp that it names).
"""
import json
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no compiled modules left in the work tree
from release_fixture import PACKAGE, Release, SetupError  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_W, SCREEN_H = 1600, 1000
CHROME_HEIGHT = 87
LIGHT_FRAME, DARK_FRAME = (0xDE, 0xE1, 0xE6), (0x20, 0x21, 0x24)
TOOLBAR_LIGHT = (0xFF, 0xFF, 0xFF)
PAGE_BLUE = (0x33, 0x66, 0xCC)


class Failure(Exception):
    pass


def wait_until(what, predicate, timeout=15.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Screen:
    """A PPM screenshot of the whole display, read pixel by pixel."""

    def __init__(self, env, path=None):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, capture_output=True, check=True).stdout
        if path:
            subprocess.run(["convert", "ppm:-", path], input=data, env=env, check=True)
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(match.group(1)), int(match.group(2))
        assert match.group(3) == b"255", "expected an 8-bit screenshot"
        self.pixels = data[match.end():]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def has_chrome_module(pid):
    """Whether web process `pid` has loaded the module that only the chrome page's process loads."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return "libkiv_chrome_process.so" in f.read()
    except OSError:
        return False


def near(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class World:
    """Xvfb, openbox, the hosted-app server and a temporary home for the program."""

    def __init__(self, binary):
        self.binary = binary
        self.root = tempfile.mkdtemp(prefix="kiv-e2e-")
        self.artifacts = os.environ.get("KIV_E2E_ARTIFACTS") or os.path.join(self.root, "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)
        self.processes = []
        self.watcher_pid = None
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "WAYLAND"))}
        for name in ("home", "config", "data", "cache", "run"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        self.env.update(
            HOME=os.path.join(self.root, "home"),
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_DATA_HOME=os.path.join(self.root, "data"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            XDG_RUNTIME_DIR=os.path.join(self.root, "run"),
            NO_AT_BRIDGE="1",
            LANG="C.UTF-8",
        )
        self.config_path = os.path.join(self.root, "config", "KIV Desktop", "config.toml")
        self.server_log = os.path.join(self.root, "hosted_app.log")

    def spawn(self, args, log_name, env=None, **kwargs):
        log = open(os.path.join(self.root, log_name), "ab")
        process = subprocess.Popen(args, env=env or self.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        # Xvfb picks a free display itself and names it once it listens, so parallel runs never collide.
        # Without -noreset it starts over whenever its last client leaves (the probe below, or a
        # program between two starts), and a client connecting meanwhile is turned away.
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                    "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as named:
            ready, _, _ = select.select([named], [], [], 15)
            number = named.readline().strip() if ready else ""  # empty too when Xvfb ended without one
        if not number.isdigit():
            raise Failure("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        wait_until("the display", lambda: self.run(["xdpyinfo"], check=False).returncode == 0)
        self.start_window_manager()
        port_file = os.path.join(self.root, "port")
        self.spawn([sys.executable, os.path.join(HERE, "hosted_app.py"), port_file, self.server_log], "hosted_app.out")
        self.port = int(wait_until("the hosted-app server", lambda: os.path.exists(port_file) and open(port_file).read()))
        self.home_url = f"http://127.0.0.1:{self.port}/"

    def start_window_manager(self, tries=3):
        # A loaded machine has seen openbox fail to open a display that had just answered; it
        # gets another try then.
        for attempt in range(1, tries + 1):
            openbox = self.spawn(["openbox", "--sm-disable"], "openbox.log")
            try:
                wait_until("openbox", lambda: openbox.poll() is not None or b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                           self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout)
            except Failure:
                if attempt == tries:
                    raise
                openbox.kill()
                openbox.wait()
                continue
            if openbox.poll() is None:
                return
        raise Failure(f"openbox ended {tries} times (see openbox.log)")

    def stop(self):
        self.stop_tray_host()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def run(self, args, check=True):
        return subprocess.run(args, env=self.env, capture_output=True, check=check)

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)]).stdout.decode().strip()

    # ---- the program ----

    def launch(self, binary=None, bus=None, env=None):
        env = env or (dict(self.env, DBUS_SESSION_BUS_ADDRESS=bus) if bus else self.env)
        return self.spawn([binary or self.binary], "program.log", env=env)

    def start_xembed_tray(self):
        """An XEmbed notification area of the test's own; returns the file its docked icons go to."""
        tool = os.path.join(self.root, "xembed_tray")
        if not os.path.exists(tool):
            subprocess.run(["cc", "-O1", "-o", tool, os.path.join(HERE, "xembed_tray.c"), "-lX11"], check=True)
        docked = os.path.join(self.root, "xembed_tray.log")
        if os.path.exists(docked):
            os.remove(docked)
        self.xembed_tray = self.spawn([tool, docked], "xembed_tray.out")
        wait_until("the XEmbed tray", lambda: self.xembed_tray.poll() is not None or (
            os.path.exists(docked) and open(docked).read().startswith("tray\n")))
        if self.xembed_tray.poll() is not None:
            raise Failure("the XEmbed tray ended (see xembed_tray.out)")
        return docked

    def stop_xembed_tray(self):
        tray = getattr(self, "xembed_tray", None)
        if tray and tray.poll() is None:
            tray.terminate()
            tray.wait(5)
        self.xembed_tray = None

    def start_tray_host(self):
        """A private session bus with a StatusNotifierWatcher on it; returns the bus address."""
        info = os.path.join(self.root, "sni_watcher.json")
        self.tray_log = os.path.join(self.root, "sni_watcher.log")
        for old in (info, self.tray_log):  # a host started before
            if os.path.exists(old):
                os.remove(old)
        watcher = os.path.join(HERE, "sni_watcher.py")
        self.tray_host = self.spawn(["dbus-run-session", "--", "/usr/bin/python3", watcher, info, self.tray_log],
                                    "sni_watcher.out")
        started = wait_until("the tray watcher", lambda: os.path.exists(info) and json.load(open(info)))
        self.watcher_pid = started["pid"]
        return started["address"]

    def stop_tray_host(self):
        # The watcher's end ends dbus-run-session, which takes its bus down with it.
        if self.watcher_pid:
            try:
                os.kill(self.watcher_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.watcher_pid = None
            try:
                self.tray_host.wait(5)
            except subprocess.TimeoutExpired:
                pass  # stop() ends it with the rest

    def program_log(self):
        with open(os.path.join(self.root, "program.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def main_window(self, process, visible=True):
        def find():
            args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--pid", str(process.pid),
                                                                                    "--name", "^KIV - ERP$"]
            ids = self.run(args, check=False).stdout.split()
            return ids[0].decode() if ids else None
        return wait_until("the main window", find, timeout=30)

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", window]).stdout.decode()
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return {"x": get("Absolute upper-left X"), "y": get("Absolute upper-left Y"),
                "width": get("Width"), "height": get("Height"),
                "viewable": "IsViewable" in info}

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", button)

    def screenshot(self, name=None):
        return Screen(self.env, os.path.join(self.artifacts, name) if name else None)

    def write_config(self, close_to_tray=True, width=1000.0, height=700.0, home_url=None):
        os.makedirs(os.path.dirname(self.config_path), exist_ok=True)
        with open(self.config_path, "w") as f:
            f.write(f'[app]\nname = "KIV - ERP"\nhome_url = "{home_url or self.home_url}"\n\n'
                    f'[window]\nwidth = {width}\nheight = {height}\nremember_size = true\n\n'
                    f'[behavior]\nclose_to_tray = {"true" if close_to_tray else "false"}\n'
                    'single_instance = true\nstart_hidden = false\n\n'
                    '[chrome]\ntheme = "light"\nshow_tab_search = false\n')

    # ---- the hosted-app server's log ----

    def log_entries(self):
        if not os.path.exists(self.server_log):
            return []
        with open(self.server_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def requests(self, host, path):
        return sum(1 for e in self.log_entries()
                   if e["kind"] == "request" and e["host"] == host and e["path"] == path)

    def report(self, page):
        reports = [e["results"] for e in self.log_entries() if e["kind"] == "report" and e["page"] == page]
        return reports[-1] if reports else None


def default_config_text(build_dir):
    """The default config.toml, line by line as the configuration's documentation gives it."""
    domain = None
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("KIV_WEB_DOMAIN:"):
                domain = line.split("=", 1)[1].strip()
    if not domain:
        raise Failure("KIV_WEB_DOMAIN not found in the build's cache")
    lines = ["[app]", 'name = "KIV - ERP"', f'home_url = "https://www.{domain}/app/dashboard"', "",
             "[window]", "width = 1280", "height = 800", "remember_size = true", "",
             "[behavior]", "close_to_tray = true", "single_instance = true", "start_hidden = false", "",
             "[chrome]", "# Tema inicial do shell antes do CRM carregar (light | dark)", 'theme = "light"',
             "show_tab_search = false"]
    text = "".join(line + "\r\n" for line in lines).encode("utf-8")
    assert len(text) == 324 + len(f"www.{domain}")
    return text


def stop_program(process):
    if process.poll() is None:
        process.terminate()
        process.wait(10)


class Suite:
    def __init__(self, world, build_dir):
        self.world = world
        self.build_dir = build_dir
        self.source_dir = os.path.dirname(os.path.dirname(HERE))
        self.tray = None  # the registered tray item's menu, once a check found it
        self.release_made = None  # the test release, or why it could not be made
        self.passed, self.failed = 0, 0
        self.program = None
        self.window = None

    def check(self, name, body):
        try:
            body()
        except Failure as e:
            self.failed += 1
            print(f"FAIL {name}: {e}", flush=True)
        except Exception as e:  # a broken step fails that check, not the run
            self.failed += 1
            print(f"FAIL {name}: {type(e).__name__}: {e}", flush=True)
        else:
            self.passed += 1
            print(f"PASS {name}", flush=True)

    def expect(self, condition, message):
        if not condition:
            raise Failure(message)

    # ---- checks ----

    def backend_unit_tests(self):
        result = self.world.run(["ctest", "--test-dir", self.build_dir, "-R", "^Gtk", "--output-on-failure"],
                                check=False)
        output = result.stdout.decode("utf-8", "replace")
        summary = re.search(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", output)
        self.expect(result.returncode == 0 and summary, "backend tests under a display failed:\n" + output[-3000:])

    def first_start_writes_default_config(self):
        w = self.world
        exe_config = os.path.join(os.path.dirname(w.binary), "config.toml")
        self.expect(not os.path.exists(exe_config), exe_config + " exists and would be read first")
        self.program = w.launch()
        self.window = w.main_window(self.program)
        wait_until("config.toml", lambda: os.path.exists(w.config_path))
        with open(w.config_path, "rb") as f:
            written = f.read()
        expected = default_config_text(self.build_dir)
        self.expect(written == expected, f"config.toml differs from the default text: {written!r}")

    def window_is_frameless_at_configured_size(self):
        w = self.world
        geometry = w.geometry(self.window)
        self.expect((geometry["width"], geometry["height"]) == (1280, 800), f"window is {geometry}")
        extents = w.run(["xprop", "-id", self.window, "_NET_FRAME_EXTENTS"], check=False).stdout.decode()
        numbers = [int(n) for n in re.findall(r"\d+", extents.split("=")[-1])] if "=" in extents else []
        self.expect(numbers == [0, 0, 0, 0], "the window manager frames the window: " + extents.strip())
        # A frameless window's own pixels start at its corner: the chrome's colour is right there.
        top = (geometry["x"] + 640, geometry["y"] + 1)
        wait_until("the chrome at the window's top", lambda: near(w.screenshot().at(*top), LIGHT_FRAME))
        w.screenshot("first-start.png")

    def start_at_local_home(self):
        w = self.world
        if self.program:
            stop_program(self.program)
        w.write_config(close_to_tray=True)
        # The killed first instance left its socket behind; this start must replace it.
        self.program = w.launch()
        self.window = w.main_window(self.program)
        wait_until("the home page", lambda: w.report("home"), timeout=30)
        wait_until("the cross-origin frame's report", lambda: w.report("frame"), timeout=30)
        geometry = w.geometry(self.window)
        self.expect((geometry["width"], geometry["height"]) == (1000, 700), f"window is {geometry}")

    def chrome_strip_with_one_tab(self):
        w = self.world
        g = w.geometry(self.window)
        below = (g["x"] + 900, g["y"] + CHROME_HEIGHT + 300)
        wait_until("the page below the chrome", lambda: near(w.screenshot().at(*below), PAGE_BLUE))
        time.sleep(0.5)
        screen = w.screenshot("light-theme.png")
        x = g["x"] + 3  # left of every control: the rows' own backgrounds
        column = [screen.at(x, g["y"] + y) for y in range(0, CHROME_HEIGHT + 5)]
        self.expect(all(near(c, LIGHT_FRAME) for c in column[0:41]), f"tab strip row is not the light frame: {column[0:41]}")
        self.expect(all(near(c, TOOLBAR_LIGHT) for c in column[41:CHROME_HEIGHT]), "toolbar row is not white")
        self.expect(all(near(c, PAGE_BLUE) for c in column[CHROME_HEIGHT:]), f"page does not start at 87: {column[80:]}")
        # One tab: the active tab's white body, and the new-tab button's "+" right after it.
        self.expect(near(screen.at(g["x"] + 150, g["y"] + 30), TOOLBAR_LIGHT), "no active tab in the strip")

        def glyph_in(x0, x1):
            return any(sum(screen.at(g["x"] + x, g["y"] + y)) < 3 * 150 for x in range(x0, x1) for y in range(12, 30))
        self.expect(glyph_in(266, 287), "no new-tab button after the first tab")
        self.expect(not glyph_in(300, 560), "more than one tab in the strip")
        self.expect(w.requests("127.0.0.1", "/") == 1, f"home requested {w.requests('127.0.0.1', '/')} times")

    def page_calls_are_checked(self):
        home = self.world.report("home")
        self.expect(home["set_app_theme"] == "ok:null", f"set_app_theme from the home address: {home}")
        self.expect(home["get_app_config"].startswith("refused:") and "get_app_config" in home["get_app_config"],
                    f"get_app_config from the home address: {home}")
        self.expect(home["open_url"].startswith("refused:"), f"open_url from the home address: {home}")

    def cross_origin_frame_reaches_nothing(self):
        frame = self.world.report("frame")
        self.expect(frame.get("host") == "undefined" and frame.get("webkit") == "undefined", f"frame saw {frame}")
        self.expect(frame.get("top", "").startswith("blocked") and frame.get("topCall", "").startswith("blocked"),
                    f"frame reached the top document: {frame}")
        self.expect(frame.get("replies") == 0 and frame.get("handler") == "unreachable", f"frame got answers: {frame}")

    def dark_class_turns_chrome_dark(self):
        w = self.world
        g = w.geometry(self.window)
        w.click(g["x"] + 130, g["y"] + CHROME_HEIGHT + 45)  # the "dark" button
        clicked = time.monotonic()
        probe = (g["x"] + 800, g["y"] + 10)
        while not near(w.screenshot().at(*probe), DARK_FRAME):
            if time.monotonic() - clicked > 1.0:
                raise Failure(f"chrome still {w.screenshot().at(*probe)} a second after the page went dark")
            time.sleep(0.05)
        time.sleep(0.3)  # let the toolbar's colour settle too, for the screenshot
        w.screenshot("dark-theme.png")

    def new_tab_button_opens_home(self):
        w = self.world
        g = w.geometry(self.window)
        w.click(g["x"] + 276, g["y"] + 20)
        wait_until("a second home request", lambda: w.requests("127.0.0.1", "/") == 2)

    def ctrl_t_opens_home(self):
        w = self.world
        g = w.geometry(self.window)
        w.click(g["x"] + 600, g["y"] + 64)  # the toolbar: the chrome takes the keyboard
        time.sleep(0.3)
        w.xdotool("key", "--clearmodifiers", "ctrl+t")
        wait_until("a third home request", lambda: w.requests("127.0.0.1", "/") == 3)

    def window_open_opens_tab(self):
        w = self.world
        g = w.geometry(self.window)
        wait_until("the third tab's page", lambda: len([e for e in w.log_entries()
                                                         if e["kind"] == "report" and e["page"] == "home"]) >= 3)
        w.click(g["x"] + 130, g["y"] + CHROME_HEIGHT + 115)  # window.open('/opened')
        wait_until("the requested address", lambda: w.requests("127.0.0.1", "/opened") == 1)
        wait_until("the new tab's page", lambda: w.report("opened"))

    def blank_link_opens_nothing(self):
        w = self.world
        g = w.geometry(self.window)
        before = len(w.log_entries())
        w.click(g["x"] + 130, g["y"] + CHROME_HEIGHT + 185)  # target=_blank
        time.sleep(1.5)
        self.expect(w.requests("127.0.0.1", "/blank-target") == 0, "the link's address was loaded")
        new = [e for e in w.log_entries()[before:] if e["kind"] == "request" and e["path"] in ("/", "/opened")]
        self.expect(not new, f"a tab opened: {new}")

    def outside_page_is_refused(self):
        w = self.world
        g = w.geometry(self.window)
        w.click(g["x"] + 130, g["y"] + CHROME_HEIGHT + 255)  # window.open(127.0.0.2/outside)
        outside = wait_until("the outside page's report", lambda: w.report("outside"), timeout=20)
        self.expect(outside["set_app_theme"].startswith("refused:"), f"set_app_theme from outside: {outside}")
        self.expect(outside["listen"].startswith("refused:"), f"event subscription from outside: {outside}")

    def drag_region_moves_and_maximizes(self):
        w = self.world
        g = w.geometry(self.window)
        # The drag area: at least 48 px just left of the three 46-px window buttons, however many
        # tabs the strip holds.
        grab = (g["x"] + g["width"] - 3 * 46 - 20, g["y"] + 20)
        w.xdotool("mousemove", "--sync", *grab)
        w.xdotool("mousedown", 1)
        time.sleep(0.3)
        for step in (1, 2, 3):
            w.xdotool("mousemove", "--sync", grab[0] + 20 * step, grab[1] + 15 * step)
            time.sleep(0.1)
        w.xdotool("mouseup", 1)
        moved = wait_until("the window to follow the pointer", lambda: (
            lambda h: h if (h["x"], h["y"]) == (g["x"] + 60, g["y"] + 45) else None)(w.geometry(self.window)), timeout=5)
        self.expect((moved["width"], moved["height"]) == (g["width"], g["height"]), f"a move resized the window: {moved}")
        w.xdotool("mousemove", "--sync", grab[0] + 60, grab[1] + 45)
        w.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        wait_until("the window to maximize", lambda: (
            lambda h: (h["width"], h["height"]) == (SCREEN_W, SCREEN_H))(w.geometry(self.window)), timeout=5)
        w.xdotool("mousemove", "--sync", SCREEN_W - 3 * 46 - 20, 20)
        w.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        wait_until("the window to restore", lambda: (
            lambda h: (h["width"], h["height"]) == (g["width"], g["height"]))(w.geometry(self.window)), timeout=5)

    def minimize_button_iconifies(self):
        w = self.world
        g = w.geometry(self.window)
        w.click(g["x"] + g["width"] - 115, g["y"] + 20)  # the chrome's minimize button
        wait_until("the window to iconify", lambda: b"Iconic" in w.run(["xprop", "-id", self.window, "WM_STATE"]).stdout,
                   timeout=5)
        second = w.launch()
        self.expect(second.wait(20) == 0, "the second launch failed")
        wait_until("a second launch to restore it", lambda: b"Normal" in w.run(
            ["xprop", "-id", self.window, "WM_STATE"]).stdout, timeout=10)

    def web_processes(self):
        """The program's web processes, oldest first."""
        found = []
        for pid in self.world.run(["pgrep", "-P", str(self.program.pid), "WebKitWebProces"], check=False).stdout.split():
            with open(f"/proc/{int(pid)}/stat") as f:
                found.append((int(f.read().rsplit(")", 1)[1].split()[19]), int(pid)))
        return [pid for _, pid in sorted(found)]

    def tab_processes_are_shared_and_end_alone(self):
        w = self.world
        homes = w.requests("127.0.0.1", "/")
        self.expect(homes >= 3, f"only {homes} home tabs to compare")
        processes = self.web_processes()
        # The chrome page, the home tabs together, and at most one for each other site the tabs saw.
        self.expect(len(processes) < 1 + homes, f"{len(processes)} web processes for {homes} home tabs and the chrome")
        # The chrome page's own module goes into one process and into no tab's; the chrome
        # page answering below, after the others ended, shows that process is the chrome's.
        loaded = [pid for pid in processes if has_chrome_module(pid)]
        self.expect(len(loaded) == 1, f"the chrome page's module is in {loaded} of the web processes {processes}")
        for pid in processes:
            if pid not in loaded:
                os.kill(pid, signal.SIGKILL)
        time.sleep(1.0)
        self.expect(self.program.poll() is None, "the program ended with its tabs' web process")
        g = w.geometry(self.window)
        w.click(g["x"] + 600, g["y"] + 64)  # the chrome page, still alive, takes the keyboard
        time.sleep(0.3)
        w.xdotool("key", "--clearmodifiers", "ctrl+t")
        wait_until("a home tab after the crash", lambda: w.requests("127.0.0.1", "/") > homes, timeout=20)

    def resize_rewrites_config(self):
        w = self.world
        w.xdotool("windowsize", self.window, 1100, 750)

        def rewritten():
            with open(w.config_path) as f:
                text = f.read()
            return "width = 1100.0\n" in text and "height = 750.0\n" in text and text
        text = wait_until("config.toml with the new size", rewritten, timeout=10)
        self.expect(f'home_url = "{w.home_url}"' in text, "the rewrite lost the home address")

    def resize_before_sigterm_is_saved(self):
        w = self.world

        def saved(width, height):
            def check():
                with open(w.config_path) as f:
                    text = f.read()
                return f"width = {width}.0\n" in text and f"height = {height}.0\n" in text
            return check
        w.xdotool("windowsize", self.window, 1120, 760)
        wait_until("config.toml with the first size", saved(1120, 760), timeout=10)
        # The next size may still wait for the saver's next turn: the end must not lose it. The
        # pause gives the program, not only the X server, time to see the resize on a loaded machine.
        w.xdotool("windowsize", self.window, 1180, 790)
        wait_until("the new size", lambda: w.geometry(self.window)["width"] == 1180, timeout=10)
        time.sleep(0.3)
        self.program.terminate()
        status = self.program.wait(10)
        self.expect(status == -signal.SIGTERM, f"the program ended with status {status}, not by SIGTERM")
        self.expect(saved(1180, 790)(), "the size set right before SIGTERM is not in config.toml")

    def close_hides_and_second_launch_shows(self):
        w = self.world
        w.xdotool("windowactivate", "--sync", self.window)
        w.xdotool("key", "alt+F4")
        wait_until("the window to hide", lambda: not w.geometry(self.window)["viewable"], timeout=10)
        time.sleep(0.5)
        self.expect(self.program.poll() is None, "the program ended on a close request")
        second = w.launch()
        try:
            status = second.wait(20)
        except subprocess.TimeoutExpired:
            second.kill()
            raise Failure("the second launch did not end")
        self.expect(status == 0, f"the second launch ended with status {status}")
        wait_until("the window to show again", lambda: w.geometry(self.window)["viewable"], timeout=10)
        self.expect(self.program.poll() is None, "the first instance ended")
        active = int(w.xdotool("getactivewindow"))
        self.expect(active == int(self.window), f"the shown window is not focused (active {active:#x})")

    def second_launch_without_display_shows(self):
        w = self.world
        w.xdotool("windowactivate", "--sync", self.window)
        w.xdotool("key", "alt+F4")
        wait_until("the window to hide", lambda: not w.geometry(self.window)["viewable"], timeout=10)
        logged = len(w.program_log())
        second = w.launch(env={k: v for k, v in w.env.items() if k != "DISPLAY"})
        try:
            status = second.wait(20)
        except subprocess.TimeoutExpired:
            second.kill()
            raise Failure("the second launch without a display did not end")
        self.expect(status == 0, f"the second launch without a display ended with status {status}:\n"
                    + w.program_log()[logged:])
        wait_until("the window to show again", lambda: w.geometry(self.window)["viewable"], timeout=10)
        self.expect(self.program.poll() is None, "the first instance ended")

    def unusable_config_inputs_still_show_the_window(self):
        w = self.world
        if self.program:
            stop_program(self.program)
        try:
            # A named pipe must neither be waited on nor written over.
            if os.path.lexists(w.config_path):
                os.remove(w.config_path)
            os.mkfifo(w.config_path)
            logged = len(w.program_log())
            started = time.monotonic()
            self.program = w.launch()
            self.window = w.main_window(self.program)
            shown = time.monotonic() - started
            self.expect(shown < 15, f"the window took {shown:.1f} s")
            g = w.geometry(self.window)
            self.expect((g["width"], g["height"]) == (1280, 800), f"window is {g}")
            output = w.program_log()[logged:]
            self.expect(f"config: {w.config_path} is not a regular file" in output, "no line about the pipe:\n" + output)
            stop_program(self.program)
            self.expect(stat.S_ISFIFO(os.stat(w.config_path).st_mode), "the named pipe was replaced")
            os.remove(w.config_path)
            # A size no window can have: the default size and one line; a save writes the real size.
            w.write_config(width="nan", height=700.0)
            logged = len(w.program_log())
            self.program = w.launch()
            self.window = w.main_window(self.program)
            g = w.geometry(self.window)
            self.expect((g["width"], g["height"]) == (1280, 700), f"window is {g}")
            output = w.program_log()[logged:]
            self.expect(output.count("the window size nan x 700 is not one a window can have") == 1,
                        "no single line about the size:\n" + output)
            stop_program(self.program)
        finally:
            if os.path.exists(w.config_path) and not os.path.isfile(w.config_path):
                os.remove(w.config_path)
            w.write_config()

    def close_button_quits_without_tray(self):
        w = self.world
        stop_program(self.program)
        w.write_config(close_to_tray=False)
        homes = w.requests("127.0.0.1", "/")
        self.program = w.launch()
        self.window = w.main_window(self.program)
        wait_until("the home page", lambda: w.requests("127.0.0.1", "/") > homes, timeout=30)
        time.sleep(1.0)
        self.press_close_button()
        self.expect_end_with_zero("the close button")

    def press_close_button(self):
        g = self.world.geometry(self.window)
        self.world.click(g["x"] + g["width"] - 23, g["y"] + 20)  # the chrome's close button

    def expect_end_with_zero(self, cause, timeout=15):
        try:
            status = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{cause} did not end the program")
        self.expect(status == 0, f"the program ended with status {status}")

    def downloads_report_twice(self):
        import downloads
        downloads.a_report_taken_twice_leaves_two_files(self)

    def profile_keeps_cookies(self):
        homes = [e for e in self.world.log_entries() if e["kind"] == "request" and e["path"] == "/"]
        self.expect(len(homes) >= 2 and not homes[0]["cookie"], "the first home request already had a cookie")
        self.expect("kiv_session=alive" in (homes[-1]["cookie"] or ""),
                    f"the start after a restart sent no session cookie: {homes[-1]['cookie']!r}")

    # ---- the tray, through a StatusNotifierWatcher on a private session bus ----

    def launch_with_tray_host(self, binary=None, close_to_tray=True):
        """Starts the program beside a tray host; returns the registered item's properties."""
        import dbus  # Debian's python3-dbus; only the tray checks need it
        w = self.world
        if self.program:
            stop_program(self.program)
        w.stop_tray_host()
        self.tray = None
        w.write_config(close_to_tray=close_to_tray)
        address = w.start_tray_host()
        self.program = w.launch(binary, bus=address)
        self.window = w.main_window(self.program)
        registered = wait_until("the tray item's registration", lambda: os.path.exists(w.tray_log) and [
            json.loads(line) for line in open(w.tray_log) if line.strip()])
        self.expect(len(registered) == 1, f"registrations: {registered}")
        sender, path = registered[0]["sender"], registered[0]["service"]
        bus = dbus.bus.BusConnection(address)
        props = bus.get_object(sender, path).GetAll("org.kde.StatusNotifierItem",
                                                    dbus_interface="org.freedesktop.DBus.Properties")
        menu = bus.get_object(sender, props["Menu"])
        _, (_, _, children) = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
        entries = [(int(item_id), str(item.get("type", "")) or str(item.get("label", "")))
                   for item_id, item, _ in children]
        self.tray = {"bus": bus, "menu": menu, "item": bus.get_object(sender, path),
                     "ids": {text: item_id for item_id, text in entries}}
        return props, [text for _, text in entries]

    def tray_item_registers(self):
        props, menu = self.launch_with_tray_host()
        self.expect(props.get("Title") == "KIV - ERP", f"the item's title is {props.get('Title')!r}")
        tooltip = props.get("ToolTip")
        self.expect(tooltip is not None and str(tooltip[2]) == "KIV - ERP", f"the item's tooltip is {tooltip!r}")
        self.expect(props.get("Status") == "Active", f"the item's status is {props.get('Status')!r}")
        self.expect(props.get("ItemIsMenu") == 0, "the item says it is only a menu, so a left click would not reach it")
        pixmaps = props.get("IconPixmap") or []
        self.expect(len(pixmaps) == 1 and int(pixmaps[0][0]) > 0 and
                    len(pixmaps[0][2]) == 4 * int(pixmaps[0][0]) * int(pixmaps[0][1]),
                    f"the item's icon pixmap: {[(int(p[0]), int(p[1]), len(p[2])) for p in pixmaps]}")
        self.expect(menu == ["Abrir", "Verificar atualizações", "separator", "Sair"], f"the tray menu is {menu}")

    def tray_activate_shows_hidden_window(self):
        w = self.world
        tray = self.tray
        if not tray:
            raise Failure("no tray item registered")
        w.xdotool("windowactivate", "--sync", self.window)
        w.xdotool("key", "alt+F4")
        wait_until("the window to hide", lambda: not w.geometry(self.window)["viewable"], timeout=10)
        tray["item"].Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        wait_until("the window to show again", lambda: w.geometry(self.window)["viewable"], timeout=10)
        wait_until("the shown window to have the focus",
                   lambda: int(w.xdotool("getactivewindow")) == int(self.window), timeout=5)

    def tray_context_menu_opens_menu(self):
        w = self.world
        tray = self.tray
        if not tray:
            raise Failure("no tray item registered")

        def shown():
            return len(w.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid), ""],
                             check=False).stdout.split())
        before = shown()
        tray["item"].ContextMenu(SCREEN_W - 50, SCREEN_H - 50, dbus_interface="org.kde.StatusNotifierItem")
        wait_until("the tray menu to open", lambda: shown() > before, timeout=10)
        w.xdotool("key", "Escape")
        wait_until("the tray menu to close", lambda: shown() == before, timeout=10)
        self.expect(self.program.poll() is None, "the program ended")

    def click_tray_item(self, label, **kwargs):
        import dbus
        tray = self.tray
        if not tray:
            raise Failure("no tray item registered")
        tray["menu"].Event(tray["ids"][label], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                           dbus_interface="com.canonical.dbusmenu", **kwargs)

    def tray_open_shows_hidden_window(self):
        w = self.world
        w.xdotool("windowactivate", "--sync", self.window)
        w.xdotool("key", "alt+F4")
        wait_until("the window to hide", lambda: not w.geometry(self.window)["viewable"], timeout=10)
        self.click_tray_item("Abrir")
        wait_until("the window to show again", lambda: w.geometry(self.window)["viewable"], timeout=10)
        wait_until("the shown window to have the focus",
                   lambda: int(w.xdotool("getactivewindow")) == int(self.window), timeout=5)
        self.expect(self.program.poll() is None, "the program ended")

    def tray_quit_ends_program(self):
        # The program ends inside the call, so no answer is awaited.
        self.click_tray_item("Sair", ignore_reply=True)
        self.expect_end_with_zero("Sair")
        self.world.stop_tray_host()

    def xembed_icon_without_watcher(self):
        w = self.world
        if self.program:
            stop_program(self.program)
        w.stop_tray_host()
        docked = w.start_xembed_tray()
        try:
            w.write_config()
            self.program = w.launch()
            self.window = w.main_window(self.program)
            line = wait_until("the icon to dock", lambda: next(
                (l for l in open(docked).read().split("\n") if l.startswith("icon ")), None), timeout=15)
            icon = line.split()[1]
            owner = w.run(["xprop", "-id", icon, "_NET_WM_PID"], check=False).stdout.decode()
            self.expect(f"= {self.program.pid}" in owner, f"the docked icon is not the program's: {owner.strip()}")
            g = wait_until("the icon to be shown", lambda: (lambda h: h if h["viewable"] else None)(w.geometry(icon)),
                           timeout=10)
            w.xdotool("windowactivate", "--sync", self.window)
            w.xdotool("key", "alt+F4")
            wait_until("the window to hide", lambda: not w.geometry(self.window)["viewable"], timeout=10)
            # A left click shows the window and opens the menu, which a key press closes again.
            w.click(g["x"] + g["width"] // 2, g["y"] + g["height"] // 2)
            wait_until("the window to show again", lambda: w.geometry(self.window)["viewable"], timeout=10)
            w.xdotool("key", "Escape")
        finally:
            w.stop_xembed_tray()

    # ---- the update prompt, in a build that trusts a local release server ----

    def release(self):
        """The test release and the build that takes it, made once for both update checks."""
        if self.release_made is None:
            release = Release(self.world, self.source_dir, self.build_dir)
            try:
                release.prepare()
            except SetupError as e:
                self.release_made = "no update test build: " + str(e)
            else:
                self.release_made = release
                print(f"update test build ready in {release.build_seconds:.0f} s", flush=True)
        if isinstance(self.release_made, str):
            raise Failure(self.release_made)
        return self.release_made

    def dialogs(self):
        """The program's shown windows other than the main window (its dialogs carry the same title)."""
        ids = self.world.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid), "--name",
                              "^KIV - ERP$"], check=False).stdout.split()
        return [i.decode() for i in ids if int(i) != int(self.window)]

    def launch_update_build(self):
        """Starts the test build; returns when its prompt is shown, with the dialog's window."""
        w = self.world
        release = self.release()
        if self.program:
            stop_program(self.program)
        w.write_config(close_to_tray=False)
        release.forget_installer_run()
        self.expect(not os.path.exists(os.path.join(os.path.dirname(release.binary), "config.toml")),
                    "a config.toml beside the test build would be read first")
        launched = time.monotonic()
        self.program = w.launch(release.binary)
        self.window = w.main_window(self.program)
        found = wait_until("the update prompt", lambda: next(iter(self.dialogs()), None), timeout=40)
        manifests = release.requests("/latest.json", since=launched)
        self.expect(len(manifests) == 1, f"manifest requests before the prompt: {manifests}")
        delay = manifests[0]["t"] - launched
        self.expect(delay >= 5.0, f"the start-up check asked {delay:.1f} s after the start")
        transient = w.run(["xprop", "-id", found, "WM_TRANSIENT_FOR"], check=False).stdout.decode()
        owner = re.search(r"window id # (0x[0-9a-f]+)", transient)
        self.expect(owner and int(owner.group(1), 16) == int(self.window),
                    f"the prompt is not a dialog of the main window: {transient.strip()}")
        return release, launched, found

    def show_prompt(self, dialog, screenshot):
        w = self.world
        w.xdotool("windowactivate", "--sync", dialog)
        time.sleep(0.3)  # let the dialog draw its text, for the screenshot
        w.screenshot(screenshot)

    def update_prompt_cancelled(self):
        w = self.world
        release, launched, dialog = self.launch_update_build()
        self.show_prompt(dialog, "update-prompt-cancel.png")
        g = w.geometry(dialog)
        w.click(g["x"] + g["width"] // 4, g["y"] + g["height"] - 15)  # "Cancelar", left of "OK" in the bottom row
        wait_until("the prompt to close", lambda: not self.dialogs(), timeout=10)
        time.sleep(2.0)  # what an accepted prompt would have asked for by now
        self.expect(not release.requests(f"/{PACKAGE}"), f"a cancelled prompt downloaded: {release.requests()}")
        again = release.requests("/latest.json", since=launched)
        self.expect(len(again) == 1, f"a cancelled prompt checked again: {again}")
        self.expect(self.program.poll() is None, "the program ended after a cancelled prompt")
        self.press_close_button()
        self.expect_end_with_zero("the close button")
        self.expect(not os.path.exists(release.marker), "the installer ran")

    def update_prompt_accepted(self):
        release, launched, dialog = self.launch_update_build()
        self.show_prompt(dialog, "update-prompt-accept.png")
        self.world.xdotool("key", "--clearmodifiers", "Return")  # OK is the default answer
        package = self.expect_installed(release, "accepting the prompt", launched)
        self.expect(package["accept"] == "application/octet-stream", f"the download's Accept: {package}")
        self.expect((package["user_agent"] or "").startswith("kiv-desktop-updater/"),
                    f"the download's user agent: {package}")
        manifests = release.requests("/latest.json", since=launched)
        self.expect(len(manifests) == 2, f"manifest requests (start-up check, then the prompt's): {manifests}")

    def expect_installed(self, release, cause, launched):
        """The program downloaded the package once, started its installer with --passive and ended with 0."""
        try:
            self.expect_end_with_zero(cause, timeout=30)
        except Failure as e:
            raise Failure(f"{e}; the update server's log: {release.requests(since=launched)}")
        packages = release.requests(f"/{PACKAGE}", since=launched)
        self.expect(len(packages) == 1 and packages[0]["status"] == 200, f"package requests: {packages}")
        ran = wait_until("the installer's marker", lambda: os.path.exists(release.marker) and open(release.marker).read(),
                         timeout=10)
        self.expect(ran == "--passive\n", f"the installer was started with {ran!r}")
        return packages[0]

    def tray_check_installs_at_once(self):
        release = self.release()
        release.forget_installer_run()
        launched, logged = time.monotonic(), len(self.world.program_log())
        self.launch_with_tray_host(release.binary, close_to_tray=False)
        self.click_tray_item("Verificar atualizações")
        self.expect_installed(release, "Verificar atualizações", launched)
        output = self.world.program_log()[logged:]
        self.expect("check failed" not in output, "a check failed:\n" + output)
        self.world.stop_tray_host()

    def run(self):
        import downloads  # these take their helpers from this module, so only once it is whole
        import page_guards
        import resilience
        unreachable_home = lambda: page_guards.unreachable_home_shows_retry_page(self)  # noqa: E731
        untrusted_home = lambda: page_guards.untrusted_certificate_has_no_way_past(self)  # noqa: E731
        steps = [
            ("gtk backend tests under a display", self.backend_unit_tests),
            ("first start writes the default config text", self.first_start_writes_default_config),
            ("window is frameless at the configured size", self.window_is_frameless_at_configured_size),
            ("start at a local home address (stale socket replaced)", self.start_at_local_home),
            ("chrome strip is 87 px high with one tab", self.chrome_strip_with_one_tab),
            ("page calls from the home address are checked", self.page_calls_are_checked),
            ("a cross-origin frame reaches no command", self.cross_origin_frame_reaches_nothing),
            ("the page's dark class turns the chrome dark within a second", self.dark_class_turns_chrome_dark),
            ("the chrome's web process killed: the chrome reloads with its tab strip",
             lambda: resilience.chrome_reloads_after_its_web_process_ends(self)),
            ("the new-tab button opens the home address", self.new_tab_button_opens_home),
            ("Ctrl+T opens the home address", self.ctrl_t_opens_home),
            ("a tab's web process killed: it reloads once, then shows an error page whose action reloads it",
             lambda: resilience.tab_reloads_once_then_shows_an_error_page(self)),
            ("window.open opens a tab at the requested address", self.window_open_opens_tab),
            ("F5 in a focused tab and Ctrl+R in the chrome reload the tab",
             lambda: page_guards.keys_reload_the_tab(self)),
            ("a link dropped on the strip: the strip stays and Ctrl+T opens a tab",
             lambda: page_guards.dropped_link_leaves_the_strip(self)),
            ("a target=_blank link in a remote page opens nothing", self.blank_link_opens_nothing),
            ("a page outside the remote patterns is refused", self.outside_page_is_refused),
            ("a refused page flooding oversize calls: Ctrl+T opens a tab within a second",
             lambda: resilience.flood_of_oversize_calls_keeps_the_program_responsive(self)),
            ("three unparsable addresses of the application's scheme are refused in a tab, a line each",
             lambda: page_guards.app_addresses_refused_in_a_tab(self)),
            ("the drag area moves the window; a double click maximizes and restores", self.drag_region_moves_and_maximizes),
            ("a resize rewrites config.toml with the logical size", self.resize_rewrites_config),
            ("a close hides to the tray; a second launch shows it", self.close_hides_and_second_launch_shows),
            ("a second launch without a display hands over with 0 and shows the window",
             self.second_launch_without_display_shows),
            ("the minimize button iconifies; a second launch restores", self.minimize_button_iconifies),
            ("the home tabs share a web process, whose end leaves the program running",
             self.tab_processes_are_shared_and_end_alone),
            ("a size set right before SIGTERM is in config.toml after the end", self.resize_before_sigterm_is_saved),
            ("an unreachable home shows a page of ours whose Tentar novamente loads it once it answers; F5 too",
             unreachable_home),
            ("a home with an untrusted certificate shows a page of ours and no way past it", untrusted_home),
            ("without close_to_tray the close button quits with 0", self.close_button_quits_without_tray),
            ("the web profile keeps cookies across starts", self.profile_keeps_cookies),
            ("a report downloaded twice leaves two files, the first unchanged; each is announced",
             self.downloads_report_twice),
            ("without a download folder configured a download leaves ~/x.odt as it was",
             lambda: downloads.a_home_folder_file_is_untouched_without_a_download_folder(self)),
            ("a table the page's script exports (a blob: address) after a click is saved",
             lambda: downloads.a_table_the_page_exports_is_saved(self)),
            ("a refused page starting 8 downloads without a click gets at most one",
             lambda: downloads.a_page_starting_eight_downloads_gets_at_most_one(self)),
            ("a named pipe or a size no window can have in config.toml: the window shows, one line says why",
             self.unusable_config_inputs_still_show_the_window),
            ("without a watcher the XEmbed icon docks; its left click shows the hidden window",
             self.xembed_icon_without_watcher),
            ("the tray item registers with a watcher: title, tooltip, icon and menu", self.tray_item_registers),
            ("the tray item's Activate (a left click) shows the hidden window", self.tray_activate_shows_hidden_window),
            ("the tray item's ContextMenu opens the menu at the given place", self.tray_context_menu_opens_menu),
            ("the tray menu's Abrir shows the hidden window", self.tray_open_shows_hidden_window),
            ("the tray menu's Sair ends the program with 0 while close_to_tray is on", self.tray_quit_ends_program),
            ("an update prompt about 5 s after the start, cancelled, downloads nothing", self.update_prompt_cancelled),
            ("an update prompt accepted downloads, verifies and starts the installer with --passive; status 0",
             self.update_prompt_accepted),
            ("the tray's Verificar atualizações installs a newer release at once; status 0",
             self.tray_check_installs_at_once),
        ]
        independent = {unreachable_home, untrusted_home, self.profile_keeps_cookies, self.downloads_report_twice,
                       self.close_button_quits_without_tray, self.tray_item_registers,
                       self.unusable_config_inputs_still_show_the_window, self.xembed_icon_without_watcher,
                       self.update_prompt_cancelled, self.update_prompt_accepted, self.tray_check_installs_at_once}
        needs_program = False
        for name, body in steps:
            if needs_program and body not in independent and (self.program is None or self.program.poll() is not None):
                self.failed += 1
                print(f"FAIL {name}: the program is not running", flush=True)
                continue
            self.check(name, body)
            needs_program = name.startswith("start at") or needs_program


def main():
    binary, build_dir = (os.path.abspath(a) for a in sys.argv[1:3])
    world = World(binary)
    suite = Suite(world, build_dir)
    try:
        world.start()
        suite.run()
    except Failure as e:
        suite.failed += 1
        print(f"FAIL setting up: {e}", flush=True)
    finally:
        if suite.program:
            stop_program(suite.program)
        world.stop()
        log = os.path.join(world.root, "program.log")
        if suite.failed and os.path.exists(log):
            print("--- program's standard error (last lines) ---")
            print("\n".join(world.program_log().splitlines()[-40:]))
        print(f"screenshots: {world.artifacts}")
        if not os.environ.get("KIV_E2E_KEEP"):
            keep = world.artifacts.startswith(world.root)
            if not keep:
                shutil.rmtree(world.root, ignore_errors=True)
    print(f"{suite.passed} passed, {suite.failed} failed")
    return 1 if suite.failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
