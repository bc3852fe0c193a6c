#pragma once
// The client side of the WebSocket protocol (RFC 6455) without any I/O: the upgrade request and
// the check of its answer, masked client frames, and the parsing of server frames.
#include <cstddef>
#include <cstdint>
#include <string>

namespace linkkit {

enum WebSocketOpcode : int {
    kWsContinuation = 0x0,
    kWsText = 0x1,
    kWsBinary = 0x2,
    kWsClose = 0x8,
    kWsPing = 0x9,
    kWsPong = 0xA,
};

// A frame larger than this is taken as a broken or hostile peer and ends the connection.
constexpr uint64_t kMaxFramePayload = 16u * 1024u * 1024u;
// An upgrade answer whose header block does not end within this many bytes ends the connection.
constexpr size_t kMaxHandshakeAnswer = 16 * 1024;

// A fresh Sec-WebSocket-Key: base64 of 16 random bytes.
std::string MakeWebSocketKey();
// The Sec-WebSocket-Accept value a server must answer for the key.
std::string WebSocketAcceptFor(const std::string& key);

// The upgrade request for the path on host:port.
std::string BuildUpgradeRequest(const std::string& host, const std::string& port, const std::string& path,
                                const std::string& key);

enum class HandshakeResult { kIncomplete, kAccepted, kRefused };
// Looks at the bytes received so far. On kAccepted, headerLength is the size of the answer's
// header block; bytes after it are already frames.
HandshakeResult CheckUpgradeAnswer(const std::string& received, const std::string& key, size_t* headerLength);

// Size of the client frame that carries a payload of this size.
size_t ClientFrameLength(size_t payloadSize);
// One client frame (FIN set, masked with a random key) carrying the payload.
std::string EncodeClientFrame(int opcode, const std::string& payload);

struct WebSocketFrame {
    bool fin = false;
    int opcode = 0;
    std::string payload;  // unmasked
    uint64_t length = 0;  // of the payload, also of one too large to be taken
};
// kBroken: a protocol error (the link is closed with status 1002); kTooLarge: a payload above the
// limit (status 1009).
enum class FrameResult { kIncomplete, kFrame, kBroken, kTooLarge };
// Parses the server frame at the start of data[0, size) in place. On kFrame, consumed holds the
// frame's length. A masked frame, reserved bits (no extension is agreed), an unknown opcode, a
// fragmented or long control frame and a close frame whose payload is one byte or carries a
// status a peer must not send are kBroken. A payload above maxPayload is kTooLarge as soon as the
// header shows it: consumed then holds the header's length, and frame its opcode and length.
FrameResult ParseFrame(const char* data, size_t size, uint64_t maxPayload, WebSocketFrame* frame, size_t* consumed);

// Whether a peer may send this status in a close frame (RFC 6455, 7.4).
bool IsSendableCloseStatus(unsigned status);

}  // namespace linkkit
