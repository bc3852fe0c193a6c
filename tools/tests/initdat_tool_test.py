#!/usr/bin/env python3
"""initdat_tool as a publisher runs it: encode refuses what the launcher would not read, decode
refuses what it cannot decipher whole, both with the cause and a non-zero exit and nothing written;
what it writes is the guide's OpenSSL form (AES-128-CBC, PKCS#7, raw binary).

  initdat_tool_test.py TOOL KEY_HEADER

KEY_HEADER is the generated header with the build's key and vector (the tool's own build).
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TOOL = ""
KEY = b""
IV = b""


def encipher(plain, key=None, pad=True):
    if pad:
        padder = padding.PKCS7(128).padder()
        plain = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key or KEY), modes.CBC(IV)).encryptor()
    return enc.update(plain) + enc.finalize()


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def run_tool(self, mode, data):
        src = os.path.join(self.tmp.name, "in")
        dst = os.path.join(self.tmp.name, "out")
        if os.path.exists(dst):
            os.remove(dst)
        with open(src, "wb") as f:
            f.write(data)
        run = subprocess.run([TOOL, mode, src, dst], capture_output=True, text=True, timeout=60)
        out = None
        if os.path.exists(dst):
            with open(dst, "rb") as f:
                out = f.read()
        return run.returncode, run.stderr, out

    def test_encode_writes_what_openssl_writes_and_decode_gives_it_back(self):
        cases = [
            b'{"op_id": "3833", "game_id": "9001"}',
            b'{"game_name": "caf\xc3\xa9 \xe4\xb8\xad"}',             # UTF-8 beyond ASCII
            b'{}',
            b'{"a": "' + b"x" * 4071 + b'"}',                          # 4,080 bytes exactly
            b'{"op_id": "1", "unknown_key": 7, "nested": {"x": [1]}}',  # keys it does not read: any type
            b'{"op_id": "1"}\n',
        ]
        self.assertEqual(len(cases[3]), 4080)
        for plain in cases:
            with self.subTest(plain=plain[:40]):
                rc, err, out = self.run_tool("encode", plain)
                self.assertEqual(rc, 0, err)
                self.assertEqual(out, encipher(plain))
                rc, err, back = self.run_tool("decode", out)
                self.assertEqual(rc, 0, err)
                self.assertEqual(back, plain)

    def test_encode_refuses_what_the_launcher_would_not_read(self):
        cases = [
            (b"", "holds no JSON object"),
            (b"op_id=3833", "holds no JSON object"),
            (b'["op_id", "3833"]', "holds no JSON object"),
            (b'"text"', "holds no JSON object"),
            (b'{"op_id": "3833"', "holds no JSON object"),
            (b'\xef\xbb\xbf{"op_id": "3833"}', "byte-order mark"),
            (b'{"op_id": 3833}', 'key "op_id" is a number, not a text'),
            (b'{"op_id": "3833", "game_id": null, "bind_flag": true, "dump_url": ["a"]}',
             'key "game_id" is null, not a text (write "game_id": "..."); key "bind_flag" is true or '
             'false, not a text (write "bind_flag": "..."); key "dump_url" is an array, not a text'),
            (b'{"collect_url": {"url": "x"}}', 'key "collect_url" is an object'),
            (b'{"a": "' + b"x" * 4072 + b'"}', "4081 bytes, over the 4,080"),
            (b'{"a": "' + b"x" * 100000 + b'"}', "over the 4,080"),
        ]
        for plain, cause in cases:
            with self.subTest(plain=plain[:40]):
                rc, err, out = self.run_tool("encode", plain)
                self.assertEqual(rc, 1, err)
                self.assertIn(cause, err)
                self.assertIn("nothing written", err)
                self.assertIsNone(out, "no file may be left")

    def test_decode_refuses_what_it_cannot_decipher_whole(self):
        good = encipher(b'{"op_id": "3833"}')
        other_key = bytes(b ^ 0x5A for b in KEY)
        cases = [
            (b"", "missing or empty"),
            (encipher(b'{"op_id": "3833"}', key=other_key), "cannot be deciphered"),
            (good[:-1], "cannot be deciphered"),                                     # a byte short
            (good[:-16] + bytes(16), "cannot be deciphered"),                       # a damaged last block
            (encipher(b'{"op_id": "3833"}' + b"\0" * 15, pad=False), "cannot be deciphered"),  # zero padding
            (encipher(b"not json at all"), "holds no JSON object"),
            (encipher(b'\xef\xbb\xbf{"op_id": "3833"}'), "byte-order mark"),
            (encipher(b'{"a": "' + b"x" * 5000 + b'"}'), "over the 4,096 bytes"),
        ]
        for data, cause in cases:
            with self.subTest(cause=cause, size=len(data)):
                rc, err, out = self.run_tool("decode", data)
                self.assertEqual(rc, 1, err)
                self.assertIn(cause, err)
                self.assertIsNone(out)

    def test_decode_warns_of_keys_the_launcher_leaves_out(self):
        plain = b'{"op_id": 3833}'
        rc, err, out = self.run_tool("decode", encipher(plain))
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, plain)
        self.assertIn('warning: key "op_id" is a number', err)

    def test_encode_warns_of_plain_http_off_this_machine_and_writes(self):
        cases = [
            ("http://updates.example.com/client/update", True),
            ("HTTP://10.0.0.5:8080/u", True),
            ("https://updates.example.com/client/update", False),
            ("http://127.0.0.1:8080/u", False),
            ("http://localhost/u", False),
        ]
        for url, warned in cases:
            with self.subTest(url=url):
                plain = json.dumps({"op_id": "3833", "update_url": url, "collect_url": "https://c.example.com/e"})
                rc, err, out = self.run_tool("encode", plain.encode())
                self.assertEqual(rc, 0, err)
                self.assertEqual(out, encipher(plain.encode()))
                self.assertEqual(warned, "warning: update_url = %s is not an https address" % url in err, err)
                self.assertNotIn("collect_url", err)

    def test_verini_says_what_the_request_sends_or_refuses(self):
        cases = [
            (b"[General]\r\nversion=1.0.4\r\nver_code=104\r\n", 0, "sends interior_version=104"),
            (b"[general]\nVER_CODE = 7 \n", 0, "sends interior_version=7"),
            (b"[General]\nversion=1.0.4\n", 0, "sends interior_version=0 (no ver_code"),
            (b"[General]\nver_code=1.0.4\n", 1, 'ver_code "1.0.4" is not a whole number'),
            (b"[General]\nver_code=-3\n", 1, 'ver_code "-3" is not a whole number'),
            (b"[General]\nver_code=99999999999\n", 1, "is not a whole number"),
            (b"[Other]\nver_code=1.0\n[General]\nver_code=5\n", 0, "sends interior_version=5"),
        ]
        for data, code, said in cases:
            with self.subTest(data=data):
                src = os.path.join(self.tmp.name, "ver.ini")
                with open(src, "wb") as f:
                    f.write(data)
                run = subprocess.run([TOOL, "verini", src], capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertIn(said, run.stdout + run.stderr)

    def test_usage(self):
        run = subprocess.run([TOOL, "encode"], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        rc, err, out = self.run_tool("sign", b"{}")
        self.assertEqual(rc, 2, err)
        self.assertIsNone(out)


def read_key_header(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    values = dict(re.findall(r'#define\s+(QV_INITDATA_\w+)\s+"([^"]*)"', text))
    return values["QV_INITDATA_KEY"].encode("ascii"), values["QV_INITDATA_IV"].encode("ascii")


if __name__ == "__main__":
    TOOL = sys.argv[1]
    KEY, IV = read_key_header(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
