/*
 * Reads an image file into memory, has CRenderEngine decode the bytes and fits the result to the
 * wanted size. The outcome is a movable object that holds either the image or, in m_whyNoImage,
 * the reason there is none; without an image its width and height read as 0.
 */
#include "duilib/UIDecodedImage.h"

#include <windows.h>

#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

// A downloaded image is capped by its download; a file larger than this is no image of ours.
constexpr LONGLONG kMaxImageFileBytes = 64ll * 1024 * 1024;

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  // Sharing for delete lets another program remove or rename the file while it is open here; one
  // that holds it open for writing makes the open fail.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // The size is checked before the buffer is allocated, and the cap also keeps it within the DWORD
  // that ReadFile takes.
  bool ok = ::GetFileSizeEx(file, &size) && size.QuadPart <= kMaxImageFileBytes;
  if (ok) {
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    // An empty file succeeds without a read. A read that returns fewer bytes than the size counts
    // as failure.
    ok = bytes.empty() ||
         (::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
  }
  ::CloseHandle(file);
  return ok;
}

}  // namespace

CDecodedImage::CDecodedImage() = default;
CDecodedImage::~CDecodedImage() = default;
CDecodedImage::CDecodedImage(CDecodedImage&&) noexcept = default;
CDecodedImage& CDecodedImage::operator=(CDecodedImage&&) noexcept = default;

CDecodedImage CDecodedImage::Decode(const std::wstring& path, uint64_t maxPixels, SIZE fit) {
  CDecodedImage decoded;
  std::string bytes;
  if (ReadWholeFile(path, bytes))
    decoded.m_image = CRenderEngine::LoadImageBytes(bytes, maxPixels, fit, &decoded.m_whyNoImage);
  else
    decoded.m_whyNoImage = L"the file cannot be read (gone, held by another program, or larger than 64 MiB)";
  if (decoded.m_image) CRenderEngine::FitImage(*decoded.m_image, fit.cx, fit.cy);
  return decoded;
}

uint64_t CDecodedImage::DecodesSoFar() { return CRenderEngine::DecodeCount(); }

uint64_t CDecodedImage::DecodedBytesSoFar() { return CRenderEngine::DecodedBytes(); }

int CDecodedImage::GetWidth() const { return m_image ? m_image->width : 0; }

int CDecodedImage::GetHeight() const { return m_image ? m_image->height : 0; }

}  // namespace DuiLib
