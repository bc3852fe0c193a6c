#pragma once
// Starting programs and opening addresses through the shell.
#include <windows.h>

#include <string>

// The running executable's file name; empty when its path cannot be read.
std::wstring GetCurrentExeName();
// Starts the executable with the arguments through the shell, shown normally. The path goes to
// the shell as one file name and the arguments unparsed, so spaces, "&" or "|" in either cannot
// turn into commands. False when the file is missing or the start fails.
bool LaunchProgram(const std::wstring& executable, const std::wstring& arguments);
// True for an absolute http:// or https:// address (scheme letters in any case).
bool IsWebAddress(const std::wstring& url);
// URL-decodes the UTF-8 text and opens it with the shell, but only an absolute http:// or
// https:// address: anything else (a local path, a program, another scheme) is refused with
// false, because the text comes from pages, the game or servers.
bool OpenUrlWithShell(const std::string& url);
// Starts the default browser (the ftp association), else iexplore.exe.
HINSTANCE StartDefaultBrowser();
