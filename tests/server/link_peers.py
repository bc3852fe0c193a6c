#!/usr/bin/env python3
"""TCP and WebSocket peers for the tests of the local link clients, on one loopback port.

The first bytes a client sends choose the peer: "GET " starts a WebSocket handshake, anything
else is the TCP peer.

TCP peer: echoes every chunk it receives, with two commands:
  "burst"  answers "one" and then "two" in two quick sends (they may arrive as one read)
  "bye"    answers "bye" and closes the connection

WebSocket peer, chosen by the request path (which must begin with "/websocket/"; else 404):
  /websocket/404...      answers the upgrade with 404
  /websocket/badaccept   answers 101 with a wrong Sec-WebSocket-Accept
  /websocket/two         sends the text frames "first" and "second" in one TCP segment
  /websocket/ping        sends a ping "hb"; when the pong "hb" comes back, sends "pong:hb"
  /websocket/close       sends "closing", then a close frame, and closes after the client's answer
  anything else          sends "path:<request path>" first, then echoes every text frame
Every client frame must be masked; an unmasked one ends the connection with status 1002.

Usage: link_peers.py --port-file FILE [--idle-exit SECONDS]
The server stops by itself after SECONDS without a connection (default 600), and after at most an
hour in any case; every connection has a 60 s read time-out.
"""
import argparse
import base64
import hashlib
import os
import socket
import socketserver
import struct
import sys
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
CONN_TIMEOUT = 60
MAX_LIFETIME = 3600
MAX_HEADER = 16 * 1024
MAX_FRAME = 1 << 20


def accept_for(key):
    return base64.b64encode(hashlib.sha1(key + GUID).digest())


def server_frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n <= 0xFFFF:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.server.touch()
        self.request.settimeout(CONN_TIMEOUT)
        self.buf = b""

    def recv_more(self):
        data = self.request.recv(65536)
        if not data:
            raise ConnectionError("peer closed")
        self.buf += data

    def handle(self):
        try:
            self.recv_more()
            if self.buf.startswith(b"GET "):
                self.websocket()
            else:
                self.tcp()
        except (ConnectionError, OSError, ValueError):
            pass

    # ---- TCP peer ----
    def tcp(self):
        for _ in range(100000):
            data, self.buf = self.buf, b""
            if data == b"burst":
                self.request.sendall(b"one")
                self.request.sendall(b"two")
            elif data == b"bye":
                self.request.sendall(b"bye")
                self.request.shutdown(socket.SHUT_RDWR)
                return
            elif data:
                self.request.sendall(data)
            self.recv_more()

    # ---- WebSocket peer ----
    def read_frame(self):
        for _ in range(10000):
            if len(self.buf) >= 2:
                b0, b1 = self.buf[0], self.buf[1]
                masked, n, pos = b1 & 0x80, b1 & 0x7F, 2
                if n == 126 and len(self.buf) >= 4:
                    n, pos = struct.unpack(">H", self.buf[2:4])[0], 4
                elif n == 127 and len(self.buf) >= 10:
                    n, pos = struct.unpack(">Q", self.buf[2:10])[0], 10
                if n > MAX_FRAME:
                    raise ValueError("frame too large")
                if n < 126 or pos > 2:
                    if not masked:
                        return b0 & 0x0F, None
                    if len(self.buf) >= pos + 4 + n:
                        mask = self.buf[pos:pos + 4]
                        data = bytes(c ^ mask[i % 4] for i, c in enumerate(self.buf[pos + 4:pos + 4 + n]))
                        self.buf = self.buf[pos + 4 + n:]
                        return b0 & 0x0F, data
            self.recv_more()
        raise ValueError("no frame")

    def websocket(self):
        for _ in range(1000):
            if b"\r\n\r\n" in self.buf or len(self.buf) > MAX_HEADER:
                break
            self.recv_more()
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        path = lines[0].split(b" ")[1].decode("latin-1") if len(lines[0].split(b" ")) > 2 else ""
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            headers[name.strip().lower()] = value.strip()
        key = headers.get(b"sec-websocket-key", b"")
        if not path.startswith("/websocket/") or path.startswith("/websocket/404") or not key:
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found")
            return
        accept = accept_for(key) if path != "/websocket/badaccept" else accept_for(b"wrong")
        self.request.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        if path == "/websocket/two":
            self.request.sendall(server_frame(1, b"first") + server_frame(1, b"second"))
        elif path == "/websocket/ping":
            self.request.sendall(server_frame(9, b"hb"))
        elif path == "/websocket/close":
            self.request.sendall(server_frame(1, b"closing") + server_frame(8, struct.pack(">H", 1000)))
        else:
            self.request.sendall(server_frame(1, b"path:" + path.encode("latin-1")))
        for _ in range(100000):
            opcode, data = self.read_frame()
            if data is None:
                self.request.sendall(server_frame(8, struct.pack(">H", 1002)))
                return
            if opcode == 8:
                if path != "/websocket/close":
                    self.request.sendall(server_frame(8, data[:2]))
                return
            if opcode == 10 and path == "/websocket/ping":
                self.request.sendall(server_frame(1, b"pong:" + data))
            elif opcode in (1, 2):
                self.request.sendall(server_frame(opcode, data))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.last_activity = time.monotonic()

    def touch(self):
        self.last_activity = time.monotonic()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--idle-exit", type=float, default=600)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    thread.start()
    started = time.monotonic()
    while time.monotonic() - started < MAX_LIFETIME and time.monotonic() - server.last_activity < args.idle_exit:
        time.sleep(0.5)
    server.shutdown()
    try:
        os.remove(args.port_file)
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
