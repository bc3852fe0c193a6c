#include "foundation/json_parse.h"

#include <exception>
#include <memory>

#include "foundation/string_util.h"

namespace {

bool IsJsonBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A number in JSON's own form: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. The JSON library
// also takes "01", "-", "1.", "-.5" and "+1", which another reader may read otherwise or refuse.
bool IsStrictNumber(const char* p, size_t n) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < n && IsDigit(static_cast<unsigned char>(p[i]))) ++i;
        return i > from;
    };
    if (i < n && p[i] == '-') ++i;
    if (i < n && p[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < n && p[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

bool IsNumberByte(unsigned char c) {
    return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

struct ScanFindings {
    bool tooManyValues = false;
    bool comment = false;    // a '/' outside strings: JSON has none, the library skips comments
    bool notStrict = false;  // a raw control byte, or a number outside JSON's form
};

// One walk over the text as the JSON reader will go through it: the values it would build (at
// most one per '[', '{' and ',' outside strings, plus the root) and what strict JSON has no place
// for. The walk stops as soon as the count passes maxValues (0: no bound), so a refusal costs no
// more than the text up to there; with firstValueOnly it also stops where the first value ends.
ScanFindings ScanJson(const std::string& text, bool firstValueOnly, size_t maxValues) {
    ScanFindings found;
    size_t values = 1;
    int depth = 0;
    bool inString = false;
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character belongs to the escape (the library checks the escape itself)
                if (i < size && static_cast<unsigned char>(text[i]) < 0x20) found.notStrict = true;
            } else if (c == '"') {
                inString = false;
            } else if (c < 0x20) {
                found.notStrict = true;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{' || c == ',') {
            if (c != ',') ++depth;
            if (maxValues != 0 && ++values > maxValues) {
                found.tooManyValues = true;
                return found;
            }
        } else if (c == ']' || c == '}') {
            if (--depth <= 0 && firstValueOnly) return found;
        } else if (c == '/') {
            found.comment = true;
            if (firstValueOnly) return found;
        } else if (IsNumberByte(c) && c != 'e' && c != 'E') {
            // A number begins here ('e' and 'E' begin none; they are also letters of true and false).
            size_t end = i;
            while (end < size && IsNumberByte(static_cast<unsigned char>(text[end]))) ++end;
            if (!IsStrictNumber(text.data() + i, end - i)) found.notStrict = true;
            i = end - 1;
        } else if (c < 0x20 && !IsJsonBlank(c)) {
            found.notStrict = true;
        }
        // A first value that is no array or object is one value: nothing after it is read.
        if (firstValueOnly && depth == 0 && !IsJsonBlank(c) && c != '"' && !inString) return found;
    }
    return found;
}

// The first of the reader's messages ("* Line 1, Column 5\n  Missing ...\n") on one line, without
// the fragment of the text that some messages quote.
std::string FirstReaderError(const std::string& errors) {
    std::string line;
    size_t pos = 0;
    for (int part = 0; part < 2 && pos < errors.size(); ++part) {
        size_t end = errors.find('\n', pos);
        if (end == std::string::npos) end = errors.size();
        std::string piece = errors.substr(pos, end - pos);
        const size_t first = piece.find_first_not_of("* ");
        piece = first == std::string::npos ? std::string() : piece.substr(first);
        const size_t open = piece.find('\'');
        const size_t close = open == std::string::npos ? std::string::npos : piece.rfind('\'');
        if (close != std::string::npos && close > open) piece.replace(open, close - open + 1, "a token");
        if (!piece.empty()) line += (line.empty() ? "" : ": ") + piece;
        pos = end + 1;
    }
    return line.empty() ? std::string("not JSON") : line;
}

enum class Rules { FirstValue, HandWrittenFile, WholeObject };

bool Parse(const std::string& text, Rules rules, Json::Value* out, std::string* reason) {
    const bool wholeText = rules == Rules::WholeObject;
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = rules != Rules::FirstValue;
        if (rules == Rules::HandWrittenFile) builder["allowTrailingCommas"] = false;
        if (wholeText) {
            // What is handed on as one JSON object must read the same in every reader: no comments,
            // trailing commas, duplicate keys (two readers may keep different ones) or byte-order mark.
            builder["allowComments"] = false;
            builder["allowTrailingCommas"] = false;
            builder["strictRoot"] = true;
            builder["allowDroppedNullPlaceholders"] = false;
            builder["allowNumericKeys"] = false;
            builder["allowSingleQuotes"] = false;
            builder["rejectDupKeys"] = true;
            builder["allowSpecialFloats"] = false;
            builder["skipBom"] = false;
        }
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            if (reason) *reason = text.empty() ? std::string("empty") : FirstReaderError(errors);
            return false;
        }
        if (out) *out = std::move(value);
        return true;
    } catch (const std::exception& e) {
        // The reader throws past its nesting limit and on a few absurd sizes.
        if (reason) *reason = std::string("refused by the reader: ") + e.what();
        return false;
    }
}

}  // namespace

