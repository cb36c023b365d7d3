"""A newer release of the program, made at test time, and a build of the program that takes it.

Everything secret or trusted is made fresh in the run's temporary folder: a certificate authority
and a server certificate for 127.0.0.1 (openssl), a minisign key pair without a password, and the
package signed with it. The update server takes its port first, so that the test program can be
configured for it: its endpoint, public key and trusted authority are build-time values. The
test program, kiv-desktop-update-test, is made in the main build folder, where only the source
that holds those values and the program's entry are compiled for it; the rest is the main
build's.
"""
import base64
import fcntl
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NEW_VERSION = "0.2.0"
PACKAGE = f"kiv-desktop-{NEW_VERSION}.run"
PLATFORM_KEY = "linux-x86_64"  # the release manifest's key for this machine's builds
TEST_PROGRAM = "kiv-desktop-update-test"  # a target of the build while its KIV_E2E_UPDATE_* values are set


class SetupError(Exception):
    pass


def run_logged(args, log_path, **kwargs):
    with open(log_path, "ab") as log:
        log.write(("$ " + " ".join(args) + "\n").encode())
        log.flush()
        status = subprocess.run(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                **kwargs).returncode
    if status != 0:
        with open(log_path, "rb") as log:
            tail = log.read().decode("utf-8", "replace")[-3000:]
        raise SetupError(f"{args[0]} failed ({status}):\n{tail}")


class Release:
    """The test authority, key, package, manifest and update server; then the test program."""

    def __init__(self, world, source_dir, build_dir):
        self.world = world
        self.source_dir = source_dir
        self.build_dir = build_dir
        self.folder = os.path.join(world.root, "release")
        self.www = os.path.join(self.folder, "www")
        self.log = os.path.join(self.folder, "make.log")
        self.server_log = os.path.join(world.root, "update_server.log")
        self.marker = os.path.join(self.folder, "installer-ran")
        # Beside kiv-desktop, so that it finds the web-process module where kiv-desktop does.
        self.binary = os.path.join(build_dir, "shell", TEST_PROGRAM)
        self.build_seconds = None
        os.makedirs(self.www)

    def file(self, name):
        return os.path.join(self.folder, name)

    def make_certificates(self):
        with open(self.file("server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run_logged(["openssl", "req", "-x509", *ec, "-keyout", self.file("ca.key"), "-out", self.file("ca.pem"),
                    "-days", "2", "-subj", "/CN=KIV e2e update test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], self.log)
        run_logged(["openssl", "req", *ec, "-keyout", self.file("server.key"), "-out", self.file("server.csr"),
                    "-subj", "/CN=127.0.0.1"], self.log)
        run_logged(["openssl", "x509", "-req", "-in", self.file("server.csr"), "-CA", self.file("ca.pem"),
                    "-CAkey", self.file("ca.key"), "-CAcreateserial", "-out", self.file("server.pem"),
                    "-days", "2", "-extfile", self.file("server.ext")], self.log)

    def start_server(self):
        port_file = self.file("port")
        self.world.spawn([sys.executable, os.path.join(HERE, "update_server.py"), self.file("server.pem"),
                          self.file("server.key"), self.www, port_file, self.server_log], "update_server.out")
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if time.monotonic() > deadline:
                raise SetupError("the update server did not start")
            time.sleep(0.05)
        self.port = int(open(port_file).read())
        self.base_url = f"https://127.0.0.1:{self.port}/"

    def make_package(self):
        """The installer: a script that writes down how it was started."""
        run_logged(["minisign", "-G", "-W", "-p", self.file("test.pub"), "-s", self.file("test.key")], self.log)
        package = os.path.join(self.www, PACKAGE)
        with open(package, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{self.marker}.part'\nmv '{self.marker}.part' '{self.marker}'\n")
        signature = package + ".minisig"
        run_logged(["minisign", "-S", "-s", self.file("test.key"), "-m", package, "-x", signature,
                    "-t", "kiv e2e test release"], self.log)
        with open(signature, "rb") as f:
            encoded = base64.b64encode(f.read()).decode()
        os.remove(signature)  # the manifest carries it; the server serves only what the program asks for
        manifest = {"version": NEW_VERSION, "notes": "Versão de teste", "pub_date": "2026-12-01T12:00:00Z",
                    "platforms": {PLATFORM_KEY: {"url": self.base_url + PACKAGE, "signature": encoded}}}
        with open(os.path.join(self.www, "latest.json"), "w") as f:
            json.dump(manifest, f)

    def take_build_folder(self, timeout=600):
        """Another run in this tree would rebuild the test program for its own server under this
        one's, so a run holds the build folder's test program until it ends."""
        self.lock = open(os.path.join(self.build_dir, TEST_PROGRAM + ".lock"), "w")
        deadline = time.monotonic() + timeout
        while True:
            try:
                fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise SetupError(f"{self.build_dir} stayed in use by another run")
                time.sleep(0.5)

    def configure(self, endpoint="", pubkey_file="", ca_file=""):
        """Sets the test program's three values in the main build folder; empty, they take it away.
        Nothing that kiv-desktop or the tests are built from changes with them."""
        run_logged(["cmake", "-S", self.source_dir, "-B", self.build_dir, f"-DKIV_E2E_UPDATE_ENDPOINT={endpoint}",
                    f"-DKIV_E2E_UPDATE_PUBKEY_FILE={pubkey_file}", f"-DKIV_E2E_UPDATE_CA_FILE={ca_file}"], self.log)

    def configure_and_build(self):
        started = time.monotonic()
        try:
            self.configure(f"{self.base_url}latest.json", self.file("test.pub"), self.file("ca.pem"))
            run_logged(["cmake", "--build", self.build_dir, "--target", TEST_PROGRAM], self.log)
        except SetupError:
            try:
                self.configure()
            except SetupError:
                pass  # the first failure is the one to report; the log holds both
            raise
        # The values name files of this run's temporary folder: left in the cache, they would
        # stop the folder's next configure once the folder is gone.
        self.configure()
        self.build_seconds = time.monotonic() - started

    def prepare(self):
        self.make_certificates()
        self.start_server()
        self.make_package()
        self.take_build_folder()
        self.configure_and_build()

    def forget_installer_run(self):
        if os.path.exists(self.marker):
            os.remove(self.marker)

    # ---- the update server's log ----

    def requests(self, path=None, since=0.0):
        if not os.path.exists(self.server_log):
            return []
        with open(self.server_log) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if e["t"] >= since and (path is None or e["path"] == path)]
