// Digests of files named by wide paths (the launcher's paths are wide).
#include "foundation/md5.h"

#include <cstdio>

namespace md5_detail {
int DigestStream(std::FILE* file, unsigned char digest[16]);
}

int GetFileDigestW(const wchar_t* path, unsigned char digest[16]) {
    if (!path) return 0;
    std::FILE* file = _wfopen(path, L"rb");
    if (!file) return 0;
    return md5_detail::DigestStream(file, digest);
}

std::string GetFileMd5(const std::wstring& path) {
    unsigned char digest[16];
    if (!GetFileDigestW(path.c_str(), digest)) return std::string();
    char hex[33];
    Md5DigestToHex(digest, hex);
    return hex;
}
