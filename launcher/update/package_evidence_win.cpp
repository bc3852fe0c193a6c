/*
 * Hashes a file on disk and compares the result with the expected MD5s, either whole or as
 * consecutive stretches. The stretch check opens the file once and settles its total size first.
 * It then reads stretch after stretch from the handle's moving position, so the sizes have to be
 * walked in order.
 */
#include "package_evidence.h"

#include <windows.h>

#include <memory>

#include "foundation/md5.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

constexpr DWORD kBlock = 1 << 20;

struct HandleCloser {
    void operator()(HANDLE h) const {
        // INVALID_HANDLE_VALUE is not null, so unique_ptr runs this deleter after a failed open as
        // well.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// The MD5 text of the next count bytes of file; empty when they cannot all be read.
std::string StretchMd5(HANDLE file, uint64_t count, std::vector<unsigned char>& block) {
    Md5Context context;
    Md5Init(&context);
    while (count > 0) {
        // The cap keeps a read out of the next stretch: 2.5 MiB is read as 1 MiB, 1 MiB and 512
        // KiB.
        const DWORD want = count < kBlock ? static_cast<DWORD>(count) : kBlock;
        DWORD got = 0;
        if (!ReadFile(file, block.data(), want, &got, nullptr) || got != want) return std::string();
        Md5Update(&context, block.data(), got);
        count -= got;
    }
    unsigned char digest[16];
    Md5Final(&context, digest);
    char text[33];
    Md5DigestToHex(digest, text);
    return text;
}

}  // namespace

bool FileHasMd5(const std::wstring& path, const std::string& md5) {
    const std::string actual = GetFileMd5(path);
    // An empty actual is refused first, as it would equal an empty md5.
    return !actual.empty() && EqualsNoCase(actual, md5);
}

bool FileStretchesHaveMd5s(const std::wstring& path, const std::vector<uint64_t>& sizes,
                           const std::vector<std::string>& md5s) {
    if (sizes.empty() || sizes.size() != md5s.size()) return false;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    uint64_t total = 0;
    for (uint64_t s : sizes) total += s;
    // Only the listed stretches are hashed, so extra bytes after the last one would otherwise go
    // unnoticed.
    if (!GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) != total) return false;
    std::vector<unsigned char> block(kBlock);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string actual = StretchMd5(file.get(), sizes[i], block);
        if (actual.empty() || !EqualsNoCase(actual, md5s[i])) return false;
    }
    return true;
}

}  // namespace GAMELAUNCHER
