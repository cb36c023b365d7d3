#!/usr/bin/python3
"""Start-up benchmark of kiv-desktop (run by hand): the time from process start to the first
tab's page load, and the memory of the whole process tree (PSS, summed over
/proc/<pid>/smaps_rollup) with one tab, five and ten, and what each tab after the first adds. Each run starts the real program under
Xvfb with openbox against the local hosted-app server of the end-to-end tests, in a fresh
temporary home; the medians over the runs are printed, for WebKit's compositing off (what the
program picks without a GPU) and on.

usage: startup.py BINARY [RUNS]
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from e2e import Failure, World, stop_program, wait_until  # noqa: E402


def process_tree(root):
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents[int(name)] = int(fields[1])
            except OSError:
                continue
    tree, frontier = {root}, [root]
    while frontier:
        pid = frontier.pop()
        for child, parent in parents.items():
            if parent == pid and child not in tree:
                tree.add(child)
                frontier.append(child)
    return tree


def pss_kib(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total


def loads(world):
    return [e for e in world.log_entries() if e["kind"] == "request" and e["path"] == "/loaded"]


def settled_pss(program, seconds=3.0):
    # Web processes keep allocating for a moment after a load; measure once that has passed.
    time.sleep(seconds)
    return pss_kib(program.pid)


TAB_COUNTS = (1, 5, 10)


def one_run(world, compositing):
    world.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "0" if compositing else "1"
    for name in ("config", "data", "cache"):
        subprocess.run(["rm", "-rf", os.path.join(world.root, name)], check=True)
        os.makedirs(os.path.join(world.root, name))
    world.write_config()
    before = len(loads(world))
    started = time.monotonic()
    program = world.launch()
    try:
        first = wait_until("the first tab's load", lambda: (lambda l: l[before:] and l[before:][0])(loads(world)),
                           timeout=60, step=0.01)
        startup_ms = (first["t"] - started) * 1000
        one_tab = settled_pss(program)
        window = world.main_window(program)
        g = world.geometry(window)
        world.click(g["x"] + 600, g["y"] + 64)  # the toolbar: the chrome takes the keyboard
        time.sleep(0.3)
        measured = [one_tab]
        for previous, tabs in zip(TAB_COUNTS, TAB_COUNTS[1:]):
            for _ in range(tabs - previous):
                world.xdotool("key", "--clearmodifiers", "ctrl+t")
                time.sleep(0.3)
            wait_until(f"{tabs} loaded tabs", lambda: len(loads(world)) - before >= tabs, timeout=60)
            measured.append(settled_pss(program))
    finally:
        stop_program(program)
    return [startup_ms] + measured


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    world = World(binary)
    try:
        world.start()
        for compositing in (False, True):
            results = [one_run(world, compositing) for _ in range(runs)]
            startup, one, five, ten = (statistics.median(r[i] for r in results) for i in range(4))
            per_tab = statistics.median((r[3] - r[1]) / (TAB_COUNTS[2] - 1) for r in results)
            mode = "on " if compositing else "off"
            print(f"compositing {mode}: start to first tab load {startup:7.0f} ms   "
                  f"PSS 1 tab {one / 1024:6.1f} MiB   5 tabs {five / 1024:6.1f} MiB   "
                  f"10 tabs {ten / 1024:6.1f} MiB   each tab after the first {per_tab / 1024:5.1f} MiB   "
                  f"(median of {runs})", flush=True)
    except Failure as e:
        print(f"benchmark failed: {e}")
        return 1
    finally:
        world.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
