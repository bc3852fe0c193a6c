/*
 * Reads and writes JSON through jsoncpp. Both readers report failure as false and then leave the
 * caller's output untouched.
 */
#include "json_text.h"

#include <memory>

bool ParseJsonText(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value value;
    // jsoncpp can throw as well as return false, for instance on nesting beyond its stack limit;
    // both count as a failed parse.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
    } catch (const std::exception&) {
        return false;
    }
    out = value;
    return true;
}

std::string WriteCompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

bool GetStringMember(const Json::Value& object, const char* name, std::string& out) {
    if (!object.isObject()) return false;
    // Indexing a const value gives null for a missing name instead of adding it, and null is not a
    // string.
    const Json::Value& member = object[name];
    if (!member.isString()) return false;
    out = member.asString();
    return true;
}
