/*
 * Decides whether a patch file may be started, from its SHA-256 or its Authenticode signature. The
 * policy is read from the settings file first. CheckPatchTrust then tries the expected hash, if
 * there is one, and goes on to the signature when the hash does not match. Windows' verdict and
 * the signer's name are gathered in one step and judged in another, which touches no file and
 * works from its arguments alone.
 */
#include "patch_trust.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cwctype>
#include <memory>

#include "update_settings.h"

namespace GAMELAUNCHER {
namespace {

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Changes A to Z alone, whatever the locale, which is enough for hex digits.
std::string LowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The signer's certificate of a verified file, or null.
PCCERT_CONTEXT SignerCertificate(HANDLE stateData) {
    // The provider data, and the certificate returned from it, belong to the verification state:
    // they are borrowed, must not be freed here, and end when that state is closed.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    if (!provider) return nullptr;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain) return nullptr;
    // Element 0 of the chain is the signer's own certificate; its issuers follow.
    return signer->pasCertChain[0].pCert;
}

// The signer's chain must end in a root that this machine trusts. WinVerifyTrust says so itself on
// Windows, but Wine's accepts a signature whose root is trusted by nobody, so the chain is checked
// again with the base chain policy (the same answer on Windows).
long CheckSignerChain(PCCERT_CONTEXT cert) {
    if (!cert) return static_cast<long>(TRUST_E_NO_SIGNER_CERT);
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof(para);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store is passed along so that intermediate certificates that came with
    // the signature can be used to build the chain.
    if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain))
        return static_cast<long>(GetLastError());
    CERT_CHAIN_POLICY_PARA policyPara = {};
    policyPara.cbSize = sizeof(policyPara);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    long result = 0;
    // A false return means that the policy could not be checked at all; the verdict on the chain
    // itself is in status.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain, &policyPara, &status)) {
        result = static_cast<long>(CERT_E_CHAINING);
    } else {
        result = static_cast<long>(status.dwError);
    }
    CertFreeCertificateChain(chain);
    return result;
}

}  // namespace

long VerifyFileSignature(const std::wstring& path, std::wstring* signer) {
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Keeps the verification state open after the call, so that the signer's certificate can be
    // read from it.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    long code = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (code == ERROR_SUCCESS) {
        PCCERT_CONTEXT cert = SignerCertificate(data.hWVTStateData);
        // The chain's result replaces the first one: if it fails, its error is returned and signer
        // is left unchanged.
        code = CheckSignerChain(cert);
        if (code == ERROR_SUCCESS && signer) {
            wchar_t name[512] = {0};
            CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
            *signer = name;
        }
    }
    // The state is closed after failures too, or it would leak, and only once the name has been
    // copied, because the certificate goes with it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return code;
}

std::string FileSha256(const std::wstring& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), &fclose);
    if (!file) return std::string();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 16]);
    size_t n = 0;
    while ((n = std::fread(buffer.get(), 1, 1 << 16, file.get())) > 0) {
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), n) != 1) return std::string();
    }
    // fread returns 0 both at the end and on an error; without this test a file read in part would
    // yield a digest of its beginning.
    if (std::ferror(file.get())) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xA7 becomes "a7", and the 32 bytes of the digest become 64
        // characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

PatchTrustPolicy ReadPatchTrustPolicy(const std::wstring& settingsFile) {
    PatchTrustPolicy policy;
    const std::wstring signers = ReadIniText(settingsFile, L"PatchTrust", L"accepted_signers", 4096);
    size_t begin = 0;
    // Every pass takes the text up to the next "|" or the end: "Foo | |Bar" gives "Foo ", " " and
    // "Bar". The last pass sets begin to 11, past the size of 10, which ends the loop.
    while (begin <= signers.size()) {
        size_t end = signers.find(L'|', begin);
        if (end == std::wstring::npos) end = signers.size();
        std::wstring name = signers.substr(begin, end - begin);
        const size_t first = name.find_first_not_of(L" \t");
        const size_t last = name.find_last_not_of(L" \t");
        // Blanks around a name are cut and a name of blanks alone is dropped, so the example
        // leaves "Foo" and "Bar".
        if (first != std::wstring::npos) policy.acceptedSigners.push_back(name.substr(first, last - first + 1));
        begin = end + 1;
    }
    const std::wstring sha = ReadIniText(settingsFile, L"PatchTrust", L"sha256", 260);
    for (wchar_t c : sha) {
        if (c > 0x7F) return PatchTrustPolicy{policy.acceptedSigners, {}};  // not a hex digest
        policy.expectedSha256.push_back(static_cast<char>(c));
    }
    return policy;
}

PatchTrust CheckPatchTrust(const std::wstring& path, const PatchTrustPolicy& policy, long* verifyCode) {
    // Stays 0 when the signature is never looked at (Unreadable, HashMatched), so the result has
    // to be read together with the returned value.
    if (verifyCode) *verifyCode = 0;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return PatchTrust::Unreadable;
    if (!policy.expectedSha256.empty()) {
        const std::string actual = FileSha256(path);
        if (actual.empty()) return PatchTrust::Unreadable;
        // FileSha256 writes lowercase, so only the setting's text needs folding. A mismatch is not
        // final: a valid signature can still be accepted below.
        if (actual == LowerAscii(policy.expectedSha256)) return PatchTrust::HashMatched;
    }
    std::wstring signer;
    const long code = VerifyFileSignature(path, &signer);
    if (verifyCode) *verifyCode = code;
    return DecideSignedPatchTrust(code, signer, policy);
}

PatchTrust DecideSignedPatchTrust(long code, const std::wstring& signer, const PatchTrustPolicy& policy) {
    // These codes mean that no signature was found or that Windows has no handler for this kind of
    // file, so they are sorted out before the other errors count as a bad signature.
    if (code == static_cast<long>(TRUST_E_NOSIGNATURE) || code == static_cast<long>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
        code == static_cast<long>(TRUST_E_PROVIDER_UNKNOWN))
        return PatchTrust::NotSigned;
    if (code != ERROR_SUCCESS) return PatchTrust::BadSignature;
    if (policy.acceptedSigners.empty()) return PatchTrust::Signed;
    const std::wstring name = Lower(signer);
    for (const std::wstring& accepted : policy.acceptedSigners) {
        // Whole names are compared: "foo" accepts the signer "FOO" but not "Foo Ltd". An empty
        // entry is skipped, as it would match a signer whose name came back empty.
        if (!accepted.empty() && Lower(accepted) == name) return PatchTrust::Signed;
    }
    return PatchTrust::SignerRefused;
}

}  // namespace GAMELAUNCHER
