/*
 * Wraps and unwraps bytes with DPAPI. Both directions view the input in place through BlobOf and
 * hand the system's output to TakeBlob, which copies it into the caller's string.
 */
#include "foundation/user_data_protection.h"

#include <windows.h>

#include <wincrypt.h>

namespace {

// The output blob is the system's; it is copied and freed here.
bool TakeBlob(DATA_BLOB* out, std::string* into) {
    if (out->pbData == nullptr) return false;
    into->assign(reinterpret_cast<const char*>(out->pbData), out->cbData);
    // Wiped after the copy and before the release, since after unwrapping this buffer holds the
    // plain data.
    SecureZeroMemory(out->pbData, out->cbData);
    LocalFree(out->pbData);
    return true;
}

// A view, not a copy: bytes must outlive the result and stay unchanged.
DATA_BLOB BlobOf(const std::string& bytes) {
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(bytes.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return in;
}

}  // namespace

bool ProtectForCurrentUser(const std::string& data, std::string* blob) {
    DATA_BLOB in = BlobOf(data);
    DATA_BLOB out = {};
    // With UI forbidden, the call fails where it would otherwise prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    return TakeBlob(&out, blob);
}

bool UnprotectForCurrentUser(const std::string& blob, std::string* data) {
    if (blob.empty()) return false;
    DATA_BLOB in = BlobOf(blob);
    DATA_BLOB out = {};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    return TakeBlob(&out, data);
}
