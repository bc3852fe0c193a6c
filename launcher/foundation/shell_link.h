#pragma once
// Shortcuts (.lnk files) through the shell-link COM objects.
#include <windows.h>

#include <string>

// Creates a link in folder. With a name the file is folder\name; without, the target's file name
// with "lnk" in place of its last three characters (x.exe gives x.lnk). A null target links the
// running executable. Every argument but folder may be null. True when the link was saved.
// Initialises COM (apartment) for its own call.
bool CreateShortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* name, const wchar_t* workingFolder,
                    const wchar_t* arguments, const wchar_t* icon, WORD hotkey, const wchar_t* description,
                    int showCommand);
// A link name.lnk on the desktop to target, working in the target's folder; a .png icon is
// replaced by its .ico twin when that exists; a missing icon sets none.
bool CreateDesktopShortcutWithIcon(const std::wstring& target, const std::wstring& arguments,
                                   const std::wstring& name, const std::wstring& icon);
// The same in a given folder.
bool CreateShortcutWithIconIn(const std::wstring& folder, const std::wstring& target, const std::wstring& arguments,
                              const std::wstring& name, const std::wstring& icon);
// These expect COM initialised on the calling thread.
bool SetShortcutIcon(const std::wstring& link, const std::wstring& icon);
std::wstring GetShortcutTarget(const std::wstring& link);
std::wstring GetShortcutArguments(const std::wstring& link);
// The raw target path, a blank, the arguments.
std::wstring GetShortcutCommandLine(const std::wstring& link);
