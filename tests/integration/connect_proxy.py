#!/usr/bin/env python3
"""A proxy that only tunnels (HTTP CONNECT), for the updater's integration tests.

    connect_proxy.py LOG

Listens on 127.0.0.1 at an ephemeral port, which it prints as the first line on stdout. Each
CONNECT target ("localhost:8443") is appended to LOG as one line before the tunnel opens; the
bytes then pass both ways unchanged. Any other request is refused with 405.
"""
import select
import socket
import socketserver
import sys

LOG = ""


class Handler(socketserver.StreamRequestHandler):
    def handle(self) -> None:
        request = self.rfile.readline().decode("latin-1").split()
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        if len(request) < 2 or request[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        with open(LOG, "a") as log:
            log.write(request[1] + "\n")
        host, _, port = request[1].rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)))
        except (OSError, ValueError):
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        self.wfile.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
        self.wfile.flush()
        with upstream:
            ends = [self.connection, upstream]
            while True:
                readable, _, _ = select.select(ends, [], [])
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.connection else self.connection).sendall(data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main() -> None:
    global LOG
    LOG = sys.argv[1]
    open(LOG, "a").close()
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
