#!/usr/bin/env python3
"""A small HTTPS update server for the updater's integration tests.

    update_server.py STATE

Makes a test CA, a second unrelated CA and a leaf certificate for the name "localhost" only (so
that a request to 127.0.0.1 fails the host name check) in STATE, with the openssl command. Then
serves STATE/www on 127.0.0.1 at an ephemeral port, which it prints as the first line on stdout.

Routes are files: GET /p answers with the body of STATE/www/p. A file STATE/www/p.status sets
the status line instead: "204", "500", or "302 /other/path" for a redirect. A file STATE/www/p.cut
holding a number N makes GET /p announce the whole body's length but send only its first N bytes
and then close the connection, as a download cut off midway. A file STATE/www/p.stall holding
N does the same but keeps the connection open without sending anything more, as a server that
stalls. A file STATE/www/p.trickle makes GET /p send its headers and then the body two bytes a
second, as a server that moves too slowly to ever finish but never stalls. Anything else is 404.
Every request is appended to STATE/requests.log as one JSON line: path, Accept, User-Agent.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import time


def openssl(*args: str) -> None:
    done = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"openssl {args[0]} failed: {done.stderr.strip()}")


def make_ca(state: str, name: str) -> None:
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-nodes", "-keyout", os.path.join(state, f"{name}-key.pem"),
            "-out", os.path.join(state, f"{name}.pem"), "-days", "2", "-subj", f"/CN=updater {name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_certificates(state: str) -> None:
    make_ca(state, "ca")
    make_ca(state, "other-ca")
    key, csr = os.path.join(state, "server-key.pem"), os.path.join(state, "server.csr")
    extensions = os.path.join(state, "server.ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n"
                "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n")
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", csr, "-CA", os.path.join(state, "ca.pem"),
            "-CAkey", os.path.join(state, "ca-key.pem"), "-set_serial", "2", "-days", "2",
            "-sha256", "-extfile", extensions, "-out", os.path.join(state, "server.pem"))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = ""

    def log_message(self, *args) -> None:
        pass

    def do_GET(self) -> None:
        with open(os.path.join(self.state, "requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept"),
                                  "user_agent": self.headers.get("User-Agent")}) + "\n")
        local = os.path.join(self.state, "www", self.path.split("?")[0].lstrip("/"))
        if os.path.isfile(local + ".status"):
            with open(local + ".status") as f:
                status, _, location = f.read().strip().partition(" ")
            self.send_response(int(status))
            if location:
                self.send_header("Location", location)
            if status != "204":
                self.send_header("Content-Length", "0")
            self.end_headers()
        elif os.path.isfile(local):
            with open(local, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if os.path.isfile(local + ".cut"):
                with open(local + ".cut") as f:
                    body = body[:int(f.read())]
                self.close_connection = True
            if os.path.isfile(local + ".trickle"):
                self.trickle(body)
                return
            if os.path.isfile(local + ".stall"):
                with open(local + ".stall") as f:
                    self.wfile.write(body[:int(f.read())])
                self.wfile.flush()
                time.sleep(STALL_SECONDS)
                self.close_connection = True
                return
            self.wfile.write(body)
        else:
            self.send_error(404)


    def trickle(self, body: bytes) -> None:
        self.close_connection = True
        try:
            for start in range(0, len(body), 2):
                self.wfile.write(body[start:start + 2])
                self.wfile.flush()
                time.sleep(1)
        except OSError:
            pass  # the client gave up


# Longer than any stall a test waits for; the client gives up first.
STALL_SECONDS = 60


def main() -> None:
    state = sys.argv[1]
    os.makedirs(os.path.join(state, "www"), exist_ok=True)
    make_certificates(state)
    Handler.state = state
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(state, "server.pem"), os.path.join(state, "server-key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
