/*
 * Turns image bytes into GDI+ bitmaps and paints colours, borders, described images and text onto
 * a device context. Loading cuts the bytes to the frame or icon entry that is shown, bounds its
 * size and decoding work, and only then decodes it and copies it into a bitmap of its own.
 * Painting an image parses its description at each call, asks the manager for the bitmap by name
 * and stretches it whole or in nine parts. GDI+ is started once for the process, and two atomic
 * counters record what went to the decoder.
 */
#include "UIRender.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ wants min and max, which NOMINMAX keeps out of windows.h.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <atomic>
#include <cwctype>
#include <mutex>

#include "duilib/UIControl.h"
#include "duilib/UIManager.h"
#include "UIImageHeader.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

// Lets one thread start GDI+ while others that arrive at the same time wait until it is up.
std::once_flag g_gdiplusOnce;
// Counts what passed the bounds and went to the decoder, including images the decoder then
// refuses.
std::atomic<uint64_t> g_decodes{0};
std::atomic<uint64_t> g_decodedBytes{0};
ULONG_PTR g_gdiplusToken = 0;

// The defaults are those of a plain name: the whole image over the whole item, no fixed corners,
// fully opaque.
struct ImageDescription {
  std::wstring file;
  RECT source = {0, 0, 0, 0};
  // Tells a missing source, which means the whole image, from a given one; ParseRect's result
  // decides it.
  bool hasSource = false;
  RECT dest = {0, 0, 0, 0};
  bool hasDest = false;
  // Widths of the borders that keep their size, not a position; all four at 0 mean one plain
  // stretch.
  RECT corner = {0, 0, 0, 0};
  BYTE fade = 255;
};

// A text without an equals sign is one file name, so a plain name may hold spaces without quotes.
// Otherwise the loop reads key and value pairs, with i at the start of the next pair. Unknown keys
// are passed over, and a repeated file or fade takes the last value.
ImageDescription ParseImageDescription(const std::wstring& text) {
  ImageDescription desc;
  if (text.find(L'=') == std::wstring::npos) {
    desc.file = text;
    return desc;
  }
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && iswspace(text[i])) ++i;
    size_t eq = text.find(L'=', i);
    // Trailing words without an equals sign are dropped; the pairs read so far still count.
    if (eq == std::wstring::npos) break;
    std::wstring key = detail::ToLower(text.substr(i, eq - i));
    while (!key.empty() && iswspace(key.back())) key.pop_back();
    size_t q = eq + 1;
    while (q < text.size() && iswspace(text[q])) ++q;
    if (q >= text.size()) break;
    wchar_t quote = text[q];
    std::wstring value;
    if (quote == L'\'' || quote == L'"') {
      size_t end = text.find(quote, q + 1);
      // Without a closing quote the rest of the text is the value; i then lands one past the end,
      // which stops the loop.
      if (end == std::wstring::npos) end = text.size();
      value = text.substr(q + 1, end - q - 1);
      i = end + 1;
    } else {
      // An unquoted value ends at the first space, so a file name with spaces needs quotes in this
      // form.
      size_t end = q;
      while (end < text.size() && !iswspace(text[end])) ++end;
      value = text.substr(q, end - q);
      i = end;
    }
    if (key == L"file" || key == L"res") {
      desc.file = value;
    } else if (key == L"source") {
      desc.hasSource = ParseRect(value.c_str(), desc.source);
    } else if (key == L"dest") {
      desc.hasDest = ParseRect(value.c_str(), desc.dest);
    } else if (key == L"corner") {
      ParseRect(value.c_str(), desc.corner);
    } else if (key == L"fade") {
      // The clamp keeps the cast within a byte: "300" gives 255 and "-5" gives 0. Text that is no
      // number gives 0 as well, which is fully transparent.
      desc.fade = static_cast<BYTE>(std::clamp(_wtoi(value.c_str()), 0, 255));
    }
  }
  return desc;
}

