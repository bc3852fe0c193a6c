#pragma once
// Whether a downloaded patch program may be started. The patch is run as it was downloaded, so it
// is started only when its Authenticode signature is valid and its signer is one the setting
// accepts, or when its SHA-256 equals the one the setting expects.
#include <string>
#include <vector>

namespace GAMELAUNCHER {

struct PatchTrustPolicy {
    // Signer names (the certificate's simple display name, compared without case) that are
    // accepted; empty: any signer that Windows trusts.
    std::vector<std::wstring> acceptedSigners;
    // Lowercase or uppercase hex SHA-256 of a patch accepted without a signature; empty: none.
    std::string expectedSha256;
};

// The policy from the launcher's settings file: [PatchTrust] "accepted_signers" (names separated by
// "|") and "sha256". A missing file or key leaves that part empty (any signer Windows trusts; no hash).
PatchTrustPolicy ReadPatchTrustPolicy(const std::wstring& settingsFile);

enum class PatchTrust {
    Signed,          // valid signature of an accepted signer
    HashMatched,     // the expected SHA-256
    NotSigned,       // no signature and no matching hash
    BadSignature,    // a signature that Windows does not accept (tampered, untrusted root ...)
    SignerRefused,   // valid, but not an accepted signer
    Unreadable,      // the file cannot be read
};

inline bool MayStartPatch(PatchTrust t) { return t == PatchTrust::Signed || t == PatchTrust::HashMatched; }

// WinVerifyTrust's raw result for the file (0 when trusted), for the log.
long VerifyFileSignature(const std::wstring& path, std::wstring* signer);

PatchTrust CheckPatchTrust(const std::wstring& path, const PatchTrustPolicy& policy, long* verifyCode = nullptr);

// The decision on a file's signature once Windows has looked at it: verifyCode is
// VerifyFileSignature's result and signer the name it gave for a verified signature.
PatchTrust DecideSignedPatchTrust(long verifyCode, const std::wstring& signer, const PatchTrustPolicy& policy);

// Lowercase hex SHA-256 of a file; empty when it cannot be read.
std::string FileSha256(const std::wstring& path);

}  // namespace GAMELAUNCHER
