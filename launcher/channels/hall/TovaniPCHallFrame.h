#pragma once
// The frames of the link to the TovaniPC desktop client: a 12-byte little-endian header (version
// 1000, flags, body length) and a body that is one JSON text, AES-128-CBC enciphered (zero filled
// to whole blocks, the cipher's fixed vector) when the flags carry 0x10 and the client has handed
// out its 16-byte link key.
//
// TCP hands over bytes, not frames: a frame may come in pieces and several may come in one read.
// The reader keeps what it has received and takes whole frames by their length; a frame with a
// wrong version or an impossible length leaves the stream unreadable, so it is dropped with
// everything held after it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace GAMELAUNCHER {

constexpr uint32_t kTovaniFrameVersion = 1000;
constexpr uint32_t kTovaniEncryptedFlag = 0x10;
constexpr size_t kTovaniHeaderSize = 12;
constexpr uint32_t kTovaniMaxBody = 10485760;  // 10 MiB
constexpr size_t kTovaniKeySize = 16;

// One message of the link: the UTF-8 text of its JSON object, the body of one frame.
using TovaniPCHallMessage = std::string;

// The whole frame for a text. With flag 0x10 and a key of 16 bytes the body is the ciphertext;
// without a key (or when the cipher fails) the flag is cleared and the body is the text, so a
// plain body never goes out marked as enciphered.
std::string BuildTovaniFrame(const std::string& text, uint32_t flags, const std::string& key);

class TovaniPCFrameReader {
  public:
    // Keeps the bytes of one read.
    void Append(const std::string& chunk);
    // The body of the next whole frame, deciphered when it is marked so and the key is known (the
    // key may change between two frames of one read: the first may hand it out). False when no
    // whole frame is held. A bad header drops everything held (see TakeBadHeader); an enciphered
    // body that is no whole cipher blocks is dropped and counted (see TakeDropped).
    bool Next(const std::string& key, TovaniPCHallMessage* body);
    size_t Held() const { return m_buffer.size() - m_offset; }
    // The frames dropped since the last call, for the reader's one summary line per read.
    int TakeDropped();
    // The log line of the last bad header since the last call ("Error: socket version is not
    // match: 999"); false when there was none.
    bool TakeBadHeader(std::wstring* line);

  private:
    // Frames are read where they lie; the front that was read goes once per read (in Append), so
    // the work stays linear in what one read holds.
    std::string m_buffer;
    size_t m_offset = 0;
    int m_dropped = 0;
    std::wstring m_badHeader;
};

}  // namespace GAMELAUNCHER
