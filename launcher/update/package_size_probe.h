#pragma once
// The size of a package as the server announces it, asked with a HEAD request before any download
// starts (only the progress display and the reports use it).
#include <cstdint>
#include <string>

namespace GAMELAUNCHER {

// HEAD of url: the Content-Length, -1 when the server gives none, 0 when the request fails. The
// request has a time limit: it runs before the download's stall watchdog exists, so a server that
// never answers would otherwise hold the update at "Checking..." for good. TLS is verified.
int64_t ProbePackageSize(const std::string& url, int timeoutSeconds = 30);

}  // namespace GAMELAUNCHER
