#include "ChannelArgs.h"

#include <functional>

namespace GAMELAUNCHER {
namespace {

// One argument of a command line as the system's splitting reads it (CommandLineToArgvW): its
// text, for each character of the text the place in the line it was read from, and the stretch of
// the line it was read from.
struct SplitArgument {
    std::wstring text;
    std::vector<size_t> from;
    size_t begin = 0, end = 0;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program comes first and is read without escapes: quoted up to the next quotation mark, else
// up to the first blank. Every later argument ends at a blank outside quotes; 2n backslashes
// before a quotation mark give n backslashes and the mark toggles quoting, 2n+1 give n and a
// literal mark; a third quotation mark in a row gives a literal one.
std::vector<SplitArgument> SplitWithPlaces(const std::wstring& line) {
    std::vector<SplitArgument> args;
    size_t pos = 0;
    const size_t size = line.size();
    SplitArgument program;
    program.begin = pos;
    if (pos < size && line[pos] == L'"') {
        for (++pos; pos < size && line[pos] != L'"'; ++pos) {
            program.text += line[pos];
            program.from.push_back(pos);
        }
        if (pos < size) ++pos;
    } else {
        for (; pos < size && !IsBlank(line[pos]); ++pos) {
            program.text += line[pos];
            program.from.push_back(pos);
        }
    }
    program.end = pos;
    args.push_back(program);
    while (pos < size && IsBlank(line[pos])) ++pos;
    while (pos < size) {
        SplitArgument arg;
        arg.begin = pos;
        int quotes = 0;  // 1 inside quotes; 2 right after a closing mark, which a third makes literal
        size_t backslashes = 0;
        for (; pos < size; ++pos) {
            const wchar_t c = line[pos];
            if (IsBlank(c) && quotes == 0) break;
            if (c == L'\\') {
                arg.text += c;
                arg.from.push_back(pos);
                ++backslashes;
                continue;
            }
            if (c == L'"') {
                // Half the backslashes stay; an odd one escapes the mark.
                const size_t kept = arg.text.size() - backslashes + backslashes / 2;
                const bool escaped = backslashes % 2 == 1;
                arg.text.resize(kept);
                arg.from.resize(kept);
                backslashes = 0;
                if (escaped) {
                    arg.text += L'"';
                    arg.from.push_back(pos);
                    continue;
                }
                ++quotes;
                while (pos + 1 < size && line[pos + 1] == L'"') {
                    ++pos;
                    if (++quotes == 3) {
                        arg.text += L'"';
                        arg.from.push_back(pos);
                        quotes = 0;
                    }
                }
                if (quotes == 2) quotes = 0;
                continue;
            }
            backslashes = 0;
            arg.text += c;
            arg.from.push_back(pos);
        }
        arg.end = pos;
        args.push_back(arg);
        while (pos < size && IsBlank(line[pos])) ++pos;
    }
    return args;
}

// A text written as one argument that the splitting gives back exactly.
std::wstring AsOneArgument(const std::wstring& text) {
    if (!text.empty() && text.find_first_of(L" \t\"") == std::wstring::npos) return text;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The line with the value of each argument masked: valueAt gives where in the argument's text the
// value begins (npos: nothing to mask). The value's whole stretch of the line (quotation marks and
// backslashes among its characters included) becomes "***(N)", N the value's length; what lies
// outside it, the key or a closing quotation mark, stays as it was. Where that would change how
// the line splits (the stretch held an unpaired quotation mark), the argument is written anew.
std::wstring MaskValues(const std::wstring& line, const std::function<size_t(const std::wstring&)>& valueAt) {
    std::wstring out;
    size_t copied = 0;
    bool program = true;
    for (const SplitArgument& arg : SplitWithPlaces(line)) {
        const bool first = program;
        program = false;
        const size_t at = valueAt(arg.text);
        if (at == std::wstring::npos || at > arg.text.size()) continue;
        const std::wstring masked = L"***(" + std::to_wstring(arg.text.size() - at) + L")";
        const size_t from = at < arg.text.size() ? arg.from[at] : at > 0 ? arg.from[at - 1] + 1 : arg.begin;
        const size_t to = at < arg.text.size() ? arg.from.back() + 1 : from;
        std::wstring written = line.substr(arg.begin, from - arg.begin) + masked + line.substr(to, arg.end - to);
        if (!first) {
            // Split between two other arguments: the quoting must also end where it began.
            const std::vector<SplitArgument> check = SplitWithPlaces(L"p " + written + L" q");
            if (check.size() != 3 || check[1].text != arg.text.substr(0, at) + masked || check[2].text != L"q")
                written = AsOneArgument(arg.text.substr(0, at) + masked);
        }
        out.append(line, copied, arg.begin - copied);
        out += written;
        copied = arg.end;
    }
    out.append(line, copied, std::wstring::npos);
    return out;
}

}  // namespace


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
    return MaskValues(commandLine, [&](const std::wstring& arg) {
        for (const std::wstring& key : secretKeys) {
            if (!key.empty() && arg.compare(0, key.size(), key) == 0) return key.size();
        }
        return std::wstring::npos;
    });
}

std::wstring ChannelArgs::MaskAfterMarker(const std::wstring& commandLine, const std::wstring& marker) {
    if (marker.empty()) return commandLine;
    return MaskValues(commandLine, [&](const std::wstring& arg) {
        const size_t at = arg.find(marker);
        return at == std::wstring::npos ? at : at + marker.size();
    });
}

}  // namespace GAMELAUNCHER
