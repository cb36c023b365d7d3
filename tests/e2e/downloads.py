"""End-to-end checks of downloads: where the files go, that no file of the user's is replaced or
removed whatever a page asks, how many downloads a page gets without a click, and what the user
is told (a line on standard error, a notification from a notification service of the test's own).
Each takes the running Suite of e2e.py; the first starts the program on a page of downloads."""
import json
import os
import shutil
import signal
import stat
import sys
import time

# The driver runs as the main module; its helpers are taken from there, not imported anew.
_driver = sys.modules["__main__"]
wait_until, Failure, HERE = _driver.wait_until, _driver.Failure, _driver.HERE

CHROME_HEIGHT = 87
LIMIT_LINE = "on_download: limite de um download sem clique a cada 10 segundos atingido"


class NotificationService:
    """notification_server.py on a private session bus; the notifications it was sent."""

    def __init__(self, world):
        self.world = world
        self.info = os.path.join(world.root, "notifications.json")
        self.log = os.path.join(world.root, "notifications.log")
        for old in (self.info, self.log):
            if os.path.exists(old):
                os.remove(old)
        server = os.path.join(HERE, "notification_server.py")
        self.process = world.spawn(["dbus-run-session", "--", "/usr/bin/python3", server, self.info, self.log],
                                   "notification_server.out")
        started = wait_until("the notification service", lambda: os.path.exists(self.info) and json.load(open(self.info)))
        self.pid, self.address = started["pid"], started["address"]

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(5)
        except Exception:
            pass  # stop() of the world ends it with the rest

    def shown(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]


def home(suite):
    return suite.world.env["HOME"]


def downloads_folder(suite):
    return os.path.join(home(suite), "Downloads")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.endswith((".part", ".wkdownload"))]


def click_page(suite, top):
    """Clicks the control of the downloads page at this top edge."""
    g = suite.world.geometry(suite.window)
    suite.world.click(g["x"] + 130, g["y"] + CHROME_HEIGHT + top + 25)


def lines_since(suite, logged):
    return suite.world.program_log()[logged:].splitlines()


def start_on_the_downloads_page(suite):
    """The program with the downloads page as its home, beside a notification service; no download
    folder configured, and none there yet, but a file of the user's at ~/x.odt."""
    w = suite.world
    if suite.program:
        _driver.stop_program(suite.program)
    if getattr(suite, "notifications", None):
        suite.notifications.stop()
    user_dirs = os.path.join(w.env["XDG_CONFIG_HOME"], "user-dirs.dirs")
    suite.expect(not os.path.exists(user_dirs), user_dirs + " exists: a download folder is configured")
    shutil.rmtree(downloads_folder(suite), ignore_errors=True)
    with open(os.path.join(home(suite), "x.odt"), "wb") as f:
        f.write(b"the user's own thesis\n")
    suite.notifications = NotificationService(w)
    w.write_config(close_to_tray=False, home_url=f"http://127.0.0.1:{w.port}/downloads")
    shown = w.requests("127.0.0.1", "/downloads")
    suite.program = w.launch(bus=suite.notifications.address)
    suite.window = w.main_window(suite.program)
    wait_until("the downloads page", lambda: w.requests("127.0.0.1", "/downloads") > shown, timeout=30)
    time.sleep(1.0)  # drawn, so a click lands on its links


def stop_downloads_program(suite):
    if suite.program:
        _driver.stop_program(suite.program)
    if getattr(suite, "notifications", None):
        suite.notifications.stop()
        suite.notifications = None
    suite.world.write_config()


