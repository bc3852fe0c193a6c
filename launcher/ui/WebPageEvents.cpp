/*
 * Cancels the new window first, then hands its URL to the shell only if it passes as a web
 * address.
 */
#include "WebPageEvents.h"

#include "duilib/UIWebAddress.h"
#include "foundation/file_logger.h"
#include "foundation/shell_open.h"

void WebPageEvents::NewWindow3(IDispatch**, VARIANT_BOOL* Cancel, DWORD, BSTR, BSTR bstrUrl) {
    if (Cancel != nullptr) *Cancel = VARIANT_TRUE;
    // A null BSTR becomes empty text.
    const std::wstring url = bstrUrl != nullptr ? std::wstring(bstrUrl, ::SysStringLen(bstrUrl)) : std::wstring();
    if (!IsWebAddress(url)) {
        WriteLog(L"[web page] refused a new window for %ls", DuiLib::DescribeAddressKind(url).c_str());
        return;
    }
    OpenWebAddressWithShell(url);
}
