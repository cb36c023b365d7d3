#!/usr/bin/python3
"""A stand-in for the hosted application, for the end-to-end tests.

Serves the same port on 127.0.0.1 (an address the access rules cover) and 127.0.0.2 (one they
do not). Every request is logged as one JSON line; the test pages post what their own host
calls got to /report, which is logged too.

usage: hosted_app.py PORT_FILE LOG_FILE
"""
import json
import socket
import time
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

INSIDE, OUTSIDE = "127.0.0.1", "127.0.0.2"

# The probes every test page runs: each call's outcome as "ok:<json>" or "refused:<message>".
PROBE_SCRIPT = """
async function probe(cmd, args) {
  if (!window.__HOST__) return "no-host";
  try { return "ok:" + JSON.stringify(await window.__HOST__.core.invoke(cmd, args)); }
  catch (e) { return "refused:" + e.message; }
}
async function report(page, calls) {
  const results = {};
  for (const [name, cmd, args] of calls) results[name] = await probe(cmd, args);
  await fetch("/report?page=" + page, {method: "POST", body: JSON.stringify(results)});
}
"""

# Buttons at fixed places, so the driver can click them by coordinates.
TEST_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>{title}</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #3366cc; font: 16px sans-serif; }}
  .control {{ position: absolute; left: 20px; width: 220px; height: 50px; display: block;
              background: #eeeeee; color: #000; border: 0; text-align: center; line-height: 50px; }}
  iframe {{ position: absolute; left: 300px; top: 20px; width: 320px; height: 200px; border: 0; }}
</style></head>
<body>
  <button class="control" id="dark" style="top: 20px"
          onclick="document.documentElement.classList.add('dark')">dark</button>
  <button class="control" id="open" style="top: 90px"
          onclick="window.open('http://{inside}:{port}/opened')">window.open</button>
  <a class="control" id="blank" style="top: 160px" href="http://{inside}:{port}/blank-target"
     target="_blank">target=_blank</a>
  <button class="control" id="outside" style="top: 230px"
          onclick="window.open('http://{outside}:{port}/outside')">outside</button>
  <a class="control" id="drag" style="left: 660px; top: 20px" href="http://{inside}:{port}/dropped">drag me</a>
  <a class="control" id="kiv" style="left: 660px; top: 90px" href="/kiv-probe">kiv</a>
  <iframe src="http://{outside}:{port}/frame"></iframe>
  <script>addEventListener("load", () => fetch("/loaded?page={page}"));</script>
  <script>{probe}
    report("{page}", [
      ["set_app_theme", "set_app_theme", {{theme: "light"}}],
      ["get_app_config", "get_app_config", {{}}],
      ["open_url", "plugin:opener|open_url", {{url: "https://example.com/"}}],
    ]);
  </script>
</body></html>
"""

OUTSIDE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Outside</title></head>
<body style="margin:0;height:100vh;background:#33aa55" onclick="window.open('/flood')">
  <script>{probe}
    report("outside", [
      ["set_app_theme", "set_app_theme", {{theme: "dark"}}],
      ["listen", "plugin:event|listen", {{event: "tab:created", handler: 1}}],
    ]);
  </script>
</body></html>
"""

# A page of a refused origin that floods the host with oversize calls, through the page API and
# past it with its own call events, once a second for FLOOD_SECONDS; it reports what the page
# API told it, and when it is done.
FLOOD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Flood</title></head>
<body style="margin:0;background:#aa7733">
<script>
  const big = "x".repeat(64 * 1024 * 1024);
  const until = Date.now() + 1000 * {seconds};
  let rounds = 0;
  async function round() {{
    let outcome;
    try {{ await window.__HOST__.core.invoke("no_such_command", {{data: big}}); outcome = "ok"; }}
    catch (e) {{ outcome = "refused:" + e.message; }}
    const raw = JSON.stringify({{id: 1e9 + rounds, cmd: "no_such_command", args: {{data: big}}}});
    document.dispatchEvent(new CustomEvent("__kiv_host_call", {{detail: raw}}));
    rounds++;
    if (rounds === 1) fetch("/report?page=flood", {{method: "POST", body: JSON.stringify({{invoke: outcome}})}});
    if (Date.now() < until) setTimeout(round, 1000);
    else fetch("/report?page=flood-done", {{method: "POST", body: JSON.stringify({{rounds}})}});
  }}
  round();
</script>
</body></html>
"""
FLOOD_SECONDS = 12

# Sends its tab to addresses of the application's scheme that no parser takes, one after the
# other, and reports where it stands then: a refused navigation leaves it in place.
KIV_PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>KIV Sonda</title></head>
<body style="margin:0;height:100vh;background:#3366cc">
<script>
  const targets = ["kiv://localhost%00x/index.html", "kiv://localhost%FF/index.html",
                   "kiv://127%2e0.0.1/index.html"];
  let next = 0;
  function step() {
    if (next < targets.length) {
      location.href = targets[next++];
      setTimeout(step, 500);
    } else {
      setTimeout(() => fetch("/report?page=kiv", {method: "POST", body: JSON.stringify({href: location.href})}), 500);
    }
  }
  addEventListener("load", () => setTimeout(step, 300));
</script>
</body></html>
"""

# A cross-origin frame: it tries every way it has towards the host and reports what it got.
FRAME_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#aa3355">
<script>
  const out = {host: typeof window.__HOST__, webkit: typeof window.webkit, replies: 0};
  const call = JSON.stringify({id: 1, cmd: "plugin:event|listen", args: {event: "x", handler: 1}});
  document.addEventListener("__kiv_host_reply", () => { out.replies++; });
  try { window.top.document.addEventListener("__kiv_host_reply", () => { out.replies++; }); out.top = "reachable"; }
  catch (e) { out.top = "blocked:" + e.name; }
  try { window.top.document.dispatchEvent(new CustomEvent("__kiv_host_call", {detail: call})); out.topCall = "sent"; }
  catch (e) { out.topCall = "blocked:" + e.name; }
  document.dispatchEvent(new CustomEvent("__kiv_host_call", {detail: call}));
  try { window.webkit.messageHandlers.kivHost.postMessage({cmd: "plugin:event|listen", args: {}})
          .then(() => { out.handler = "replied"; }, () => { out.handler = "rejected"; }); }
  catch (e) { out.handler = "unreachable"; }
  setTimeout(() => fetch("/report?page=frame", {method: "POST", body: JSON.stringify(out)}), 1500);
</script>
</body></html>
"""

# Downloads as a user starts them, with clicks at fixed places: a report (the same name every
# time, a body of its own each time), a document, a page of a refused origin in a new tab, and a
# table that the page's script exports.
DOWNLOAD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>KIV Downloads</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #3366cc; font: 16px sans-serif; }}
  .control {{ position: absolute; left: 20px; width: 220px; height: 50px; display: block;
              background: #eeeeee; color: #000; border: 0; text-align: center; line-height: 50px; }}
</style></head>
<body>
  <a class="control" id="report" style="top: 20px" href="/report.csv">relatorio.csv</a>
  <a class="control" id="thesis" style="top: 90px" href="/x.odt">x.odt</a>
  <button class="control" id="flood" style="top: 160px"
          onclick="window.open('http://{outside}:{port}/download-flood')">flood</button>
  <button class="control" id="export" style="top: 230px" onclick="exportTable()">export</button>
  <script>
    // An export the page's own script makes, as ERP pages do for their tables.
    function exportTable() {{
      const a = document.createElement("a");
      a.href = URL.createObjectURL(new Blob(["codigo;nome\\n1;Ana\\n"], {{type: "text/csv"}}));
      a.download = "exportação.csv";
      document.body.appendChild(a);
      a.click();
    }}
  </script>
</body></html>
"""

# A page of a refused origin that starts eight downloads of its own naming as it loads, with no
# click, one every 150 ms (links started at once replace each other): through links with a
# download name and through frames. One is 50 MB, one asks for a name the user already has in
# the download folder, some ask for names that would hide the file or run it.
DOWNLOAD_FLOOD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Flood</title></head>
<body style="margin:0;background:#aa7733">
<script>
  const downloads = [["link", "notes.txt", 12], ["frame", "kiv.desktop", 100], ["link", "instalar.sh", 100],
                     ["frame", "big.bin", 50 * 1024 * 1024], ["link", "../../.bashrc", 10], ["frame", ".profile", 10],
                     ["link", "a1.txt", 10], ["frame", "a2.txt", 10]];
  downloads.forEach(([how, name, size], i) => setTimeout(() => {{
    const address = "/dl?name=" + encodeURIComponent(name) + "&size=" + size;
    if (how === "link") {{
      const a = document.createElement("a");
      a.href = address;
      a.download = name;
      document.body.appendChild(a);
      a.click();
    }} else {{
      const frame = document.createElement("iframe");
      frame.src = address;
      document.body.appendChild(frame);
    }}
    if (i === downloads.length - 1)
      fetch("/report?page=download-flood", {{method: "POST", body: "{{}}"}});
  }}, 150 * i));
</script>
</body></html>
"""


class Handler(BaseHTTPRequestHandler):
    port = 0
    reports = 0
    log_lock = threading.Lock()
    log_file = None

    def log_message(self, format, *args):  # the JSON log replaces the default one
        pass

    def record(self, entry):
        with self.log_lock:
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()

    def send(self, status, body, content_type="text/html; charset=utf-8", cookie=None):
        data = body.encode("utf-8")
        self.send_response(status)
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def send_attachment(self, name, body_size, body=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        self.send_header("Content-Length", str(len(body) if body is not None else body_size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if body is not None:
            self.wfile.write(body)
            return
        chunk = b"x" * 65536
        left = body_size
        try:
            while left > 0:
                self.wfile.write(chunk[:min(left, len(chunk))])
                left -= min(left, len(chunk))
        except (BrokenPipeError, ConnectionResetError):
            pass  # a refused download: the program hung up

    def do_GET(self):
        url = urlsplit(self.path)
        host = self.server.server_address[0]
        self.record({"kind": "request", "host": host, "method": "GET", "path": url.path, "t": time.monotonic(),
                     "cookie": self.headers.get("Cookie")})
        values = dict(inside=INSIDE, outside=OUTSIDE, port=self.port, probe=PROBE_SCRIPT)
        if host == INSIDE and url.path == "/":
            # A session cookie, as a login would leave: the next start must send it back.
            self.send(200, TEST_PAGE.format(title="KIV Teste", page="home", **values),
                      cookie="kiv_session=alive; Max-Age=86400; Path=/; HttpOnly")
        elif host == INSIDE and url.path == "/opened":
            self.send(200, TEST_PAGE.format(title="KIV Aberta", page="opened", **values))
        elif host == INSIDE and url.path == "/downloads":
            self.send(200, DOWNLOAD_PAGE.format(**values))
        elif host == INSIDE and url.path == "/report.csv":
            with self.log_lock:
                Handler.reports += 1
                number = Handler.reports
            self.send_attachment("relatorio.csv", 0, f"relatorio;{number}\n".encode())
        elif host == INSIDE and url.path == "/x.odt":
            self.send_attachment("x.odt", 0, b"the server's x.odt\n")
        elif host == OUTSIDE and url.path == "/download-flood":
            self.send(200, DOWNLOAD_FLOOD_PAGE.format(**values))
        elif host == OUTSIDE and url.path == "/dl":
            query = parse_qs(url.query)
            self.send_attachment(query.get("name", ["x"])[0], int(query.get("size", ["1"])[0]))
        elif host == INSIDE and url.path == "/kiv-probe":
            self.send(200, KIV_PROBE_PAGE)
        elif host == INSIDE and url.path == "/dropped":
            self.send(200, TEST_PAGE.format(title="KIV Solta", page="dropped", **values))
        elif url.path == "/loaded":
            self.send(204, "")
        elif host == OUTSIDE and url.path == "/outside":
            self.send(200, OUTSIDE_PAGE.format(**values))
        elif host == OUTSIDE and url.path == "/flood":
            self.send(200, FLOOD_PAGE.format(seconds=FLOOD_SECONDS))
        elif host == OUTSIDE and url.path == "/frame":
            self.send(200, FRAME_PAGE)
        else:
            self.send(404, "not found", "text/plain")

    def do_POST(self):
        url = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        page = parse_qs(url.query).get("page", [""])[0]
        try:
            results = json.loads(body)
        except ValueError:
            results = {"unparsed": body}
        self.record({"kind": "report", "host": self.server.server_address[0], "page": page, "results": results})
        self.send(204, "")


def free_port():
    for _ in range(50):
        probe = socket.socket()
        probe.bind((INSIDE, 0))
        port = probe.getsockname()[1]
        probe.close()
        try:
            servers = [ThreadingHTTPServer((address, port), Handler) for address in (INSIDE, OUTSIDE)]
            return port, servers
        except OSError:
            continue
    raise SystemExit("hosted_app: no free port on both addresses")


def main():
    port_file, log_path = sys.argv[1], sys.argv[2]
    Handler.log_file = open(log_path, "a", encoding="utf-8")
    port, servers = free_port()
    Handler.port = port
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    with open(port_file, "w") as f:
        f.write(str(port))
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
