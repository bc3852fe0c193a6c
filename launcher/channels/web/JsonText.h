#pragma once
// The JSON text forms the web-account channels write: compact (members in key order, the
// writer's final line feed) and styled (tab indentation, one member per line, final line feed).
#include <json/json.h>

#include <string>

#include "foundation/json_parse.h"

namespace GAMELAUNCHER {

// withoutLineFeeds: every line feed removed, the final one included.
std::string CompactJsonText(const Json::Value& value, bool withoutLineFeeds = false);
std::string StyledJsonText(const Json::Value& value);
// The stream writer with an empty indentation: one line, no blanks, members in key order, no final
// line feed.
std::string OneLineJsonText(const Json::Value& value);

// Parses a text that must be a JSON object; false (root untouched) otherwise. A text that does not
// parse at all (nested too deep included) is logged with the reason, never with its content.
bool ParseJsonObject(const std::string& text, Json::Value& root);

// A member of the given type, else the empty value: pages and services are not trusted to send
// what they should. (A text member: the foundation's JsonString.)
bool JsonInt(const Json::Value& object, const char* key, int* value);

}  // namespace GAMELAUNCHER
