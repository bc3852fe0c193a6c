#include "CheckMarvaneShowWnd.h"

#include <shlwapi.h>

#include "ChannelShell.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

// The text of a value (the default one for an empty name), read into a buffer of 520 bytes.
bool ReadValue(HKEY root, const wchar_t* path, const wchar_t* name, std::wstring& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t buffer[260] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);  // room for the terminator the value may lack
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    out.assign(buffer, size / sizeof(wchar_t));
    while (!out.empty() && out.back() == L'\0') out.pop_back();
    return true;
}

// One root: the install location only shows that the client is installed; the path is App Paths'.
std::wstring ClientUnder(HKEY root, const wchar_t* uninstall, const wchar_t* appPaths) {
    std::wstring location, path;
    if (!ReadValue(root, uninstall, L"InstallLocation", location)) return std::wstring();
    if (!ReadValue(root, appPaths, nullptr, path)) return std::wstring();
    return path;
}

}  // namespace

std::wstring FindMarvaneClient(const MarvaneRegistryRoots& roots) {
    std::wstring path =
        ClientUnder(roots.machine,
                    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\marvane",
                    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\MARVANE.EXE");
    if (path.empty()) {
        path = ClientUnder(roots.user,
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\marvane",
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\MARVANE.EXE");
    }
    if (path.empty() || !PathFileExistsW(path.c_str())) return std::wstring();
    return path;
}

std::wstring CheckMarvaneShowWnd::DownloadPageAddress() {
    return Utf8ToWide(std::string(QV_MARVANE_CLIENT_WEB) + "/download/kyr.html");
}

bool CheckMarvaneShowWnd::OpenDownloadPage(ChannelShell& shell, const std::wstring& page) {
    // The address is a setting of the build, and the shell runs a program or a file as readily as
    // it opens a page: only a web address goes to it.
    const std::wstring address = WebAddressForShell(page);
    if (address.empty()) return false;
    shell.openUrl(address);
    return true;
}

int CheckMarvaneShowWnd::ShowForLogin(std::wstring& clientPath) {
    m_mode = kLogin;
    const std::wstring path = FindMarvaneClient(m_roots);
    if (path.empty() ||
        !Create(nullptr, L"CheckMarvaneShowWnd", kStyle, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
        delete this;
        return -1;
    }
    clientPath = path;
    CenterWindow();
    return static_cast<int>(ShowModal());
}

void CheckMarvaneShowWnd::ShowForPay(const std::wstring& clientArguments) {
    m_mode = kPay;
    m_clientArguments = clientArguments;
    if (!Create(nullptr, L"CheckMarvaneShowWnd", kStyle, WS_EX_TOPMOST, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT)) {
        delete this;
        return;
    }
    CenterWindow();
    ShowWindow(true, true);
}

void CheckMarvaneShowWnd::InitWindow() {
    BaseWnd::InitWindow();
    if (m_mode != kPay) return;
    // These two texts stand as they are, in every language.
    SetControlVisible(L"closebtn", true);
    SetControlText(L"content_1",
                   L"Recharge can't be completed on your current system. Please continue your payment in Marvane "
                   L"Desktop.");
    SetControlVisible(L"content_2", false);
    SetControlText(L"btn_apply", L"Use Marvane Desktop");
}

void CheckMarvaneShowWnd::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    delete this;
}

LRESULT CheckMarvaneShowWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

void CheckMarvaneShowWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring name = msg.pSender->GetName();
        if (name == L"btn_apply") {
            OnApply();
            return;
        }
        if (name == L"btn_cancle") {
            OnCancel();
            return;
        }
    }
    BaseWnd::Notify(msg);
}

void CheckMarvaneShowWnd::OnApply() {
    if (m_mode == kPay) {
        const std::wstring path = FindMarvaneClient(m_roots);
        if (path.empty() || !LaunchProgram(path, m_clientArguments)) OpenDownloadPage(m_shell, DownloadPageAddress());
    }
    Close(1);
}

void CheckMarvaneShowWnd::OnCancel() { Close(0); }

}  // namespace GAMELAUNCHER
