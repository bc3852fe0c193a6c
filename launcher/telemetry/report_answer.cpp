#include "report_answer.h"

#include <memory>

#include <json/reader.h>
#include <json/value.h>

namespace {

// Parses body into value; false for anything that is not a JSON object. The reader throws on
// absurd nesting, which a hostile answer may carry, so that counts as "not an object" too.
bool ParseObject(const std::string& body, Json::Value& value) {
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors)) return false;
        return value.isObject();
    } catch (const std::exception&) {
        return false;
    }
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
