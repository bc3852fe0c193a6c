#include "JsonText.h"

#include <sstream>

#include "foundation/file_logger.h"
#include "foundation/string_util.h"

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
    std::string reason;
    if (!ParseJsonValue(text, &parsed, &reason)) {
        // An empty text is no answer at all (a failed request): its caller says so.
        if (!text.empty())
            WriteLog(L"[web account] a JSON text of %d bytes does not parse: %ls",
                     static_cast<int>(text.size()), Utf8ToWide(reason).c_str());
        return false;
    }
    if (!parsed.isObject()) return false;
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