// Empty or inverted rectangles are skipped. The nine-part drawing counts on it: a border of width
// 0, or a middle squeezed out by corners wider than the target, draws nothing.
void DrawPart(Gdiplus::Graphics& g, Gdiplus::Bitmap* bmp, const RECT& dst, const RECT& src,
              Gdiplus::ImageAttributes* attrs) {
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  int sw = src.right - src.left, sh = src.bottom - src.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  g.DrawImage(bmp, Gdiplus::Rect(dst.left, dst.top, dw, dh), src.left, src.top, sw, sh,
              Gdiplus::UnitPixel, attrs);
}

}  // namespace

// Defined here, where Gdiplus::Bitmap is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
TImageInfo::~TImageInfo() = default;

// LoadImageBytes calls this before it decodes, so code that works on a loaded bitmap finds GDI+
// running.
void CRenderEngine::EnsureGdiplus() {
  std::call_once(g_gdiplusOnce, [] {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
  });
}

void CRenderEngine::ShutdownGdiplus() {
  // GDI+ stays up until the process ends: images of managers that outlive a shutdown call
  // would otherwise be released into a dead library.
}

std::unique_ptr<TImageInfo> CRenderEngine::LoadImageBytes(const std::string& bytes, uint64_t maxPixels, SIZE fit,
                                                          std::wstring* whyNot) {
  // Each failure leaves through here, so the caller gets either a whole image or null with the
  // reason in whyNot.
  auto refuse = [whyNot](std::wstring why) -> std::unique_ptr<TImageInfo> {
    if (whyNot) *whyNot = std::move(why);
    return nullptr;
  };
  // The decoder decodes every frame of a GIF and reads every entry of an icon; the kit shows the
  // first frame of a GIF and the entry of an icon nearest the size it is shown at.
  std::string shown;
  // When neither cutter reports success, image refers to the caller's bytes without copying them.
  // Both bounds below measure this cut, so an icon is judged by the entry shown and not by its
  // largest one.
  const std::string& image =
      detail::GifFirstFrame(bytes, shown) || detail::IconEntryFor(bytes, fit.cx, fit.cy, shown) ? shown : bytes;
  // The decoder allocates what the header claims (a few kilobytes may claim gigabytes), and works
  // through every scan and chunk: both are bounded first.
  uint64_t claimed = 0;
  if (!detail::ReadClaimedPixels(image, claimed)) {
    return refuse(L"a format the kit does not measure (no PNG, BMP, ICO, GIF or JPEG), or a header cut short");
  }
  if (claimed > maxPixels) {
    return refuse(L"larger than its bound: " + std::to_wstring(claimed) + L" pixels, " + std::to_wstring(maxPixels) +
                  L" allowed");
  }
  if (!detail::CheckDecodeWork(image)) {
    return refuse(L"more decoding work than its bound (scans, chunks or data that inflates past its rows)");
  }
  EnsureGdiplus();
  ++g_decodes;
  g_decodedBytes += image.size();
  // Declared before decoded and therefore released after it: the bitmap reads from this stream for
  // as long as it lives.
  auto stream = detail::ComPtr<IStream>::Adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(image.data()), static_cast<UINT>(image.size())));
  if (!stream) return refuse(L"no memory to read it");
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream.get()));
  if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok) return refuse(L"the decoder refused it (damaged)");
  // Held in 64 bits because the product of two 32-bit sides may not fit 32 bits: 65536 x 65536
  // would wrap to 0 and pass the limit.
  const uint64_t width = decoded->GetWidth(), height = decoded->GetHeight();
  // The decoder's own idea of the size is held to the same limit as the header's.
  if (width == 0 || height == 0 || width > maxPixels || height > maxPixels || width * height > maxPixels) {
    return refuse(L"decoded larger than its bound");
  }
  // Copy into a bitmap of our own: a bitmap made from a stream keeps reading the stream. A copy
  // that could not be made whole (no memory for its pixels) is no image.
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  auto copy = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
  if (copy->GetLastStatus() != Gdiplus::Ok) return refuse(L"no memory for its pixels");
  {
    // The inner scope ends the Graphics before its bitmap moves into the result.
    Gdiplus::Graphics g(copy.get());
    // SourceCopy takes over colour and alpha as they are instead of blending them. The target and
    // source rectangles in pixels keep the copy at 1:1, whatever resolution the file states.
    if (g.GetLastStatus() != Gdiplus::Ok || g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy) != Gdiplus::Ok ||
        g.DrawImage(decoded.get(), Gdiplus::Rect(0, 0, w, h), 0, 0, w, h, Gdiplus::UnitPixel) != Gdiplus::Ok) {
      return refuse(L"no memory for its pixels");
    }
  }
  auto info = std::make_unique<TImageInfo>();
  info->bitmap = std::move(copy);
  info->width = w;
  info->height = h;
  return info;
}

