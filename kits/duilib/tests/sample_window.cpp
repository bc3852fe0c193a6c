/*
 * Points the kit's shared resource manager at one skin source, routes the sample window's
 * notifications to its recording handlers and paints a window into memory for pixel checks.
 * UseSource has to run before the window is created, because the skin is looked up through that
 * shared state. PaintToMemory takes the size from the live client area, so the window must exist
 * by then.
 */
#include "sample_window.h"

namespace sample {

// A click on btn_apply reaches OnApply alone, although the general click entry stands first.
DUI_BEGIN_MESSAGE_MAP(SampleWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClickNamed)
DUI_ON_CLICK_CTRNAME(L"btn_apply", OnApply)
DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelect)
DUI_END_MESSAGE_MAP()

void UseSource(Source source) {
  DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
  // The manager is one instance for the whole process, so settings left by an earlier test are
  // dropped first.
  resources.ResetResource();
  resources.SetResourceZip(nullptr, 0);
  if (source == Source::kFolder) {
    resources.SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath() + L"duilib_sample_skin\\");
    resources.LoadResource(L"res.xml");
  } else {
    // Nothing on disk: every file must come from the zip.
    resources.SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath() + L"no_such_folder\\");
  }
}

Capture PaintToMemory(DuiLib::CPaintManagerUI& pm) {
  Capture capture;
  RECT rc = {};
  ::GetClientRect(pm.GetPaintWindow(), &rc);
  capture.width = rc.right;
  capture.height = rc.bottom;
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = capture.width;
  // A negative height makes the bitmap top-down, so row 0 is the top row and At(x, y) can index y
  // * width + x.
  bmi.bmiHeader.biHeight = -capture.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP dib = ::CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ old = ::SelectObject(dc, dib);
  pm.PaintTo(dc);
  ::GdiFlush();
  // At 32 bits a pixel the rows have no padding, so width * height DWORDs cover the bitmap. They
  // are copied before DeleteObject frees the memory.
  const auto* p = static_cast<const DWORD*>(bits);
  capture.pixels.assign(p, p + static_cast<size_t>(capture.width) * capture.height);
  ::SelectObject(dc, old);
  ::DeleteObject(dib);
  ::DeleteDC(dc);
  return capture;
}

}  // namespace sample
