#include "report_answer.h"

#include <json/value.h>

#include "foundation/json_parse.h"

namespace {

// Parses body into value; false for anything that is not a JSON object (absurd nesting, which a
// hostile answer may carry, included).
bool ParseObject(const std::string& body, Json::Value& value) {
    return ParseJsonValue(body, &value) && value.isObject();
}

}  // namespace

bool ReadAnswerCode(const std::string& body, int& code) {
    Json::Value value;
    if (!ParseObject(body, value)) return false;
    const Json::Value* member = value.find("code", "code" + 4);
    if (member == nullptr || !member->isInt()) return false;
    code = member->asInt();
    return true;
}

bool IsObjectWithoutCode(const std::string& body) {
    Json::Value value;
    if (!ParseObject(body, value)) return false;
    return value.find("code", "code" + 4) == nullptr;
}
