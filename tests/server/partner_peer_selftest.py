#!/usr/bin/env python3
"""Checks of the partner peer itself, with plain Python clients: what it records, that it fails a
script whose messages do not come, that its WebSocket side follows the protocol, and the ciphers
of the partner registry. It starts a peer of its own in a temporary folder.

    python3 partner_peer_selftest.py
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import partner_peer  # noqa: E402
import partners  # noqa: E402

PORT = 0


def control(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (PORT, path), data=data, method=method)
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read().decode())


def start(script):
    return control("POST", "/sessions", script)


def report(sid, wait=10):
    return control("GET", "/sessions/%d?wait=%s" % (sid, wait))


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.settimeout(5)
    return s


def recv_until(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def ws_connect(port, path):
    s = connect(port)
    s.sendall(("GET %s HTTP/1.1\r\nHost: localhost:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
               % (path, port)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    return s, head.decode("latin-1")


def ws_frame(opcode, payload, masked=True, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    flag = 0x80 if masked else 0
    head += bytes([flag | n]) if n < 126 else bytes([flag | 126]) + struct.pack(">H", n)
    if not masked:
        return head + payload
    mask = b"\x11\x22\x33\x44"
    return head + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload))


def ws_read(sock):
    b0, b1 = recv_until(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", recv_until(sock, 2))[0]
    return b0 & 0x0F, recv_until(sock, n)


class PartnerPeerTest(unittest.TestCase):
    def test_tcp_lines_exchange_is_played_and_recorded(self):
        s = start({"partner": "lines", "ignore": [{"match": "h", "reply": "h-ack"}], "steps": [
            {"expect": {"json_has": {"cmd": "hello"}}},
            {"send": {"json": {"cmd": "welcome", "n": 1}}},
            {"expect": "second"},
            {"expect_close": True, "wait_ms": 3000}]})
        c = connect(s["port"])
        self.addCleanup(c.close)
        c.sendall(b'{"cmd":"hello","v":2}\nh\nsec')  # a heartbeat between, a message over two sends
        self.assertEqual(recv_until(c, 6), b"h-ack\n")
        self.assertEqual(recv_until(c, 24), b'{"cmd":"welcome","n":1}\n')
        c.sendall(b"ond\n")
        time.sleep(0.2)
        c.close()
        r = report(s["id"])
        self.assertEqual(r["state"], "passed", r["errors"])
        self.assertEqual([m["text"] for m in r["received"]], ['{"cmd":"hello","v":2}', "h", "second"])
        self.assertEqual(r["received"][0]["json"], {"cmd": "hello", "v": 2})
        self.assertEqual([m["text"] for m in r["sent"]], ["h-ack", '{"cmd":"welcome","n":1}'])

    def test_wrong_missing_or_late_messages_fail_the_session(self):
        cases = [
            ("wrong message", [{"expect": "a"}], b"b", "expected \"a\", received \"b\""),
            ("nothing in time", [{"expect": "a", "wait_ms": 300}], b"", "nothing came within 300 ms"),
            ("link left open", [{"expect_close": True, "wait_ms": 300}], b"", "did not close within 300 ms"),
        ]
        for what, steps, send, error in cases:
            with self.subTest(what):
                s = start({"steps": steps})
                c = connect(s["port"])
                if send:
                    c.sendall(send)
                r = report(s["id"])
                c.close()
                self.assertEqual(r["state"], "failed")
                self.assertIn(error, r["errors"][0])
        s = start({"accept_ms": 300, "steps": []})
        r = report(s["id"])
        self.assertEqual(r["state"], "failed")
        self.assertIn("no connection within 300 ms", r["errors"][0])

    def test_a_timed_flood_goes_on_for_its_time_and_events_carry_the_wall_clock(self):
        s = start({"steps": [{"send_repeat": {"raw": "h\t", "for_ms": 600}}, {"close": True}]})
        c = connect(s["port"])
        self.addCleanup(c.close)
        began = time.time()
        got = 0
        while True:
            chunk = c.recv(65536)
            if not chunk:
                break
            got += len(chunk)
        self.assertGreaterEqual(time.time() - began, 0.5)
        r = report(s["id"])
        self.assertEqual(r["state"], "passed", r["errors"])
        sent = [e for e in r["events"] if e["event"].startswith("sent ")]
        self.assertEqual(sent[0]["event"], "sent %d repeats of 2 bytes" % (got // 2))
        closed = [e for e in r["events"] if e["event"] == "closed by the peer"][0]
        self.assertLessEqual(abs(closed["unix_ms"] - time.time() * 1000), 10000)

    def test_websocket_handshake_frames_and_close(self):
        s = start({"transport": "websocket", "path": "/websocket/u-7", "steps": [
            {"expect": {"json": {"cmd": "login"}}},
            {"send": "one"}, {"send": "two"},
            {"expect": "frag" + "mented"},
            {"close": True}]})
        c, head = ws_connect(s["port"], "/websocket/u-7")
        self.assertIn("101 Switching Protocols", head)
        self.assertIn("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", head)  # RFC 6455's example
        c.sendall(ws_frame(1, b'{"cmd":"login"}'))
        self.assertEqual(ws_read(c), (1, b"one"))
        self.assertEqual(ws_read(c), (1, b"two"))
        c.sendall(ws_frame(9, b"hb"))
        self.assertEqual(ws_read(c), (10, b"hb"))  # the pong answers the ping
        c.sendall(ws_frame(1, b"frag", fin=False) + ws_frame(0, b"mented"))
        self.assertEqual(ws_read(c)[0], 8)
        c.close()
        r = report(s["id"])
        self.assertEqual(r["state"], "passed", r["errors"])
        self.assertEqual([m["text"] for m in r["received"]], ['{"cmd":"login"}', "fragmented"])

    def test_websocket_send_together_writes_several_frames_at_once(self):
        s = start({"transport": "websocket", "steps": [
            {"send_together": ["one", {"raw_b64": base64.b64encode(b"\xff\x00").decode()}, {"json": {"a": 1}}]},
            {"expect": "read"}]})
        c, head = ws_connect(s["port"], "/websocket/x")
        self.addCleanup(c.close)
        self.assertIn("101 Switching Protocols", head)
        self.assertEqual([ws_read(c) for _ in range(3)], [(1, b"one"), (1, b"\xff\x00"), (1, b'{"a":1}')])
        c.sendall(ws_frame(1, b"read"))
        r = report(s["id"])
        self.assertEqual(r["state"], "passed", r["errors"])
        self.assertEqual([m["raw"] for m in r["sent"]], [False, True, False])

    def test_websocket_refuses_another_path_and_unmasked_frames(self):
        s = start({"transport": "websocket", "path": "/websocket/u-7", "steps": [{"expect": {"any": True}}]})
        c, head = ws_connect(s["port"], "/websocket/other")
        c.close()
        self.assertIn("404", head.split("\r\n")[0])
        r = report(s["id"])
        self.assertEqual(r["state"], "failed")
        self.assertIn("path /websocket/other, expected /websocket/u-7", r["errors"][0])

        s = start({"transport": "websocket", "steps": [{"expect": {"any": True}}]})
        c, head = ws_connect(s["port"], "/websocket/x")
        c.sendall(ws_frame(1, b"bare", masked=False))
        self.assertEqual(ws_read(c), (8, struct.pack(">H", 1002)))
        c.close()
        r = report(s["id"])
        self.assertEqual(r["state"], "failed")
        self.assertIn("without a mask", r["errors"][0])

    def test_an_answer_is_never_recorded_before_the_message_it_answers(self):
        # The sending thread stalls after its write (as on a loaded machine) while the client
        # answers at once: the answer's time must still not come before the time of what it answers.
        write = partner_peer.TcpLink.send

        def stalling_send(link, wire):
            write(link, wire)
            time.sleep(0.2)

        with unittest.mock.patch.object(partner_peer.TcpLink, "send", stalling_send):
            session = partner_peer.Session(1, {"partner": "lines", "steps": [
                {"send": "question"}, {"expect": "answer"}, {"expect_close": True, "wait_ms": 3000}]})
            self.addCleanup(session.close)
            c = connect(session.port)
            self.assertEqual(recv_until(c, 9), b"question\n")
            c.sendall(b"answer\n")
            c.close()
            deadline = time.monotonic() + 10
            while not session.finished() and time.monotonic() < deadline:
                time.sleep(0.05)
        r = session.report()
        self.assertEqual(r["state"], "passed", r["errors"])
        self.assertLessEqual(r["sent"][0]["t"], r["received"][0]["t"], r)

    def test_partner_cipher_reads_and_writes_the_wire_form(self):
        # AES-128-CBC, NIST SP 800-38A F.2.1: the first block.
        key = "2b7e151628aed2a6abf7158809cf4f3c"
        iv = "000102030405060708090a0b0c0d0e0f"
        c = partners.AesCbcCipher({"key_hex": key, "iv_hex": iv, "padding": "zero"})
        block = bytes.fromhex("6bc1bee22e409f96e93d7e117393172a")
        self.assertEqual(c.encode(block).hex(), "7649abac8119b246cee98e9b12e9197d")
        self.assertEqual(len(partners.AesCbcCipher({"key_hex": key}).encode(block)), 32)  # PKCS#7: a whole block more
        partners.register_partner("selftest-aes", framing="delimited", cipher="aes-cbc",
                                  options={"key": "0123456789abcdef", "base64_in": True, "base64_out": True,
                                           "delimiter_hex": "09"})
        framing, cipher, _ = partners.make_codec("selftest-aes")
        wire = framing.frame(cipher.encode(b'{"action":"init"}'))
        self.assertTrue(wire.endswith(b"\t"))
        messages = framing.split(wire[:5]) + framing.split(wire[5:])
        self.assertEqual([cipher.decode(m) for m in messages], [b'{"action":"init"}'])
        with self.assertRaises(ValueError):
            cipher.decode(base64.b64encode(b"short"))


def main():
    global PORT
    scratch = tempfile.mkdtemp(prefix="partnerpeer-selftest-")
    peer = os.path.join(HERE, "partner_peer.py")
    subprocess.run([sys.executable, peer, "start", "--scratch", scratch, "--idle", "120"], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)
    try:
        with open(os.path.join(scratch, "partnerpeer.port")) as f:
            PORT = int(f.read())
        result = unittest.main(exit=False, verbosity=1).result
        return 0 if result.wasSuccessful() else 1
    finally:
        subprocess.run([sys.executable, peer, "stop", "--scratch", scratch], timeout=30)


if __name__ == "__main__":
    sys.exit(main())
