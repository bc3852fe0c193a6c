#include "InitDataReader.h"

#include "InitDataCipher.h"
#include "foundation/json_parse.h"

namespace initdata {

const char* FaultText(Fault fault) {
    switch (fault) {
        case Fault::None: return "read";
        case Fault::MissingOrEmpty: return "is missing or empty";
        case Fault::OverReadSize: return "is over the 4,096 bytes that are read (the JSON must fit in 4,080 bytes)";
        case Fault::CannotDecipher:
            return "cannot be deciphered under this build's key (its padding is wrong: another key, or a damaged file)";
        case Fault::ByteOrderMark: return "begins with a byte-order mark (write UTF-8 without BOM)";
        case Fault::NotJsonObject: return "holds no JSON object";
    }
    return "cannot be read";
}

bool HasValidPadding(const std::string& plain) {
    if (plain.empty() || plain.size() % 16 != 0) return false;
    const unsigned char pad = static_cast<unsigned char>(plain.back());
    if (pad == 0 || pad > 16) return false;
    for (size_t i = plain.size() - pad; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != pad) return false;
    return true;
}

Fault ParseObject(const std::string& plain, Json::Value& root, std::string* reason) {
    // Refused in its own right: some JSON readers skip the mark and some do not, and the launcher
    // and the tool must agree.
    if (plain.compare(0, 3, "\xEF\xBB\xBF") == 0) return Fault::ByteOrderMark;
    Json::Value value;
    if (!ParseJsonValue(plain, &value, reason)) return Fault::NotJsonObject;
    if (!value.isObject()) {
        if (reason) *reason = "a JSON value that is no object";
        return Fault::NotJsonObject;
    }
    root = std::move(value);
    return Fault::None;
}

namespace {

// What a file under this key holds: text (no control bytes but blanks and line ends) that begins
// as a JSON object or array, whose fault the parser's reason names. Another key's bytes end in a
// valid-looking pad about once in 256 files; the rest of them is noise, which a JSON syntax error
// alone would not tell.
bool IsTextBeginningAsJson(const std::string& plain) {
    size_t end = plain.size();
    if (HasValidPadding(plain)) end -= static_cast<unsigned char>(plain.back());
    size_t first = 0;
    while (first < end && (plain[first] == ' ' || plain[first] == '\t' || plain[first] == '\r' || plain[first] == '\n'))
        ++first;
    if (first == end || (plain[first] != '{' && plain[first] != '[')) return false;
    for (size_t i = first; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(plain[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

Fault ReadObject(const std::string& fileStart, Json::Value& root, std::string* reason) {
    if (reason) reason->clear();
    if (fileStart.empty()) return Fault::MissingOrEmpty;
    const std::string head = fileStart.substr(0, kReadBytes);
    std::string plain;
    Decipher(head, plain);
    const Fault parsed = ParseObject(plain, root, reason);
    if (parsed != Fault::NotJsonObject) return parsed;
    // No object: say why. A longer file's head ends inside the JSON; a wrong key leaves no padding.
    // The reader's reason belongs to a text that was deciphered whole only.
    Fault fault = Fault::NotJsonObject;
    if (fileStart.size() > kReadBytes)
        fault = Fault::OverReadSize;
    else if (!HasValidPadding(plain))
        fault = Fault::CannotDecipher;
    if (fault != Fault::NotJsonObject && reason) reason->clear();
    if (fault == Fault::NotJsonObject && reason && !IsTextBeginningAsJson(plain))
        *reason = "its deciphered bytes are not text beginning with {: another key, a damaged file, or no JSON "
                  "object written";
    return fault;
}

}  // namespace initdata
