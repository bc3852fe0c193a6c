// An image is decoded only when its header claims no more pixels than the paint manager allows:
// files that claim a large size in a few kilobytes (made here) are missing images, through the
// kit's real decode; images within the limit load at their size, in every format the kit reads.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>
#include <zlib.h>
// GDI+ wants min and max, which NOMINMAX keeps out of windows.h.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "HostileImages.h"
#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

// A file of this process in the temporary folder, its name starting with stem.
std::wstring TempPath(const wchar_t* stem) {
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + stem + std::to_wstring(::GetCurrentProcessId()) + L".img";
}

std::string WideToNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PngChunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A whole, valid PNG of width x height black pixels (1-bit grey): its rows compress to almost
// nothing, so a large claim costs a few kilobytes.
std::string Png(uint32_t width, uint32_t height) {
  std::string ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, deflate, filter 0, no interlace
  const size_t rowBytes = 1 + (static_cast<size_t>(width) + 7) / 8;
  const std::string raw(rowBytes * height, '\0');
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 9),
            Z_OK);
  packed.resize(packedSize);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", "");
  return png;
}

// A 2 x 2 24-bit bottom-up BMP; a negative height is a top-down one.
std::string Bmp(int32_t width, int32_t height) {
  std::string bmp = "BM";
  PutLe(bmp, 70, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 54, 4);
  PutLe(bmp, 40, 4);
  PutLe(bmp, static_cast<uint32_t>(width), 4);
  PutLe(bmp, static_cast<uint32_t>(height), 4);
  PutLe(bmp, 1, 2);
  PutLe(bmp, 24, 2);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 16, 4);
  bmp += std::string(16, '\0');  // resolution and palette fields
  bmp += std::string(16, '\x7f');
  return bmp;
}

// The classic 1 x 1 GIF (a graphic control extension, then one frame); the frame's own size can
// be set apart from the screen's.
std::string Gif(uint16_t frameWidth, uint16_t frameHeight) {
  std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                  "\x21\xf9\x04\x01\x00\x00\x00\x00"
                  "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                  43);
  gif[32] = static_cast<char>(frameWidth & 0xFF);
  gif[33] = static_cast<char>(frameWidth >> 8);
  gif[34] = static_cast<char>(frameHeight & 0xFF);
  gif[35] = static_cast<char>(frameHeight >> 8);
  return gif;
}

// A small JPEG from the system's encoder, its frame header then set to claim width x height.
std::string Jpeg(uint16_t width, uint16_t height) {
  std::string out = HostileImages::Encoded(L"image/jpeg", 8, 8);
  const size_t sof = out.find("\xff\xc0", 2);
  if (sof == std::string::npos || sof + 9 > out.size()) return std::string();
  out[sof + 5] = static_cast<char>(height >> 8);
  out[sof + 6] = static_cast<char>(height & 0xFF);
  out[sof + 7] = static_cast<char>(width >> 8);
  out[sof + 8] = static_cast<char>(width & 0xFF);
  return out;
}

// The peak of the memory the process held in use (its working set): under 64-bit Wine the peak
// of its committed memory stays at what it reserved at its start.
double PeakMemoryMiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}

