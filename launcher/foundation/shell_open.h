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
// What the shell may be handed for an address: empty unless it is an absolute http:// or https://
// address (the check comes first, on the address as given), else the address with every blank,
// quotation mark and control character as "%XX" of its UTF-8 bytes (UrlForCommandLine), all else
// as it is. The shell puts the address into the browser's command line, where a quotation mark
// or a blank would end it and begin arguments of the sender's choosing. An address given encoded
// stays as it is. Every road to the shell takes this one.
std::wstring WebAddressForShell(const std::wstring& address);
std::wstring WebAddressForShell(const std::string& utf8Address);
// Opens WebAddressForShell(address) with the shell; false when it was refused or the shell failed.
bool OpenWebAddressWithShell(const std::wstring& address);
// URL-decodes the UTF-8 text and opens it with the shell, but only an absolute http:// or
// https:// address: anything else (a local path, a program, another scheme) is refused with
// false, because the text comes from pages, the game or servers.
bool OpenUrlWithShell(const std::string& url);
// Starts the default browser (the ftp association), else iexplore.exe.
HINSTANCE StartDefaultBrowser();
