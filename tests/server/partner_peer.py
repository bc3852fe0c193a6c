#!/usr/bin/env python3
"""The partner peer: a scripted double of the partner programs that the launcher's channels reach
over a local TCP or WebSocket link (the launcher connects, the partner listens).

One server runs for a whole ctest run (fixture "partnerpeer"), on 127.0.0.1 only; its control
port goes to <scratch>/partnerpeer.port. Each test starts a session with a script: the session
listens on a new port of its own, takes one connection, and plays the script on it: it waits for
the messages the script expects (each with a time limit) and sends the script's answers. It
records everything it received and sent, and whether the script ran to its end.

Control endpoints (HTTP, on the control port):
  POST   /sessions              a script (JSON, below); answers {"id": ID, "port": PORT}
  GET    /sessions/ID?wait=S    the session's report, once the script has ended or failed, or
                                after at most S seconds (default 0: at once; at most 120)
  DELETE /sessions/ID           closes the session; answers its report
  GET    /info                  the partners, framings and ciphers known
  POST   /shutdown              stop the server

Script members (all optional but "steps"):
  transport     "tcp" (default) or "websocket"
  partner       the partner's framing and cipher, by name (partners/__init__.py; default "plain")
  options       options of the partner's framing and cipher (e.g. a key)
  path          websocket: the request path the client must ask for; any other path gets 404
                and fails the session
  close_at_upgrade  websocket: true sends the upgrade answer and a close frame in one write and
                closes the link (a partner that takes the link and drops it at once)
  accept_ms     time limit for the client's connection (default 15000)
  wait_ms       default time limit of an "expect" step (default 10000)
  lifetime_ms   the session closes itself after this long (default 120000, at most 600000)
  ignore        messages that "expect" steps pass over (still recorded), e.g. heartbeats; each a
                matcher, or {"match": matcher, "reply": message} to answer it as well
  steps         played in order:
                  {"expect": matcher [, "wait_ms": N]}   the next message must match
                  {"send": message}                       framed and enciphered as the partner does
                  {"send_raw": text} / {"send_raw_b64": B64}  bytes as they stand (no framing,
                                                          no cipher; websocket: one text frame)
                  {"send_together": [item, ...]}          several in one write, each a message (framed
                                                          and enciphered) or {"raw": text} /
                                                          {"raw_b64": B64} (bytes as they stand);
                                                          websocket: each item one text frame
                  {"send_repeat": {"raw": T | "raw_b64": B64, "times": N | "for_ms": MS}}
                                                          a flood: tcp: the bytes N times over (or
                                                          again and again for MS) as one stream (no
                                                          framing, no cipher); websocket: text frames
                                                          that each carry them
                  {"sleep_ms": N}
                  {"expect_close": true [, "wait_ms": N]} the client must close the link
                  {"close": true}                         close the link (websocket: close frame)
A message is a text, or {"text": T}, {"json": VALUE} (sent compact) or {"b64": B64}.
A matcher is a text (the exact message), or {"text": T}, {"json": VALUE} (equal as JSON),
{"json_has": OBJECT} (these members, recursively), {"contains": T}, {"regex": R} or {"any": true}.

The report: {"id", "port", "state": "listening" | "running" | "passed" | "failed",
"errors": [...], "received": [...], "sent": [...], "events": [...]}. Every received message
carries "text" (the plain text, UTF-8), "b64" (its plain bytes), "wire_b64" (the bytes before
the cipher), "json" (when it parses) and "error" (when the cipher could not read it); "t" is the
time since the session began, in seconds (of a sent message: when its write began, so an answer
to it never carries an earlier time). An event also carries "unix_ms", the wall clock's time in
milliseconds, which a test compares with its own.

The server ends by itself after --idle seconds without a control request (default 900) and after
two hours in any case.
"""
import argparse
import base64
import itertools
import json
import os
import re
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import partners
import websocket_server as ws
from server_daemon import remove_files, start_daemon, still_ours, stop_running, write_atomic

