#include "foundation/curl_download_task.h"

#include "incre_upgrade_handler.h"

namespace GAMELAUNCHER {

std::atomic<int>& FullPackageFailureCount() {
    static std::atomic<int> count{0};
    return count;
}

int64_t AnnouncedPackageSize(const std::string& url) { return static_cast<int64_t>(GetRemoteFileSize(url.c_str())); }

}  // namespace GAMELAUNCHER
