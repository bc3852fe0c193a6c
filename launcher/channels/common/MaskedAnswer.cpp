#include "MaskedAnswer.h"

#include <json/json.h>

#include <algorithm>

namespace GAMELAUNCHER {
namespace {

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string Masked(size_t length) { return "***(" + std::to_string(length) + ")"; }

void MaskIn(Json::Value& value, const std::vector<std::string>& names) {
    if (value.isObject()) {
        for (const std::string& member : value.getMemberNames()) {
            Json::Value& child = value[member];
            if (std::find(names.begin(), names.end(), member) != names.end()) {
                child = Masked(child.isString() ? child.asString().size() : Compact(child).size());
            } else {
                MaskIn(child, names);
            }
        }
    } else if (value.isArray()) {
        for (Json::Value& child : value) MaskIn(child, names);
    }
}

}  // namespace

std::string MaskJsonMembers(const std::string& body, const std::vector<std::string>& names) {
    if (body.empty()) return body;
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root, false)) return Masked(body.size());
    MaskIn(root, names);
    return Compact(root);
}

}  // namespace GAMELAUNCHER
