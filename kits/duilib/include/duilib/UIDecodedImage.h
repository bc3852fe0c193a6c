#pragma once
// An image decoded on the thread that fetched it (a download's), handed to a window's paint
// manager whole: the window's thread never waits for a decoder.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace DuiLib {

struct TImageInfo;  // a decoded image, private to the kit

class CDecodedImage {
 public:
  CDecodedImage();
  ~CDecodedImage();
  CDecodedImage(CDecodedImage&&) noexcept;
  CDecodedImage& operator=(CDecodedImage&&) noexcept;
  CDecodedImage(const CDecodedImage&) = delete;
  CDecodedImage& operator=(const CDecodedImage&) = delete;

  // Reads the file and decodes it on the calling thread, any thread, with the bounds of a paint
  // manager's images (maxPixels, the decoder's work), then scales it down once to at most fit,
  // the size of the control that shows it (a side of 0 follows the other's scale; {0, 0} keeps
  // its size): a window paints the image at its size, not the full image scaled again at every
  // paint (2048 x 2048 into 220 x 220 took 128 ms a paint). No image when the file cannot be read,
  // is no image, or lies beyond the bounds (WhyNoImage says which). An icon shows its entry nearest
  // fit.
  static CDecodedImage Decode(const std::wstring& path, uint64_t maxPixels, SIZE fit);
  // Images the process handed to the decoder so far, on any thread: what the decoder worked.
  static uint64_t DecodesSoFar();
  // The bytes of those images, as the decoder got them (an icon cut to the entry it shows).
  static uint64_t DecodedBytesSoFar();

  bool IsImage() const { return m_image != nullptr; }
  // Without an image: why, for a log line (the file could not be read, a format the kit does not
  // measure, a bound, the decoder's refusal).
  const std::wstring& WhyNoImage() const { return m_whyNoImage; }
  int GetWidth() const;
  int GetHeight() const;

 private:
  friend class CPaintManagerUI;
  std::unique_ptr<TImageInfo> m_image;
  std::wstring m_whyNoImage;
};

}  // namespace DuiLib
