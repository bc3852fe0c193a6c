#pragma once
// Owners of the handles the kit makes: GDI objects and memory DCs, file handles and COM
// pointers. Each releases its handle on every path out of the scope that made it, early returns
// and exceptions included.
#include <windows.h>
#include <unknwn.h>

namespace DuiLib {
namespace detail {

// A GDI object (bitmap, font, region, brush) deleted with DeleteObject.
template <typename T>
class GdiObject {
 public:
  explicit GdiObject(T handle = nullptr) : m_handle(handle) {}
  ~GdiObject() { reset(); }
  GdiObject(GdiObject&& other) noexcept : m_handle(other.release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  T get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  // Hands the object to a new owner (a window that takes a region, say).
  T release() {
    T handle = m_handle;
    m_handle = nullptr;
    return handle;
  }
  void reset(T handle = nullptr) {
    if (m_handle != nullptr && m_handle != handle) ::DeleteObject(m_handle);
    m_handle = handle;
  }

 private:
  T m_handle;
};

// A memory device context made with CreateCompatibleDC, deleted with DeleteDC.
class MemoryDC {
 public:
  explicit MemoryDC(HDC compatibleWith) : m_dc(::CreateCompatibleDC(compatibleWith)) {}
  ~MemoryDC() {
    if (m_dc != nullptr) ::DeleteDC(m_dc);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return m_dc; }
  explicit operator bool() const { return m_dc != nullptr; }

 private:
  HDC m_dc;
};

// A window's (or the screen's, for null) device context from GetDC, given back with ReleaseDC.
class WindowDC {
 public:
  explicit WindowDC(HWND hwnd) : m_hwnd(hwnd), m_dc(::GetDC(hwnd)) {}
  ~WindowDC() {
    if (m_dc != nullptr) ::ReleaseDC(m_hwnd, m_dc);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return m_dc; }

 private:
  HWND m_hwnd;
  HDC m_dc;
};

// An object selected into a DC for one scope; the DC's previous object comes back at its end,
// so the object can be deleted afterwards.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(::SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (m_old != nullptr && m_old != HGDI_ERROR) ::SelectObject(m_dc, m_old);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

// A kernel handle that uses INVALID_HANDLE_VALUE for "none" (CreateFileW), closed with
// CloseHandle.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  ~FileHandle() {
    if (valid()) ::CloseHandle(m_handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

 private:
  HANDLE m_handle;
};

// One reference to a COM object, released at the end of the scope or on reset.
template <typename I>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_p = other.m_p;
      other.m_p = nullptr;
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  // Takes over a reference the caller already holds (a constructor's first one, say).
  static ComPtr Adopt(I* p) {
    ComPtr ptr;
    ptr.m_p = p;
    return ptr;
  }
  I* get() const { return m_p; }
  I* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For out-parameters: drops the reference held and hands out the slot.
  I** put() {
    reset();
    return &m_p;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (m_p != nullptr) {
      I* p = m_p;
      m_p = nullptr;
      p->Release();
    }
  }

 private:
  I* m_p = nullptr;
};

}  // namespace detail
}  // namespace DuiLib
