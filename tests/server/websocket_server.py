"""The server side of the WebSocket protocol (RFC 6455) for the test peers: the upgrade answer,
unmasked server frames and the reading of masked client frames. Only the standard library.
"""
import base64
import hashlib
import struct

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_HEADER = 16 * 1024
MAX_FRAME = 1 << 20

OP_CONTINUATION, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0x0, 0x1, 0x2, 0x8, 0x9, 0xA


def accept_for(key):
    """Sec-WebSocket-Accept for the client's Sec-WebSocket-Key (bytes)."""
    return base64.b64encode(hashlib.sha1(key + GUID).digest())


def server_frame(opcode, payload, fin=True):
    """One unmasked frame, as a server sends it."""
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n <= 0xFFFF:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


def close_frame(status):
    return server_frame(OP_CLOSE, struct.pack(">H", status))


def parse_upgrade(head):
    """(method, path, {lower-case name: value}) of a request head (bytes without the blank line)."""
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    method = parts[0].decode("latin-1") if parts else ""
    path = parts[1].decode("latin-1") if len(parts) > 2 else ""
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers[name.strip().lower().decode("latin-1")] = value.strip()
    return method, path, headers


def upgrade_problem(method, headers):
    """Why a request is no valid WebSocket upgrade, or None."""
    if method != "GET":
        return "method %s" % method
    if b"websocket" not in headers.get("upgrade", b"").lower():
        return "no Upgrade: websocket"
    if b"upgrade" not in headers.get("connection", b"").lower():
        return "no Connection: Upgrade"
    if headers.get("sec-websocket-version", b"") != b"13":
        return "Sec-WebSocket-Version is not 13"
    try:
        if len(base64.b64decode(headers.get("sec-websocket-key", b""), validate=True)) != 16:
            return "Sec-WebSocket-Key is not 16 bytes"
    except ValueError:
        return "Sec-WebSocket-Key is not base64"
    return None


def upgrade_answer(key):
    return (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Accept: " + accept_for(key) + b"\r\n\r\n")


def take_frame(buf):
    """Parses one client frame at the start of buf.

    Returns None when more bytes are needed, else (fin, opcode, payload or None, rest), with a
    None payload for a frame that is not masked (clients must mask every frame). Raises ValueError
    for a frame above MAX_FRAME.
    """
    if len(buf) < 2:
        return None
    b0, b1 = buf[0], buf[1]
    masked, n, pos = b1 & 0x80, b1 & 0x7F, 2
    if n == 126:
        if len(buf) < 4:
            return None
        n, pos = struct.unpack(">H", buf[2:4])[0], 4
    elif n == 127:
        if len(buf) < 10:
            return None
        n, pos = struct.unpack(">Q", buf[2:10])[0], 10
    if n > MAX_FRAME:
        raise ValueError("frame too large")
    if not masked:
        return (bool(b0 & 0x80), b0 & 0x0F, None, buf[pos + n:])
    if len(buf) < pos + 4 + n:
        return None
    mask = buf[pos:pos + 4]
    body = buf[pos + 4:pos + 4 + n]
    data = bytes(c ^ mask[i % 4] for i, c in enumerate(body))
    return (bool(b0 & 0x80), b0 & 0x0F, data, buf[pos + 4 + n:])