class ImageLimit : public ::testing::Test {
 protected:
  // The size the manager gets for the bytes as an image file; false for a missing image.
  bool LoadedSize(CPaintManagerUI& pm, const std::string& bytes, SIZE& size) {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"qv_image_limit_" + std::to_wstring(::GetCurrentProcessId()) +
                              L"_" + std::to_wstring(++files_) + L".img";
    {
      std::ofstream out(path.c_str(), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    size = {};
    const bool loaded = pm.GetImageSize(path, size);
    // A refused image stays refused: the cache remembers it as missing, never as an image.
    SIZE again = {};
    EXPECT_EQ(pm.GetImageSize(path, again), loaded);
    ::DeleteFileW(path.c_str());
    return loaded;
  }
  int files_ = 0;
};

TEST_F(ImageLimit, ClaimsAboveTheLimitAreMissingImagesInEveryFormat) {
  const std::string oversize = Png(4097, 4096);  // one row above 16 Mi pixels
  EXPECT_LT(oversize.size(), 8u * 1024) << "the claim costs the file next to nothing";
  {
    CPaintManagerUI pm;
    SIZE size = {};
    LoadedSize(pm, Png(1, 1), size);  // GDI+ is up from here on
  }
  const std::string jpegSmall = Jpeg(8, 8);
  ASSERT_FALSE(jpegSmall.empty()) << "no JPEG encoder";
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t limit;  // 0: the manager's default
    bool loads;
    LONG width, height;
  } cases[] = {
      {"PNG within the default", Png(64, 48), 0, true, 64, 48},
      {"PNG one row above the default", oversize, 0, false, 0, 0},
      {"PNG at a caller's limit", Png(100, 100), 10000, true, 100, 100},
      {"PNG one column above a caller's limit", Png(101, 100), 10000, false, 0, 0},
      {"PNG strip wider than a caller's limit", Png(10001, 1), 10000, false, 0, 0},
      {"icon of a PNG above the default", HostileImages::IconWithPng(oversize), 0, false, 0, 0},
      {"icon of a small PNG", HostileImages::IconWithPng(Png(32, 32)), 0, true, 32, 32},
      {"BMP", Bmp(2, 2), 0, true, 2, 2},
      {"top-down BMP", Bmp(2, -2), 0, true, 2, 2},
      {"top-down BMP claiming 5000 x 5000", Bmp(5000, -5000), 0, false, 0, 0},
      {"GIF", Gif(1, 1), 0, true, 1, 1},
      {"GIF whose frame claims more than its screen", Gif(65535, 65535), 0, false, 0, 0},
      {"JPEG", jpegSmall, 0, true, 8, 8},
      {"JPEG claiming 65535 x 65535", Jpeg(65535, 65535), 0, false, 0, 0},
      {"JPEG with a size of 0", Jpeg(8, 0), 0, false, 0, 0},
      {"an HTML page", "<html><body>502 Bad Gateway</body></html>", 0, false, 0, 0},
      {"a TIFF (not a skin format)", std::string("II*\0\x08\0\0\0", 8), 0, false, 0, 0},
      {"a PNG cut inside its header", oversize.substr(0, 20), 0, false, 0, 0},
      {"nothing", "", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPaintManagerUI pm;
    EXPECT_EQ(pm.GetImagePixelLimit(), kDefaultImagePixelLimit);
    if (c.limit != 0) pm.SetImagePixelLimit(c.limit);
    SIZE size = {};
    EXPECT_EQ(LoadedSize(pm, c.bytes, size), c.loads);
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, c.height);
  }
}

// The claim is checked before anything is decoded: refusing 8000 x 8000 pixels (a 7.8 KB file
// held the UI thread 7 s and took 500 MiB) costs the process no memory of that size.
TEST_F(ImageLimit, ARefusedClaimIsNeverDecoded) {
  const std::string claim = Png(8000, 8000);
  CPaintManagerUI pm;
  SIZE size = {};
  LoadedSize(pm, Png(1, 1), size);  // GDI+ and the decoders are up before the measure
  PROCESS_MEMORY_COUNTERS before = {};
  before.cb = sizeof(before);
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof(before)));
  EXPECT_FALSE(LoadedSize(pm, claim, size));
  PROCESS_MEMORY_COUNTERS after = {};
  after.cb = sizeof(after);
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof(after)));
  const double grownMiB = (static_cast<double>(after.PeakPagefileUsage) - before.PeakPagefileUsage) / (1 << 20);
  std::printf("peak private memory grew by %.1f MiB\n", grownMiB);
  EXPECT_LT(grownMiB, 64.0) << "the 8000 x 8000 image was decoded";
}

