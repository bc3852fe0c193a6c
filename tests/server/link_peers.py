#!/usr/bin/env python3
"""TCP and WebSocket peers for the tests of the local link clients, on one loopback port.

The first bytes a client sends choose the peer: "GET " starts a WebSocket handshake, anything
else is the TCP peer.

TCP peer: echoes every chunk it receives, with these commands:
  "burst"    answers "one" and then "two" in two quick sends (they may arrive as one read)
  "bye"      answers "bye" and closes the connection
  "flood N"  sends N bytes of "h\t" as fast as the client takes them, then closes the connection
  "tabflood MS"  sends bare TABs (empty units) for MS milliseconds as fast as the client takes them,
             then "after <unix ms at the flood's end>\t", and closes the connection
  "sink"     answers "sinking" and reads nothing more (the client's sends pile up) until the client closes or 60 s pass

WebSocket peer, chosen by the request path (which must begin with "/websocket/"; else 404):
  /websocket/404...      answers the upgrade with 404
  /websocket/badaccept   answers 101 with a wrong Sec-WebSocket-Accept
  /websocket/two         sends the text frames "first" and "second" in one TCP segment
  /websocket/ping        sends a ping "hb"; when the pong "hb" comes back, sends "pong:hb"
  /websocket/close       sends "closing", then a close frame, and closes after the client's answer
  /websocket/masked      sends a masked text frame "hidden", then an unmasked "after"
  /websocket/flood       sends FLOOD_FRAMES text frames "0", "1", ... in one burst, then a close frame
  /websocket/bigflood-N  sends N binary frames of 64 KiB as fast as the client takes them, then a
                         close frame
  /websocket/pingflood-N sends N MiB of pings without reading, then the text "done" and a close frame
  /websocket/large-N     sends one text frame of N bytes, then the text "after"
  /websocket/emptyflood-MS  sends empty text frames for MS milliseconds as fast as the client takes
                         them, then the text "after <unix ms at the flood's end>" and a close frame
  /websocket/tinyflood-MS  the same with text frames "x" in place of the empty ones
  /websocket/oversize-writer  sends the header of a text frame of 16 MiB + 1 and goes on writing its
                         payload without reading, until the connection ends or 60 s pass
  /websocket/ended-NAME  sends "ended:<ms>" once a writer on /websocket/NAME found its connection
                         ended, <ms> after it began writing (waiting up to 30 s, else "ended:never")
  /websocket/silent      reads the upgrade request and never answers it (holding the connection 90 s)
  /websocket/lastclose-NAME  sends "close:<status>" of the last close frame a client sent on
                         /websocket/NAME ("close:none" when it carried no status), waiting up to
                         10 s for one to arrive, else "close:never"
  anything else          sends "path:<request path>" first, then echoes every text frame
Every client frame must be masked; an unmasked one ends the connection with status 1002.

Usage: link_peers.py --port-file FILE [--idle-exit SECONDS]
The server stops by itself after SECONDS without a connection (default 600), and after at most an
hour in any case; every connection has a 60 s read time-out.
"""
import argparse
import os
import select
import socket
import socketserver
import struct
import sys
import threading
import time

from websocket_server import MAX_HEADER, accept_for, parse_upgrade, server_frame, take_frame

