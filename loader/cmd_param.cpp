#include "cmd_param.h"

#include <windows.h>
#include <shellapi.h>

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

// Replaces what follows each |key| (up to the end of the text) by "<N chars>".
void MaskOptionValue(std::wstring& text, const std::wstring& key) {
    size_t pos = text.find(key);
    if (pos == std::wstring::npos) return;
    size_t begin = pos + key.size();
    text.replace(begin, std::wstring::npos, L"<" + std::to_wstring(text.size() - begin) + L" chars>");
}

// Replaces the JSON string value after each |key| (the key with its colon and opening quote).
void MaskJsonValue(std::wstring& text, const std::wstring& key) {
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::wstring::npos) {
        size_t begin = pos + key.size();
        size_t end = begin;
        while (end < text.size() && text[end] != L'"') end += (text[end] == L'\\') ? 2 : 1;
        if (end > text.size()) end = text.size();
        std::wstring masked = L"<" + std::to_wstring(end - begin) + L" chars>";
        text.replace(begin, end - begin, masked);
        pos = begin + masked.size();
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
    std::wstring out = text;
    if (!out.empty() && out[0] == L'{') {
        MaskJsonValue(out, L"\"token\":\"");
        MaskJsonValue(out, L"\"pzext\":\"");
    } else {
        // One argument: an option's value runs to its end.
        MaskOptionValue(out, L"--token=");
        MaskOptionValue(out, L"--pzext=");
    }
    return out;
}
