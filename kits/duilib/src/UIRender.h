#pragma once
// Drawing for the controls: colours, images from image descriptions and text. GDI+ stays inside
// the kit; controls and windows only call these helpers.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "duilib/UIManager.h"

namespace Gdiplus {
class Bitmap;
}

namespace DuiLib {

class CPaintManagerUI;

struct TImageInfo {
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  int width = 0;
  int height = 0;
  ~TImageInfo();
};

class CRenderEngine {
 public:
  static void EnsureGdiplus();
  static void ShutdownGdiplus();
  // Decodes PNG, BMP, ICO, JPEG or GIF bytes (of an icon the entry nearest fit, the size it is
  // shown at; {0, 0}: its first); null when they are not an image, when their header claims a frame
  // of more than maxPixels (checked before anything is decoded), or when the decoded image cannot
  // be copied whole; whyNot (when given) then receives why, for a log line.
  static std::unique_ptr<TImageInfo> LoadImageBytes(const std::string& bytes,
                                                    uint64_t maxPixels = kDefaultImagePixelLimit, SIZE fit = {0, 0},
                                                    std::wstring* whyNot = nullptr);
  // The image scaled down, once, to at most width x height (a side of 0 follows the other's scale):
  // what a control of that size shows, which then paints without scaling the full image at every
  // paint. An image within the size, or a scale that cannot be made whole, stays as it is.
  static void FitImage(TImageInfo& image, int width, int height);
  // Images handed to the decoder so far by the process, on any thread.
  static uint64_t DecodeCount();
  // The bytes of those images (an icon's or a GIF's as cut to what the kit shows).
  static uint64_t DecodedBytes();

  static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
  static void DrawBorder(HDC hDC, const RECT& rc, int size, DWORD color);
  // Draws an image description ("name", or "file='id' source='l,t,r,b' dest='l,t,r,b'
  // corner='l,t,r,b' fade='0..255'") into rcItem, clipped to rcPaint.
  static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                              const RECT& rcPaint, const std::wstring& description);
  // GDI text; with DT_CALCRECT in uStyle rc receives the text's size instead.
  static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, const std::wstring& text,
                       DWORD color, int iFont, UINT uStyle);
};

}  // namespace DuiLib
