#include "ChannelArgs.h"

namespace GAMELAUNCHER {

std::map<std::wstring, std::wstring> ChannelArgs::ReadPrefixForm(const std::vector<std::wstring>& args,
                                                                 const std::vector<std::wstring>& keys) {
    std::map<std::wstring, std::wstring> values;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        for (const std::wstring& key : keys) {
            if (arg.compare(0, key.size(), key) == 0) {
                values[key] = arg.substr(key.size());
                break;
            }
        }
    }
    return values;
}

std::map<std::wstring, std::wstring> ChannelArgs::ReadPairForm(const std::vector<std::wstring>& args,
                                                               wchar_t separator) {
    std::map<std::wstring, std::wstring> values;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        size_t cut = arg.find(separator);
        if (cut == std::wstring::npos)
            values[arg] = std::wstring();
        else
            values[arg.substr(0, cut)] = arg.substr(cut + 1);
    }
    return values;
}

std::wstring ChannelArgs::MaskSecrets(const std::wstring& commandLine,
                                      const std::vector<std::wstring>& secretKeys) {
    std::wstring out;
    size_t pos = 0;
    while (pos < commandLine.size()) {
        bool atArgStart = pos == 0 || commandLine[pos - 1] == L' ' || commandLine[pos - 1] == L'\t' ||
                          commandLine[pos - 1] == L'"';
        const std::wstring* hit = nullptr;
        if (atArgStart) {
            for (const std::wstring& key : secretKeys) {
                if (!key.empty() && commandLine.compare(pos, key.size(), key) == 0) {
                    hit = &key;
                    break;
                }
            }
        }
        if (!hit) {
            out += commandLine[pos++];
            continue;
        }
        bool quoted = pos > 0 && commandLine[pos - 1] == L'"';
        size_t start = pos + hit->size();
        size_t end = start;
        while (end < commandLine.size()) {
            wchar_t c = commandLine[end];
            if (c == L'"' || (!quoted && (c == L' ' || c == L'\t'))) break;
            ++end;
        }
        out += *hit;
        out += L"***(" + std::to_wstring(end - start) + L")";
        pos = end;
    }
    return out;
}

std::wstring ChannelArgs::MaskAfterMarker(const std::wstring& commandLine, const std::wstring& marker) {
    if (marker.empty()) return commandLine;
    std::wstring out;
    bool quoted = false;
    size_t pos = 0;
    while (pos < commandLine.size()) {
        if (commandLine.compare(pos, marker.size(), marker) != 0) {
            if (commandLine[pos] == L'"') quoted = !quoted;
            out += commandLine[pos++];
            continue;
        }
        size_t start = pos + marker.size();
        size_t end = start;
        while (end < commandLine.size()) {
            wchar_t c = commandLine[end];
            if (c == L'"' || (!quoted && (c == L' ' || c == L'\t'))) break;
            ++end;
        }
        out += marker + L"***(" + std::to_wstring(end - start) + L")";
        pos = end;
    }
    return out;
}

}  // namespace GAMELAUNCHER
