// The link kit's reading of server frames: what is a frame, what is a protocol error (the link is
// closed with status 1002) and what is too large (1009).
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

#include "websocket_codec.h"

using linkkit::FrameResult;
using linkkit::ParseFrame;
using linkkit::WebSocketFrame;

namespace {

// Builds an unmasked frame with a one-byte length. The payload must stay at 125 bytes or fewer:
// 126 and 127 announce a longer length field, and the top bit of that byte marks masking.
std::string Frame(unsigned char first, const std::string& payload) {
    std::string frame(1, static_cast<char>(first));
    frame.push_back(static_cast<char>(payload.size()));
    return frame + payload;
}

// A close status travels high byte first: 1000 is 0x03E8, so the bytes are 03 and E8.
std::string Status(unsigned code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

}  // namespace

TEST(WebSocketCodec, ServerFramesAreReadOrRefusedAsTheProtocolSays) {
    struct Case {
        const char* what;
        std::string data;
        FrameResult result;
    };
    // In the first byte 0x80 marks the final fragment, 0x40, 0x20 and 0x10 are the reserved bits,
    // and the low four bits are the opcode. So 0xC1 is a text frame with RSV1 set, and 0x09 is a
    // ping without the final bit, which is refused because control frames may not be fragmented.
    const Case cases[] = {
        {"text", Frame(0x81, "hi"), FrameResult::kFrame},
        {"binary", Frame(0x82, "b"), FrameResult::kFrame},
        {"continuation", Frame(0x80, "c"), FrameResult::kFrame},
        {"ping", Frame(0x89, "p"), FrameResult::kFrame},
        {"pong", Frame(0x8A, ""), FrameResult::kFrame},
        {"RSV1 set", Frame(0xC1, "hi"), FrameResult::kBroken},
        {"RSV2 set", Frame(0xA1, "hi"), FrameResult::kBroken},
        {"RSV3 set", Frame(0x91, "hi"), FrameResult::kBroken},
        {"reserved opcode 3", Frame(0x83, "x"), FrameResult::kBroken},
        {"reserved control opcode 0xB", Frame(0x8B, ""), FrameResult::kBroken},
        {"masked", std::string("\x81\x82\x01\x02\x03\x04" "ab", 8), FrameResult::kBroken},
        {"fragmented ping", Frame(0x09, "p"), FrameResult::kBroken},
        {"close without payload", Frame(0x88, ""), FrameResult::kFrame},
        {"close with one byte", Frame(0x88, "\x03"), FrameResult::kBroken},
        {"close 1000 with a reason", Frame(0x88, Status(1000) + "bye"), FrameResult::kFrame},
        {"close 1011", Frame(0x88, Status(1011)), FrameResult::kFrame},
        {"close 3000", Frame(0x88, Status(3000)), FrameResult::kFrame},
        {"close 4999", Frame(0x88, Status(4999)), FrameResult::kFrame},
        {"close 999", Frame(0x88, Status(999)), FrameResult::kBroken},
        {"close 1004 (reserved)", Frame(0x88, Status(1004)), FrameResult::kBroken},
        {"close 1005 (never sent)", Frame(0x88, Status(1005)), FrameResult::kBroken},
        {"close 1006 (never sent)", Frame(0x88, Status(1006)), FrameResult::kBroken},
        {"close 1015 (never sent)", Frame(0x88, Status(1015)), FrameResult::kBroken},
        {"close 2999", Frame(0x88, Status(2999)), FrameResult::kBroken},
        {"close 5000", Frame(0x88, Status(5000)), FrameResult::kBroken},
        {"one byte", std::string("\x81"), FrameResult::kIncomplete},
        {"half a payload", Frame(0x81, "hello").substr(0, 4), FrameResult::kIncomplete},
        {"16-bit length not yet whole", std::string("\x81\x7E\x01", 3), FrameResult::kIncomplete},
    };
    for (const Case& c : cases) {
        WebSocketFrame frame;
        size_t consumed = 0;
        // The limit of 1 MiB is far above these payloads, so size never decides a result here.
        EXPECT_EQ(c.result, ParseFrame(c.data.data(), c.data.size(), 1 << 20, &frame, &consumed)) << c.what;
        if (c.result == FrameResult::kFrame) {
            // The data holds exactly one frame, so the consumed count must cover both header and
            // payload; a smaller count would make the next read start inside this frame.
            EXPECT_EQ(c.data.size(), consumed) << c.what;
        }
    }
}

// The limit is seen in the header, before the payload has come: a peer cannot make the kit hold a
// large frame first. A frame too large says how long its header and its payload are, so the kit can
// read past it.
TEST(WebSocketCodec, APayloadAboveTheLimitIsTooLargeFromItsHeader) {
    // Length byte 0x7E means that a 16-bit length follows, here 0x0400 = 1024. The explicit 4
    // keeps the zero byte, at which a plain literal would end.
    const std::string atLimit = std::string("\x82\x7E\x04\x00", 4) + std::string(1024, 'x');
    // Length byte 0x7F means that a 64-bit length follows, here 0x100000. No payload is attached,
    // so the answers below come from the header alone.
    const std::string header64 = std::string("\x82\x7F\x00\x00\x00\x00\x00\x10\x00\x00", 10);  // 1 MiB
    WebSocketFrame frame;
    size_t consumed = 0;
    EXPECT_EQ(FrameResult::kFrame, ParseFrame(atLimit.data(), atLimit.size(), 1024, &frame, &consumed));
    EXPECT_EQ(1024u, frame.payload.size());
    // The limit is inclusive: 1024 bytes pass at 1024 and are refused at 1023.
    EXPECT_EQ(FrameResult::kTooLarge, ParseFrame(atLimit.data(), atLimit.size(), 1023, &frame, &consumed));
    // Only the header is counted, 2 bytes plus the 2 of the length, although the payload is
    // already there; its size is given in frame.length.
    EXPECT_EQ(4u, consumed);
    EXPECT_EQ(1024u, frame.length);
    EXPECT_EQ(FrameResult::kTooLarge, ParseFrame(header64.data(), header64.size(), (1 << 20) - 1, &frame, &consumed));
    EXPECT_EQ(10u, consumed);
    EXPECT_EQ(uint64_t{1} << 20, frame.length);
    EXPECT_EQ(0x2, frame.opcode);
    // The same header under a limit it just meets is not refused; the parser waits for the
    // payload.
    EXPECT_EQ(FrameResult::kIncomplete, ParseFrame(header64.data(), header64.size(), 1 << 20, &frame, &consumed));
}