MAX_LIFETIME = 7200
MAX_SESSIONS = 500
MAX_MESSAGE = 1 << 20
POLL = 0.1
# A write waits this long for the client to take any byte before the link counts as dead. The
# socket's own time-out (POLL, for the reads) also bounds a whole sendall: a client that reads a
# large message for longer than that (a loaded machine, 1.5 MiB read 64 KiB a poll) failed the
# session with "link: timed out", and the messages after it were never sent.
SEND_STALL = 60.0


class ScriptError(Exception):
    pass


def send_all(sock, data, stop=None):
    """Writes all of data; fails only when the client takes no byte for SEND_STALL seconds. Returns
    early, with the rest unsent, once stop is set (the session is closing)."""
    view = memoryview(data)
    deadline = time.monotonic() + SEND_STALL
    while view and not (stop is not None and stop.is_set()):
        try:
            sent = sock.send(view)
        except socket.timeout:
            if time.monotonic() > deadline:
                raise TimeoutError("the client took no bytes for %d s" % SEND_STALL)
            continue
        view = view[sent:]
        deadline = time.monotonic() + SEND_STALL


# --- messages and matchers ----------------------------------------------------------------------

def message_bytes(msg):
    if isinstance(msg, str):
        return msg.encode("utf-8")
    if isinstance(msg, dict):
        if "text" in msg:
            return msg["text"].encode("utf-8")
        if "json" in msg:
            return json.dumps(msg["json"], separators=(",", ":"), ensure_ascii=False).encode("utf-8")
        if "b64" in msg:
            return base64.b64decode(msg["b64"])
    raise ScriptError("not a message: %r" % (msg,))


def has_members(value, subset):
    if isinstance(subset, dict):
        return isinstance(value, dict) and all(k in value and has_members(value[k], v) for k, v in subset.items())
    return value == subset


def matches(matcher, rec):
    """True when the received record rec (see Session.record_in) matches."""
    if isinstance(matcher, str):
        return rec["text"] == matcher
    if not isinstance(matcher, dict):
        raise ScriptError("not a matcher: %r" % (matcher,))
    if matcher.get("any"):
        return True
    if "text" in matcher:
        return rec["text"] == matcher["text"]
    if "json" in matcher:
        return "json" in rec and rec["json"] == matcher["json"]
    if "json_has" in matcher:
        return "json" in rec and has_members(rec["json"], matcher["json_has"])
    if "contains" in matcher:
        return matcher["contains"] in rec["text"]
    if "regex" in matcher:
        return re.search(matcher["regex"], rec["text"]) is not None
    if "b64" in matcher:
        return rec["b64"] == matcher["b64"]
    raise ScriptError("not a matcher: %r" % (matcher,))


# --- links: how messages come and go on one connection -------------------------------------------

class TcpLink:
    def __init__(self, sock, framing, stop):
        self.sock = sock
        self.framing = framing
        self.stop = stop

    def read(self, data):
        return self.framing.split(data)

    def send(self, wire):
        send_all(self.sock, self.framing.frame(wire), self.stop)

    def send_raw(self, data):
        send_all(self.sock, data, self.stop)

    def close(self):
        pass


class WebSocketLink:
    """Server side of one WebSocket connection after its handshake."""

    def __init__(self, sock, session):
        self.sock = sock
        self.session = session
        self.buf = b""
        self.parts = []
        self.closed = False

    def read(self, data):
        self.buf += data
        out = []
        for _ in range(10000):
            got = ws.take_frame(self.buf)
            if got is None:
                break
            fin, opcode, payload, self.buf = got
            if payload is None:
                self.session.fail("the client sent a frame without a mask")
                self.reply(ws.close_frame(1002))
                raise ConnectionError("unmasked frame")
            if opcode == ws.OP_PING:
                self.session.event("ping %r" % payload.decode("utf-8", "replace"))
                self.reply(ws.server_frame(ws.OP_PONG, payload))
            elif opcode == ws.OP_PONG:
                self.session.event("pong")
            elif opcode == ws.OP_CLOSE:
                code = int.from_bytes(payload[:2], "big") if len(payload) >= 2 else 1005
                self.session.event("close frame %d" % code)
                if not self.closed:
                    self.reply(ws.server_frame(ws.OP_CLOSE, payload[:2]))
                raise ConnectionError("closed by the client")
            else:
                self.parts.append(payload)
                if sum(len(p) for p in self.parts) > MAX_MESSAGE:
                    raise ValueError("message too large")
                if fin:
                    out.append(b"".join(self.parts))
                    self.parts = []
        return out

    def reply(self, frame):
        # The reader's own answers go between the script's frames, never into one.
        with self.session.send_lock:
            send_all(self.sock, frame, self.session.stop)

    def send(self, wire):
        send_all(self.sock, ws.server_frame(ws.OP_TEXT, wire), self.session.stop)

    def send_raw(self, data):
        self.send(data)

    def close(self):
        if not self.closed:
            self.closed = True
            send_all(self.sock, ws.close_frame(1000), self.session.stop)


