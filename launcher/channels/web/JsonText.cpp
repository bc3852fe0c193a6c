#include "JsonText.h"

#include <sstream>

namespace GAMELAUNCHER {

std::string CompactJsonText(const Json::Value& value, bool withoutLineFeeds) {
    Json::FastWriter writer;
    std::string text = writer.write(value);
    if (withoutLineFeeds) {
        std::string out;
        for (char c : text)
            if (c != '\n') out += c;
        return out;
    }
    return text;
}

std::string StyledJsonText(const Json::Value& value) {
    std::ostringstream out;
    Json::StyledStreamWriter writer("\t");
    writer.write(out, value);
    return out.str();
}

std::string OneLineJsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseJsonObject(const std::string& text, Json::Value& root) {
    Json::Value parsed;
    Json::Reader reader;
    if (!reader.parse(text, parsed, false) || !parsed.isObject()) return false;
    root = parsed;
    return true;
}

bool JsonInt(const Json::Value& object, const char* key, int* value) {
    if (!object.isObject()) return false;
    const Json::Value& v = object[key];
    // Integers only: a text, a bool or a fraction is not the number the page or service promised.
    if ((v.type() != Json::intValue && v.type() != Json::uintValue) || !v.isInt()) return false;
    if (value) *value = v.asInt();
    return true;
}

}  // namespace GAMELAUNCHER
