#pragma once
// How init.dat is read: the launcher at start and initdat_tool, which refuses to write what the
// launcher would not read. Portable.
//
// The launcher reads the file's first 4,096 bytes, deciphers them (InitDataCipher.h) and takes the
// one JSON object at their start; the padding behind it is not looked at. A text with a byte-order
// mark is no object to it.
#include <json/json.h>

#include <cstddef>
#include <string>

namespace initdata {

// The bytes of init.dat that the launcher reads; the JSON must fit in one block less (4,080 bytes),
// since PKCS#7 always adds 1 to 16 bytes.
constexpr size_t kReadBytes = 4096;
constexpr size_t kMaxJsonBytes = kReadBytes - 16;

// Why an init.dat could not be read.
enum class Fault {
    None,
    MissingOrEmpty,   // no file, or an empty one
    OverReadSize,     // longer than the bytes read: the JSON is cut
    CannotDecipher,   // its padding is not PKCS#7: another key, or a damaged file
    ByteOrderMark,    // the JSON begins with a UTF-8 byte-order mark
    NotJsonObject,    // deciphered, but no JSON object at its start
};

// The cause in words, for the launcher's log and the tool's messages ("cannot be deciphered ...").
const char* FaultText(Fault fault);

// The JSON object of a deciphered text (padding after it allowed), or the cause: a byte-order mark
// or no object at its start. For no object, reason (when given) says why in one line that quotes
// nothing of the text ("Line 1, Column 6: ...").
Fault ParseObject(const std::string& plain, Json::Value& root, std::string* reason = nullptr);

// The object of init.dat as the launcher reads it, from the file's start: at least its first
// kReadBytes + 1 bytes (all of them when shorter), so that a longer file is told apart. Only the
// first kReadBytes are deciphered. When no object can be read, the cause says why (a cut JSON or
// a wrong key are told from a text that is simply no object).
Fault ReadObject(const std::string& fileStart, Json::Value& root, std::string* reason = nullptr);

// True when the deciphered text ends in PKCS#7 padding (1 to 16 bytes, each the pad's length).
bool HasValidPadding(const std::string& plain);

}  // namespace initdata
