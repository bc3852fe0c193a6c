/*
 * Builds and checks the byte strings of a WebSocket client, while the caller does the reading and
 * writing. One key ties the handshake together: it goes into the upgrade request, and the same
 * text must be given to CheckUpgradeAnswer, which compares the server's answer with the hash
 * expected for it. After that, outgoing payloads become masked frames and incoming bytes are
 * parsed one frame at a time. The two checks of received data keep nothing between calls, so after
 * kIncomplete the caller adds bytes and passes the buffer again from the same start.
 */
#include "websocket_codec.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <random>

namespace linkkit {
namespace {

// The fixed text that RFC 6455 has both sides append to the key; with one character changed, no
// conforming server's answer would match.
const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string Base64(const unsigned char* data, size_t length) {
    // EVP_EncodeBlock writes four characters per started group of three bytes and then a NUL,
    // hence the extra byte. 16 bytes need 4 * 6 + 1 = 25, and the resize below drops the NUL to
    // leave 24.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, static_cast<int>(length));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

void RandomBytes(unsigned char* out, size_t length) {
    if (RAND_bytes(out, static_cast<int>(length)) == 1) return;
    // The mask only has to be unpredictable to intermediaries; a seeded engine is the fall-back.
    static thread_local std::mt19937 engine{std::random_device{}()};
    // One draw per byte, of which the cast keeps the low eight bits. The engine is thread_local,
    // so no lock is needed.
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(engine());
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7F would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

}  // namespace

std::string MakeWebSocketKey() {
    unsigned char raw[16];
    RandomBytes(raw, sizeof(raw));
    return Base64(raw, sizeof(raw));
}

std::string WebSocketAcceptFor(const std::string& key) {
    std::string text = key + kWebSocketGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    // Hashes the base64 text of the key, not the 16 bytes behind it. The raw 20-byte digest is
    // then encoded, which gives 28 characters.
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return Base64(digest, sizeof(digest));
}

std::string BuildUpgradeRequest(const std::string& host, const std::string& port, const std::string& path,
                                const std::string& key) {
    std::string request = "GET " + (path.empty() ? std::string("/") : path) + " HTTP/1.1\r\n";
    request += "Host: " + host + ":" + port + "\r\n";
    request += "Upgrade: websocket\r\n";
    request += "Connection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: " + key + "\r\n";
    // The second line break is the empty line that ends the header block; without it the server
    // would go on waiting for headers.
    request += "Sec-WebSocket-Version: 13\r\n\r\n";
    return request;
}

HandshakeResult CheckUpgradeAnswer(const std::string& received, const std::string& key, size_t* headerLength) {
    size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
        return received.size() > kMaxHandshakeAnswer ? HandshakeResult::kRefused : HandshakeResult::kIncomplete;
    }
    // Applies the limit also when the whole block arrived in one read. headerLength is written
    // only on kAccepted.
    if (end + 4 > kMaxHandshakeAnswer) return HandshakeResult::kRefused;
    // Keeps the line break of the last header, so each find in the loop below succeeds and pos
    // never passes the end of head.
    std::string head = received.substr(0, end + 2);
    size_t lineEnd = head.find("\r\n");
    std::string status = head.substr(0, lineEnd);
    // "HTTP/1.1 101 Switching Protocols": only 101 opens the link.
    size_t sp = status.find(' ');
    // In "HTTP/1.1 101 X" the space is at 8, the code at 9 to 11, and index 12 must be a space or
    // the end, so "1011" is refused. The npos test comes before the compare because npos + 1 wraps
    // to 0.
    if (status.compare(0, 5, "HTTP/") != 0 || sp == std::string::npos || status.compare(sp + 1, 3, "101") != 0 ||
        (status.size() > sp + 4 && status[sp + 4] != ' ')) {
        return HandshakeResult::kRefused;
    }
    bool upgrade = false;
    bool accepted = false;
    size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        // The upgrade value is compared without regard to case, but the accept value exactly,
        // since case matters in base64. If a header is repeated, its last line decides.
        if (name == "upgrade") upgrade = Lower(value) == "websocket";
        if (name == "sec-websocket-accept") accepted = value == WebSocketAcceptFor(key);
    }
    if (!upgrade || !accepted) return HandshakeResult::kRefused;
    *headerLength = end + 4;
    return HandshakeResult::kAccepted;
}

size_t ClientFrameLength(size_t payloadSize) {
    // Must agree with the length branches of EncodeClientFrame. A payload of 125 gives 2 + 4 + 125
    // = 131 bytes, one of 126 gives 4 + 4 + 126 = 134.
    size_t header = payloadSize < 126 ? 2 : (payloadSize <= 0xFFFF ? 4 : 10);
    return header + 4 + payloadSize;
}

std::string EncodeClientFrame(int opcode, const std::string& payload) {
    std::string frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    uint64_t n = payload.size();
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
        // 126 announces a 16-bit length, high byte first: 300 is sent as 0xFE, 0x01, 0x2C.
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>((n >> 8) & 0xFF));
        frame.push_back(static_cast<char>(n & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    unsigned char mask[4];
    RandomBytes(mask, sizeof(mask));
    frame.append(reinterpret_cast<const char*>(mask), sizeof(mask));
    size_t start = frame.size();
    frame.append(payload);
    // The mask repeats every four payload bytes and starts with the payload, not the frame. It
    // travels in clear before the payload, so the server can undo it with the same XOR.
    for (size_t i = 0; i < payload.size(); ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
    return frame;
}

bool IsSendableCloseStatus(unsigned status) {
    // 1004-1006 and 1015 are reserved for reports; below 1000 and from 5000 up nothing is defined.
    if (status >= 3000 && status <= 4999) return true;
    return (status >= 1000 && status <= 1003) || (status >= 1007 && status <= 1014);
}

FrameResult ParseFrame(const char* data, size_t size, uint64_t maxPayload, WebSocketFrame* frame,
                       size_t* consumed) {
    // On kIncomplete and kBroken neither frame nor consumed is written. Fragments come back one by
    // one with their fin flag; joining them is left to the caller.
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (size < 2) return FrameResult::kIncomplete;
    bool fin = (p[0] & 0x80) != 0;
    int opcode = p[0] & 0x0F;
    // No extension is agreed in the handshake, so the reserved bits must be clear.
    if ((p[0] & 0x70) != 0) return FrameResult::kBroken;
    switch (opcode) {
        case kWsContinuation:
        case kWsText:
        case kWsBinary:
        case kWsClose:
        case kWsPing:
        case kWsPong:
            break;
        default:
            return FrameResult::kBroken;
    }
    // A server never masks its frames (RFC 6455, 5.1): a masked one means a broken or hostile peer.
    if ((p[1] & 0x80) != 0) return FrameResult::kBroken;
    // Up to 125 this is the length itself; 126 and 127 say that 2 or 8 length bytes follow, high
    // byte first.
    uint64_t length = p[1] & 0x7F;
    size_t pos = 2;
    if (length == 126) {
        if (size < 4) return FrameResult::kIncomplete;
        length = (static_cast<uint64_t>(p[2]) << 8) | p[3];
        pos = 4;
    } else if (length == 127) {
        if (size < 10) return FrameResult::kIncomplete;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
        pos = 10;
    }
    // Control frames carry at most 125 bytes and are never fragmented.
    if (opcode >= 0x8 && (length > 125 || !fin)) return FrameResult::kBroken;
    // Tested before the payload has arrived, so an oversized frame is reported without buffering
    // it. frame->payload keeps its old content.
    if (length > maxPayload) {
        frame->fin = fin;
        frame->opcode = opcode;
        frame->length = length;
        *consumed = pos;
        return FrameResult::kTooLarge;
    }
    // pos is at most size here, so the subtraction cannot wrap, whereas pos + length could for a
    // huge length.
    if (size - pos < length) return FrameResult::kIncomplete;
    if (opcode == kWsClose && length > 0) {
        if (length == 1) return FrameResult::kBroken;
        // Both bytes are present, as length is at least 2 and the payload is complete. 0x03 0xE8
        // gives 1000. An empty close payload is valid and skips this check.
        const unsigned status = (static_cast<unsigned>(p[pos]) << 8) | p[pos + 1];
        if (!IsSendableCloseStatus(status)) return FrameResult::kBroken;
    }
    frame->fin = fin;
    frame->opcode = opcode;
    frame->payload.assign(data + pos, static_cast<size_t>(length));
    frame->length = length;
    *consumed = pos + static_cast<size_t>(length);
    return FrameResult::kFrame;
}

}  // namespace linkkit
