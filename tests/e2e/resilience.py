"""End-to-end checks of a program under strain: web processes that end under it, and a page of
a refused origin that floods it with oversize calls. Each takes the running Suite of e2e.py."""
import os
import signal
import sys
import time

# The driver runs as the main module; its helpers are taken from there, not imported anew.
_driver = sys.modules["__main__"]
wait_until, near, has_chrome_module = _driver.wait_until, _driver.near, _driver.has_chrome_module
LIGHT_FRAME, DARK_FRAME = _driver.LIGHT_FRAME, _driver.DARK_FRAME

CHROME_HEIGHT = 87
PAGE_BLUE = (0x33, 0x66, 0xCC)
ERROR_PAGE = (0xF1, 0xF3, 0xF4)


def web_processes(root_pid):
    """The WebKit web processes under the program, oldest first: (start tick, pid)."""
    parents, starts = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        parents[int(entry)] = int(fields[1])
        if name.startswith("WebKitWebProces"):
            starts[int(entry)] = int(fields[19])

    def under_program(pid):
        while pid > 1:
            pid = parents.get(pid, 0)
            if pid == root_pid:
                return True
        return False
    return sorted((start, pid) for pid, start in starts.items() if under_program(pid))


def kill_and_name_view(suite, pid):
    """Kills one web process; returns the line the program wrote about it on standard error."""
    w = suite.world
    logged = len(w.program_log())
    os.kill(pid, signal.SIGKILL)

    def line():
        for text in w.program_log()[logged:].splitlines():
            if ": its web process " in text:
                return text
        return None
    return wait_until(f"a line on standard error about web process {pid}", line, timeout=10)


def chrome_reloads_after_its_web_process_ends(suite):
    w = suite.world
    processes = web_processes(suite.program.pid)
    chrome = [pid for _, pid in processes if has_chrome_module(pid)]
    suite.expect(len(chrome) == 1, f"the chrome page's module is in {chrome} of the web processes {processes}")
    said = kill_and_name_view(suite, chrome[0])
    suite.expect(said.startswith("webview main: its web process crashed; reloading"), f"standard error: {said!r}")
    before = {pid for _, pid in processes}
    # The chrome's new process: the later checks must not take it for a tab's.
    suite.chrome_process = wait_until("the chrome's new web process", lambda: next(
        (pid for _, pid in web_processes(suite.program.pid) if pid not in before), None), timeout=20)
    g = w.geometry(suite.window)

    def strip_back():
        screen = w.screenshot()
        frame = screen.at(g["x"] + 800, g["y"] + 10)
        return (near(frame, DARK_FRAME) or near(frame, LIGHT_FRAME)) and not near(screen.at(g["x"] + 150, g["y"] + 30), frame)
    # The reloaded page lists the tabs again: the one tab is back in the strip.
    wait_until("the chrome's strip with its tab", strip_back, timeout=20)
    time.sleep(0.5)
    w.screenshot("chrome-reloaded.png")
    suite.expect(suite.program.poll() is None, "the program ended")


def settled_requests(w, path="/", quiet=2.0):
    """The count of requests for a path once it has stopped growing for `quiet` seconds."""
    count = w.requests("127.0.0.1", path)
    while True:
        time.sleep(quiet)
        now = w.requests("127.0.0.1", path)
        if now == count:
            return count
        count = now


def tab_processes(suite):
    """The web processes that are not the chrome's, oldest first."""
    tabs = [pid for _, pid in web_processes(suite.program.pid) if pid != getattr(suite, "chrome_process", None)]
    suite.expect(tabs, "no web process of a tab")
    return tabs


def newest_tab_process(suite):
    """The newest web process that is not the chrome's."""
    return tab_processes(suite)[-1]


