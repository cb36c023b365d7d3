#!/usr/bin/python3
"""A local release server over HTTPS, for the end-to-end update tests.

Serves the files of one folder on 127.0.0.1 under a certificate of the tests' own authority, and
logs every request as one JSON line (path, status, Accept, User-Agent, time). The port is taken
when it starts and written to PORT_FILE, so a test build can be configured for it while the
folder's files are still being made.

usage: update_server.py CERT KEY FOLDER PORT_FILE LOG_FILE
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit


class Handler(BaseHTTPRequestHandler):
    folder = ""
    log_file = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):  # the JSON log replaces the default one
        pass

    def do_GET(self):
        path = urlsplit(self.path).path
        name = path.lstrip("/")
        file = os.path.join(self.folder, name)
        found = bool(name) and "/" not in name and not name.startswith(".") and os.path.isfile(file)
        status = 200 if found else 404
        with self.log_lock:
            self.log_file.write(json.dumps({"path": path, "status": status, "t": time.monotonic(),
                                            "accept": self.headers.get("Accept"),
                                            "user_agent": self.headers.get("User-Agent")}) + "\n")
            self.log_file.flush()
        body = open(file, "rb").read() if found else b"not found"
        self.send_response(status)
        self.send_header("Content-Type", "application/json" if name.endswith(".json") else "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def main():
    cert, key, folder, port_file, log_path = sys.argv[1:6]
    Handler.folder = folder
    Handler.log_file = open(log_path, "a", encoding="utf-8")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
