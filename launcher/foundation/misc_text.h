#pragma once
// Small text operations that belong to no other module: replacing every occurrence, decoding an
// HTTP chunked body, hexadecimal encoding and a size unit.
#include <cstddef>
#include <string>

// Replaces every occurrence of from by to, left to right, going on after the inserted text (so
// "a" by "aa" in "aaa" gives "aaaaaa"). An empty from changes nothing.
void ReplaceAllOccurrences(std::string& text, const std::string& from, const std::string& to);

// Decodes a body in chunked transfer coding in place and returns body. Bounded: it stops at the
// first malformed size line or at a chunk that runs past the end of the text, keeping what was
// decoded before. Chunk extensions (";...") and trailers after the last chunk are ignored.
char* DecodeChunkedBody(char* body);

// Upper-case hexadecimal digits, two per byte; empty for null bytes or length 0.
std::string HexEncodeToString(const unsigned char* bytes, size_t length);
// The same digits into out (no terminator); 2 x length, or 0 when any argument is null or 0.
size_t HexEncodeToBuffer(const unsigned char* bytes, size_t length, char* out);
// Pairs of hex digits into bytes; false for null arguments, an odd length, too little room, or
// a character that is not a hex digit (bytes before it are already written).
bool HexDecodeToBuffer(const char* text, unsigned char* out, size_t capacity);

// "MB" (and size x 1024) when size in GB is below 1, else "GB".
std::wstring GetSizeUnitText(float& size);
