#pragma once
// The size an encoded image claims, read from its headers before any pixel is decoded. A skin
// file, a pushed icon or a QR code may claim any size in a few kilobytes (a PNG of 7.8 KB that
// claims 8000x8000 pixels cost the decoder 7 s and 500 MiB): the claim is checked first.
#include <cstdint>
#include <string>

namespace DuiLib {
namespace detail {

// The largest frame's width times height that a PNG, BMP, ICO/CUR, GIF or JPEG claims. False
// for any other format, a header cut short, or a frame with a width or height of 0: the kit
// decodes only what it could measure.
bool ReadClaimedPixels(const std::string& bytes, uint64_t& pixels);

}  // namespace detail
}  // namespace DuiLib
