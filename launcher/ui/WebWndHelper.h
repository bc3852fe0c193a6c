#pragma once
// How the Tamsin, GameHallTovani and GameHallQvT3 channels open their web login, URL and payment
// pages in the web-window library. One helper per channel over a host; they differ only in how the
// login page opens. UI thread only.
#include <string>

#include "RuzeWndHost.h"

enum class WebWndChannel { kTamsin, kGameHallTovani, kGameHallQvT3 };

class WebWndHelper {
public:
    // The host must outlive the helper.
    WebWndHelper(WebWndChannel channel, RuzeWndHost& host);

    void OpenLoginPage(const std::string& url, RuzeMessageCallback onMessage, RuzeCookieCallback onCookie);
    void OpenUrl(const std::string& url);
    void OpenUrlSized(const std::string& url, int width, int height, int flag);
    void OpenUrlInKeyedWindow(const std::string& key, const std::string& url, bool useKey);
    void SendText(const std::string& text);

    // The login window's title of the GameHallQvT3 channel: the game's display name in the GBK
    // code page, as the library shows it.
    void SetLoginTitle(const std::string& gbkTitle) { m_loginTitle = gbkTitle; }

private:
    RuzeWndHost& Host() { return m_host; }

    WebWndChannel m_channel;
    RuzeWndHost& m_host;
    std::string m_loginTitle;
};
