/*
 * Sorts the arguments Windows has split into a map of named ones and a list of the rest, which the
 * lookups read; a further Parse adds to both.
 */
#include "foundation/command_line_args.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

void CommandLineArgs::Parse(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!argv) return;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = argv[i];
        const size_t eq = argument.find(L'=');
        if (eq == std::wstring::npos) {
            others_.push_back(argument);
        } else {
            named_[argument.substr(0, eq)] = argument.substr(eq + 1);
        }
    }
    // The array and its strings are one block, freed together; the members hold copies.
    LocalFree(argv);
}

void CommandLineArgs::ParseProcessCommandLine() { Parse(GetCommandLineW()); }

std::wstring CommandLineArgs::GetValue(const std::wstring& key) const {
    const auto it = named_.find(key);
    // An argument "key=" gives the same empty text as an absent key.
    return it == named_.end() ? std::wstring() : it->second;
}

bool CommandLineArgs::HasArgument(const std::wstring& text) const {
    return std::find(others_.begin(), others_.end(), text) != others_.end();
}
