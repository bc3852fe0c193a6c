#include "UIImageHeader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <zlib.h>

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

  const unsigned char* Data() const { return data_; }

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


// Bounds on the work beyond one frame's pixels. A real encoder writes about ten progressive
// scans, a few chunks that the decoder interprets beside a PNG's image data (a palette, colour
// and text chunks), data that inflates to its rows, and compressed text or a colour profile of a
// few kilobytes (what such a chunk inflates to is the decoder's work, not the file's size: 63
// text chunks of 7.8 KB each inflating to 8 MB cost it 5-29 s).
constexpr size_t kMaxJpegScans = 64;
constexpr size_t kMaxJpegSegments = 1024;
constexpr size_t kMaxPngInterpretedChunks = 64;
constexpr uint64_t kMaxPngSideInflate = 4 * 1024 * 1024;
constexpr size_t kMaxPngDataChunks = 16384;
constexpr uint64_t kPngInflateSlack = 64 * 1024;

bool IsJpegRestart(unsigned marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Every marker up to the end of the image, as the decoder finds them: bytes between segments are
// skipped up to the next 0xFF, a scan's coded data up to the next marker that is neither a
// stuffed 0xFF nor a restart.
bool JpegWork(const Bytes& b) {
  size_t at = 2, segments = 0, scans = 0;
  while (b.Has(at, 2)) {
    if (b.At(at) != 0xFF || b.At(at + 1) == 0xFF || b.At(at + 1) == 0x00) {
      ++at;
      continue;
    }
    const unsigned marker = b.At(at + 1);
    at += 2;
    if (marker == 0xD9) return true;  // the end of the image: the decoder reads no further
    if (++segments > kMaxJpegSegments) return false;
    if (marker == 0x01 || IsJpegRestart(marker)) continue;  // no length
    if (!b.Has(at, 2)) return true;
    at += b.Be16(at);
    if (marker != 0xDA) continue;
    if (++scans > kMaxJpegScans) return false;
    while (b.Has(at, 2) && !(b.At(at) == 0xFF && b.At(at + 1) != 0x00 && !IsJpegRestart(b.At(at + 1)))) ++at;
  }
  return true;
}

// Bits per pixel of a PNG's colour type and depth; 0 for a type the decoder refuses.
uint64_t PngBitsPerPixel(unsigned colourType, unsigned depth) {
  switch (colourType) {
    case 0: case 3: return depth;
    case 2: return 3ull * depth;
    case 4: return 2ull * depth;
    case 6: return 4ull * depth;
    default: return 0;
  }
}

// The bytes of filtered rows a PNG's data must inflate to (each of Adam7's passes has rows of its
// own, each with its filter byte).
uint64_t PngRowBytes(uint64_t width, uint64_t height, uint64_t bitsPerPixel, bool interlaced) {
  auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bitsPerPixel + 7) / 8); };
  if (!interlaced) return rows(width, height);
  static const uint64_t kX[7] = {0, 4, 0, 2, 0, 1, 0}, kY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const uint64_t kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const uint64_t w = width > kX[pass] ? (width - kX[pass] + kDx[pass] - 1) / kDx[pass] : 0;
    const uint64_t h = height > kY[pass] ? (height - kY[pass] + kDy[pass] - 1) / kDy[pass] : 0;
    total += rows(w, h);
  }
  return total;
}

// Inflates zlib data as it comes (a PNG's image data, a compressed text), into a scratch buffer,
// only until it is past its limit.
class BoundedInflate {
 public:
  explicit BoundedInflate(uint64_t limit) : limit_(limit), scratch_(64 * 1024) {
    started_ = ok_ = inflateInit(&stream_) == Z_OK;
  }
  ~BoundedInflate() {
    if (started_) inflateEnd(&stream_);  // also after the stream's end: its state is still held
  }
  BoundedInflate(const BoundedInflate&) = delete;
  BoundedInflate& operator=(const BoundedInflate&) = delete;
  uint64_t inflated() const { return inflated_; }
  // False once the data inflated past the limit. A damaged stream, or data after its end, is
  // the decoder's to refuse or ignore: nothing more is inflated.
  bool Feed(const unsigned char* data, size_t size) {
    while (ok_ && size > 0) {
      const uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 20));
      stream_.next_in = const_cast<Bytef*>(data);
      stream_.avail_in = piece;
      do {
        stream_.next_out = scratch_.data();
        stream_.avail_out = static_cast<uInt>(scratch_.size());
        const int result = inflate(&stream_, Z_NO_FLUSH);
        inflated_ += scratch_.size() - stream_.avail_out;
        if (inflated_ > limit_) return false;
        if (result != Z_OK) {
          ok_ = false;  // the stream's end, or damage
          break;
        }
      } while (stream_.avail_in > 0 || stream_.avail_out == 0);
      data += piece;
      size -= piece;
    }
    return true;
  }

 private:
  z_stream stream_ = {};
  const uint64_t limit_;
  std::vector<Bytef> scratch_;
  uint64_t inflated_ = 0;
  bool started_ = false;
  bool ok_ = false;
};

