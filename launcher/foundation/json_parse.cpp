#include "foundation/json_parse.h"

#include <exception>
#include <memory>

#include "foundation/string_util.h"

namespace {

bool Parse(const std::string& text, bool wholeText, Json::Value* out) {
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = wholeText;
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
    if (text.find('\0') != std::string::npos || !IsWellFormedUtf8(text)) return false;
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
