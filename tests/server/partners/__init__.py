"""The partner registry of the partner peer (tests/server/partner_peer.py): how each partner program
frames its messages on a TCP stream and how it enciphers them.

A framing turns the bytes of a TCP stream into messages and a message into bytes; it lives as
long as its connection, so it may keep a partial message between reads:

    class MyFraming:
        def __init__(self, options): ...
        def split(self, data):   # bytes of one read -> list of complete messages (bytes)
        def frame(self, message): # bytes -> bytes to send

On a WebSocket link every WebSocket message is one message and no framing is used.

A cipher turns a received message into its plain text and a plain text into the message to send
(the two directions may differ: a partner may send raw ciphertext and receive base64):

    class MyCipher:
        def __init__(self, options): ...
        def decode(self, message):  # bytes -> plain bytes; raises ValueError when it cannot
        def encode(self, plain):    # bytes -> bytes

A partner names a framing, a cipher and default options; a session script names a partner and may
add options of its own. Each partner of a channel adds one module to this folder that registers
what it needs, e.g. partners/marvane.py:

    from partners import register_partner
    register_partner("marvane", framing="chunk", cipher="aes-cbc",
                     options={"key": "...", "padding": "zero", "base64_in": True})

Every module of this folder is imported when the partner peer starts.
"""
import base64
import importlib
import pkgutil

FRAMINGS = {}
CIPHERS = {}
PARTNERS = {}


def register_framing(name, cls):
    FRAMINGS[name] = cls


def register_cipher(name, cls):
    CIPHERS[name] = cls


def register_partner(name, framing="chunk", cipher="none", options=None):
    if framing not in FRAMINGS:
        raise ValueError("partner %s: unknown framing %s" % (name, framing))
    if cipher not in CIPHERS:
        raise ValueError("partner %s: unknown cipher %s" % (name, cipher))
    PARTNERS[name] = {"framing": framing, "cipher": cipher, "options": dict(options or {})}


def make_codec(partner, options=None):
    """(framing, cipher, merged options) for a partner name and a script's own options."""
    if partner not in PARTNERS:
        raise ValueError("unknown partner %s (known: %s)" % (partner, ", ".join(sorted(PARTNERS))))
    p = PARTNERS[partner]
    merged = dict(p["options"])
    merged.update(options or {})
    return FRAMINGS[p["framing"]](merged), CIPHERS[p["cipher"]](merged), merged


def option_bytes(options, name, default=b""):
    """An option given as text, or as hexadecimal digits under NAME_hex."""
    if name + "_hex" in options:
        return bytes.fromhex(options[name + "_hex"])
    value = options.get(name)
    return value.encode("utf-8") if isinstance(value, str) else default


# --- framings -----------------------------------------------------------------------------------

class ChunkFraming:
    """Every read is one message, as the launcher's own link clients take it; nothing is added."""

    def __init__(self, options):
        pass

    def split(self, data):
        return [data] if data else []

    def frame(self, message):
        return message


class DelimitedFraming:
    """Messages end with a delimiter (option "delimiter", default a line feed); it is not part of
    the message."""

    def __init__(self, options):
        self.delimiter = option_bytes(options, "delimiter", b"\n")
        self.pending = b""

    def split(self, data):
        self.pending += data
        parts = self.pending.split(self.delimiter)
        self.pending = parts.pop()
        return parts

    def frame(self, message):
        return message + self.delimiter


# --- ciphers ------------------------------------------------------------------------------------

class PlainCipher:
    def __init__(self, options):
        pass

    def decode(self, message):
        return message

    def encode(self, plain):
        return plain


class Base64Cipher:
    """Standard base64 both ways; line breaks in a received message are skipped."""

    def __init__(self, options):
        pass

    def decode(self, message):
        return base64.b64decode(message.replace(b"\r", b"").replace(b"\n", b""), validate=True)

    def encode(self, plain):
        return base64.b64encode(plain)


class AesCbcCipher:
    """AES-CBC with a fixed key and initialisation vector.

    Options: "key" (text) or "key_hex"; "iv" or "iv_hex" (default 16 zero bytes); "padding":
    "pkcs7" (default) or "zero" (zero bytes up to the block; trailing zeros are cut when reading);
    "base64_in" / "base64_out": the received / sent message is base64 of the ciphertext.
    """

    def __init__(self, options):
        self.key = option_bytes(options, "key")
        self.iv = option_bytes(options, "iv", bytes(16))
        if len(self.key) not in (16, 24, 32) or len(self.iv) != 16:
            raise ValueError("aes-cbc needs a 16, 24 or 32 byte key and a 16 byte iv")
        self.padding = options.get("padding", "pkcs7")
        self.base64_in = bool(options.get("base64_in"))
        self.base64_out = bool(options.get("base64_out"))

    def _cipher(self):
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
        return Cipher(algorithms.AES(self.key), modes.CBC(self.iv))

    def decode(self, message):
        data = Base64Cipher(None).decode(message) if self.base64_in else message
        if not data or len(data) % 16:
            raise ValueError("ciphertext of %d bytes is no whole number of blocks" % len(data))
        d = self._cipher().decryptor()
        plain = d.update(data) + d.finalize()
        if self.padding == "zero":
            return plain.rstrip(b"\0")
        n = plain[-1]
        if not 1 <= n <= 16 or plain[-n:] != bytes([n]) * n:
            raise ValueError("bad PKCS#7 padding")
        return plain[:-n]

    def encode(self, plain):
        if self.padding == "zero":
            padded = plain + bytes(-len(plain) % 16) if plain else bytes(16)
        else:
            n = 16 - len(plain) % 16
            padded = plain + bytes([n]) * n
        e = self._cipher().encryptor()
        data = e.update(padded) + e.finalize()
        return base64.b64encode(data) if self.base64_out else data


register_framing("chunk", ChunkFraming)
register_framing("delimited", DelimitedFraming)
register_cipher("none", PlainCipher)
register_cipher("base64", Base64Cipher)
register_cipher("aes-cbc", AesCbcCipher)

# "plain": the bytes as they come, each read one message; "lines": one message per line.
register_partner("plain")
register_partner("lines", framing="delimited")


def load_partner_modules():
    """Imports every module of this folder, so each registers its partner."""
    for info in pkgutil.iter_modules(__path__):
        importlib.import_module(__name__ + "." + info.name)