// Whether the decoder interprets a PNG chunk beside the image data: the palette and every
// ancillary chunk the format defines. Any other chunk (an animation's frames, an editor's private
// data) it only reads past, which costs no more than the file's size.
bool PngInterprets(const Bytes& b, size_t type) {
  static const char* const kInterpreted[] = {"PLTE", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT", "sRGB",
                                             "cICP", "mDCV", "cLLI", "tEXt", "zTXt", "iTXt", "bKGD",
                                             "hIST", "pHYs", "sPLT", "eXIf", "tIME"};
  for (const char* name : kInterpreted) {
    if (b.Match(type, name, 4)) return true;
  }
  return false;
}

// Where the compressed part of a chunk's data [data, data + length) starts, for the chunks the
// decoder inflates (a compressed text, a colour profile); 0 for any other chunk or a damaged one
// (the decoder skips those).
size_t PngCompressedPart(const Bytes& b, size_t type, size_t data, size_t length) {
  const unsigned char* begin = b.Data() + data;
  auto afterText = [&](size_t from) -> size_t {  // the offset after a NUL-ended text, or 0
    if (from >= length) return 0;
    const void* nul = std::memchr(begin + from, 0, length - from);
    return nul == nullptr ? 0 : static_cast<size_t>(static_cast<const unsigned char*>(nul) - begin) + 1;
  };
  size_t at = 0;
  if (b.Match(type, "zTXt", 4) || b.Match(type, "iCCP", 4)) {
    at = afterText(0);  // the keyword or name, then the method
    at = at == 0 ? 0 : at + 1;
  } else if (b.Match(type, "iTXt", 4)) {
    at = afterText(0);  // the keyword, the compression flag, the method, the language, the keyword
    if (at == 0 || at + 2 > length || begin[at] != 1) return 0;
    at = afterText(at + 2);
    at = at == 0 ? 0 : afterText(at);
  }
  return at == 0 || at > length ? 0 : data + at;
}

// The PNG at [at, end): the chunks the decoder interprets beside the image data and what their
// compressed parts inflate to, its data chunks, and its data inflated no further than its rows
// need plus a little.
bool PngWork(const Bytes& b, size_t at, size_t end) {
  if (!b.Match(at, kPngSignature, 8) || !b.Match(at + 12, "IHDR", 4) || !b.Has(at + 16, 13) || end < at + 29) {
    return true;
  }
  const uint64_t bitsPerPixel = PngBitsPerPixel(b.At(at + 25), b.At(at + 24));
  if (bitsPerPixel == 0) return true;
  BoundedInflate inflater(PngRowBytes(b.Be32(at + 16), b.Be32(at + 20), bitsPerPixel, b.At(at + 28) == 1) +
                          kPngInflateSlack);
  size_t interpreted = 0, dataChunks = 0;
  uint64_t sideInflated = 0;
  for (size_t chunk = at + 8; end - chunk >= 12;) {
    const size_t length = std::min<size_t>(b.Be32(chunk), end - chunk - 12);
    const size_t type = chunk + 4, data = chunk + 8;
    if (b.Match(type, "IEND", 4)) break;
    if (b.Match(type, "IDAT", 4)) {
      if (++dataChunks > kMaxPngDataChunks) return false;
      if (!inflater.Feed(b.Data() + data, length)) return false;
    } else if (PngInterprets(b, type)) {
      if (++interpreted > kMaxPngInterpretedChunks) return false;
      const size_t compressed = PngCompressedPart(b, type, data, length);
      if (compressed != 0) {
        BoundedInflate side(kMaxPngSideInflate - sideInflated);
        if (!side.Feed(b.Data() + compressed, data + length - compressed)) return false;
        sideInflated += side.inflated();
      }
    }
    chunk += 12 + length;
  }
  return true;
}

