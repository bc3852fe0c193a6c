#pragma once
// Splits a Windows command line into key=value arguments and the other arguments. Keys and values
// are compared exactly (case matters).
#include <string>
#include <unordered_map>
#include <vector>

class CommandLineArgs {
public:
    // Adds the arguments of `commandLine` (its first argument, the program, is skipped). An argument
    // with "=" is a named one (key before the first "=", value after it; a repeated key keeps its
    // last value); any other is appended to the other arguments.
    void Parse(const std::wstring& commandLine);
    // Parse of this process's own command line.
    void ParseProcessCommandLine();
    // The value of the key, or an empty text when it is absent.
    std::wstring GetValue(const std::wstring& key) const;
    // True when one of the other arguments equals `text` exactly.
    bool HasArgument(const std::wstring& text) const;

private:
    std::unordered_map<std::wstring, std::wstring> named_;
    std::vector<std::wstring> others_;
};
