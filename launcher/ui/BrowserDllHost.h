#pragma once
// Finds, loads and initialises the web-view library browserSource\ruzeBrowserDll.dll and forwards
// calls to the interface it hands out. The program has one host, which its channels receive; all
// calls on the UI thread.
#include <windows.h>

#include <atomic>
#include <string>

#include "IBrowserDll.h"

class BrowserDllHost {
  public:
    // The program's host.
    static BrowserDllHost& GetInstance();

    // A host whose library Load finds and loads.
    BrowserDllHost() = default;
    // A host over a library object of the caller's own (null: none), as if the library had handed
    // it out (in-process tests: the library's double). Nothing is loaded or unloaded.
    explicit BrowserDllHost(IBrowserDll* library) : iface_(library) {}
    BrowserDllHost(const BrowserDllHost&) = delete;
    BrowserDllHost& operator=(const BrowserDllHost&) = delete;

    // Loads the library and initialises it; true only when Initialize returned 0. A failing
    // Initialize leaves the library loaded (the caller ends the process).
    bool Load(HINSTANCE instance, const std::wstring& cacheFolder, const std::wstring& language,
              bool showWebMenu);
    // Destroys the library's object and frees the library, unless KeepLoadedAtExit was asked.
    void Unload();
    // Code of the library may still run on another thread (a page reply the exit step could not
    // wait for): Unload leaves the library loaded. The process is ending.
    void KeepLoadedAtExit() { keepLoaded_ = true; }
    bool KeptLoadedAtExit() const { return keepLoaded_; }
    void RunMessageLoop();
    void Shutdown();
    void CloseAllWindows();
    bool OpenUrlWindow(const std::wstring& url, int width, int height);
    bool OpenPayWindow(const std::wstring& url, int width, int height);
    bool OpenPageWithCallbacks(const std::wstring& url, BrowserResultCallback onResult,
                               BrowserTextCallback onText);
    void* OpenPage(const std::wstring& url, BrowserScriptCallback onScript);
    void LoadUrl(int window, const std::wstring& url);

    bool IsLoaded() const { return module_ != nullptr; }

  private:
    HMODULE module_ = nullptr;
    IBrowserDll* iface_ = nullptr;
    std::atomic<bool> keepLoaded_{false};
};
