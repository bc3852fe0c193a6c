/*
 * Builds PNG, icon, GIF and JPEG files as byte strings, many of them small for the decoding work
 * they ask for: large pictures, many frames or scans, or chunks that inflate to far more than they
 * hold. Each builder writes a signature and header, then appends pieces through helpers that fill
 * in lengths and, for PNG, checksums. PNG and JPEG numbers are written high byte first, GIF and
 * icon numbers low byte first. Costly parts are compressed or coded once and then repeated, which
 * keeps the making cheap as well. Encoded differs from the rest: it has GDI+ draw and save an
 * ordinary picture.
 */
#include "HostileImages.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <zlib.h>
// GDI+ wants min and max, which NOMINMAX keeps out of windows.h.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <vector>

namespace HostileImages {

namespace {

void PutBe16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void PutBe32(std::string& out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}

// Low byte first: 0x0102 in two bytes becomes 02 01. Higher bytes that do not fit are dropped, so
// 256 in one byte becomes 0. At most four bytes make sense for a 32-bit value.
void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data together. The type must
// have at least four characters, since exactly four are read.
void PngChunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string PngHeader(uint32_t width, uint32_t height) {
  std::string ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  // The explicit length is needed because the literal holds null bytes, which would otherwise end
  // the string at the first one.
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, deflate, filter 0, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PngChunk(png, "IHDR", ihdr);
  return png;
}

// Each row is one filter byte plus its pixels packed eight to a byte, rounded up. For 10 x 3 that
// is (1 + 2) * 3 = 9 bytes.
size_t PngRowBytes(uint32_t width, uint32_t height) { return (1 + (static_cast<size_t>(width) + 7) / 8) * height; }

// zlib data of count zero bytes, made without compressing them all: a block of 1 MiB of zeros
// ended by a full flush holds no reference before it and can be repeated.
std::string ZlibZeros(uint64_t count) {
  // A count of 2.5 MiB comes out as two copies of the compressed 1 MiB block and one ending of 512
  // KiB.
  const uLong kBlock = 1u << 20;
  const std::vector<Bytef> zeros(kBlock, 0);
  auto deflated = [](z_stream& z, const Bytef* in, uLong size, int flush) {
    std::string out;
    std::vector<Bytef> buffer(64 * 1024);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    // An output buffer filled to the brim may mean that deflate holds more, so the loop goes on
    // until some room is left.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  z_stream z = {};
  // Negative window bits give raw deflate data without zlib's header and checksum. Both are added
  // by hand below, because the checksum must cover the repeated blocks too.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::string block = deflated(z, zeros.data(), kBlock, Z_FULL_FLUSH);
  const uLong rest = static_cast<uLong>(count % kBlock);
  // Made by the same stream after the full flush, so it starts on a byte boundary and refers to
  // nothing before it. Z_FINISH marks the end of the data, also when rest is 0 and only that
  // ending is written.
  const std::string last = deflated(z, zeros.data(), rest, Z_FINISH);
  deflateEnd(&z);
  const uLong blockSum = adler32(adler32(0, nullptr, 0), zeros.data(), kBlock);
  uLong sum = adler32(0, nullptr, 0);
  std::string out("\x78\x01", 2);
  for (uint64_t i = 0; i < count / kBlock; ++i) {
    out += block;
    // Joins two checksums from their values and the second part's length, so the repeated zeros
    // need not be read again.
    sum = adler32_combine(sum, blockSum, kBlock);
  }
  out += last;
  sum = adler32(sum, zeros.data(), rest);
  PutBe32(out, static_cast<uint32_t>(sum));
  return out;
}

}  // namespace

std::string Png(uint32_t width, uint32_t height, int sideChunks, size_t sideBytes, int dataChunks) {
  std::string png = PngHeader(width, height);
  // The keyword and its null take 8 bytes: a sideBytes of 100 adds 92 fill characters, and a value
  // below 8 still gives 8 bytes.
  const std::string text = "Comment" + std::string(1, '\0') + std::string(sideBytes > 8 ? sideBytes - 8 : 0, 'x');
  for (int i = 0; i < sideChunks; ++i) PngChunk(png, "tEXt", text);
  PngChunk(png, "IDAT", ZlibZeros(PngRowBytes(width, height)));
  // Counting from 1 includes the chunk above, so a dataChunks of 0 or 1 adds nothing. The extra
  // chunks are empty because the zlib stream is already complete.
  for (int i = 1; i < dataChunks; ++i) PngChunk(png, "IDAT", "");
  PngChunk(png, "IEND", "");
  return png;
}

std::string PngInflatingTo(uint32_t width, uint32_t height, uint64_t inflatedBytes) {
  std::string png = PngHeader(width, height);
  // Never less than the picture's rows need, so the picture stays complete; whatever exceeds them
  // follows the last row.
  PngChunk(png, "IDAT", ZlibZeros(std::max<uint64_t>(inflatedBytes, PngRowBytes(width, height))));
  PngChunk(png, "IEND", "");
  return png;
}

std::string PngWithCompressedChunks(uint32_t width, uint32_t height, const char* type, int chunks,
                                    uint64_t inflatedBytes) {
  std::string png = PngHeader(width, height);
  std::string head;  // what comes before the compressed part
  if (std::string(type) == "iTXt") {
    head = std::string("Comment\0\x01\x00\0\0", 12);  // compressed, no language, no translation
  } else {
    // The two nulls are the keyword's end and the compression method. A type other than iTXt takes
    // this branch, with the Comment keyword unless it is iCCP.
    head = std::string(std::string(type) == "iCCP" ? "Profile" : "Comment") + std::string("\0\0", 2);
  }
  // Compressed once and shared by all the chunks, while a reader that inflates each chunk pays for
  // every one.
  const std::string chunk = head + ZlibZeros(inflatedBytes);
  for (int i = 0; i < chunks; ++i) PngChunk(png, type, chunk);
  PngChunk(png, "IDAT", ZlibZeros(PngRowBytes(width, height)));
  PngChunk(png, "IEND", "");
  return png;
}

std::string PngWithXmp(uint32_t width, uint32_t height, size_t xmpBytes) {
  std::string png = PngHeader(width, height);
  std::string xmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
  const std::string end = "</x:xmpmeta><?xpacket end=\"w\"?>";
  // Pads with spaces up to xmpBytes. A size too small for the start and end tags gives the packet
  // without padding, not a cut one.
  xmp += std::string(xmpBytes > xmp.size() + end.size() ? xmpBytes - xmp.size() - end.size() : 0, ' ') + end;
  // 17 characters of keyword and five nulls make 22: the keyword's end, no compression, method 0,
  // an empty language and an empty translated keyword.
  PngChunk(png, "iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);
  PngChunk(png, "IDAT", ZlibZeros(PngRowBytes(width, height)));
  PngChunk(png, "IEND", "");
  return png;
}

std::string Apng(uint32_t width, uint32_t height, int frames) {
  std::string png = PngHeader(width, height);
  std::string actl;
  PutBe32(actl, static_cast<uint32_t>(frames));
  PutBe32(actl, 0);  // plays forever
  PngChunk(png, "acTL", actl);
  const std::string rows = ZlibZeros(PngRowBytes(width, height));
  uint32_t sequence = 0;
  for (int frame = 0; frame < frames; ++frame) {
    std::string fctl;
    // One counter numbers both the fcTL and the fdAT chunks. Three frames give fcTL 0, IDAT, fcTL
    // 1, fdAT 2, fcTL 3, fdAT 4.
    PutBe32(fctl, sequence++);
    PutBe32(fctl, width);
    PutBe32(fctl, height);
    PutBe32(fctl, 0);  // x
    PutBe32(fctl, 0);  // y
    PutBe16(fctl, 1);  // 1/10 s
    PutBe16(fctl, 10);
    fctl += std::string("\0\0", 2);  // no dispose, source
    PngChunk(png, "fcTL", fctl);
    if (frame == 0) {
      // The first frame is the still image as well, in an IDAT that carries no sequence number.
      PngChunk(png, "IDAT", rows);
    } else {
      std::string fdat;
      PutBe32(fdat, sequence++);
      PngChunk(png, "fdAT", fdat + rows);
    }
  }
  PngChunk(png, "IEND", "");
  return png;
}

namespace {

// An icon's directory of count entries, each a 256 x 256 32-bit image.
std::string IconDirectory(uint32_t count) {
  std::string ico;
  PutLe(ico, 0, 2);
  PutLe(ico, 1, 2);
  // The field has 16 bits, so a count above 65535 is cut.
  PutLe(ico, count, 2);
  return ico;
}

// A directory entry of an image whose PNG header gives its size (the directory's byte is 0 for a
// side of 256 or more, as for one that is no PNG).
void IconEntry(std::string& ico, const std::string& png, size_t size, size_t offset) {
  // A PNG's width starts at byte 16, after the 8-byte signature and the chunk's length and type;
  // the height follows at 20. That is why 24 bytes must be there before either is read.
  auto side = [&png](size_t at) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return 0u;
    const uint32_t value = (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
                           static_cast<unsigned char>(png[at + 3]);
    return value < 256 ? value : 0u;
  };
  PutLe(ico, side(16), 1);  // width
  PutLe(ico, side(20), 1);  // height
  ico += std::string("\x00\x00", 2);  // no palette, reserved
  PutLe(ico, 1, 2);                   // planes
  PutLe(ico, 32, 2);                           // bits
  PutLe(ico, static_cast<uint32_t>(size), 4);
  PutLe(ico, static_cast<uint32_t>(offset), 4);
}

}  // namespace

std::string IconWithPng(const std::string& png) { return IconWithPngs(&png, 1); }

std::string IconWithPngs(const std::string* pngs, size_t count) {
  std::string ico = IconDirectory(static_cast<uint32_t>(count));
  // The directory takes 6 bytes and each entry 16. With two images the first starts at 38 and the
  // second at 38 plus the first one's size.
  size_t offset = 6 + 16 * count;
  for (size_t i = 0; i < count; ++i) {
    IconEntry(ico, pngs[i], pngs[i].size(), offset);
    offset += pngs[i].size();
  }
  // The data follows in a second loop because the offsets count on all the entries standing before
  // it.
  for (size_t i = 0; i < count; ++i) ico += pngs[i];
  return ico;
}

std::string IconRepeatingPng(const std::string& png, uint32_t count) {
  std::string ico = IconDirectory(count);
  // Every entry has the same offset, so the PNG is stored once and each further entry costs just
  // 16 bytes. With a count of 3 they all point at byte 54.
  for (uint32_t i = 0; i < count; ++i) IconEntry(ico, png, png.size(), 6 + 16 * static_cast<size_t>(count));
  return ico + png;
}

namespace {

// LZW data (code size 2) of count pixels of colour 0, as an encoder writes a run: each code
// stands for one pixel more than the last, until the table is full and is cleared.
std::string GifRun(uint64_t count) {
  const unsigned kClear = 4, kEnd = 5;
  std::string bytes;
  uint32_t bits = 0;
  int held = 0, width = 3;
  // Codes are packed from the low bit up, at the width in force when the code is written.
  auto put = [&](unsigned code) {
    bits |= code << held;
    held += width;
    while (held >= 8) {
      bytes.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      held -= 8;
    }
  };
  // Index 0 is unused. A run of one pixel is the colour's own code, 0.
  std::vector<unsigned> codeOfLength = {0, 0};  // [n]: the code of a run of n pixels
  unsigned maxCode = kEnd;
  put(kClear);
  while (count > 0) {
    // Takes the longest run known so far. Ten pixels go out as runs of 1, 2, 3 and 4, with codes
    // 0, 6, 7 and 8.
    const uint64_t length = std::min<uint64_t>(count, codeOfLength.size() - 1);
    put(codeOfLength[length]);
    count -= length;
    if (count == 0) break;
    // The run one pixel longer enters the table.
    codeOfLength.resize(length + 2);
    codeOfLength[length + 1] = ++maxCode;
    // Codes widen as soon as the newest no longer fits: code 8 takes the width from 3 to 4 bits,
    // so it is itself written with 4.
    if (maxCode >= (1u << width) && width < 12) ++width;
    if (maxCode == 4095) {
      // The clear code still goes out at the old 12 bits; width and table may be reset only after
      // it, or a decoder would lose step.
      put(kClear);
      width = 3;
      maxCode = kEnd;
      codeOfLength.assign(2, 0);
    }
  }
  put(kEnd);
  if (held > 0) bytes.push_back(static_cast<char>(bits & 0xFF));
  std::string blocks;
  // GIF data is stored in blocks of at most 255 bytes, each behind its length. The zero length
  // after the loop ends the list.
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    blocks.push_back(static_cast<char>(n));
    blocks.append(bytes, at, n);
  }
  blocks.push_back('\0');
  return blocks;
}

}  // namespace

std::string Gif(uint16_t width, uint16_t height, int frames) {
  std::string gif("GIF89a", 6);
  PutLe(gif, width, 2);
  PutLe(gif, height, 2);
  gif += std::string("\x81\x00\x00", 3);                      // a global table of 4 colours
  gif += std::string("\x20\x60\xA0\xFF\xFF\xFF\0\0\0\0\0\0", 12);
  std::string frame("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);   // a graphic control: 0.1 s, keep
  frame += '\x2C';
  PutLe(frame, 0, 2);
  PutLe(frame, 0, 2);
  PutLe(frame, width, 2);
  PutLe(frame, height, 2);
  frame += '\0';  // no local table
  // The code size that GifRun assumes; its clear code 4, end code 5 and starting width of 3 bits
  // follow from it.
  frame += '\x02';
  frame += GifRun(static_cast<uint64_t>(width) * height);
  for (int i = 0; i < frames; ++i) gif += frame;
  gif += '\x3B';
  return gif;
}

namespace {

void JpegSegment(std::string& out, unsigned marker, const std::string& body) {
  out.push_back('\xFF');
  out.push_back(static_cast<char>(marker));
  // The length includes its own two bytes but not the marker, so a body may have at most 65533
  // bytes.
  PutBe16(out, static_cast<uint32_t>(body.size() + 2));
  out += body;
}

}  // namespace

std::string ProgressiveJpeg(uint16_t width, uint16_t height, int scans) {
  std::string jpeg("\xFF\xD8", 2);
  JpegSegment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // one flat table
  std::string frame("\x08", 1);
  PutBe16(frame, height);
  PutBe16(frame, width);
  frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1 x 1, table 0
  JpegSegment(jpeg, 0xC2, frame);
  // DC: one code "0" for a difference of nothing. AC: the 15 end-of-band runs, 4 bits each.
  std::string dc("\x00\x01", 2);
  // After the table's id come 16 counts, one for each code length: one code of length 1 and 15
  // zeros. The last byte is that code's symbol.
  dc += std::string(15, '\0');
  dc += '\0';
  JpegSegment(jpeg, 0xC4, dc);
  std::string ac("\x10\0\0\0\x0F", 5);
  ac += std::string(12, '\0');
  // The symbols are listed in order and all have 4-bit codes, so the symbol for r gets the code r.
  // The run loop below relies on this when it writes r itself.
  for (int r = 0; r < 15; ++r) ac.push_back(static_cast<char>(r << 4));
  JpegSegment(jpeg, 0xC4, ac);
  const uint64_t blocks = ((width + 7) / 8) * static_cast<uint64_t>((height + 7) / 8);
  // The DC scan: a bit "0" a block, ended by one bits.
  JpegSegment(jpeg, 0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
  jpeg += std::string(static_cast<size_t>(blocks / 8), '\0');
  // For 10 blocks there is one zero byte, then 0x3F: two zero bits for the last blocks and six
  // ones as filler.
  if (blocks % 8 != 0) jpeg.push_back(static_cast<char>(0xFF >> (blocks % 8)));
  // Each AC scan: end-of-band runs over every block.
  std::string coded;
  {
    uint32_t bits = 0;
    int held = 0;
    auto put = [&](uint32_t value, int count) {
      for (int i = count - 1; i >= 0; --i) {
        bits = (bits << 1) | ((value >> i) & 1);
        if (++held == 8) {
          coded.push_back(static_cast<char>(bits));
          // A 0xFF inside the coded data would read as the start of a marker, so a zero byte
          // follows it.
          if (static_cast<unsigned char>(bits) == 0xFF) coded.push_back('\0');
          bits = 0;
          held = 0;
        }
      }
    };
    for (uint64_t left = blocks; left > 0;) {
      // 32767 is the longest run the table can express: r = 14 with 14 extra bits.
      const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(left, 32767));
      int r = 0;
      while ((2u << r) <= run) ++r;
      // Writes the run as its highest power of two and the remainder: 100 blocks give r = 6, then
      // 36 in 6 bits. Even a run of 32767 blocks takes only 18 bits.
      put(static_cast<uint32_t>(r), 4);
      put(run - (1u << r), r);
      left -= run;
    }
    if (held > 0) put(0xFF, 8 - held);
  }
  // The DC scan counts as the first, so a scans value of 1 adds none here. Each further scan
  // repeats the same band, coefficients 1 to 63, over every block.
  for (int i = 1; i < scans; ++i) {
    JpegSegment(jpeg, 0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
    jpeg += coded;
  }
  jpeg += std::string("\xFF\xD9", 2);
  return jpeg;
}

std::string WithJpegComments(const std::string& jpeg, int count) {
  // The comments must come after the two-byte start marker, so it is split off first. An input
  // shorter than two bytes makes the later substr(2) throw.
  std::string out = jpeg.substr(0, 2);
  for (int i = 0; i < count; ++i) JpegSegment(out, 0xFE, "made here");
  return out + jpeg.substr(2);
}

std::string Encoded(const wchar_t* mimeType, int width, int height) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // Started for the rest of the process, as the kit starts it.
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  std::string out;
  {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // GDI+ gives the size in bytes, which covers the strings behind the array as well as the
    // entries. The encoder pointer found below points into this buffer, so it must live until Save
    // is done.
    std::vector<char> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, encoders);
    const CLSID* encoder = nullptr;
    for (UINT i = 0; i < count; ++i) {
      if (std::wstring(encoders[i].MimeType) == mimeType) encoder = &encoders[i].Clsid;
    }
    Gdiplus::Bitmap picture(width, height, PixelFormat24bppRGB);
    {
      // A gradient, so that the encoder has something to encode.
      Gdiplus::Graphics g(&picture);
      Gdiplus::LinearGradientBrush brush(Gdiplus::Point(0, 0), Gdiplus::Point(width, height),
                                         Gdiplus::Color(255, 200, 40, 40), Gdiplus::Color(255, 40, 40, 200));
      g.FillRectangle(&brush, 0, 0, width, height);
    }
    // Without an encoder for the MIME type no stream is made, and the result is an empty string.
    IStream* stream = encoder != nullptr ? ::SHCreateMemStream(nullptr, 0) : nullptr;
    if (stream != nullptr && picture.Save(stream, encoder, nullptr) == Gdiplus::Ok) {
      STATSTG stat = {};
      stream->Stat(&stat, STATFLAG_NONAME);
      out.resize(static_cast<size_t>(stat.cbSize.QuadPart));
      LARGE_INTEGER zero = {};
      // Saving moves the stream's position, so it is set back to the start before the bytes are
      // read.
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      ULONG got = 0;
      stream->Read(&out[0], static_cast<ULONG>(out.size()), &got);
    }
    if (stream != nullptr) stream->Release();
  }
  return out;
}

}  // namespace HostileImages
