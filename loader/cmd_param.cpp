#include "cmd_param.h"

#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <memory>

#include "common_utils.h"
#include "json_text.h"
#include "logger.h"

namespace {

struct CmdOption {
    const wchar_t* option;
    const char* member;
};

// Tested in this order; the first found in an argument is the only one taken from it. --tokenLogin=
// comes before --token=, which does not occur inside it.
const CmdOption kOptions[] = {
    {L"--winid=", "winid"},
    {L"--source=", "source"},
    {L"--tokenLogin=", "tokenLogin"},
    {L"--token=", "token"},
    {L"--pzext=", "pzext"},
    {L"--installed=", "installed"},
    {L"--gameMgrId=", "gameMgrId"},
    {L"--typeMode=", "typeMode"},
    {L"--instGamePath=", "instGamePath"},
    {L"--cacheGamePath=", "cacheGamePath"},
};

std::wstring CompactJson(const Json::Value& json) { return MultiByteToWide(CP_UTF8, WriteCompactJson(json)); }

std::wstring MaskedLength(size_t length) { return L"<" + std::to_wstring(length) + L" chars>"; }

// Replaces what follows the first |option| (up to the end of the text) by "<N chars>": the loader
// takes an option's value to the end of its argument.
void MaskOptionValue(std::wstring& text, const std::wstring& option) {
    size_t pos = text.find(option);
    if (pos == std::wstring::npos) return;
    size_t begin = pos + option.size();
    text.replace(begin, std::wstring::npos, MaskedLength(text.size() - begin));
}

void MaskOptionValues(std::wstring& text) {
    MaskOptionValue(text, L"--token=");
    MaskOptionValue(text, L"--pzext=");
}

// The parsed command text with the token and pzext members (at any depth) masked. Working on the
// parsed value, not the text, covers every spelling the reader accepts: blanks, escapes in a
// name, comments.
void MaskJsonSecrets(Json::Value& value) {
    if (value.isArray()) {
        for (Json::Value& item : value) MaskJsonSecrets(item);
        return;
    }
    if (!value.isObject()) return;
    for (const std::string& name : value.getMemberNames()) {
        Json::Value& member = value[name];
        if ((name == "token" || name == "pzext") && !member.isObject() && !member.isArray()) {
            size_t length = member.isString() ? MultiByteToWide(CP_UTF8, member.asString()).size()
                                              : WriteCompactJson(member).size() - 1;
            member = WideToMultiByte(CP_UTF8, MaskedLength(length));
        } else {
            MaskJsonSecrets(member);
        }
    }
}

}  // namespace

bool ExtractCmdOption(const std::wstring& argument, Json::Value& json, const std::wstring& option,
                      const std::string& member) {
    size_t pos = argument.find(option);
    if (pos == std::wstring::npos) return false;
    json[member] = WideToMultiByte(CP_UTF8, argument.substr(pos + option.size()));
    return true;
}

CommandText BuildCommandText(const std::vector<std::wstring>& args) {
    if (args.size() <= 2) {
        CommandText text = args.size() == 2 ? args[1] : (args.empty() ? std::wstring() : args[0]);
        // The one option understood on its own: whether the game was installed.
        Json::Value json(Json::objectValue);
        if (ExtractCmdOption(text, json, L"--installed=", "installed")) text = CompactJson(json);
        return text;
    }
    Json::Value json(Json::objectValue);
    for (size_t i = 0; i < args.size(); ++i) {
        LOADER_LOG(kLogInfo, L"CommandLineToArgvW argCount:" + std::to_wstring(i) + L" szArgList:" +
                                 MaskSecrets(args[i]));
        for (const CmdOption& opt : kOptions) {
            if (ExtractCmdOption(args[i], json, opt.option, opt.member)) break;
        }
    }
    return CompactJson(json);
}

bool ParseCmdParam(CommandText& result) {
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) {
        LOADER_LOG(kLogError, L"CommandLineToArgvW szArgList is NULL");
        return false;
    }
    std::vector<std::wstring> args;
    for (int i = 0; i < count; ++i) args.emplace_back(list[i]);
    ::LocalFree(list);
    result = BuildCommandText(args);
    return true;
}

std::wstring MaskSecrets(const std::wstring& text) {
    // The reader that takes the window's members from the text (its leniency: comments, blanks,
    // text after the value), without keeping comments, which its writer would copy into the line.
    const std::string narrow = WideToMultiByte(CP_UTF8, text);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(narrow.data(), narrow.data() + narrow.size(), &json, &errors);
    } catch (const std::exception&) {
        parsed = false;
    }
    // Only an object or an array holds members; any other text (a number the reader makes of
    // "--token=...", a plain argument) is shown as it is with its option values masked.
    if (parsed && (json.isObject() || json.isArray())) {
        MaskJsonSecrets(json);
        std::string compact = WriteCompactJson(json);
        compact.pop_back();  // the writer's line feed; the text's own end is kept below
        std::wstring out = MultiByteToWide(CP_UTF8, compact);
        // What follows the value (a comment, other text) is counted, not shown.
        const size_t limit = static_cast<size_t>(json.getOffsetLimit());
        std::string rest = limit < narrow.size() ? narrow.substr(limit) : std::string();
        if (rest.find_first_not_of(" \t\r\n") != std::string::npos)
            out += L" " + MaskedLength(MultiByteToWide(CP_UTF8, rest).size());
        // A --token= or --pzext= anywhere in what is shown (a member name, a value, also after an
        // escaped zero) hides the rest of the line, as it does in a plain argument.
        MaskOptionValues(out);
        if (!text.empty() && text.back() == L'\n') out += L'\n';
        return out;
    }
    std::wstring out = text;
    MaskOptionValues(out);
    return out;
}
