/*
 * Loads the web-view library from a folder beside the launcher, obtains its interface through an
 * exported factory function and passes calls on to it. iface_ is the switch for the forwarding
 * methods: while it is null they do nothing or return false or null. Load sets it, and Unload
 * clears it together with module_ unless the library is to stay loaded.
 */
#include "BrowserDllHost.h"

#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/module_by_path.h"
#include "foundation/shell_open.h"

BrowserDllHost& BrowserDllHost::GetInstance() {
    static BrowserDllHost host;
    return host;
}

bool BrowserDllHost::Load(HINSTANCE instance, const std::wstring& cacheFolder, const std::wstring& language,
                          bool showWebMenu) {
    // Empty when the launcher's folder cannot be found: then nothing loads.
    const std::wstring exeFolder = GetExeDirectoryNoSlash();
    if (exeFolder.empty()) return false;
    std::wstring folder = exeFolder + L"\\browserSource";
    // The library's own dependencies live beside it.
    SetDllDirectoryW(folder.c_str());
    module_ = LoadModuleByFullPath(folder + L"\\ruzeBrowserDll.dll");
    if (!module_) return false;
    auto create = reinterpret_cast<CreateBrowserDllObjFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "CreateBrowserDllObj")));
    // A missing export and a factory that returns null are treated alike: the library is freed and
    // module_ reset, so IsLoaded is false again.
    iface_ = create ? create() : nullptr;
    if (!iface_) {
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    return iface_->Initialize(instance, cacheFolder, language, showWebMenu) == 0;
}

void BrowserDllHost::Unload() {
    // Covers a library that was never loaded or is already freed, and a host built over a caller's
    // object, which stays with that caller.
    if (!module_) return;
    if (keepLoaded_) {
        WriteLog(L"[browser] a caller may still be inside the library: it is not unloaded.");
        return;
    }
    auto destroy = reinterpret_cast<DestroyBrowserDllFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DestroyBrowserDll")));
    // Has to run before FreeLibrary, because the code that destroys the object lives in the
    // library. Clearing iface_ next turns later forwarded calls into no-ops.
    if (destroy) destroy();
    iface_ = nullptr;
    FreeLibrary(module_);
    module_ = nullptr;
}

void BrowserDllHost::RunMessageLoop() {
    if (iface_) iface_->RunMessageLoop();
}

void BrowserDllHost::Shutdown() {
    if (iface_) iface_->Shutdown();
}

void BrowserDllHost::CloseAllWindows() {
    if (iface_) iface_->CloseAllWindows();
}

bool BrowserDllHost::OpenUrlWindow(const std::wstring& url, int width, int height) {
    if (!iface_) return false;
    // Addresses come from the game, the page or an account service: a web view shows a local file
    // as readily as a page, so only web addresses open.
    if (!IsWebAddress(url)) {
        WriteLog(L"[browser] url window refused, not a web address (%d characters).", static_cast<int>(url.size()));
        return false;
    }
    iface_->OpenUrlWindow(url, width, height);
    // True means the request was passed on, not that the page loaded.
    return true;
}

bool BrowserDllHost::OpenPayWindow(const std::wstring& url, int width, int height) {
    if (!iface_) return false;
    iface_->OpenPayWindow(url, width, height);
    return true;
}

bool BrowserDllHost::OpenPageWithCallbacks(const std::wstring& url, BrowserResultCallback onResult,
                                           BrowserTextCallback onText) {
    if (!iface_) return false;
    iface_->OpenPageWithCallbacks(url, onResult, onText);
    return true;
}

void* BrowserDllHost::OpenPage(const std::wstring& url, BrowserScriptCallback onScript) {
    if (!iface_) return nullptr;
    return iface_->OpenPage(url, onScript);
}

void BrowserDllHost::LoadUrl(int window, const std::wstring& url) {
    if (iface_) iface_->LoadUrl(window, url);
}
