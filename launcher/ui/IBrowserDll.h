#pragma once
// The interface that the web-view library browserSource\ruzeBrowserDll.dll hands out. Texts and
// callbacks cross the library boundary as standard-library objects, so the library must be built
// with the same compiler and standard library as the launcher. The slot order is the contract.
// No virtual destructor: with GCC one takes two table slots and would shift every slot after it;
// the library releases the object through its export DestroyBrowserDll.
#include <windows.h>

#include <functional>
#include <string>

#include <cstdint>

// The record of account data handed to the result callback of OpenPageWithCallbacks: ten texts
// (the third is the player's user id), then two integers.
struct BrowserAccountRecord {
    std::string fields[10];
    int32_t numbers[2] = {0, 0};
};

// The page answers a script-bridge call through this.
using JsReply = std::function<bool(const std::string&)>;
// (command, JSON text of arguments, reply)
using BrowserScriptCallback = std::function<bool(const std::string&, const std::string&, JsReply)>;
// (code, a text the launcher does not read, account data)
using BrowserResultCallback = std::function<bool(const int&, const std::string&, const BrowserAccountRecord&)>;
// (a text the launcher does not read, text)
using BrowserTextCallback = std::function<bool(const std::string&, const std::string&)>;

class IBrowserDll {
public:
    virtual void Reserved() = 0;  // slot 0, never called by the launcher
    virtual int Initialize(HINSTANCE instance, const std::wstring& cacheFolder, const std::wstring& language,
                           bool showWebMenu) = 0;
    virtual void RunMessageLoop() = 0;
    virtual void Shutdown() = 0;
    virtual void OpenUrlWindow(const std::wstring& url, int width, int height) = 0;
    virtual void OpenPayWindow(const std::wstring& url, int width, int height) = 0;
    virtual void CloseAllWindows() = 0;
    virtual void* OpenPageWithCallbacks(const std::wstring& url, BrowserResultCallback onResult,
                                        BrowserTextCallback onText) = 0;
    virtual void* OpenPage(const std::wstring& url, BrowserScriptCallback onScript) = 0;
    virtual void LoadUrl(int window, const std::wstring& url) = 0;

protected:
    ~IBrowserDll() = default;
};

typedef IBrowserDll* (*CreateBrowserDllObjFn)();
typedef void (*DestroyBrowserDllFn)();