uint64_t CRenderEngine::DecodeCount() { return g_decodes.load(); }

uint64_t CRenderEngine::DecodedBytes() { return g_decodedBytes.load(); }

// A 400 x 200 image with width 100 and height 0 gets scaleX 0.25 and becomes 100 x 50. With both
// sides given, each shrinks on its own and the proportions may change. The image is replaced only
// after the scaled copy is complete, so each early return leaves it as it was.
void CRenderEngine::FitImage(TImageInfo& image, int width, int height) {
  if (!image.bitmap || (width <= 0 && height <= 0)) return;
  // Each side is bounded on its own, as the paint stretches each; a side the control leaves open
  // keeps the image's proportions.
  const double scaleX = width > 0 ? std::min(1.0, static_cast<double>(width) / image.width) : 1.0;
  const double scaleY = height > 0 ? std::min(1.0, static_cast<double>(height) / image.height) : 1.0;
  const int w = width > 0 ? std::min(image.width, width)
                          : std::max(1, static_cast<int>(image.width * scaleY + 0.5));
  // The lower bound of 1 matters for very flat images: 1000 x 1 at width 10 computes 0.51, which
  // the cast cuts to 0, and a bitmap needs at least one row.
  const int h = height > 0 ? std::min(image.height, height)
                           : std::max(1, static_cast<int>(image.height * scaleX + 0.5));
  if (w >= image.width && h >= image.height) return;
  auto scaled = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
  if (scaled->GetLastStatus() != Gdiplus::Ok) return;
  {
    Gdiplus::Graphics g(scaled.get());
    // The edge pixels are sampled within the image, not blended with the transparent outside.
    Gdiplus::ImageAttributes clamp;
    clamp.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    if (g.GetLastStatus() != Gdiplus::Ok || g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy) != Gdiplus::Ok ||
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic) != Gdiplus::Ok ||
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf) != Gdiplus::Ok ||
        g.DrawImage(image.bitmap.get(), Gdiplus::Rect(0, 0, w, h), 0, 0, image.width, image.height, Gdiplus::UnitPixel,
                    &clamp) != Gdiplus::Ok) {
      return;
    }
  }
  // The full-size bitmap is freed here. Width and height must change with it, since
  // DrawImageString takes its source rectangle from them.
  image.bitmap = std::move(scaled);
  image.width = w;
  image.height = h;
}

// The top byte of color is its alpha: 0 draws nothing, and values between 0 and 255 blend with
// what the device context already shows.
void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
  if ((color >> 24) == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
  EnsureGdiplus();
  Gdiplus::Graphics g(hDC);
  Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
  g.FillRectangle(&brush, static_cast<INT>(rc.left), static_cast<INT>(rc.top),
                  static_cast<INT>(rc.right - rc.left), static_cast<INT>(rc.bottom - rc.top));
}

// The side strips leave out the rows of the top and bottom ones, so in a rectangle at least twice
// size on each side no pixel is filled twice; a translucent colour would show stronger corners
// otherwise. For 0,0,100,50 and size 2 the left strip is 0,2,2,48.
void CRenderEngine::DrawBorder(HDC hDC, const RECT& rc, int size, DWORD color) {
  if (size <= 0 || (color >> 24) == 0) return;
  RECT top = {rc.left, rc.top, rc.right, rc.top + size};
  RECT bottom = {rc.left, rc.bottom - size, rc.right, rc.bottom};
  RECT left = {rc.left, rc.top + size, rc.left + size, rc.bottom - size};
  RECT right = {rc.right - size, rc.top + size, rc.right, rc.bottom - size};
  DrawColor(hDC, top, color);
  DrawColor(hDC, bottom, color);
  DrawColor(hDC, left, color);
  DrawColor(hDC, right, color);
}

