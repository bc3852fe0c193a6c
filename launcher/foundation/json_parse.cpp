#include "foundation/json_parse.h"

#include <exception>
#include <memory>

#include "foundation/string_util.h"

namespace {

// What the JSON library lets through although strict JSON (RFC 8259) has no place for it: a raw
// control character in a string, and a comment (it skips comments between members even when told
// not to take them). Outside strings JSON has no '/' at all and no control byte but its blanks.
bool HasBytesOutsideStrictJson(const std::string& text) {
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!inString) {
            if (c == '"') {
                inString = true;
            } else if (c == '/' || (c < 0x20 && c != ' ' && c != '\t' && c != '\n' && c != '\r')) {
                return true;
            }
            continue;
        }
        if (c == '\\') {
            ++i;  // the escaped character belongs to the escape (the library checks the escape itself)
            if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x20) return true;
        } else if (c == '"') {
            inString = false;
        } else if (c < 0x20) {
            return true;
        }
    }
    return false;
}

// The first of the reader's messages ("* Line 1, Column 5\n  Missing ...\n") on one line, without
// the fragment of the text that some messages quote.
std::string FirstReaderError(const std::string& errors) {
    std::string line;
    size_t pos = 0;
    for (int part = 0; part < 2 && pos < errors.size(); ++part) {
        size_t end = errors.find('\n', pos);
        if (end == std::string::npos) end = errors.size();
        std::string piece = errors.substr(pos, end - pos);
        const size_t first = piece.find_first_not_of("* ");
        piece = first == std::string::npos ? std::string() : piece.substr(first);
        const size_t open = piece.find('\'');
        const size_t close = open == std::string::npos ? std::string::npos : piece.rfind('\'');
        if (close != std::string::npos && close > open) piece.replace(open, close - open + 1, "a token");
        if (!piece.empty()) line += (line.empty() ? "" : ": ") + piece;
        pos = end + 1;
    }
    return line.empty() ? std::string("not JSON") : line;
}

enum class Rules { FirstValue, HandWrittenFile, WholeObject };

bool Parse(const std::string& text, Rules rules, Json::Value* out, std::string* reason) {
    const bool wholeText = rules == Rules::WholeObject;
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = rules != Rules::FirstValue;
        if (rules == Rules::HandWrittenFile) builder["allowTrailingCommas"] = false;
        if (wholeText) {
            // What is handed on as one JSON object must read the same in every reader: no comments,
            // trailing commas, duplicate keys (two readers may keep different ones) or byte-order mark.
            builder["allowComments"] = false;
            builder["allowTrailingCommas"] = false;
            builder["strictRoot"] = true;
            builder["allowDroppedNullPlaceholders"] = false;
            builder["allowNumericKeys"] = false;
            builder["allowSingleQuotes"] = false;
            builder["rejectDupKeys"] = true;
            builder["allowSpecialFloats"] = false;
            builder["skipBom"] = false;
        }
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            if (reason) *reason = text.empty() ? std::string("empty") : FirstReaderError(errors);
            return false;
        }
        if (out) *out = std::move(value);
        return true;
    } catch (const std::exception& e) {
        // The reader throws past its nesting limit and on a few absurd sizes.
        if (reason) *reason = std::string("refused by the reader: ") + e.what();
        return false;
    }
}

}  // namespace

bool ParseJsonValue(const std::string& text, Json::Value* out, std::string* reason) {
    return Parse(text, Rules::FirstValue, out, reason);
}

bool ParseJsonFile(const std::string& text, Json::Value* out, std::string* reason) {
    // The library takes a NUL byte for the end of the text, and would not see what follows it.
    if (text.find('\0') != std::string::npos) {
        if (reason) *reason = "a NUL byte";
        return false;
    }
    return Parse(text, Rules::HandWrittenFile, out, reason);
}

bool ParseWholeJsonObject(const std::string& text, Json::Value* out, std::string* reason) {
    const char* refused = nullptr;
    if (text.find('\0') != std::string::npos)
        refused = "a NUL byte";
    else if (!IsWellFormedUtf8(text))
        refused = "not UTF-8";
    else if (HasBytesOutsideStrictJson(text))
        refused = "a comment or a raw control character";
    if (refused) {
        if (reason) *reason = refused;
        return false;
    }
    Json::Value value;
    if (!Parse(text, Rules::WholeObject, &value, reason)) return false;
    if (!value.isObject()) {
        if (reason) *reason = "not a JSON object";
        return false;
    }
    if (out) *out = std::move(value);
    return true;
}

std::string JsonString(const Json::Value& object, const char* key) {
    if (!object.isObject()) return std::string();
    const Json::Value& v = object[key];
    return v.isString() ? v.asString() : std::string();
}
