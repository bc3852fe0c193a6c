/*
 * Takes pictures for tests through GDI and GDI+: one function copies a window's rectangle off the
 * screen into a PNG file, the other draws a checkerboard and returns it as PNG bytes. Both open a
 * GDI+ session for the length of the call and look up the PNG encoder before saving. Failure shows
 * in the return value, CLR_INVALID or an empty string.
 */
#include "screen_capture.h"

#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <vector>

namespace qvtest {
namespace {

// GDI+ fills the buffer with the codec records followed by the strings they point to, so it is
// sized in bytes, and the class id is copied out before the buffer goes.
bool PngEncoder(CLSID* clsid) {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    if (size == 0) return false;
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

// GDI+ for the length of one call.
struct GdiplusSession {
    // Set by a successful start only, so the destructor checks ok first. Declare the session
    // before any GDI+ object, so that it is destroyed after them.
    ULONG_PTR token = 0;
    bool ok = false;
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (ok) Gdiplus::GdiplusShutdown(token);
    }
};

}  // namespace

COLORREF CaptureWindowPng(HWND hwnd, const std::wstring& path, int x, int y) {
    GdiplusSession gdiplus;
    RECT rc = {};
    if (!gdiplus.ok || !::GetWindowRect(hwnd, &rc)) return CLR_INVALID;
    // A window larger than the screen is captured up to the screen's edge (a capture that reaches
    // past it comes back black).
    int w = std::min(rc.right, static_cast<LONG>(::GetSystemMetrics(SM_CXSCREEN))) - rc.left;
    // On a screen 1080 high, a window from 900 to 1200 gives h = 180.
    int h = std::min(rc.bottom, static_cast<LONG>(::GetSystemMetrics(SM_CYSCREEN))) - rc.top;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    // The copy starts at the window's corner, so x and y count from there; a point outside the
    // copy gives CLR_INVALID.
    COLORREF pixel = ::GetPixel(mem, x, y);
    ::SelectObject(mem, old);
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) ::CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    CLSID png = {};
    if (PngEncoder(&png)) {
        // GDI+ needs a bitmap that is not selected into a device context, hence the earlier
        // reselection of old.
        Gdiplus::Bitmap image(bmp, nullptr);
        if (image.Save(path.c_str(), &png, nullptr) != Gdiplus::Ok) pixel = CLR_INVALID;
    }
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return pixel;
}

std::string ModulesPng(int size, int module) {
    GdiplusSession gdiplus;
    CLSID png = {};
    if (!gdiplus.ok || !PngEncoder(&png)) return std::string();
    Gdiplus::Bitmap image(size, size, PixelFormat24bppRGB);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // With module 4, pixel (5, 2) gives 1 + 0, odd, so white; (5, 6) gives 1 + 1, even, so
            // black. module must not be 0.
            bool dark = ((x / module) + (y / module)) % 2 == 0;
            image.SetPixel(x, y, dark ? Gdiplus::Color(0, 0, 0) : Gdiplus::Color(255, 255, 255));
        }
    IStream* stream = nullptr;
    if (::CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return std::string();
    std::string bytes;
    if (image.Save(stream, &png, nullptr) == Gdiplus::Ok) {
        STATSTG stat = {};
        stream->Stat(&stat, STATFLAG_NONAME);
        bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
        LARGE_INTEGER zero = {};
        // Saving moves the stream's position, so go back to the start before reading.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG read = 0;
        stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &read);
        bytes.resize(read);
    }
    stream->Release();
    return bytes;
}

}  // namespace qvtest
