#include "UIImageHeader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace DuiLib {
namespace detail {

namespace {

class Bytes {
 public:
  explicit Bytes(const std::string& bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}
  size_t size() const { return size_; }
  bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  unsigned At(size_t i) const { return data_[i]; }
  uint32_t Le16(size_t i) const { return data_[i] | (data_[i + 1] << 8); }
  uint32_t Be16(size_t i) const { return (data_[i] << 8) | data_[i + 1]; }
  uint32_t Le32(size_t i) const { return Le16(i) | (Le16(i + 2) << 16); }
  uint32_t Be32(size_t i) const { return (Be16(i) << 16) | Be16(i + 2); }
  bool Match(size_t i, const char* text, size_t n) const { return Has(i, n) && std::memcmp(data_ + i, text, n) == 0; }

 private:
  const unsigned char* data_;
  size_t size_;
};

// A width or a height of 0 is no image. Each factor fits 32 bits, so the product fits 64.
bool Frame(uint64_t width, uint64_t height, uint64_t& pixels) {
  if (width == 0 || height == 0) return false;
  pixels = std::max(pixels, width * height);
  return true;
}

// A signed 32-bit extent of a bitmap header (a negative height means top-down rows).
uint64_t Extent(uint32_t raw) {
  int64_t value = static_cast<int32_t>(raw);
  return static_cast<uint64_t>(value < 0 ? -value : value);
}

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool PngClaim(const Bytes& b, size_t at, uint64_t& pixels) {
  if (!b.Match(at, kPngSignature, 8) || !b.Match(at + 12, "IHDR", 4) || !b.Has(at + 16, 8)) return false;
  return Frame(b.Be32(at + 16), b.Be32(at + 20), pixels);
}

// The information header of a BMP file or of an icon's bitmap: the core header of 12 bytes holds
// 16-bit extents, every later one 32-bit extents.
bool DibClaim(const Bytes& b, size_t at, bool iconHeight, uint64_t& pixels) {
  if (!b.Has(at, 4)) return false;
  const uint32_t headerSize = b.Le32(at);
  uint64_t width = 0, height = 0;
  if (headerSize == 12 && b.Has(at, 12)) {
    width = b.Le16(at + 4);
    height = b.Le16(at + 6);
  } else if (headerSize >= 16 && b.Has(at, 12)) {
    width = Extent(b.Le32(at + 4));
    height = Extent(b.Le32(at + 8));
  } else {
    return false;
  }
  // An icon's bitmap holds the colour rows and the mask rows: twice the icon's height.
  if (iconHeight) height /= 2;
  return Frame(width, height, pixels);
}

bool PngFileClaim(const Bytes& b, uint64_t& pixels) { return PngClaim(b, 0, pixels); }

bool BmpClaim(const Bytes& b, uint64_t& pixels) { return b.Match(0, "BM", 2) && DibClaim(b, 14, false, pixels); }

// Every image of an icon or cursor file: the directory's size and what its image itself claims
// (a PNG inside an icon may claim anything).
bool IconClaim(const Bytes& b, uint64_t& pixels) {
  if (!b.Has(0, 6) || b.Le16(0) != 0 || (b.Le16(2) != 1 && b.Le16(2) != 2)) return false;
  const size_t count = b.Le16(4);
  if (count == 0 || !b.Has(6, count * 16)) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + i * 16;
    const uint64_t width = b.At(entry) == 0 ? 256 : b.At(entry);
    const uint64_t height = b.At(entry + 1) == 0 ? 256 : b.At(entry + 1);
    if (!Frame(width, height, pixels)) return false;
    const size_t offset = b.Le32(entry + 12);
    if (b.Match(offset, kPngSignature, 8)) {
      if (!PngClaim(b, offset, pixels)) return false;
    } else if (!DibClaim(b, offset, true, pixels)) {
      return false;
    }
  }
  return true;
}

// Data sub-blocks: each a length byte and that many bytes, ended by a length of 0. The offset of
// what follows, or 0 when the blocks run past the end.
size_t SkipGifSubBlocks(const Bytes& b, size_t at) {
  while (b.Has(at, 1)) {
    const size_t length = b.At(at);
    if (length == 0) return at + 1;
    at += 1 + length;
  }
  return 0;
}

// The logical screen and every frame of the file (a frame may claim more than the screen).
bool GifClaim(const Bytes& b, uint64_t& pixels) {
  if ((!b.Match(0, "GIF87a", 6) && !b.Match(0, "GIF89a", 6)) || !b.Has(0, 13)) return false;
  if (!Frame(b.Le16(6), b.Le16(8), pixels)) return false;
  size_t at = 13;
  if (b.At(10) & 0x80) at += 3u << ((b.At(10) & 7) + 1);
  while (b.Has(at, 1)) {
    const unsigned kind = b.At(at);
    if (kind == 0x3B) break;  // the trailer
    if (kind == 0x21) {       // an extension: its label, then sub-blocks
      at = b.Has(at, 2) ? SkipGifSubBlocks(b, at + 2) : 0;
    } else if (kind == 0x2C && b.Has(at, 10)) {
      if (!Frame(b.Le16(at + 5), b.Le16(at + 7), pixels)) return false;
      const unsigned flags = b.At(at + 9);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at = b.Has(at, 1) ? SkipGifSubBlocks(b, at + 1) : 0;  // the code size, then the data
    } else {
      break;  // damaged from here: what the decoder makes of it is bounded by the screen
    }
    if (at == 0) break;
  }
  return true;
}

// The frame header (SOF0 .. SOF15 but DHT, JPG and DAC) that comes before the first scan.
bool JpegClaim(const Bytes& b, uint64_t& pixels) {
  if (!b.Has(0, 2) || b.At(0) != 0xFF || b.At(1) != 0xD8) return false;
  size_t at = 2;
  while (b.Has(at, 2)) {
    if (b.At(at) != 0xFF) return false;
    while (b.Has(at, 2) && b.At(at + 1) == 0xFF) ++at;  // fill bytes
    if (!b.Has(at, 2)) return false;
    const unsigned marker = b.At(at + 1);
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA || !b.Has(at, 2)) return false;  // no frame before the scan
    const size_t length = b.Be16(at);
    if (length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return b.Has(at, 7) && Frame(b.Be16(at + 5), b.Be16(at + 3), pixels);
    at += length;
  }
  return false;
}

}  // namespace

bool ReadClaimedPixels(const std::string& bytes, uint64_t& pixels) {
  const Bytes b(bytes);
  for (bool (*claim)(const Bytes&, uint64_t&) : {PngFileClaim, BmpClaim, GifClaim, JpegClaim, IconClaim}) {
    pixels = 0;
    if (claim(b, pixels)) return true;
  }
  pixels = 0;
  return false;
}

}  // namespace detail
}  // namespace DuiLib
