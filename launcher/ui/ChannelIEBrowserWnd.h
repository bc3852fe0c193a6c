#pragma once
// A small skinned pop-up with one web page in the embedded Internet Explorer control: the payment
// page of the Ostra hall channel for the Glimmora platform. Each request makes a new window, which
// deletes itself when it is destroyed. The page's new windows go as WebPageEvents says.
#include <memory>
#include <string>

#include "BaseWnd.h"
#include "WebPageEvents.h"

class ChannelIEBrowserWnd : public BaseWnd {
public:
    ChannelIEBrowserWnd();
    ~ChannelIEBrowserWnd() override;

    // Takes the window object, keeps the address, creates the window (top-most when there is no
    // parent), centres and shows it. Returns the window, which deletes itself once destroyed; null
    // when it could not be created, and the object is then deleted here.
    static ChannelIEBrowserWnd* Open(std::unique_ptr<ChannelIEBrowserWnd> wnd, HWND parent, const std::wstring& url);
    const std::wstring& Url() const { return m_url; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"ChannelIEBrowserWndClass"; }
    std::wstring GetSkinFile() override { return L"xml/channel_ie_browserwnd.xml"; }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    WebPageEvents m_events;
    std::wstring m_url;
};