CONN_TIMEOUT = 60
FLOOD_FRAMES = 3000
MAX_LIFETIME = 3600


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
            elif data.startswith(b"flood "):
                left = int(data[6:])
                block = b"h\t" * 32768
                while left > 0:
                    self.request.sendall(block[:left])
                    left -= len(block)
                self.request.shutdown(socket.SHUT_RDWR)
                return
            elif data.startswith(b"tabflood "):
                self.timed_flood(b"\t" * 65536, int(data[9:]) / 1000.0)
                self.request.sendall(b"after %d\t" % int(time.time() * 1000))
                self.request.shutdown(socket.SHUT_RDWR)
                return
            elif data == b"sink":
                self.request.sendall(b"sinking")
                self.sink()
                return
            elif data:
                self.request.sendall(data)
            self.recv_more()

    def timed_flood(self, block, seconds):
        """Writes the block again and again for the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.request.sendall(block)

    def oversize_writer(self, path):
        """The header of a frame above every limit, then its payload until the connection ends."""
        self.request.sendall(bytes([0x81, 127]) + struct.pack(">Q", 16 * 1024 * 1024 + 1))
        started = time.monotonic()
        chunk = b"o" * 65536
        try:
            while time.monotonic() - started < CONN_TIMEOUT:
                self.request.sendall(chunk)
        except OSError:
            pass
        self.server.record_end(path, int((time.monotonic() - started) * 1000))

    def sink(self, seconds=CONN_TIMEOUT):
        """Reads nothing until the client closes the connection or the time passes."""
        poller = select.poll()
        poller.register(self.request, getattr(select, "POLLRDHUP", 0x2000) | select.POLLHUP | select.POLLERR)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if poller.poll(200):
                return

    # ---- WebSocket peer ----
    def read_frame(self):
        for _ in range(10000):
            got = take_frame(self.buf)
            if got is not None:
                _, opcode, data, self.buf = got
                return opcode, data
            self.recv_more()
        raise ValueError("no frame")

    def websocket(self):
        for _ in range(1000):
            if b"\r\n\r\n" in self.buf or len(self.buf) > MAX_HEADER:
                break
            self.recv_more()
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        _, path, headers = parse_upgrade(head)
        if path == "/websocket/silent":
            self.sink(90)
            return
        key = headers.get("sec-websocket-key", b"")
        if not path.startswith("/websocket/") or path.startswith("/websocket/404") or not key:
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found")
            return
        accept = accept_for(key) if path != "/websocket/badaccept" else accept_for(b"wrong")
        self.request.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        if path == "/websocket/oversize-writer":
            self.oversize_writer(path)
            return
        if path == "/websocket/two":
            self.request.sendall(server_frame(1, b"first") + server_frame(1, b"second"))
        elif path == "/websocket/ping":
            self.request.sendall(server_frame(9, b"hb"))
        elif path == "/websocket/masked":
            mask = b"\x11\x22\x33\x44"
            hidden = bytes(b ^ mask[i % 4] for i, b in enumerate(b"hidden"))
            self.request.sendall(bytes([0x81, 0x80 | len(hidden)]) + mask + hidden + server_frame(1, b"after"))
        elif path == "/websocket/flood":
            burst = b"".join(server_frame(1, str(i).encode()) for i in range(FLOOD_FRAMES))
            self.request.sendall(burst + server_frame(8, struct.pack(">H", 1000)))
        elif path.startswith("/websocket/bigflood-"):
            frame = server_frame(2, b"b" * 65536)
            for _ in range(int(path.rsplit("-", 1)[1])):
                self.request.sendall(frame)
            self.request.sendall(server_frame(8, struct.pack(">H", 1000)))
        elif path.startswith("/websocket/pingflood-"):
            pings = server_frame(9, b"p" * 125) * 8192  # about 1 MiB
            for _ in range(int(path.rsplit("-", 1)[1])):
                self.request.sendall(pings)
            self.request.sendall(server_frame(1, b"done") + server_frame(8, struct.pack(">H", 1000)))
            self.request.shutdown(socket.SHUT_WR)
            self.sink()
            return
        elif path.startswith(("/websocket/emptyflood-", "/websocket/tinyflood-")):
            unit = b"" if path.startswith("/websocket/emptyflood-") else b"x"
            self.timed_flood(server_frame(1, unit) * (65536 // (2 + len(unit))),
                             int(path.rsplit("-", 1)[1]) / 1000.0)
            self.request.sendall(server_frame(1, b"after %d" % int(time.time() * 1000)) +
                                 server_frame(8, struct.pack(">H", 1000)))
        elif path.startswith("/websocket/ended-"):
            ended = self.server.wait_end("/websocket/" + path[len("/websocket/ended-"):], 30)
            self.request.sendall(server_frame(1, b"ended:" + ended.encode()))
        elif path.startswith("/websocket/large-"):
            self.request.sendall(server_frame(1, b"L" * int(path.rsplit("-", 1)[1])) + server_frame(1, b"after"))
        elif path == "/websocket/close":
            self.request.sendall(server_frame(1, b"closing") + server_frame(8, struct.pack(">H", 1000)))
        elif path.startswith("/websocket/lastclose-"):
            status = self.server.wait_close("/websocket/" + path[len("/websocket/lastclose-"):], 10)
            self.request.sendall(server_frame(1, b"close:" + status.encode()))
        else:
            self.request.sendall(server_frame(1, b"path:" + path.encode("latin-1")))
        for _ in range(100000):
            opcode, data = self.read_frame()
            if data is None:
                self.request.sendall(server_frame(8, struct.pack(">H", 1002)))
                return
            if opcode == 8:
                self.server.record_close(path, struct.unpack(">H", data[:2])[0] if len(data) >= 2 else None)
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
        self.closes = {}  # request path -> status of the last close frame a client sent there
        self.ends = {}  # request path -> ms a writer wrote before its connection ended
        self.closes_changed = threading.Condition()

    def touch(self):
        self.last_activity = time.monotonic()

    def record_close(self, path, status):
        with self.closes_changed:
            self.closes[path] = "none" if status is None else str(status)
            self.closes_changed.notify_all()

    def record_end(self, path, ms):
        with self.closes_changed:
            self.ends[path] = str(ms)
            self.closes_changed.notify_all()

    def wait_end(self, path, seconds):
        with self.closes_changed:
            self.closes_changed.wait_for(lambda: path in self.ends, seconds)
            return self.ends.get(path, "never")

    def wait_close(self, path, seconds):
        with self.closes_changed:
            self.closes_changed.wait_for(lambda: path in self.closes, seconds)
            return self.closes.get(path, "never")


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
