#pragma once
// Starting with Windows: a value of the current user's Run key plus the flag auto_startup in
// config.ini next to the executable.
#include <string>

// The Run value's text: the executable's path in double quotes, two blanks, the arguments.
std::wstring AutoStartCommand(const std::wstring& exePath, const std::wstring& arguments);

// Writes auto_startup=1 and the Run value `name` for the running executable; false when the Run
// key cannot be opened or the value (at most 511 characters) cannot be written.
bool EnableAutoStart(const std::wstring& arguments, const std::wstring& name);
// Writes auto_startup=0 and removes the Run value; false when the key or the value is missing.
bool DisableAutoStart(const std::wstring& name);

// The same with the executable's path and the config.ini path given.
bool EnableAutoStartFor(const std::wstring& exePath, const std::wstring& configIni, const std::wstring& arguments,
                        const std::wstring& name);
bool DisableAutoStartFor(const std::wstring& configIni, const std::wstring& name);

extern const wchar_t kRunKeyPath[];
