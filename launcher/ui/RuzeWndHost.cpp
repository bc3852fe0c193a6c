/*
 * Binds the library's exported getInstance at run time and forwards calls to the interface it
 * returns. The constructor does all the loading and sets the three members only once an interface
 * is there, so a null m_iface stands for any failed step. Each forwarder tests that pointer and
 * passes its arguments on unchanged.
 */
#include "RuzeWndHost.h"

#include "duilib/UIlib.h"
#include "foundation/module_by_path.h"

namespace {
// Created without a lock, which is one reason to keep GetInstance on a single thread.
RuzeWndHost* g_host = nullptr;
}  // namespace

RuzeWndHost& RuzeWndHost::GetInstance() {
    if (g_host == nullptr) g_host = new RuzeWndHost(DuiLib::CPaintManagerUI::GetInstancePath());
    return *g_host;
}

RuzeWndHost::RuzeWndHost(const std::wstring& folder) {
    const std::wstring path = folder + L"RuzeWndDll.dll";
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A folder of that name counts as missing too.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    // The file just checked, by its full path: a bare name would be looked up along the search
    // order, where another folder's RuzeWndDll.dll could come first.
    HMODULE module = LoadModuleByFullPath(path);
    if (module == nullptr) return;
    auto entry = reinterpret_cast<RuzeGetInstanceFn>(reinterpret_cast<void*>(::GetProcAddress(module, "getInstance")));
    IRuzeWnd* iface = nullptr;
    if (entry != nullptr) {
        // An exception from the library ends here and counts as a null interface.
        try {
            iface = entry();
        } catch (...) {
            iface = nullptr;
        }
    }
    // Only this path unloads the module: once m_iface is kept, the code behind it must stay
    // loaded.
    if (iface == nullptr) {
        ::FreeLibrary(module);
        return;
    }
    m_module = module;
    m_entry = entry;
    m_iface = iface;
    m_iface->Init(DuiLib::CPaintManagerUI::GetInstance());
}

void RuzeWndHost::OpenLoginWindow(const char* url, const char* title) {
    if (m_iface) m_iface->OpenLoginWindow(url, title);
}

void RuzeWndHost::OpenUrlWindow(const char* url, int width, int height, int flag) {
    if (m_iface) m_iface->OpenUrlWindow(url, width, height, flag);
}

void RuzeWndHost::OpenUrlInKeyedWindow(const char* key, const char* url) {
    if (m_iface) m_iface->OpenUrlInKeyedWindow(key, url);
}

void RuzeWndHost::SendText(const char* text) {
    if (m_iface) m_iface->SendText(text);
}

void RuzeWndHost::OpenLoginPage(const char* url) {
    if (m_iface) m_iface->OpenLoginPage(url);
}

void RuzeWndHost::OpenUrl(const char* url) {
    if (m_iface) m_iface->OpenUrl(url);
}

void RuzeWndHost::SetMessageCallback(RuzeMessageCallback callback) {
    if (m_iface) m_iface->SetMessageCallback(callback);
}

void RuzeWndHost::SetCookieCallback(RuzeCookieCallback callback) {
    if (m_iface) m_iface->SetCookieCallback(callback);
}