// A file within the pixel limit may still ask the decoder for far more work than one frame's
// pixels: hundreds of frames, thousands of progressive scans, chunks or inflated data. That work
// is bounded before anything is decoded (a GIF is decoded as its first frame, the kit shows no
// other); files as encoders write them still load. Each row through the kit's real decode, with
// the process's peak memory growth (the decoded frames of the GIF took hundreds of MiB).
TEST_F(ImageLimit, DecodeWorkBeyondOneFramesPixelsIsBoundedBeforeDecoding) {
  namespace hostile = HostileImages;
  {
    CPaintManagerUI pm;
    SIZE size = {};
    LoadedSize(pm, hostile::Png(1, 1), size);  // GDI+ and the decoders are up before the measure
  }
  const std::string gdiJpeg = hostile::Encoded(L"image/jpeg", 300, 200);
  const std::string gdiPng = hostile::Encoded(L"image/png", 300, 200);
  const std::string gdiBmp = hostile::Encoded(L"image/bmp", 300, 200);
  ASSERT_FALSE(gdiJpeg.empty() || gdiPng.empty() || gdiBmp.empty()) << "an encoder is missing";
  const uint64_t kIconLimit = 1024 * 1024;  // the push window's
  const std::string goodThenHostile[] = {hostile::Png(48, 48), hostile::Png(48, 48, 5000, 16)};
  // An icon entry of one PNG of 256 x 256 is a few hundred bytes; the file that repeats it is 1 MiB.
  const uint64_t kOneIconEntry = 22 + hostile::Png(256, 256).size();
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t limit;
    bool loads;
    LONG width, height;
    uint64_t decodedAtMost = 0;  // bytes the decoder may be handed (0: not bounded by the row)
  } cases[] = {
      {"GIF of 200 frames of 1024 x 1024", hostile::Gif(1024, 1024, 200), kIconLimit, true, 1024, 1024},
      {"GIF of 2 frames", hostile::Gif(64, 48, 2), kIconLimit, true, 64, 48},
      {"progressive JPEG of 2,000 scans", hostile::ProgressiveJpeg(1024, 1024, 2000), kDefaultImagePixelLimit, false, 0, 0},
      {"progressive JPEG of 10 scans", hostile::ProgressiveJpeg(256, 256, 10), kDefaultImagePixelLimit, true, 256, 256},
      {"JPEG with 2,000 comment segments", hostile::WithJpegComments(gdiJpeg, 2000), kDefaultImagePixelLimit, false, 0, 0},
      {"JPEG with 5 comment segments", hostile::WithJpegComments(gdiJpeg, 5), kDefaultImagePixelLimit, true, 300, 200},
      {"JPEG from the encoder", gdiJpeg, kDefaultImagePixelLimit, true, 300, 200},
      {"PNG with 5,000 text chunks", hostile::Png(16, 16, 5000, 16), kDefaultImagePixelLimit, false, 0, 0},
      // Text the decoder only copies costs no more than the file's size; what compressed text or a
      // profile inflates to is bounded (63 chunks of 7.8 KB each inflating to 8 MB cost 5-29 s).
      {"PNG with a text chunk of 600 KiB", hostile::Png(16, 16, 1, 600 * 1024), kDefaultImagePixelLimit, true, 16, 16},
      {"PNG with 63 zTXt chunks inflating to 8 MiB each", hostile::PngWithCompressedChunks(64, 64, "zTXt", 63, 8 << 20),
       kIconLimit, false, 0, 0},
      {"PNG with 63 compressed iTXt chunks inflating to 8 MiB each",
       hostile::PngWithCompressedChunks(64, 64, "iTXt", 63, 8 << 20), kIconLimit, false, 0, 0},
      {"PNG with an iCCP profile inflating to 8 MiB", hostile::PngWithCompressedChunks(64, 64, "iCCP", 1, 8 << 20),
       kIconLimit, false, 0, 0},
      {"PNG with 2 zTXt chunks inflating to 3 MiB each", hostile::PngWithCompressedChunks(64, 64, "zTXt", 2, 3 << 20),
       kIconLimit, false, 0, 0},
      {"PNG in 20,000 data chunks", hostile::Png(16, 16, 0, 0, 20000), kDefaultImagePixelLimit, false, 0, 0},
      {"PNG of 1024 x 1024 inflating to 64 MiB", hostile::PngInflatingTo(1024, 1024, 64ull << 20), kDefaultImagePixelLimit,
       false, 0, 0},
      {"PNG with 4 text chunks in 3 data chunks", hostile::Png(1024, 1024, 4, 200, 3), kDefaultImagePixelLimit, true, 1024,
       1024},
      {"PNG from the encoder", gdiPng, kDefaultImagePixelLimit, true, 300, 200},
      {"icon of a PNG with 5,000 text chunks", hostile::IconWithPng(hostile::Png(48, 48, 5000, 16)), kDefaultImagePixelLimit, false, 0,
       0},
      {"icon of a PNG", hostile::IconWithPng(hostile::Png(48, 48)), kDefaultImagePixelLimit, true, 48, 48},
      // The decoder shows one entry of an icon: only that one is checked and decoded, however many
      // the directory counts (each entry's check of one PNG took 23 ms, 65,535 entries 25 min).
      {"icon of 65,535 entries of one PNG", hostile::IconRepeatingPng(hostile::Png(256, 256), 65535), kIconLimit, true,
       256, 256, kOneIconEntry},
      {"icon whose second entry is a PNG with 5,000 text chunks", hostile::IconWithPngs(goodThenHostile, 2), kIconLimit,
       true, 48, 48},
      {"icon whose first entry is a PNG with 5,000 text chunks", hostile::IconWithPngs(goodThenHostile + 1, 1), kIconLimit,
       false, 0, 0},
      {"BMP from the encoder", gdiBmp, kDefaultImagePixelLimit, true, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double peakBefore = PeakMemoryMiB();
    const uint64_t decodedBefore = CDecodedImage::DecodedBytesSoFar();
    const DWORD start = ::GetTickCount();
    SIZE size = {};
    bool loaded = false;
    {
      CPaintManagerUI pm;
      pm.SetImagePixelLimit(c.limit);
      loaded = LoadedSize(pm, c.bytes, size);
    }
    const double grown = PeakMemoryMiB() - peakBefore;
    const uint64_t decoded = CDecodedImage::DecodedBytesSoFar() - decodedBefore;
    std::printf("%-45s %8zu bytes: %s in %lu ms, peak +%.1f MiB, %llu bytes decoded\n", c.what, c.bytes.size(),
                loaded ? "loaded" : "refused", ::GetTickCount() - start, grown, static_cast<unsigned long long>(decoded));
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, c.height);
    EXPECT_LT(grown, 48.0) << "the decoder's work was not bounded";
    if (c.decodedAtMost != 0) {
      EXPECT_LE(decoded, c.decodedAtMost) << "the decoder was handed more than one entry";
    }
  }
}

