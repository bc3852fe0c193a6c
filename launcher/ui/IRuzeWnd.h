#pragma once
// The interface that the web-window library RuzeWndDll.dll hands out through its export
// "getInstance". Texts are narrow and zero-terminated; callbacks cross the boundary as
// std::function objects, so the library must be built with the same compiler and standard library
// as the launcher. The slot order is the contract; no virtual destructor (with GCC it would take
// two slots and shift the rest).
#include <windows.h>

#include <functional>
#include <string>

#include "PFUserInfo.h"

// (code, text, user): the result of a web login; code 1 means the player closed the window.
using RuzeMessageCallback = std::function<bool(const int&, const std::string&, const CORVEXDLL::tagPFUserInfo&)>;
// (first, cookie): the login cookie of the page.
using RuzeCookieCallback = std::function<bool(std::string, std::string)>;

class IRuzeWnd {
public:
    virtual void Init(HINSTANCE instance) = 0;                                           // 0
    virtual void OpenLoginWindow(const char* url, const char* title) = 0;                // 1
    virtual void OpenUrlWindow(const char* url, int width, int height, int flag) = 0;    // 2
    virtual void OpenUrlInKeyedWindow(const char* key, const char* url) = 0;             // 3
    virtual void SendText(const char* text) = 0;                                         // 4
    virtual void OpenLoginPage(const char* url) = 0;                                     // 5
    virtual void OpenUrl(const char* url) = 0;                                           // 6
    virtual void Reserved7() = 0;                                                        // 7, unused
    virtual void SetMessageCallback(RuzeMessageCallback callback) = 0;                   // 8
    virtual void SetCookieCallback(RuzeCookieCallback callback) = 0;                     // 9

protected:
    ~IRuzeWnd() = default;
};

typedef IRuzeWnd* (*RuzeGetInstanceFn)();
