#pragma once
// What the patch trust tests share: files built beside the test program (the test patches and the
// throw-away test certificate) and that certificate as a trusted root while an object lives.
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/exe_location.h"

// A file in the test program's own folder.
inline std::wstring BinFile(const wchar_t* name) { return GetExeDirectory() + name; }

// Makes the throw-away test certificate a trusted root of this Wine prefix's current user for the
// life of the object (the tests never run against a real user's store). Test programs running side
// by side in one prefix take turns: one that ends would otherwise remove the root another one is
// still checking a patch against.
class TrustedTestRoot {
public:
    TrustedTestRoot() {
        turn_ = CreateMutexW(nullptr, FALSE, L"Local\\qv-test-trusted-root");
        const DWORD waited = turn_ ? WaitForSingleObject(turn_, 300000) : WAIT_FAILED;
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;  // Added() tells
        owned_ = true;
        std::ifstream in(BinFile(L"patch_test_cert.der").c_str(), std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (!store_ || der.empty()) return;
        CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &cert_);
    }
    ~TrustedTestRoot() {
        if (cert_) CertDeleteCertificateFromStore(cert_);  // also frees the context
        if (store_) CertCloseStore(store_, 0);
        if (owned_) ReleaseMutex(turn_);
        if (turn_) CloseHandle(turn_);
    }
    TrustedTestRoot(const TrustedTestRoot&) = delete;
    TrustedTestRoot& operator=(const TrustedTestRoot&) = delete;
    bool Added() const { return cert_ != nullptr; }

private:
    HANDLE turn_ = nullptr;
    bool owned_ = false;
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT cert_ = nullptr;
};
