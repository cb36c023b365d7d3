#!/usr/bin/python3
"""Tab-opening trace of kiv-desktop (run by hand): the real program under Xvfb with openbox
against the end-to-end tests' hosted-app server, with KIV_TAB_TRACE=1. Each round opens a tab
with the chrome's "+" and one with the home page's window.open button, and closes each again with
Ctrl+W; the program's tab trace is then split at each press, and every step's median time from
its press is printed, in the order of those medians, for either way of opening a tab.

usage: tab_trace.py BINARY [ROUNDS]
"""
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from e2e import CHROME_HEIGHT, Failure, World, stop_program, wait_until  # noqa: E402

LINE = re.compile(r"^\[tab\]\s+([0-9.]+) ms\s+\S+\s+(.*)$")
LABEL = re.compile(r"tab-[0-9a-f-]{36}")


def presses(log):
    """The trace as a list of presses, each a list of (ms, step) with tab labels made alike."""
    out = []
    for line in log.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        step = LABEL.sub("tab-N", m.group(2))
        if step.startswith(("press ", "key ")):
            out.append([])
        if out:
            out[-1].append((float(m.group(1)), step))
    return out


def table(title, rounds):
    times = {}
    for steps in rounds:
        seen = {}
        for ms, step in steps:
            seen[step] = seen.get(step, 0) + 1
            name = step if seen[step] == 1 else "%s (#%d)" % (step, seen[step])
            times.setdefault(name, []).append(ms)
    print("%s: %d rounds, median ms from the press (rounds with the step)" % (title, len(rounds)))
    for name in sorted(times, key=lambda n: statistics.median(times[n])):
        print("  %8.1f  %3d  %s" % (statistics.median(times[name]), len(times[name]), name))


def main():
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    world = World(binary)
    try:
        world.start()
        world.write_config(close_to_tray=False, width=1280.0, height=800.0)
        world.env["KIV_TAB_TRACE"] = "1"
        program = world.launch()
        try:
            window = world.main_window(program)
            g = world.geometry(window)
            wait_until("the home tab", lambda: world.requests("127.0.0.1", "/loaded") >= 1, timeout=60)
            time.sleep(1.5)
            for _ in range(rounds):
                for opener, path in (((g["x"] + 276, g["y"] + 21), "/"),  # "+" beside the one tab
                                     ((g["x"] + 130, g["y"] + CHROME_HEIGHT + 115), "/opened")):
                    before = world.requests("127.0.0.1", path)
                    world.click(*opener)
                    wait_until("the new tab's page", lambda: world.requests("127.0.0.1", path) > before)
                    time.sleep(1.0)
                    world.click(g["x"] + 600, g["y"] + 64)  # the toolbar: the chrome takes the keyboard
                    time.sleep(0.2)
                    world.xdotool("key", "--clearmodifiers", "ctrl+w")
                    time.sleep(1.0)
            log = world.program_log()
        finally:
            stop_program(program)
    except Failure as e:
        print(f"benchmark failed: {e}")
        return 1
    finally:
        world.stop()
    opened = [p for p in presses(log) if any("create_tab: runs" in step for _, step in p)]
    table('"+" in the chrome', [p for p in opened if p[0][1] == "press in web view main"])
    table("window.open in a tab", [p for p in opened if p[0][1] != "press in web view main"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
