#pragma once
// jsoncpp in the two forms the loader uses: parsing a text, and the compact form (members in key
// order, no blanks, a line feed at the end).
#include <json/json.h>

#include <string>

bool ParseJsonText(const std::string& text, Json::Value& out);
std::string WriteCompactJson(const Json::Value& value);
// The member |name| of |object| when it is a JSON string; false for other types or a non-object.
bool GetStringMember(const Json::Value& object, const char* name, std::string& out);
