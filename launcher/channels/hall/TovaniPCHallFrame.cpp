/*
 * Turns message texts into the link's byte frames and cuts received bytes back into message
 * bodies. BuildTovaniFrame settles the body and the flags first and writes the header last, so the
 * length is that of the body as sent. On the receiving side Append adds bytes and Next moves
 * m_offset over whole frames; what it had to discard is left for TakeDropped and TakeBadHeader to
 * report.
 */
#include "TovaniPCHallFrame.h"

#include <vector>

#include "foundation/aes_helper.h"
#include "foundation/file_logger.h"

namespace GAMELAUNCHER {
namespace {

// Lowest byte first, whatever the machine's own order: 1000 (0x3E8) goes out as E8 03 00 00.
void PutUint32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller makes sure that four bytes are held from at. The cast to unsigned char matters: a
// signed char such as 0xE8 would spread its sign over the higher bytes.
uint32_t GetUint32(const std::string& in, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

const unsigned char* KeyBytes(const std::string& key) { return reinterpret_cast<const unsigned char*>(key.data()); }

}  // namespace

std::string BuildTovaniFrame(const std::string& text, uint32_t flags, const std::string& key) {
    std::string body = text;
    if ((flags & kTovaniEncryptedFlag) != 0) {
        bool enciphered = false;
        if (key.size() == kTovaniKeySize && !text.empty()) {
            // Rounded up to whole blocks: 20 bytes of text need 32, 16 bytes stay 16.
            std::vector<unsigned char> cipher((text.size() + 15) / 16 * 16, 0);
            AesHelper aes(KeyBytes(key));
            const int n = aes.Encrypt(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                                      cipher.data(), false);
            if (n < 1) {
                WriteLog(L"[TovaniPC hall] aes end msg failed: %d", n);
            } else {
                body.assign(reinterpret_cast<const char*>(cipher.data()), static_cast<size_t>(n));
                enciphered = true;
            }
        }
        // Only this flag is taken back; the caller's other flags go out unchanged.
        if (!enciphered) flags &= ~kTovaniEncryptedFlag;
    }
    std::string frame;
    frame.reserve(kTovaniHeaderSize + body.size());
    PutUint32(frame, kTovaniFrameVersion);
    PutUint32(frame, flags);
    PutUint32(frame, static_cast<uint32_t>(body.size()));
    frame += body;
    return frame;
}

void TovaniPCFrameReader::Append(const std::string& chunk) {
    // Frames already taken go before the new bytes are added, so an unfinished frame moves to the
    // front and its rest joins it.
    m_buffer.erase(0, m_offset);
    m_offset = 0;
    m_buffer += chunk;
}

bool TovaniPCFrameReader::TakeBadHeader(std::wstring* line) {
    if (m_badHeader.empty()) return false;
    *line = std::move(m_badHeader);
    // A moved-from string may still hold text, and an empty one is the sign that there is nothing
    // to report.
    m_badHeader.clear();
    return true;
}

int TovaniPCFrameReader::TakeDropped() {
    const int dropped = m_dropped;
    m_dropped = 0;
    return dropped;
}

bool TovaniPCFrameReader::Next(const std::string& key, TovaniPCHallMessage* body) {
    while (m_buffer.size() - m_offset >= kTovaniHeaderSize) {
        const uint32_t version = GetUint32(m_buffer, m_offset);
        const uint32_t flags = GetUint32(m_buffer, m_offset + 4);
        const uint32_t length = GetUint32(m_buffer, m_offset + 8);
        // Past a bad header nothing tells where the next frame begins: everything held goes.
        if (version != kTovaniFrameVersion) {
            m_badHeader =
                L"Error: socket version is not match: " + std::to_wstring(static_cast<int>(version));
            m_buffer.clear();
            m_offset = 0;
            return false;
        }
        if (length > kTovaniMaxBody) {
            m_badHeader = L"Error: socket buflen is invalid: " + std::to_wstring(static_cast<int>(length));
            m_buffer.clear();
            m_offset = 0;
            return false;
        }
        // The loop's condition keeps this subtraction from wrapping. m_offset has not moved yet,
        // so the same header is read again after the next Append.
        if (m_buffer.size() - m_offset - kTovaniHeaderSize < length) return false;  // the rest is on its way
        const char* payload = m_buffer.data() + m_offset + kTovaniHeaderSize;
        // Moved before the body is looked at, so a dropped frame is passed over too. payload stays
        // valid because the buffer itself is not changed here.
        m_offset += kTovaniHeaderSize + length;

        // A frame marked as enciphered is handed out as it came while no key of 16 bytes is known.
        if ((flags & kTovaniEncryptedFlag) == 0 || key.size() != kTovaniKeySize || length == 0) {
            body->assign(payload, length);
            return true;
        }
        // Only whole cipher blocks can be deciphered; anything else is no frame of the client's.
        if (length % 16 != 0) {
            ++m_dropped;
            continue;
        }
        std::vector<unsigned char> plain(length, 0);
        AesHelper aes(KeyBytes(key));
        const int n = aes.Decrypt(reinterpret_cast<const unsigned char*>(payload), static_cast<int>(length),
                                  plain.data(), false);
        // When deciphering fails the frame still counts as taken, with an empty body.
        body->assign(reinterpret_cast<const char*>(plain.data()), n > 0 ? static_cast<size_t>(n) : 0);
        return true;
    }
    return false;
}

}  // namespace GAMELAUNCHER