def a_report_taken_twice_leaves_two_files(suite):
    start_on_the_downloads_page(suite)
    w, folder = suite.world, downloads_folder(suite)
    first, second = os.path.join(folder, "relatorio.csv"), os.path.join(folder, "relatorio (1).csv")
    logged = len(w.program_log())
    click_page(suite, 20)
    wait_until("relatorio.csv", lambda: os.path.exists(first), timeout=20)
    first_bytes = read(first)
    suite.expect(first_bytes == b"relatorio;1\n", f"the first download holds {first_bytes!r}")
    mode = stat.S_IMODE(os.stat(folder).st_mode)
    suite.expect(mode == 0o700, f"the download folder was made with mode {mode:o}")
    click_page(suite, 20)
    wait_until("relatorio (1).csv", lambda: os.path.exists(second), timeout=20)
    time.sleep(0.5)  # what removed the first file before did so about 100 ms later
    suite.expect(read(first) == first_bytes, f"the first download changed: {read(first)!r}")
    suite.expect(read(second) == b"relatorio;2\n", f"the second download holds {read(second)!r}")
    suite.expect(sorted(os.listdir(folder)) == ["relatorio (1).csv", "relatorio.csv"],
                 f"the download folder holds {os.listdir(folder)}")
    lines = lines_since(suite, logged)
    for path in (first, second):
        suite.expect("on_download: salvo em " + path in lines, f"no line for {path}:\n" + "\n".join(lines))
    expected = [("Download concluído: relatorio.csv", first), ("Download concluído: relatorio (1).csv", second)]
    shown = wait_until("both notifications", lambda: (
        lambda s: s if len(s) >= 2 else None)(suite.notifications.shown()), timeout=10)
    suite.expect([(n["summary"], n["body"]) for n in shown] == expected, f"notifications: {shown}")
    suite.expect(shown[0]["app_name"] == "KIV - ERP", f"notified as {shown[0]['app_name']!r}")


def a_home_folder_file_is_untouched_without_a_download_folder(suite):
    w, folder = suite.world, downloads_folder(suite)
    own = os.path.join(home(suite), "x.odt")
    saved = os.path.join(folder, "x.odt")
    click_page(suite, 90)
    wait_until("Downloads/x.odt", lambda: os.path.exists(saved), timeout=20)
    time.sleep(0.5)
    suite.expect(read(own) == b"the user's own thesis\n", f"~/x.odt changed: {read(own)!r}")
    suite.expect(read(saved) == b"the server's x.odt\n", f"Downloads/x.odt holds {read(saved)!r}")
    suite.expect(not leftovers(folder), f"left in the download folder: {leftovers(folder)}")


def a_table_the_page_exports_is_saved(suite):
    folder = downloads_folder(suite)
    saved = os.path.join(folder, "exportação.csv")
    click_page(suite, 230)
    wait_until("Downloads/exportação.csv", lambda: os.path.exists(saved), timeout=20)
    time.sleep(0.3)
    suite.expect(read(saved) == "codigo;nome\n1;Ana\n".encode(), f"the export holds {read(saved)!r}")


def a_page_starting_eight_downloads_gets_at_most_one(suite):
    w, folder = suite.world, downloads_folder(suite)
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "wb") as f:
        f.write(b"the user's notes\n")
    before = set(os.listdir(folder))
    home_files = set(os.listdir(home(suite)))
    logged = len(w.program_log())
    click_page(suite, 160)  # opens the page in a tab of its own: no click of the user there
    wait_until("the flooding page", lambda: w.report("download-flood") is not None, timeout=20)
    # Each download the program took asked the server for its bytes; give the page's eight time.
    time.sleep(3.0)
    wait_until("no download under way", lambda: not leftovers(folder), timeout=30)
    new = sorted(set(os.listdir(folder)) - before)
    suite.expect(len(new) <= 1, f"the page wrote {len(new)} files: {new}")
    suite.expect(read(notes) == b"the user's notes\n", f"notes.txt changed: {read(notes)!r}")
    suite.expect(set(os.listdir(home(suite))) == home_files,
                 f"files appeared in the home folder: {set(os.listdir(home(suite))) - home_files}")
    lines = lines_since(suite, logged)
    suite.expect(LIMIT_LINE in lines, "no line about the refusals:\n" + "\n".join(lines))
    suite.expect(sum(1 for line in lines if line == LIMIT_LINE) == 1, "more than one line:\n" + "\n".join(lines))
    stop_downloads_program(suite)
