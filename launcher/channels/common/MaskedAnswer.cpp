#include "MaskedAnswer.h"
#include "foundation/json_parse.h"

#include <json/json.h>

#include <algorithm>
#include <exception>

namespace GAMELAUNCHER {
namespace {

std::string Masked(size_t length) { return "***(" + std::to_string(length) + ")"; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One past the JSON string whose opening quotation mark is at `at` (the text's end when unclosed).
size_t StringEnd(const std::string& text, size_t at) {
    size_t i = at + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// One past the JSON value that begins at `at`: a string, an object or array with all it holds, or
// a number, true, false or null.
size_t ValueEnd(const std::string& text, size_t at) {
    const char first = text[at];
    if (first == '"') return StringEnd(text, at);
    if (first != '{' && first != '[') {
        size_t i = at;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
        return i;
    }
    size_t depth = 0;
    for (size_t i = at; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            i = StringEnd(text, i);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
    }
    return text.size();
}

// The text of a JSON string token (its escapes read).
std::string StringText(const std::string& token) {
    Json::Value value;
    return ParseJsonValue(token, &value) && value.isString() ? value.asString() : token;
}

// True when the text holds a comment: a "/" outside every string, which JSON allows nowhere else.
bool HoldsComment(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            i = StringEnd(text, i);
            continue;
        }
        if (text[i] == '/') return true;
        ++i;
    }
    return false;
}

}  // namespace

std::string MaskJsonMembers(const std::string& body, const std::vector<std::string>& names) {
    if (body.empty()) return body;
    // Nested past the reader's limit, or not JSON: masked whole.
    if (!ParseJsonValue(body, nullptr)) return Masked(body.size());
    // The reader (as the channels' readers) skips comments, which the scan below does not know: a
    // quotation mark inside one would turn the scan's idea of strings around.
    if (HoldsComment(body)) return Masked(body.size());
    std::string out;
    size_t copied = 0;
    std::vector<char> open;  // the objects and arrays the scan is in
    bool atName = false;     // the next string is a member's name
    for (size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c != '"') {
            if (c == '{' || c == '[') {
                open.push_back(c);
                atName = c == '{';
            } else if (c == '}' || c == ']') {
                if (!open.empty()) open.pop_back();
                atName = false;
            } else if (c == ',') {
                atName = !open.empty() && open.back() == '{';
            }
            ++i;
            continue;
        }
        const size_t end = StringEnd(body, i);
        const bool name = atName;
        atName = false;
        if (!name || std::find(names.begin(), names.end(), StringText(body.substr(i, end - i))) == names.end()) {
            i = end;
            continue;
        }
        size_t value = end;
        while (value < body.size() && (IsSpace(body[value]) || body[value] == ':')) ++value;
        if (value >= body.size()) break;
        const size_t valueEnd = ValueEnd(body, value);
        const std::string text = body.substr(value, valueEnd - value);
        out.append(body, copied, value - copied);
        out += "\"" + Masked(body[value] == '"' ? StringText(text).size() : text.size()) + "\"";
        copied = i = valueEnd;
    }
    out.append(body, copied, std::string::npos);
    return out;
}

}  // namespace GAMELAUNCHER
