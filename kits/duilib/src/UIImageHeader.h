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

// The work a decoder would do beyond one frame's pixels, bounded before any decode: a JPEG's
// scans and segments (each progressive scan walks every block again; a real encoder writes about
// ten), a PNG's chunks beside its image data and their bytes, its data chunks, and how far its
// data inflates past what its rows need (PNGs inside icon files alike). False for a file beyond
// these bounds; other formats and files the check cannot read pass (the decoder refuses those).
bool CheckDecodeWork(const std::string& bytes);

// A GIF cut to its first frame (the kit shows no other): the header and colour table, the first
// frame's graphic control, the frame and the trailer. False for bytes that are no GIF.
bool GifFirstFrame(const std::string& bytes, std::string& firstFrame);

// An icon or cursor file cut to the one entry shown at width x height: the smallest that covers it,
// else the largest (a side of 0 or less asks nothing of that side; both: the first entry). An icon
// written smallest first showed its 16 x 16 entry in a 48 x 48 control. The checks and the decoder
// then work one entry, however many the directory counts (a file of 1 MiB holds 65,535 entries of
// one PNG); only the entries the file holds whole are compared. False for bytes that are no icon or
// cursor.
bool IconEntryFor(const std::string& bytes, int width, int height, std::string& shownEntry);

}  // namespace detail
}  // namespace DuiLib
