/*
 * Deletes the payment QR images of one opId and gameId from a folder once they are older than a
 * minimum age. SweepLeftoverQrImages takes the time, then leaves the work to a detached thread,
 * which calls RemoveLeftoverQrImages on the temporary folder. There a wildcard listing gives the
 * candidates, and the name, the attributes and the age must pass before a file is deleted.
 */
#include "QrImageLeftovers.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "QrImageDownload.h"
#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ull;

// The range is [from, to); an empty one fails, so a name with nothing after a "_" is refused.
bool AllDigits(const std::wstring& text, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < L'0' || text[i] > L'9') return false;
    return true;
}

}  // namespace

// With the stem "7_12_qrpayinfo_", "7_12_qrpayinfo_1700000000_2.png" passes, as both sides of the
// "_" are digits; "7_12_qrpayinfo_17_.png" fails on its empty last part.
bool IsQrImageName(const std::wstring& name, const std::wstring& stem) {
    if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0) return false;
    const size_t end = name.size() - 4;
    if (::CompareStringOrdinal(name.c_str() + end, 4, L".png", 4, TRUE) != CSTR_EQUAL) return false;
    const size_t mark = name.find(L'_', stem.size());
    if (mark == std::wstring::npos || mark > end) return AllDigits(name, stem.size(), end);
    return AllDigits(name, stem.size(), mark) && AllDigits(name, mark + 1, end);
}

int RemoveLeftoverQrImages(const std::wstring& folder, const std::string& opId, const std::string& gameId,
                           uint64_t nowFileTime) {
    if (folder.empty()) return 0;
    const std::wstring stem = AnsiToWide(opId + "_" + gameId + "_qrpayinfo_");
    // Names are cut from the paths at base.size() + 1, so base must not end in a backslash.
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    std::vector<std::wstring> paths;
    ListFilesInDirectory(base, paths, stem + L"*");
    int removed = 0;
    for (const std::wstring& path : paths) {
        const std::wstring name = path.substr(base.size() + 1);
        if (!IsQrImageName(name, stem)) continue;
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) continue;
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const uint64_t written =
            (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        // The first test keeps the unsigned subtraction from wrapping, which would make a file
        // dated after nowFileTime look very old. The limit is 600 * 10,000,000 = 6,000,000,000
        // units; a file exactly that old goes.
        if (written > nowFileTime || nowFileTime - written < kQrLeftoverMinAgeSeconds * kFileTimeUnitsPerSecond)
            continue;
        // A file that a program holds open (a download still writing it) refuses the deletion.
        if (::DeleteFileW(path.c_str())) ++removed;
    }
    return removed;
}

void SweepLeftoverQrImages(const std::string& opId, const std::string& gameId, const wchar_t* tag) {
    FILETIME now = {};
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t nowFileTime = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // Copied, since the thread may outlive the text tag points to.
    const std::wstring lineTag = tag;
    try {
        std::thread([opId, gameId, nowFileTime, lineTag] {
            const int removed = RemoveLeftoverQrImages(QrImageDownload::TempFolder(), opId, gameId, nowFileTime);
            if (removed > 0)
                WriteLog(L"%ls removed %d QR images an earlier run left in the temporary folder", lineTag.c_str(),
                         removed);
        }).detach();
    } catch (...) {
        // No thread: the files wait for a later start.
    }
}

}  // namespace GAMELAUNCHER
