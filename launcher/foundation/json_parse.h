#pragma once
// Reading JSON that came from outside: a partner's program, a service, a page. The JSON library
// throws on some texts (nesting deeper than its limit is one); these functions never throw. A text
// they cannot read is malformed like any other that does not parse, and its reader goes on with
// the next. When given, reason receives why a text was refused: one line for the log that quotes
// nothing of the text (an answer may hold a secret).
#include <json/json.h>

#include <cstddef>
#include <initializer_list>
#include <string>

// The most values a message of a partner's link may carry. Its messages (a login answer, a ticket,
// a close, pay information, a lobby command) hold a few hundred at most; a text with more is
// refused before any value is built, so one message of small values ("[0,0,...]", 10 MiB of them
// cost seconds and hundreds of MiB) cannot hold the window's thread.
constexpr size_t kMaxLinkMessageValues = 16384;

// The first JSON value of the text; what follows it is not read (line feeds, padding). False, and
// out untouched, when the text is malformed. With maxValues (0: no bound), a value that would hold
// more values than that, or a comment before its end (the count could not see through it), is
// refused as malformed.
bool ParseJsonValue(const std::string& text, Json::Value* out, std::string* reason = nullptr,
                    size_t maxValues = 0);

// A file written by hand (a language file): one JSON value with nothing after it but blanks and
// comments. Comments are skipped; a trailing comma or a NUL byte, like any other slip, fails.
// False, and out untouched, otherwise.
bool ParseJsonFile(const std::string& text, Json::Value* out, std::string* reason = nullptr);

// A text that must be exactly one JSON object in strict JSON: well-formed UTF-8, no NUL byte (a
// reader stops at one and would leave the rest unseen), no raw control character in a string, no
// comment, trailing comma, duplicate key, byte-order mark or number outside JSON's own form ("01",
// "1.", "-.5", "+1"), nothing but blanks after the object. False, and out untouched, otherwise;
// also past maxValues values (0: no bound).
bool ParseWholeJsonObject(const std::string& text, Json::Value* out, std::string* reason = nullptr,
                          size_t maxValues = 0);

// The named members of a text that is one JSON object, read without building its other values: a
// message of many values costs one walk over its bytes, not a value each. It reads, it does not
// check: the text is one that ParseWholeJsonObject took. A member whose value is an object or an
// array is given as an empty one of its kind; a member not there stays out of out. False when the
// text does not read as an object.
bool ReadJsonObjectMembers(const std::string& text, std::initializer_list<const char*> keys, Json::Value* out);

// The member key of object when it is a text; "" for a member of another type, a missing one, or
// an object that is none.
std::string JsonString(const Json::Value& object, const char* key);
