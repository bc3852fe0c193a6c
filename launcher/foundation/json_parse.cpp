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

bool Parse(const std::string& text, bool wholeText, Json::Value* out) {
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = wholeText;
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
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
        if (out) *out = std::move(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool ParseJsonValue(const std::string& text, Json::Value* out) { return Parse(text, false, out); }

bool ParseWholeJsonObject(const std::string& text, Json::Value* out) {
    if (text.find('\0') != std::string::npos || !IsWellFormedUtf8(text) || HasBytesOutsideStrictJson(text)) return false;
    Json::Value value;
    if (!Parse(text, true, &value) || !value.isObject()) return false;
    if (out) *out = std::move(value);
    return true;
}

std::string JsonString(const Json::Value& object, const char* key) {
    if (!object.isObject()) return std::string();
    const Json::Value& v = object[key];
    return v.isString() ? v.asString() : std::string();
}
