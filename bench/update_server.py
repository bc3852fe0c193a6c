#!/usr/bin/env python3
"""The update service of the update benchmarks (not a test fixture): serves the files of a folder
on 127.0.0.1 with HEAD, GET and single byte ranges, answers /client/update with the JSON of
<folder>/answer.json, and appends one line per answer to <folder>/sent.log: method, path, range
and the body bytes actually sent (a transfer cut by a killed client counts what went out).
    update_server.py FOLDER PORT_FILE        (UPDATE_SERVER_RATE=bytes/s slows each connection)
"""
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.abspath(sys.argv[1])
# Bytes per second per connection; 0: as fast as the loopback goes.
RATE = int(os.environ.get("UPDATE_SERVER_RATE", "0"))
LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK, open(os.path.join(ROOT, "sent.log"), "a") as f:
        f.write(line + "\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client killed in the middle of a request is what the reliability run does


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.serve(False)

    def do_GET(self):
        self.serve(True)

    def serve(self, body):
        path = self.path.split("?", 1)[0]
        if path == "/client/update":
            data = open(os.path.join(ROOT, "answer.json"), "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if body:
                self.wfile.write(data)
            return
        file = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if not file.startswith(ROOT + os.sep) or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(file)
        start, end, status = 0, size - 1, 200
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes="):
            a, _, b = rng[6:].partition("-")
            start = int(a) if a else 0
            end = min(int(b), size - 1) if b else size - 1
            if start > end:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        sent = 0
        if body:
            try:
                with open(file, "rb") as f:
                    f.seek(start)
                    left = end - start + 1
                    step = 1 << 20 if RATE <= 0 else max(1024, RATE // 20)
                    while left > 0:
                        chunk = f.read(min(left, step))
                        if RATE > 0:
                            time.sleep(len(chunk) / RATE)
                        if not chunk:
                            break
                        self.wfile.write(chunk)
                        sent += len(chunk)
                        left -= len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
        log("%s %s %s %d" % (self.command, path, rng or "-", sent))


server = Server(("127.0.0.1", 0), Handler)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
