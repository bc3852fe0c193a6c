#pragma once
// Small helpers of the loader for paths and text conversion. They keep no state, log nothing and
// report a failure as an empty text.
#include <windows.h>

#include <string>

std::wstring GetModuleDir();
std::wstring GetLocalAppDataDir();
// Narrow text in the ANSI code page to wide text.
std::wstring MultiByteToWide(const std::string& text);
// Narrow text in the given code page (CP_UTF8 or CP_ACP) to wide text.
std::wstring MultiByteToWide(UINT codePage, const std::string& text);
std::string WideToMultiByte(UINT codePage, const std::wstring& text);
// Replaces every occurrence of |from|; text that a replacement inserted is not searched again. An
// empty |from| leaves the text as it is.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);
// True when |path| names an existing file (not a folder).
bool IsExistingFile(const std::wstring& path);