// False means there was no manager, no description or no such image. An image that lies outside
// rcPaint returns true although nothing is painted.
bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, const std::wstring& description) {
  if (pManager == nullptr || description.empty()) return false;
  ImageDescription desc = ParseImageDescription(description);
  const TImageInfo* image = pManager->GetImage(desc.file);
  if (image == nullptr) return false;
  RECT src = {0, 0, image->width, image->height};
  if (desc.hasSource) {
    src = desc.source;
    // Keeps the source from reaching past the image: with a 32 x 32 image, 16,0,64,32 becomes
    // 16,0,32,32, and that part fills the whole target.
    src.right = std::min<LONG>(src.right, image->width);
    src.bottom = std::min<LONG>(src.bottom, image->height);
  }
  RECT dst = rcItem;
  if (desc.hasDest) {
    // dest counts from the item's top left corner. For an item from 10,10 to 60,40, dest
    // 0,0,100,20 gives 10,10 to 110,30, and the cut below moves the right side to 60. The source
    // is not cut along, so the image is squeezed, not cropped.
    dst = {rcItem.left + desc.dest.left, rcItem.top + desc.dest.top, rcItem.left + desc.dest.right,
           rcItem.top + desc.dest.bottom};
    dst.right = std::min(dst.right, rcItem.right);
    dst.bottom = std::min(dst.bottom, rcItem.bottom);
  }
  // Only the clip is narrowed to the repainted area. The stretch is still computed from the whole
  // dst, so a partial repaint matches the pixels around it.
  RECT clip = {};
  if (!::IntersectRect(&clip, &dst, &rcPaint)) return true;

  EnsureGdiplus();
  Gdiplus::Graphics g(hDC);
  g.SetClip(Gdiplus::Rect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
  // Skins are pixel art: keep edges sharp and source rectangles exact.
  g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes fade;
  Gdiplus::ImageAttributes* attrs = nullptr;
  if (desc.fade < 255) {
    // Scales alpha alone and leaves the colours: fade 128 multiplies each pixel's alpha by about
    // 0.5. At 255 attrs stays null and no matrix is applied.
    Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0},
                               {0, 1, 0, 0, 0},
                               {0, 0, 1, 0, 0},
                               {0, 0, 0, desc.fade / 255.0f, 0},
                               {0, 0, 0, 0, 1}}};
    fade.SetColorMatrix(&m);
    attrs = &fade;
  }
  const RECT& c = desc.corner;
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    DrawPart(g, image->bitmap.get(), dst, src, attrs);
    return true;
  }
  // Nine parts: corners keep their size, edges and middle stretch.
  LONG dx[4] = {dst.left, dst.left + c.left, dst.right - c.right, dst.right};
  LONG dy[4] = {dst.top, dst.top + c.top, dst.bottom - c.bottom, dst.bottom};
  LONG sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
  LONG sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
  // Each part lies between two neighbouring lines of both axes. With corners of 10, a target 90
  // wide splits at 10 and 80 and a source 30 wide at 10 and 20, so the middle column stretches
  // from 10 to 70 pixels.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      RECT d = {dx[col], dy[row], dx[col + 1], dy[row + 1]};
      RECT s = {sx[col], sy[row], sx[col + 1], sy[row + 1]};
      DrawPart(g, image->bitmap.get(), d, s, attrs);
    }
  }
  return true;
}

// The alpha of color is ignored, as GDI text has none, and its red and blue bytes change places
// for GDI. DT_NOPREFIX draws an ampersand as itself. The previous font is put back, while text
// colour and background mode stay set on hDC.
void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, const std::wstring& text,
                             DWORD color, int iFont, UINT uStyle) {
  if (pManager == nullptr) return;
  HFONT font = pManager->GetFont(iFont);
  HGDIOBJ old = ::SelectObject(hDC, font);
  ::SetBkMode(hDC, TRANSPARENT);
  ::SetTextColor(hDC, RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
  // DrawTextW may write into its buffer when uStyle holds DT_MODIFYSTRING; the copy keeps the
  // caller's text unchanged.
  std::wstring copy = text;
  ::DrawTextW(hDC, copy.empty() ? L"" : &copy[0], static_cast<int>(copy.size()), &rc,
              uStyle | DT_NOPREFIX);
  ::SelectObject(hDC, old);
}

}  // namespace DuiLib
