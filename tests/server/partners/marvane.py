"""The Marvane desktop client as the partner peer plays it (op_id 2728).

The launcher's messages reach the client as one stream without delimiters: each message is the
base64 text of its AES-128-CBC ciphertext (zero padded), except the game-exit notice, which is plain
JSON ending in a line feed, and the heartbeat answer, the single character "0". The framing here
finds the end of each base64 message by deciphering ever longer prefixes until one reads as a whole
JSON text with its line feed and zero padding (base64 "=" padding also ends a message). The client
sends raw ciphertext, one message per write, and single-byte heartbeats (sent raw by a script).

Key and vector are those the client is configured with; the defaults are the shipped ones.
"""
import base64
import json

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from partners import option_bytes, register_cipher, register_framing, register_partner

DEFAULTS = {"key": "PrenholtWuskfemb", "iv": "7qTrW3nePx9Lmv2K", "padding": "zero"}
HEARTBEAT_ANSWER = b"0"


def _aes(options):
    key = option_bytes(options, "key", DEFAULTS["key"].encode())
    iv = option_bytes(options, "iv", DEFAULTS["iv"].encode())
    return Cipher(algorithms.AES(key), modes.CBC(iv))


def _decipher(aes, data):
    d = aes.decryptor()
    return d.update(data) + d.finalize()


def _b64_length(blocks):
    return 4 * ((16 * blocks + 2) // 3)


def _is_message(plain):
    """A whole message: JSON text, one line feed, then zero bytes only."""
    text = plain.rstrip(b"\0")
    if not text.endswith(b"\n"):
        return False
    try:
        json.loads(text.decode("utf-8"))
        return True
    except ValueError:
        return False


class MarvaneStreamFraming:
    def __init__(self, options):
        self.aes = _aes(options)
        self.pending = b""

    def _message_end(self, buf):
        """Length of the base64 message at the start of buf; None while it is incomplete."""
        brace = buf.find(b"{")  # a plain message begins: no base64 message reaches past it
        if brace >= 0:
            buf = buf[:brace]
        blocks = 1
        while _b64_length(blocks) <= len(buf):
            n = _b64_length(blocks)
            piece = buf[:n]
            try:
                data = base64.b64decode(piece, validate=True)
            except ValueError:
                return None  # no base64 message begins here
            if piece.endswith(b"="):
                # Base64 padding only ever ends a message (an empty text's block of zeros too).
                return n if len(data) == 16 * blocks else None
            # The last group of the piece may carry bits of the next block: only whole blocks count.
            if _is_message(_decipher(self.aes, data[:16 * blocks])):
                return n
            blocks += 1
        return None

    def _readable_at(self, buf):
        return not buf or buf.startswith(b"{") or self._message_end(buf) is not None

    def split(self, data):
        self.pending += data
        out = []
        while self.pending:
            buf = self.pending
            if buf.startswith(b"{"):
                end = buf.find(b"\n")
                if end < 0:
                    break
                out.append(buf[:end + 1])
                self.pending = buf[end + 1:]
                continue
            end = self._message_end(buf)
            if buf.startswith(HEARTBEAT_ANSWER) and end is None:
                # "0" also begins some base64 texts: it is the heartbeat answer when the rest is a
                # message of its own, or when nothing else came with it.
                zeros = len(buf) - len(buf.lstrip(HEARTBEAT_ANSWER))
                if any(self._readable_at(buf[i:]) for i in range(1, zeros + 1)):
                    out.append(HEARTBEAT_ANSWER)
                    self.pending = buf[1:]
                    continue
            if end is None:
                break
            out.append(buf[:end])
            self.pending = buf[end:]
        return out

    def frame(self, message):
        return message


class MarvaneCipher:
    """In: base64 of the ciphertext (plain JSON and the heartbeat answer pass as they are; one
    block of zero bytes stands for an empty text). Out: the raw ciphertext, zero padded."""

    def __init__(self, options):
        self.aes = _aes(options)
        self.padding = options.get("padding", DEFAULTS["padding"])

    def decode(self, message):
        if message.startswith(b"{") or message == HEARTBEAT_ANSWER:
            return message
        data = base64.b64decode(message, validate=True)
        if not data or len(data) % 16:
            raise ValueError("ciphertext of %d bytes is no whole number of blocks" % len(data))
        if data == bytes(len(data)):
            return b""
        return _decipher(self.aes, data).rstrip(b"\0")

    def encode(self, plain):
        if self.padding == "pkcs7":
            n = 16 - len(plain) % 16
            padded = plain + bytes([n]) * n
        else:
            padded = plain + bytes(-len(plain) % 16) if plain else bytes(16)
        e = self.aes.encryptor()
        return e.update(padded) + e.finalize()


register_framing("marvane-stream", MarvaneStreamFraming)
register_cipher("marvane", MarvaneCipher)
register_partner("marvane", framing="marvane-stream", cipher="marvane")
