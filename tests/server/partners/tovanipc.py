"""The TovaniPC desktop client as the partner peer plays it (op_id 3604).

Every message is one frame: a 12-byte little-endian header (version 1000, flags, body length) and
the body, a JSON text. Flag 0x10 marks a body enciphered with AES-128-CBC under the link key and the
vector "7qTrW3nePx9Lmv2K", zero filled to whole blocks (no block is added to a text that fills its
last one). The client hands the link key out itself: the init answer it sends (msg_id 1,
error_code 0, "datastr" of exactly 16 bytes) goes out plain, and every later message of the double
is enciphered with that key and flagged 0x10. Before that the double sends plain frames with flags 0.

Frames the launcher sends are taken from the stream by their length, so split and merged frames
read as the client reads them. A frame the double cannot read (a bad version or length, a body
flagged 0x10 before the key was handed out, or a ciphertext of no whole blocks) is recorded with
its error. Options: "key" / "key_hex" (a link key known from the start), "iv" / "iv_hex".
The record's "wire_b64" holds the whole frame, header included.
"""
import json
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from partners import option_bytes, register_cipher, register_framing, register_partner

VERSION = 1000
ENCIPHERED = 0x10
HEADER = 12
MAX_BODY = 10 * 1024 * 1024
IV = b"7qTrW3nePx9Lmv2K"


def header(flags, length, version=VERSION):
    return struct.pack("<III", version, flags, length)


class TovaniFraming:
    def __init__(self, options):
        self.pending = b""

    def split(self, data):
        self.pending += data
        out = []
        while len(self.pending) >= HEADER:
            version, _, length = struct.unpack("<III", self.pending[:HEADER])
            if version != VERSION or length > MAX_BODY:
                raise ValueError("not a frame: version %d, length %d" % (version, length))
            if len(self.pending) < HEADER + length:
                break
            out.append(self.pending[:HEADER + length])
            self.pending = self.pending[HEADER + length:]
        return out

    def frame(self, message):
        return message  # the cipher writes the whole frame


class TovaniCipher:
    def __init__(self, options):
        key = option_bytes(options, "key")
        self.key = key if len(key) == 16 else None
        self.iv = option_bytes(options, "iv", IV)

    def _aes(self):
        return Cipher(algorithms.AES(self.key), modes.CBC(self.iv))

    def decode(self, message):
        _, flags, length = struct.unpack("<III", message[:HEADER])
        body = message[HEADER:HEADER + length]
        if not flags & ENCIPHERED:
            return body
        if self.key is None:
            raise ValueError("a body flagged 0x10 before the link key was handed out")
        if not body or len(body) % 16:
            raise ValueError("ciphertext of %d bytes is no whole number of blocks" % len(body))
        d = self._aes().decryptor()
        return (d.update(body) + d.finalize()).rstrip(b"\0")

    def encode(self, plain):
        if self.key is None:
            frame = header(0, len(plain)) + plain
            self._take_key(plain)
            return frame
        e = self._aes().encryptor()
        body = e.update(plain + bytes(-len(plain) % 16)) + e.finalize()
        return header(ENCIPHERED, len(body)) + body

    def _take_key(self, plain):
        """A successful init answer hands out the key for every later frame."""
        try:
            message = json.loads(plain.decode("utf-8"))
        except ValueError:
            return
        if not isinstance(message, dict) or str(message.get("msg_id")) != "1":
            return
        if str(message.get("error_code", 0)) != "0":
            return
        key = message.get("datastr")
        if isinstance(key, str) and len(key.encode("utf-8")) == 16:
            self.key = key.encode("utf-8")


register_framing("tovanipc", TovaniFraming)
register_cipher("tovanipc", TovaniCipher)
register_partner("tovanipc", framing="tovanipc", cipher="tovanipc")
