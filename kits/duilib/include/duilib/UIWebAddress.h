#pragma once
// Where an embedded page may go. Every CWebBrowserUI cancels a navigation, of the page itself or of
// a frame in it, to any other address before its window's handler hears of it, and says so in the
// kit's log: a page, a frame of another site or a server's redirect could otherwise send the control
// to file://host/share or \\host\share (Windows then signs in to that host with the player's network
// credentials) or to the player's own files.
#include <string>

namespace DuiLib {

// http and https pages, the empty page that frames and new documents start with (about:blank), and
// a page's own script (javascript:, which runs in the page and loads nothing; what it loads is
// asked for again). Anything else is refused: file:, a network path, a local path, res:, mk: ...
bool IsWebPageAddress(const std::wstring& url);

// What kind of address a refused one is, for the log, without the address itself: "a file:
// address", "a network path", "a local path", "an address without a scheme".
std::wstring DescribeAddressKind(const std::wstring& url);

}  // namespace DuiLib
