#pragma once
// The loader's command-line contract: the command text that the window keeps, made once before
// any window exists.
#include <json/json.h>

#include <string>
#include <vector>

// Either the raw text of the one argument (or of the program's path when there is none), or the
// compact JSON object of the options found in two or more arguments. Values inside the JSON are
// UTF-8, so paths with characters outside the ANSI code page survive.
using CommandText = std::wstring;

// Splits the process's command line into the command text; false only when it cannot be split.
bool ParseCmdParam(CommandText& result);
// The same for an already split command line (the program's path first).
CommandText BuildCommandText(const std::vector<std::wstring>& args);

// Stores the value after |option| in |argument| as the string member |member| of |json|; false when
// the option does not occur in the argument.
bool ExtractCmdOption(const std::wstring& argument, Json::Value& json, const std::wstring& option,
                      const std::string& member);

// The text for a log line: a text that the loader's JSON reader takes is logged in its compact form
// with the token and pzext members replaced by their length; what follows the first --token= and
// the first --pzext= (up to the end of the line) is replaced the same way, wherever it stands:
// inside a JSON string or member name too.
std::wstring MaskSecrets(const std::wstring& text);
