#include "ProtectedCacheFile.h"

#include "AccountCaches.h"
#include "foundation/user_data_protection.h"

namespace GAMELAUNCHER {
namespace {

const char kHeader[] = "QVUP1\n";
const size_t kHeaderLength = sizeof(kHeader) - 1;

}  // namespace

bool WriteProtectedCacheFile(const std::wstring& path, const std::string& record) {
    std::string blob;
    if (record.empty() || !ProtectForCurrentUser(record, &blob)) return false;
    return ReplaceFileContents(path, kHeader + blob);
}

std::string ReadProtectedCacheFile(const std::wstring& path, const std::function<bool(const std::string&)>& isRecord) {
    const std::string bytes = ReadCacheFile(path);
    if (bytes.compare(0, kHeaderLength, kHeader) == 0) {
        std::string record;
        return UnprotectForCurrentUser(bytes.substr(kHeaderLength), &record) ? record : std::string();
    }
    if (bytes.empty() || !isRecord || !isRecord(bytes)) return std::string();
    // The earlier bare form: wrapped from now on (when that fails the bare file stays, as it was).
    WriteProtectedCacheFile(path, bytes);
    return bytes;
}

}  // namespace GAMELAUNCHER