def tab_reloads_once_then_shows_an_error_page(suite):
    w = suite.world
    g = w.geometry(suite.window)
    below = (g["x"] + 900, g["y"] + CHROME_HEIGHT + 300)
    wait_until("the newest tab's page", lambda: near(w.screenshot().at(*below), PAGE_BLUE))
    homes = settled_requests(w)
    # The newest process holds the tab that Ctrl+T just opened (with the other tabs of its origin,
    # which share it: they all reload).
    said = kill_and_name_view(suite, newest_tab_process(suite))
    suite.expect(said.startswith("webview tab-") and said.endswith("crashed; reloading it"), f"standard error: {said!r}")
    wait_until("the tab to load its page again", lambda: w.requests("127.0.0.1", "/") > homes, timeout=20)
    wait_until("the reloaded page", lambda: near(w.screenshot().at(*below), PAGE_BLUE), timeout=20)
    reloaded = settled_requests(w)

    # Ended again soon after: no second reload, but a page of our own. The reloaded tabs need not
    # share a process again, nor does the newest one hold the shown tab, so every tab's ends; all
    # of them were reloaded by the first end.
    *others, last = tab_processes(suite)
    for pid in others:
        os.kill(pid, signal.SIGKILL)
    said = kill_and_name_view(suite, last)
    suite.expect("again within" in said and said.endswith("showing an error page"), f"standard error: {said!r}")
    wait_until("the error page", lambda: near(w.screenshot().at(*below), ERROR_PAGE), timeout=20)
    w.screenshot("tab-error-page.png")
    time.sleep(2.0)
    suite.expect(w.requests("127.0.0.1", "/") == reloaded, "a tab reloaded by itself a second time")
    # Its reload action (the page's one link) brings the page back.
    w.click(g["x"] + 20, g["y"] + CHROME_HEIGHT + 20)
    w.xdotool("key", "Tab")
    w.xdotool("key", "Return")
    wait_until("the reload action to load the page", lambda: w.requests("127.0.0.1", "/") > reloaded, timeout=20)
    wait_until("the page after the reload action", lambda: near(w.screenshot().at(*below), PAGE_BLUE), timeout=20)


def cpu_seconds(pid):
    """The user and system time a process has used so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ctrl_t_seconds(suite):
    """Opens a tab with Ctrl+T from the chrome; returns how long until its page was asked for."""
    w = suite.world
    g = w.geometry(suite.window)
    homes = w.requests("127.0.0.1", "/")
    w.click(g["x"] + 600, g["y"] + 64)  # the toolbar: the chrome takes the keyboard
    time.sleep(0.3)
    pressed = time.monotonic()
    w.xdotool("key", "--clearmodifiers", "ctrl+t")
    wait_until("Ctrl+T to open a tab", lambda: w.requests("127.0.0.1", "/") == homes + 1, timeout=10)
    return time.monotonic() - pressed


def flood_of_oversize_calls_keeps_the_program_responsive(suite):
    w = suite.world
    g = w.geometry(suite.window)
    # The outside page (a refused origin) is shown; a click on it opens the flooding page.
    w.click(g["x"] + 500, g["y"] + CHROME_HEIGHT + 300)
    flood = wait_until("the flooding page's report", lambda: w.report("flood"), timeout=20)
    suite.expect(flood["invoke"].startswith("refused:") and "4 MiB" in flood["invoke"],
                 f"the page API let an oversize call through: {flood}")
    # The host itself does next to nothing for the flood: no call reaches it.
    busy = cpu_seconds(suite.program.pid)
    time.sleep(3.0)
    busy = cpu_seconds(suite.program.pid) - busy
    took = ctrl_t_seconds(suite)
    suite.expect(not w.report("flood-done"), "the flood ended before Ctrl+T was pressed")
    # What opening a tab takes on this machine anyway (a new web process, a page load): a loaded
    # machine may need more than a second for that alone.
    wait_until("the end of the flood", lambda: w.report("flood-done"), timeout=60)
    baseline = ctrl_t_seconds(suite)
    print(f"during the flood the program used {busy:.2f} s of CPU in 3 s, and Ctrl+T opened a tab in "
          f"{took:.2f} s ({baseline:.2f} s after the flood)", flush=True)
    suite.expect(busy < 1.5, f"the program used {busy:.2f} s of CPU in 3 s of the flood")
    suite.expect(took <= max(1.0, 3 * baseline),
                 f"Ctrl+T took {took:.2f} s to open a tab during the flood ({baseline:.2f} s after it)")
    suite.expect(suite.program.poll() is None, "the program ended")
