#pragma once
// Image files made in memory for the decoder's bounds: files that claim little and ask the decoder
// for much (frames, progressive scans, chunks, inflated data), and files as a real encoder writes
// them. Every file is whole and valid as its format goes.
#include <cstdint>
#include <string>

namespace HostileImages {

// A PNG of width x height black pixels (1-bit grey), its data in dataChunks chunks (the first
// holds it all, the others are empty), after sideChunks text chunks of sideBytes bytes each.
std::string Png(uint32_t width, uint32_t height, int sideChunks = 0, size_t sideBytes = 0, int dataChunks = 1);
// A PNG of width x height black pixels whose data inflates to inflatedBytes (zeros after its rows).
std::string PngInflatingTo(uint32_t width, uint32_t height, uint64_t inflatedBytes);
// An icon file holding one PNG.
std::string IconWithPng(const std::string& png);
// A PNG of width x height black pixels after chunks chunks of the type given ("zTXt", "iTXt" or
// "iCCP"), each holding compressed data that inflates to inflatedBytes (zeros).
std::string PngWithCompressedChunks(uint32_t width, uint32_t height, const char* type, int chunks,
                                    uint64_t inflatedBytes);
// A PNG of width x height black pixels with an XMP packet of xmpBytes in an uncompressed iTXt
// chunk, as photo editors write it.
std::string PngWithXmp(uint32_t width, uint32_t height, size_t xmpBytes);
// An animated PNG of frames frames of width x height, as Pillow's save_all writes it: the first
// frame is the image data, each later one a frame control and a frame data chunk.
std::string Apng(uint32_t width, uint32_t height, int frames);
// An icon file of the PNGs given, one entry each, in that order; each entry's size in the directory
// is its PNG's (0 for a side of 256 or more).
std::string IconWithPngs(const std::string* pngs, size_t count);
// An icon file of count entries (at most 65,535), all pointing at one PNG.
std::string IconRepeatingPng(const std::string& png, uint32_t count);
// A GIF of frames frames, each of width x height pixels of one colour.
std::string Gif(uint16_t width, uint16_t height, int frames);
// A grey progressive JPEG of width x height: its DC scan, then scans-1 AC scans of nothing.
std::string ProgressiveJpeg(uint16_t width, uint16_t height, int scans);
// The JPEG with count comment segments after its start.
std::string WithJpegComments(const std::string& jpeg, int count);
// A width x height picture as the system's encoder writes it ("image/png", "image/jpeg",
// "image/gif", "image/bmp"); empty when there is no such encoder. Starts GDI+ when it is not up.
std::string Encoded(const wchar_t* mimeType, int width, int height);

}  // namespace HostileImages
