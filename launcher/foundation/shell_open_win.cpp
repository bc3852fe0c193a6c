/*
 * Starts programs and opens web addresses through the Windows shell. Addresses pass from
 * OpenUrlWithShell, which decodes them, to OpenWebAddressWithShell and on to WebAddressForShell,
 * which checks the scheme and encodes what could split a command line; an empty result stops the
 * opening. StartDefaultBrowser finds its program in the registry instead.
 */
#include "foundation/shell_open.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>

#include "foundation/os_version.h"
#include "foundation/registry_key.h"
#include "foundation/string_util.h"

std::wstring GetCurrentExeName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return value equal to the buffer size means the path was cut, so it counts as a failure
    // too.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    const std::wstring name = PathFindFileNameW(path);
    fwprintf(stdout, L"Current executable name: %ls\n", name.c_str());
    return name;
}

bool LaunchProgram(const std::wstring& executable, const std::wstring& arguments) {
    if (!PathFileExistsW(executable.c_str())) return false;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Makes the shell hand back the process handle, which the check below needs. Closing that
    // handle does not end the program.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = executable.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return false;
    CloseHandle(info.hProcess);
    return true;
}

bool IsWebAddress(const std::wstring& url) {
    auto startsWith = [&](const wchar_t* prefix) {
        const size_t n = wcslen(prefix);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (towlower(url[i]) != prefix[i]) return false;
        }
        return true;
    };
    return startsWith(L"http://") || startsWith(L"https://");
}

std::wstring WebAddressForShell(const std::wstring& address) {
    if (!IsWebAddress(address)) return std::wstring();
    return Utf8ToWide(UrlForCommandLine(WideToUtf8(address)));
}

std::wstring WebAddressForShell(const std::string& utf8Address) { return WebAddressForShell(Utf8ToWide(utf8Address)); }

bool OpenWebAddressWithShell(const std::wstring& address) {
    const std::wstring safe = WebAddressForShell(address);
    if (safe.empty()) return false;
    const HINSTANCE rc = ShellExecuteW(nullptr, L"open", safe.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a number above 32 for success; lower ones are error codes, not
    // handles.
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

bool OpenUrlWithShell(const std::string& url) {
    if (url.empty()) return false;
    // Decoded once, then checked and encoded: what decodes to a quotation mark or a blank must not
    // reach the browser's command line as such.
    return OpenWebAddressWithShell(Utf8ToWide(UrlDecode(url)));
}

HINSTANCE StartDefaultBrowser() {
    std::wstring browser;
    HKEY choice = nullptr;
    REGSAM access = KEY_READ;
    if (Is64BitWindows()) access |= KEY_WOW64_32KEY;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\Ftp\\UserChoice\\", 0,
                      access, &choice) == ERROR_SUCCESS) {
        wchar_t progId[261] = {};
        // One character is held back so that the zeroed buffer still ends in a NUL after a full
        // read.
        DWORD size = sizeof(progId) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(choice, L"Progid", nullptr, &type, reinterpret_cast<BYTE*>(progId), &size) ==
            ERROR_SUCCESS) {
            wchar_t command[1024] = {};
            DWORD csize = sizeof(command) - sizeof(wchar_t);
            DWORD ctype = 0;
            if (RegReadValue(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\shell\\open\\command\\", L"", &ctype,
                             command, &csize, KEY_WOW64_32KEY)) {
                const std::wstring text = command;
                // Takes the text between the first two quotation marks: "C:\B\b.exe" -- "%1" gives
                // C:\B\b.exe. An unquoted command leaves browser empty, which leads to the
                // fallback below.
                const size_t q1 = text.find(L'"');
                const size_t q2 = q1 == std::wstring::npos ? std::wstring::npos : text.find(L'"', q1 + 1);
                if (q2 != std::wstring::npos) browser = text.substr(q1 + 1, q2 - q1 - 1);
            }
        }
        RegCloseKey(choice);
    }
    if (browser.empty() || !PathFileExistsW(browser.c_str())) browser = L"iexplore.exe";
    return ShellExecuteW(nullptr, L"open", browser.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