// Images as common encoders and editors write them load at their size, each a row: animations
// of many frames (the decoder shows the first and reads past the others), large metadata, small
// compressed text and profiles, icons of several sizes.
TEST_F(ImageLimit, OrdinaryImagesFromCommonEncodersLoad) {
  namespace hostile = HostileImages;
  const std::string gdiPng = hostile::Encoded(L"image/png", 300, 200);
  const std::string gdiJpeg = hostile::Encoded(L"image/jpeg", 300, 200);
  const std::string gdiBmp = hostile::Encoded(L"image/bmp", 300, 200);
  ASSERT_FALSE(gdiPng.empty() || gdiJpeg.empty() || gdiBmp.empty()) << "an encoder is missing";
  const std::string sizes[] = {hostile::Png(16, 16), hostile::Png(32, 32), hostile::Png(48, 48), hostile::Png(256, 256)};
  const uint64_t kIconLimit = 1024 * 1024;  // the push window's
  struct Case {
    const char* what;
    std::string bytes;
    LONG width, height;
  } cases[] = {
      {"PNG from the system's encoder", gdiPng, 300, 200},
      {"JPEG from the system's encoder", gdiJpeg, 300, 200},
      {"GIF of one frame", hostile::Gif(300, 200, 1), 300, 200},
      {"BMP from the system's encoder", gdiBmp, 300, 200},
      {"animated PNG of 32 frames", hostile::Apng(64, 64, 32), 64, 64},
      {"animated PNG of 300 frames", hostile::Apng(128, 128, 300), 128, 128},
      {"PNG with an XMP packet of 800 KB", hostile::PngWithXmp(640, 480, 800 * 1000), 640, 480},
      {"PNG with a zTXt profile inflating to 40 KB", hostile::PngWithCompressedChunks(64, 64, "zTXt", 1, 40 * 1000), 64,
       64},
      {"PNG with an iCCP profile inflating to 3 KB", hostile::PngWithCompressedChunks(64, 64, "iCCP", 1, 3 * 1000), 64, 64},
      {"PNG with 8 compressed iTXt chunks of 100 KB", hostile::PngWithCompressedChunks(64, 64, "iTXt", 8, 100 * 1000), 64,
       64},
      {"icon of 16, 32, 48 and 256 pixels (the first shows)", hostile::IconWithPngs(sizes, 4), 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPaintManagerUI pm;
    pm.SetImagePixelLimit(kIconLimit);
    SIZE size = {};
    EXPECT_TRUE(LoadedSize(pm, c.bytes, size)) << c.bytes.size() << " bytes";
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, c.height);
  }
}

