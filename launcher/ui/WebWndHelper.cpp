/*
 * Turns a channel's requests into calls on the shared host, passing pointers into the caller's
 * strings or m_loginTitle.
 */
#include "WebWndHelper.h"

WebWndHelper::WebWndHelper(WebWndChannel channel, RuzeWndHost& host) : m_channel(channel), m_host(host) {}

void WebWndHelper::OpenLoginPage(const std::string& url, RuzeMessageCallback onMessage, RuzeCookieCallback onCookie) {
    RuzeWndHost& host = Host();
    // Both callbacks are set before the page opens, so its first message or cookie already finds
    // them.
    host.SetMessageCallback(onMessage);
    host.SetCookieCallback(onCookie);
    if (m_channel == WebWndChannel::kGameHallQvT3)
        host.OpenLoginWindow(url.c_str(), m_loginTitle.c_str());
    else
        host.OpenLoginPage(url.c_str());
}

void WebWndHelper::OpenUrl(const std::string& url) { Host().OpenUrlWindow(url.c_str(), 1200, 850, 0); }

void WebWndHelper::OpenUrlSized(const std::string& url, int width, int height, int flag) {
    Host().OpenUrlWindow(url.c_str(), width, height, flag);
}

// Without useKey the key is ignored and the page opens as in OpenUrl, 1200 by 850 with flag 0.
void WebWndHelper::OpenUrlInKeyedWindow(const std::string& key, const std::string& url, bool useKey) {
    if (useKey)
        Host().OpenUrlInKeyedWindow(key.c_str(), url.c_str());
    else
        Host().OpenUrlWindow(url.c_str(), 1200, 850, 0);
}

void WebWndHelper::SendText(const std::string& text) { Host().SendText(text.c_str()); }