bool ParseJsonValue(const std::string& text, Json::Value* out, std::string* reason, size_t maxValues) {
    if (maxValues != 0) {
        const ScanFindings found = ScanJson(text, true, maxValues);
        const char* refused = found.tooManyValues ? "more values than a message holds"
                              : found.comment     ? "a comment"
                                                  : nullptr;
        if (refused) {
            if (reason) *reason = refused;
            return false;
        }
    }
    return Parse(text, Rules::FirstValue, out, reason);
}

bool ParseJsonFile(const std::string& text, Json::Value* out, std::string* reason) {
    // The library takes a NUL byte for the end of the text, and would not see what follows it.
    if (text.find('\0') != std::string::npos) {
        if (reason) *reason = "a NUL byte";
        return false;
    }
    return Parse(text, Rules::HandWrittenFile, out, reason);
}

bool ParseWholeJsonObject(const std::string& text, Json::Value* out, std::string* reason, size_t maxValues) {
    // No text is no object: said at once, without making a reader (a flood of empty frames on a
    // link's poll thread paid tens of microseconds for each).
    if (text.empty()) {
        if (reason) *reason = "empty";
        return false;
    }
    // The walk first: past the bound it stops early, before the whole text is looked at.
    const ScanFindings found = ScanJson(text, false, maxValues);
    const char* refused = nullptr;
    if (found.tooManyValues)
        refused = "more values than a message holds";
    else if (text.find('\0') != std::string::npos)
        refused = "a NUL byte";
    else if (!IsWellFormedUtf8(text))
        refused = "not UTF-8";
    else if (found.comment || found.notStrict)
        refused = "a comment, a raw control character or a number outside JSON's form";
    if (refused) {
        if (reason) *reason = refused;
        return false;
    }
    Json::Value value;
    if (!Parse(text, Rules::WholeObject, &value, reason)) return false;
    if (!value.isObject()) {
        if (reason) *reason = "not a JSON object";
        return false;
    }
    if (out) *out = std::move(value);
    return true;
}

namespace {

size_t SkipBlanks(const std::string& text, size_t i) {
    while (i < text.size() && IsJsonBlank(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// The end (one past the closing quote) of the string that begins at i; npos when it does not end.
size_t StringEnd(const std::string& text, size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The end of the value that begins at i: a string, an array or object with all it holds, or a
// number or literal; npos when it does not end.
size_t ValueEnd(const std::string& text, size_t i) {
    if (i >= text.size()) return std::string::npos;
    if (text[i] == '"') return StringEnd(text, i);
    if (text[i] == '{' || text[i] == '[') {
        size_t depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = StringEnd(text, i);
                if (i == std::string::npos) return i;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return std::string::npos;
    }
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
           !IsJsonBlank(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    return i;
}

}  // namespace

bool ReadJsonObjectMembers(const std::string& text, std::initializer_list<const char*> keys, Json::Value* out) {
    Json::Value found(Json::objectValue);
    size_t i = SkipBlanks(text, 0);
    if (i >= text.size() || text[i] != '{') return false;
    i = SkipBlanks(text, i + 1);
    if (i < text.size() && text[i] == '}') {
        if (out) *out = std::move(found);
        return true;
    }
    while (i < text.size()) {
        if (text[i] != '"') return false;
        const size_t keyEnd = StringEnd(text, i);
        if (keyEnd == std::string::npos) return false;
        // A key is read by the parse only when it holds an escape.
        std::string key = text.substr(i + 1, keyEnd - i - 2);
        if (key.find('\\') != std::string::npos) {
            Json::Value decoded;
            if (!ParseJsonValue(text.substr(i, keyEnd - i), &decoded) || !decoded.isString()) return false;
            key = decoded.asString();
        }
        i = SkipBlanks(text, keyEnd);
        if (i >= text.size() || text[i] != ':') return false;
        i = SkipBlanks(text, i + 1);
        const size_t valueEnd = ValueEnd(text, i);
        if (valueEnd == std::string::npos || valueEnd == i) return false;
        for (const char* wanted : keys) {
            if (key != wanted) continue;
            if (text[i] == '{') {
                found[key] = Json::Value(Json::objectValue);
            } else if (text[i] == '[') {
                found[key] = Json::Value(Json::arrayValue);
            } else {
                Json::Value value;
                if (!ParseJsonValue(text.substr(i, valueEnd - i), &value)) return false;
                found[key] = std::move(value);
            }
        }
        i = SkipBlanks(text, valueEnd);
        if (i < text.size() && text[i] == '}') {
            if (out) *out = std::move(found);
            return true;
        }
        if (i >= text.size() || text[i] != ',') return false;
        i = SkipBlanks(text, i + 1);
    }
    return false;
}

std::string JsonString(const Json::Value& object, const char* key) {
    if (!object.isObject()) return std::string();
    const Json::Value& v = object[key];
    return v.isString() ? v.asString() : std::string();
}