# --- sessions -----------------------------------------------------------------------------------

class Session:
    def __init__(self, sid, script):
        if not isinstance(script, dict) or not isinstance(script.get("steps"), list):
            raise ScriptError("a script is a JSON object with a list of steps")
        self.id = sid
        self.script = script
        self.transport = script.get("transport", "tcp")
        if self.transport not in ("tcp", "websocket"):
            raise ScriptError("unknown transport %s" % self.transport)
        self.framing, self.cipher, _ = partners.make_codec(script.get("partner", "plain"), script.get("options"))
        self.ignore = [i if isinstance(i, dict) and "match" in i else {"match": i} for i in script.get("ignore", [])]
        self.lifetime = min(float(script.get("lifetime_ms", 120000)), 600000.0) / 1000.0
        self.start = time.monotonic()
        self.lock = threading.Condition()
        self.state = "listening"
        self.errors, self.received, self.sent, self.events = [], [], [], []
        self.inbox = []  # received records not yet taken by an expect step
        self.stop = threading.Event()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.link = None
        self.link_closed = False
        self.pending_rest = b""  # bytes that came with the WebSocket upgrade request
        self.send_lock = threading.Lock()  # the script and the ignore rules' replies both send
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    # -- records --
    def now(self):
        return round(time.monotonic() - self.start, 3)

    def event(self, text):
        with self.lock:
            self.events.append({"t": self.now(), "unix_ms": int(time.time() * 1000), "event": text})

    def fail(self, text):
        with self.lock:
            self.errors.append(text)
            if self.state in ("listening", "running"):
                self.state = "failed"
            self.lock.notify_all()

    def set_state(self, state):
        with self.lock:
            if self.state in ("listening", "running"):
                self.state = state
            self.lock.notify_all()

    def report(self):
        with self.lock:
            return {"id": self.id, "port": self.port, "state": self.state, "errors": list(self.errors),
                    "received": list(self.received), "sent": list(self.sent), "events": list(self.events)}

    def finished(self):
        return self.state not in ("listening", "running")

    def record_in(self, wire):
        rec = {"t": self.now(), "wire_b64": base64.b64encode(wire).decode()}
        try:
            plain = self.cipher.decode(wire)
        except (ValueError, TypeError) as e:
            plain = wire
            rec["error"] = "not readable by the partner's cipher: %s" % e
        rec["text"] = plain.decode("utf-8", "replace")
        rec["b64"] = base64.b64encode(plain).decode()
        try:
            rec["json"] = json.loads(rec["text"])
        except ValueError:
            pass
        with self.lock:
            self.received.append(rec)
        for rule in self.ignore:
            if matches(rule["match"], rec):
                if "reply" in rule:
                    self.send(rule["reply"])
                return
        with self.lock:
            self.inbox.append(rec)
            self.lock.notify_all()

    def send(self, msg, raw=False):
        data = msg if isinstance(msg, bytes) else message_bytes(msg)
        wire = data if raw else self.cipher.encode(data)
        with self.send_lock:
            # The time before the bytes leave: an answer can be read (and stamped) before this
            # thread runs again after the write.
            t = self.now()
            if raw:
                self.link.send_raw(wire)
            else:
                self.link.send(wire)
        with self.lock:
            self.sent.append({"t": t, "text": data.decode("utf-8", "replace"),
                              "b64": base64.b64encode(data).decode(), "raw": raw})

    def send_together(self, items):
        if not isinstance(items, list):
            raise ScriptError("send_together takes a list")
        wire, records = b"", []
        for item in items:
            raw = isinstance(item, dict) and ("raw" in item or "raw_b64" in item)
            if raw:
                data = item["raw"].encode("utf-8") if "raw" in item else base64.b64decode(item["raw_b64"])
                unit = data
            else:
                data = message_bytes(item)
                unit = self.cipher.encode(data)
            if self.transport == "websocket":
                wire += ws.server_frame(ws.OP_TEXT, unit)
            else:
                wire += unit if raw else self.link.framing.frame(unit)
            records.append({"text": data.decode("utf-8", "replace"), "b64": base64.b64encode(data).decode(),
                            "raw": raw})
        with self.send_lock:
            t = self.now()
            send_all(self.link.sock, wire, self.stop)  # the frames are made above: one write, as they stand
        with self.lock:
            for r in records:
                self.sent.append(dict(r, t=t))

    def send_repeat(self, spec):
        timed = isinstance(spec, dict) and isinstance(spec.get("for_ms"), int) and spec["for_ms"] >= 0
        if not isinstance(spec, dict) or not (timed or (isinstance(spec.get("times"), int) and spec["times"] >= 0)):
            raise ScriptError("send_repeat takes {raw | raw_b64, times | for_ms}")
        unit = spec["raw"].encode("utf-8") if "raw" in spec else base64.b64decode(spec.get("raw_b64", ""))
        if self.transport == "websocket":
            unit = ws.server_frame(ws.OP_TEXT, unit)
        per_write = max(1, 65536 // max(1, len(unit)))
        total = 1 << 62 if timed else spec["times"]
        left = total
        until = time.monotonic() + spec["for_ms"] / 1000.0 if timed else None
        with self.send_lock:
            while left > 0 and not self.stop.is_set() and (until is None or time.monotonic() < until):
                n = min(left, per_write)
                # The client may hold back its reads for a while (that is what a flood meets).
                send_all(self.link.sock, unit * n, self.stop)
                left -= n
        self.event("sent %d repeats of %d bytes" % (total - left, len(unit)))

    # -- the connection --
    def run(self):
        try:
            self.accept()
            if self.conn is not None:
                self.reader = threading.Thread(target=self.read_loop, daemon=True)
                self.reader.start()
                self.play()
        except ScriptError as e:
            self.fail("script: %s" % e)
        except (OSError, ValueError) as e:
            self.fail("link: %s" % e)
        # Keep reading (and recording) until the client closes, the session is closed or its time is up.
        deadline = self.start + self.lifetime
        while self.conn is not None and not self.stop.is_set() and time.monotonic() < deadline:
            if self.link_closed:
                break
            self.stop.wait(POLL)
        self.shutdown()

    def accept(self):
        limit = float(self.script.get("accept_ms", 15000)) / 1000.0
        self.listener.settimeout(POLL)
        deadline = time.monotonic() + limit
        while not self.stop.is_set():
            if time.monotonic() > deadline:
                self.fail("no connection within %d ms" % (limit * 1000))
                return
            try:
                conn, addr = self.listener.accept()
                break
            except socket.timeout:
                continue
        else:
            return
        self.listener.close()
        conn.settimeout(POLL)
        self.conn = conn
        self.event("connected from %s:%d" % addr)
        self.set_state("running")
        if self.transport == "websocket":
            self.handshake()
        else:
            self.link = TcpLink(conn, self.framing, self.stop)

    def recv_some(self, deadline):
        while time.monotonic() < deadline and not self.stop.is_set():
            try:
                data = self.conn.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise ConnectionError("closed by the client")
            return data
        raise TimeoutError("no bytes in time")

    def handshake(self):
        buf = b""
        deadline = time.monotonic() + 10
        while b"\r\n\r\n" not in buf:
            if len(buf) > ws.MAX_HEADER:
                raise ValueError("upgrade request too long")
            buf += self.recv_some(deadline)
        head, _, rest = buf.partition(b"\r\n\r\n")
        method, path, headers = ws.parse_upgrade(head)
        self.event("upgrade %s %s" % (method, path))
        problem = ws.upgrade_problem(method, headers)
        want = self.script.get("path")
        if problem is None and want is not None and path != want:
            problem = "path %s, expected %s" % (path, want)
        if problem:
            send_all(self.conn, b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", self.stop)
            raise ScriptError("websocket upgrade refused: %s" % problem)
        answer = ws.upgrade_answer(headers["sec-websocket-key"])
        self.link = WebSocketLink(self.conn, self)
        if self.script.get("close_at_upgrade"):
            self.link.closed = True
            send_all(self.conn, answer + ws.close_frame(1000), self.stop)
            self.conn.shutdown(socket.SHUT_WR)
            self.event("upgraded and closed by the peer")
        else:
            send_all(self.conn, answer, self.stop)
        self.pending_rest = rest

    def read_loop(self):
        """Reads the connection until it closes; every message goes to record_in."""
        try:
            if self.pending_rest:
                for m in self.link.read(self.pending_rest):
                    self.record_in(m)
            while not self.stop.is_set():
                try:
                    data = self.conn.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                for m in self.link.read(data):
                    self.record_in(m)
        except ConnectionError:
            pass
        except (OSError, ValueError) as e:
            if not self.stop.is_set():
                self.fail("link: %s" % e)
        self.event("link closed")
        with self.lock:
            self.link_closed = True
            self.lock.notify_all()

    def wait_message(self, limit):
        deadline = time.monotonic() + limit
        with self.lock:
            while not self.inbox:
                left = deadline - time.monotonic()
                if left <= 0 or self.link_closed or self.stop.is_set():
                    return None, self.link_closed
                self.lock.wait(min(left, POLL))
            return self.inbox.pop(0), False

    def play(self):
        default_wait = float(self.script.get("wait_ms", 10000)) / 1000.0
        for i, step in enumerate(self.script["steps"]):
            if self.finished():
                return
            if not isinstance(step, dict):
                raise ScriptError("step %d is not an object" % i)
            wait = float(step["wait_ms"]) / 1000.0 if "wait_ms" in step else default_wait
            if "expect" in step:
                rec, closed = self.wait_message(wait)
                if rec is None:
                    why = "the link closed" if closed else "nothing came within %d ms" % (wait * 1000)
                    self.fail("step %d: expected %s, but %s" % (i, json.dumps(step["expect"]), why))
                    return
                if not matches(step["expect"], rec):
                    self.fail("step %d: expected %s, received %s" % (i, json.dumps(step["expect"]),
                                                                     json.dumps(rec["text"])))
                    return
            elif "send" in step:
                self.send(step["send"])
            elif "send_raw" in step:
                self.send(step["send_raw"].encode("utf-8"), raw=True)
            elif "send_together" in step:
                self.send_together(step["send_together"])
            elif "send_raw_b64" in step:
                self.send(base64.b64decode(step["send_raw_b64"]), raw=True)
            elif "send_repeat" in step:
                self.send_repeat(step["send_repeat"])
            elif "sleep_ms" in step:
                self.stop.wait(float(step["sleep_ms"]) / 1000.0)
            elif step.get("expect_close"):
                rec, closed = self.wait_message(wait)
                if rec is not None:
                    self.fail("step %d: expected the link to close, received %s" % (i, json.dumps(rec["text"])))
                    return
                if not closed:
                    self.fail("step %d: the link did not close within %d ms" % (i, wait * 1000))
                    return
            elif step.get("close"):
                self.link.close()
                self.conn.shutdown(socket.SHUT_WR)
                self.event("closed by the peer")
            else:
                raise ScriptError("step %d: unknown step %s" % (i, json.dumps(step)))
        self.set_state("passed")

    def close(self):
        with self.lock:
            if self.state in ("listening", "running"):
                self.errors.append("closed before the script ended")
                self.state = "failed"
            self.lock.notify_all()
        self.stop.set()

    def shutdown(self):
        self.stop.set()
        for s in (self.listener, self.conn):
            if s is None:
                continue
            try:
                s.close()
            except OSError:
                pass


class Registry:
    def __init__(self):
        self.lock = threading.Lock()
        self.sessions = {}
        self.ids = itertools.count(1)
        self.last_activity = time.monotonic()
        self.stop = threading.Event()

    def add(self, script):
        with self.lock:
            if len(self.sessions) >= MAX_SESSIONS:
                oldest = min(self.sessions)
                self.sessions.pop(oldest).close()
            sid = next(self.ids)
        session = Session(sid, script)
        with self.lock:
            self.sessions[sid] = session
        return session

    def get(self, sid):
        with self.lock:
            return self.sessions.get(sid)

    def remove(self, sid):
        with self.lock:
            return self.sessions.pop(sid, None)


REGISTRY = Registry()


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, fmt, *args):  # quiet: the reports are the log
        pass

    def reply(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n < 0 or n > MAX_MESSAGE * 4:
            raise ValueError("body too large")
        return self.rfile.read(n)

    def session_of(self, path):
        try:
            return REGISTRY.get(int(path.rsplit("/", 1)[1]))
        except ValueError:
            return None

    def do_POST(self):
        REGISTRY.last_activity = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        try:
            data = self.body()
            if url.path == "/sessions":
                session = REGISTRY.add(json.loads(data.decode("utf-8")))
                self.reply(200, {"id": session.id, "port": session.port})
            elif url.path == "/shutdown":
                self.reply(200, {"ok": True})
                REGISTRY.stop.set()
            else:
                self.reply(404, {"error": "unknown endpoint"})
        except (ScriptError, ValueError) as e:
            self.reply(400, {"error": str(e)})

    def do_GET(self):
        REGISTRY.last_activity = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/info":
            self.reply(200, {"partners": partners.PARTNERS, "framings": sorted(partners.FRAMINGS),
                             "ciphers": sorted(partners.CIPHERS), "pid": os.getpid()})
            return
        session = self.session_of(url.path) if url.path.startswith("/sessions/") else None
        if session is None:
            self.reply(404, {"error": "no such session"})
            return
        try:
            wait = min(float(urllib.parse.parse_qs(url.query).get("wait", ["0"])[0]), 120.0)
        except ValueError:
            wait = 0.0
        deadline = time.monotonic() + wait
        with session.lock:
            while not session.finished() and time.monotonic() < deadline:
                session.lock.wait(min(POLL, max(0.0, deadline - time.monotonic())))
        self.reply(200, session.report())

    def do_DELETE(self):
        REGISTRY.last_activity = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        session = self.session_of(url.path) if url.path.startswith("/sessions/") else None
        if session is None:
            self.reply(404, {"error": "no such session"})
            return
        session.close()
        session.thread.join(5)
        REGISTRY.remove(session.id)
        self.reply(200, session.report())


def serve(scratch, idle):
    partners.load_partner_modules()
    server = ThreadingHTTPServer(("127.0.0.1", 0), ControlHandler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    write_atomic(os.path.join(scratch, "partnerpeer.pid"), str(os.getpid()))
    write_atomic(os.path.join(scratch, "partnerpeer.port"), str(server.server_address[1]))
    signal.signal(signal.SIGTERM, lambda *_: REGISTRY.stop.set())
    signal.signal(signal.SIGINT, lambda *_: REGISTRY.stop.set())
    started = time.monotonic()
    while not REGISTRY.stop.wait(0.25):
        now = time.monotonic()
        if now - REGISTRY.last_activity > idle or now - started > MAX_LIFETIME:
            break
    server.shutdown()
    with REGISTRY.lock:
        for s in REGISTRY.sessions.values():
            s.stop.set()
    if still_ours(scratch, "partnerpeer"):
        remove_files(scratch, ("partnerpeer.port", "partnerpeer.pid"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("action", choices=["start", "stop", "serve"])
    ap.add_argument("--scratch", default=os.environ.get("QV_SCRATCH_DIR", "."))
    ap.add_argument("--idle", type=float, default=900)
    a = ap.parse_args()
    scratch = os.path.abspath(a.scratch)
    if a.action == "start":
        return start_daemon(scratch, "partnerpeer", __file__, ["serve", "--scratch", scratch, "--idle", str(a.idle)],
                            ("partnerpeer.port",))
    if a.action == "stop":
        stop_running(scratch, "partnerpeer", __file__)
        return 0
    serve(scratch, a.idle)
    return 0


if __name__ == "__main__":
    sys.exit(main())
