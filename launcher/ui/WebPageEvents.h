#pragma once
// The browser events that every embedded Internet Explorer page of the launcher shares (the pay
// pop-ups, the halls' login windows). A page that asks for a new window (a link with target _blank,
// window.open) gets none: a web address opens in the player's browser, as one encoded argument, and
// anything else (file:, a network path, a program) is refused with a line in the log. Navigations
// that leave the web are cancelled by the UI kit's control itself (duilib/UIWebAddress.h).
#include "duilib/UIlib.h"

class WebPageEvents : public DuiLib::CWebBrowserEventHandler {
public:
    void NewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags, BSTR bstrUrlContext,
                    BSTR bstrUrl) override;
};
