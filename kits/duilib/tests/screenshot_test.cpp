// The sample skin on a real X display: the window is shown, captured from the screen and kept
// as <build>/artifacts/duilib_sample.png; a few pixels of the capture are checked.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "sample_window.h"

namespace {

// Dispatches messages for at least the given time, resting 10 ms between rounds. The unsigned
// subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 it gives 32.
void Pump(DWORD ms) {
  DWORD start = ::GetTickCount();
  MSG msg;
  while (::GetTickCount() - start < ms) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(10);
  }
}

// Looks the PNG encoder up by MIME type; GDI+ must be started already. Returns false and leaves
// clsid alone when there is none.
bool PngEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return false;
  // The size is in bytes and covers the strings behind the structures too, so it is more than
  // count * sizeof(ImageCodecInfo).
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(DuiScreenshot, SampleSkinOnScreen) {
  sample::UseSource(sample::Source::kFolder);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  sample::SampleWnd wnd(sample::Source::kFolder);
  ASSERT_NE(wnd.Create(nullptr, L"sample", WS_POPUP | WS_VISIBLE, 0, 40, 40, 10, 10), nullptr);
  DuiLib::TPercentInfo share;
  // Fills 40 % of the bar, so the pixel taken near its right end below still has the bar's own
  // colour.
  share.right = 0.4;
  share.bottom = 1.0;
  wnd.FindControl(L"lab_fg")->SetFloatPercent(share);
  // The mouse over OK shows its hot image.
  const RECT& ok = wnd.FindControl(L"btn_apply")->GetPos();
  ::SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(ok.left + 5, ok.top + 5));
  ::UpdateWindow(wnd);
  // The picture is read from the screen and not from the window, so the display needs time to show
  // it.
  Pump(800);

  RECT rc = {};
  ::GetWindowRect(wnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ASSERT_TRUE(::BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY));
  // Control positions serve as bitmap positions here: the popup has no frame, so its client area
  // starts at the window's corner.
  COLORREF background = ::GetPixel(mem, 240, 310);
  COLORREF bar = ::GetPixel(mem, wnd.FindControl(L"bar")->GetPos().right - 2, wnd.FindControl(L"bar")->GetPos().top + 6);
  ::SelectObject(mem, old);

  std::wstring folder = DuiLib::CPaintManagerUI::GetInstancePath() + L"..\\artifacts";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring file = folder + L"\\duilib_sample.png";
  CLSID png = {};
  ASSERT_TRUE(PngEncoder(&png));
  {
    // The bitmap was taken out of the DC above, as GDI+ needs. The block ends the Gdiplus::Bitmap
    // before GdiplusShutdown.
    Gdiplus::Bitmap image(bmp, nullptr);
    EXPECT_EQ(image.Save(file.c_str(), &png, nullptr), Gdiplus::Ok);
  }
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  ::DestroyWindow(wnd);
  Gdiplus::GdiplusShutdown(token);

  // Checked after the picture is saved, so a wrong colour still leaves a file to look at.
  EXPECT_EQ(background, RGB(0x20, 0x50, 0xA0));
  EXPECT_EQ(bar, RGB(0x56, 0x56, 0x56));
}
