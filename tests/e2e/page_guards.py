"""End-to-end checks of what a page cannot do to the program and what the program shows when a
page fails: a link dropped on the chrome, the application's own addresses in a tab, a home
page that does not answer, and the browser's own keys. Each takes the running Suite of e2e.py."""
import contextlib
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The driver runs as the main module; its helpers are taken from there, not imported anew.
_driver = sys.modules["__main__"]
wait_until, near, stop_program = _driver.wait_until, _driver.near, _driver.stop_program
LIGHT_FRAME, DARK_FRAME, PAGE_BLUE = _driver.LIGHT_FRAME, _driver.DARK_FRAME, _driver.PAGE_BLUE
TOOLBAR_LIGHT, TOOLBAR_DARK = _driver.TOOLBAR_LIGHT, (0x32, 0x36, 0x39)

CHROME_HEIGHT = 87
ERROR_PAGE = (0xF1, 0xF3, 0xF4)
RETRY_BUTTON = (0x1A, 0x73, 0xE8)
APP_PAGE_IN_TAB = "on_tab_navigation: as páginas do próprio aplicativo não abrem em abas"
CONTROL_GREY = (0xEE, 0xEE, 0xEE)


def strip_works(w, g):
    """The chrome page is drawn: the strip's frame colour above a toolbar of the same theme."""
    screen = w.screenshot()
    frame, toolbar = screen.at(g["x"] + 800, g["y"] + 10), screen.at(g["x"] + 3, g["y"] + 60)
    return ((near(frame, LIGHT_FRAME) and near(toolbar, TOOLBAR_LIGHT)) or
            (near(frame, DARK_FRAME) and near(toolbar, TOOLBAR_DARK)))


def press_in_page(w, g):
    """A click on a bare part of the active tab's page, which then has the keyboard."""
    w.click(g["x"] + 900, g["y"] + CHROME_HEIGHT + 400)
    time.sleep(0.3)


def page_link(w, g, top):
    """The centre of one of the test page's links on its right-hand side, once it is drawn."""
    corner = (g["x"] + 660 + 8, g["y"] + CHROME_HEIGHT + top + 8)  # beside the link's text
    wait_until("the test page's link", lambda: near(w.screenshot().at(*corner), CONTROL_GREY), timeout=20)
    return g["x"] + 660 + 110, g["y"] + CHROME_HEIGHT + top + 25


def keys_reload_the_tab(suite):
    w = suite.world
    g = w.geometry(suite.window)
    # The active tab shows the page that window.open asked for.
    opened = w.requests("127.0.0.1", "/opened")
    press_in_page(w, g)
    w.xdotool("key", "--clearmodifiers", "F5")
    wait_until("F5 in the focused tab to reload it", lambda: w.requests("127.0.0.1", "/opened") == opened + 1, timeout=10)
    wait_until("the reloaded page", lambda: near(w.screenshot().at(g["x"] + 900, g["y"] + CHROME_HEIGHT + 300), PAGE_BLUE))
    w.click(g["x"] + 600, g["y"] + 64)  # the toolbar: now the chrome has the keyboard
    time.sleep(0.3)
    w.xdotool("key", "--clearmodifiers", "ctrl+r")
    wait_until("Ctrl+R in the chrome to reload the tab", lambda: w.requests("127.0.0.1", "/opened") == opened + 2,
               timeout=10)
    suite.expect(strip_works(w, g), "the chrome's strip is gone after Ctrl+R")