// An image decoded for a control is scaled once, at its decode, to the control's size: a paint
// then draws it as it is (GDI+ scaling a 2048 x 2048 QR image into 220 x 220 took 128 ms a paint).
TEST_F(ImageLimit, ADecodedImageIsScaledOnceToItsControlsSize) {
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"qv_image_fit_" + std::to_wstring(::GetCurrentProcessId()) + L".png";
  struct Case {
    const char* what;
    uint32_t width, height;
    SIZE fit;
    LONG fitWidth, fitHeight;
  } cases[] = {
      {"QR image into its control", 2048, 2048, {220, 220}, 220, 220},
      {"push icon into its control", 1024, 1024, {48, 48}, 48, 48},
      {"each side on its own, as the paint stretches", 2048, 1024, {300, 300}, 300, 300},
      {"a side left to the layout keeps the proportions", 2048, 1024, {0, 240}, 480, 240},
      {"an image within the control stays", 32, 32, {48, 48}, 32, 32},
      {"one side within stays", 100, 600, {220, 220}, 100, 220},
      {"no size: the image as it is", 640, 480, {0, 0}, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string png = HostileImages::Png(c.width, c.height);
    std::ofstream(path.c_str(), std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
    CDecodedImage decoded = CDecodedImage::Decode(path, 2048 * 2048, c.fit);
    ASSERT_TRUE(decoded.IsImage());
    EXPECT_EQ(decoded.GetWidth(), c.fitWidth);
    EXPECT_EQ(decoded.GetHeight(), c.fitHeight);
  }
  ::DeleteFileW(path.c_str());
}

// An icon shows the entry nearest the size it is shown at: the smallest that covers it, else the
// largest; without a size, its first. An icon written smallest first showed its 16 x 16 entry in
// the push notice's 48 x 48 control.
TEST_F(ImageLimit, AnIconShowsItsEntryNearestItsControlsSize) {
  const std::wstring path = TempPath(L"qv_icon_entry_");
  const std::string e16 = HostileImages::Png(16, 16), e32 = HostileImages::Png(32, 32), e64 = HostileImages::Png(64, 64);
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    SIZE fit;
    LONG width;
  } cases[] = {
      {"smallest first, shown at 48 x 48: the 64 scaled down", {e16, e32, e64}, {48, 48}, 48},
      {"largest first, shown at 16 x 16", {e64, e32, e16}, {16, 16}, 16},
      {"none covers the size: the largest", {e16, e32}, {48, 48}, 32},
      {"no size: the first", {e16, e64}, {0, 0}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ico = HostileImages::IconWithPngs(c.entries.data(), c.entries.size());
    std::ofstream(path.c_str(), std::ios::binary).write(ico.data(), static_cast<std::streamsize>(ico.size()));
    CDecodedImage decoded = CDecodedImage::Decode(path, 1024 * 1024, c.fit);
    ASSERT_TRUE(decoded.IsImage()) << WideToNarrow(decoded.WhyNoImage());
    EXPECT_EQ(decoded.GetWidth(), c.width);
  }
  ::DeleteFileW(path.c_str());
}

// A file that gives no image says why, for the line of the window that wanted it.
TEST_F(ImageLimit, AFileWithoutAnImageSaysWhy) {
  const std::wstring path = TempPath(L"qv_no_image_");
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
    std::string made;
    const wchar_t* why;
  } cases[] = {
      {"no file", nullptr, "", L"the file cannot be read"},
      {"an error page", "<html><body>Service unavailable</body></html>", "",
       L"a format the kit does not measure (no PNG, BMP, ICO, GIF or JPEG), or a header cut short"},
      {"past the bound", nullptr, HostileImages::Png(2048, 2048),
       L"larger than its bound: 4194304 pixels, 1048576 allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::DeleteFileW(path.c_str());
    const std::string bytes = c.bytes ? std::string(c.bytes) : c.made;
    if (!bytes.empty())
      std::ofstream(path.c_str(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    CDecodedImage decoded = CDecodedImage::Decode(path, 1024 * 1024, SIZE{48, 48});
    EXPECT_FALSE(decoded.IsImage());
    EXPECT_EQ(decoded.WhyNoImage().rfind(c.why, 0), 0u) << WideToNarrow(decoded.WhyNoImage());
  }
  ::DeleteFileW(path.c_str());
}

}  // namespace