// The PNGs inside an icon file (its bitmaps cost no more than their size); the kit hands the
// decoder only one (IconEntryFor).
bool IconWork(const Bytes& b) {
  if (!b.Has(0, 6) || b.Le16(0) != 0 || (b.Le16(2) != 1 && b.Le16(2) != 2)) return true;
  const size_t count = b.Le16(4);
  for (size_t i = 0; i < count && b.Has(6 + i * 16, 16); ++i) {
    const size_t entry = 6 + i * 16;
    const size_t offset = b.Le32(entry + 12);
    if (!b.Match(offset, kPngSignature, 8)) continue;
    const size_t size = b.Le32(entry + 8);
    const size_t end = size <= b.size() - offset ? offset + size : b.size();
    if (!PngWork(b, offset, end)) return false;
  }
  return true;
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

bool CheckDecodeWork(const std::string& bytes) {
  const Bytes b(bytes);
  if (b.Match(0, kPngSignature, 8)) return PngWork(b, 0, b.size());
  if (b.Has(0, 2) && b.At(0) == 0xFF && b.At(1) == 0xD8) return JpegWork(b);
  return IconWork(b);
}

bool GifFirstFrame(const std::string& bytes, std::string& firstFrame) {
  const Bytes b(bytes);
  if ((!b.Match(0, "GIF87a", 6) && !b.Match(0, "GIF89a", 6)) || !b.Has(0, 13)) return false;
  size_t at = 13;
  if (b.At(10) & 0x80) at += 3u << ((b.At(10) & 7) + 1);
  if (!b.Has(0, at)) {
    firstFrame = bytes;  // cut inside its colour table: the decoder refuses it
    return true;
  }
  firstFrame.assign(bytes, 0, at);
  std::string control;  // the frame's graphic control (its transparent colour), the last before it
  while (b.Has(at, 2)) {
    const unsigned kind = b.At(at);
    if (kind == 0x21) {
      const size_t next = SkipGifSubBlocks(b, at + 2);
      if (next == 0) break;
      if (b.At(at + 1) == 0xF9) control.assign(bytes, at, next - at);
      at = next;
    } else if (kind == 0x2C && b.Has(at, 10)) {
      const unsigned flags = b.At(at + 9);
      size_t next = at + 10;
      if (flags & 0x80) next += 3u << ((flags & 7) + 1);
      next = b.Has(next, 1) ? SkipGifSubBlocks(b, next + 1) : 0;
      firstFrame += control;
      firstFrame.append(bytes, at, next == 0 ? std::string::npos : next - at);
      break;
    } else {
      break;
    }
  }
  firstFrame.push_back('\x3B');
  return true;
}

static size_t IconEntryNearest(const Bytes& b, int width, int height) {
  // Only the entries the directory holds whole are looked at (a cut one stays for the claim).
  const size_t count = std::min<size_t>(b.Le16(4), (b.size() - 6) / 16);
  if ((width <= 0 && height <= 0) || count == 0) return 0;
  // The smallest entry that covers the size (scaled down, it keeps its detail), else the largest.
  size_t covering = count, largest = 0;
  uint64_t coveringArea = 0, largestArea = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + i * 16;
    const int w = b.At(entry) == 0 ? 256 : static_cast<int>(b.At(entry));
    const int h = b.At(entry + 1) == 0 ? 256 : static_cast<int>(b.At(entry + 1));
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (w >= width && h >= height && (covering == count || area < coveringArea)) {
      covering = i;
      coveringArea = area;
    }
    if (area > largestArea) {
      largest = i;
      largestArea = area;
    }
  }
  return covering != count ? covering : largest;
}

bool IconEntryFor(const std::string& bytes, int width, int height, std::string& shownEntry) {
  const Bytes b(bytes);
  if (!b.Has(0, 6) || b.Le16(0) != 0 || (b.Le16(2) != 1 && b.Le16(2) != 2) || b.Le16(4) == 0) return false;
  if (!b.Has(6, 16)) {
    shownEntry = bytes;  // cut inside its directory: the claim refuses it
    return true;
  }
  // The entry's image, as far as the file holds it, right after the one entry of the directory.
  const size_t entry = 6 + 16 * IconEntryNearest(b, width, height);
  const size_t offset = b.Le32(entry + 12);
  const size_t size = offset < b.size() ? std::min<size_t>(b.Le32(entry + 8), b.size() - offset) : 0;
  shownEntry.assign(bytes, 0, 4);
  shownEntry.append("\x01\x00", 2);
  shownEntry.append(bytes, entry, 8);  // width, height, colours, reserved, planes, bits
  for (uint32_t field : {static_cast<uint32_t>(size), 22u}) {
    for (int i = 0; i < 4; ++i) shownEntry.push_back(static_cast<char>((field >> (8 * i)) & 0xFF));
  }
  if (size != 0) shownEntry.append(bytes, offset, size);
  return true;
}

}  // namespace detail
}  // namespace DuiLib