def dropped_link_leaves_the_strip(suite):
    w = suite.world
    g = w.geometry(suite.window)
    homes = w.requests("127.0.0.1", "/")
    link = page_link(w, g, 20)  # "drag me"
    strip = (g["x"] + 600, g["y"] + 20)
    w.xdotool("mousemove", "--sync", *link)
    w.xdotool("mousedown", 1)
    time.sleep(0.3)
    for step in range(1, 11):
        w.xdotool("mousemove", "--sync", link[0] + (strip[0] - link[0]) * step // 10,
                  link[1] + (strip[1] - link[1]) * step // 10)
        time.sleep(0.08)
    time.sleep(0.3)
    w.xdotool("mouseup", 1)
    time.sleep(2.0)
    w.screenshot("link-dropped-on-strip.png")
    suite.expect(w.requests("127.0.0.1", "/dropped") == 0, "the dropped link's address was loaded")
    suite.expect(strip_works(w, g), "the chrome's strip is gone after the drop")
    w.click(g["x"] + 600, g["y"] + 64)  # the toolbar: the chrome takes the keyboard
    time.sleep(0.3)
    w.xdotool("key", "--clearmodifiers", "ctrl+t")
    wait_until("Ctrl+T after the drop to open a tab", lambda: w.requests("127.0.0.1", "/") == homes + 1, timeout=10)
    page_link(w, g, 20)  # the new tab's page is shown, for the checks that click in it


def app_addresses_refused_in_a_tab(suite):
    w = suite.world
    g = w.geometry(suite.window)
    logged = len(w.program_log())
    # The active tab shows a home page; its link leads to a page that sends the tab, one after
    # the other, to three addresses of the application's scheme that no parser takes.
    w.click(*page_link(w, g, 90))
    report = wait_until("the probing page's report", lambda: w.report("kiv"), timeout=20)
    suite.expect(report.get("href", "").endswith("/kiv-probe"), f"the tab left the probing page: {report}")
    lines = [l for l in w.program_log()[logged:].splitlines() if l.startswith("on_tab_navigation")]
    suite.expect(lines == [APP_PAGE_IN_TAB] * 3, f"standard error: {lines}")


class _Home(BaseHTTPRequestHandler):
    requests = 0

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        type(self).requests += 1
        body = (b'<!doctype html><html><head><meta charset="utf-8"><title>KIV Volta</title></head>'
                b'<body style="margin:0;height:100vh;background:#3366cc"></body></html>')
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class HomeServer:
    """A home page on a port of its own, up and down on demand."""

    def __init__(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.server = None

    def up(self, tls=None):
        self.server = ThreadingHTTPServer(("127.0.0.1", self.port), _Home)
        if tls:
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def down(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


def retry_button(screen, g):
    """The centre of the error page's retry button, found by its colour, or None."""
    points = [(x, y) for y in range(g["y"] + CHROME_HEIGHT, g["y"] + g["height"], 4)
              for x in range(g["x"], g["x"] + g["width"], 4) if near(screen.at(x, y), RETRY_BUTTON, 10)]
    if len(points) < 20:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


@contextlib.contextmanager
def home_at(suite, address):
    """The program started with its home at `address`; the configured home is put back after."""
    w = suite.world
    if suite.program:
        stop_program(suite.program)
    saved, w.home_url = w.home_url, address
    try:
        w.write_config()
        suite.program = w.launch()
        suite.window = w.main_window(suite.program)
        yield w.geometry(suite.window)
    finally:
        if suite.program:
            stop_program(suite.program)
        w.home_url = saved
        w.write_config()


def unreachable_home_shows_retry_page(suite):
    w = suite.world
    home = HomeServer()
    _Home.requests = 0
    try:
        with home_at(suite, f"http://127.0.0.1:{home.port}/") as g:
            below = (g["x"] + 900, g["y"] + CHROME_HEIGHT + 300)
            wait_until("the error page of the unreachable home",
                       lambda: near(w.screenshot().at(*below), ERROR_PAGE), timeout=30)
            button = wait_until("the retry button", lambda: retry_button(w.screenshot(), g), timeout=10)
            w.screenshot("unreachable-home.png")
            home.up()
            w.click(*button)
            wait_until("the retry to ask for the home page", lambda: _Home.requests == 1, timeout=10)
            wait_until("the home page after the retry", lambda: near(w.screenshot().at(*below), PAGE_BLUE),
                       timeout=10)
            # Gone again: the reload key shows the error page once more, and brings the page back
            # once the server is up again.
            home.down()
            press_in_page(w, g)
            w.xdotool("key", "--clearmodifiers", "F5")
            wait_until("the error page after F5", lambda: near(w.screenshot().at(*below), ERROR_PAGE), timeout=20)
            home.up()
            press_in_page(w, g)
            w.xdotool("key", "--clearmodifiers", "F5")
            wait_until("F5 on the error page to load the home page", lambda: _Home.requests == 2, timeout=10)
            wait_until("the home page after F5", lambda: near(w.screenshot().at(*below), PAGE_BLUE), timeout=10)
    finally:
        home.down()


def untrusted_certificate_has_no_way_past(suite):
    w = suite.world
    cert, key = os.path.join(w.root, "untrusted.pem"), os.path.join(w.root, "untrusted.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], capture_output=True, check=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    home = HomeServer()
    _Home.requests = 0
    home.up(tls)
    try:
        with home_at(suite, f"https://127.0.0.1:{home.port}/") as g:
            below = (g["x"] + 900, g["y"] + CHROME_HEIGHT + 300)
            wait_until("the error page of the untrusted home", lambda: near(w.screenshot().at(*below), ERROR_PAGE),
                       timeout=30)
            button = wait_until("the retry button", lambda: retry_button(w.screenshot(), g), timeout=10)
            w.screenshot("untrusted-certificate.png")
            w.click(*button)
            time.sleep(2.0)
            suite.expect(near(w.screenshot().at(*below), ERROR_PAGE), "the retry showed something else")
            suite.expect(_Home.requests == 0, f"the untrusted server was asked for {_Home.requests} pages")
    finally:
        home.down()
