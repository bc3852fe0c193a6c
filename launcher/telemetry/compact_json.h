#pragma once
// The one JSON text form that the collection service reads: no blanks, members in ascending order
// of their names, one line feed after the closing bracket.
#include <string>

#include <json/value.h>

std::string WriteCompactJson(const Json::Value& value);
