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

// Test programs running side by side in one Wine session take turns with the test root: one that
// ends would otherwise remove the root another one is still checking a patch against, and one that
// counts on the root being untrusted would find it trusted.
class TestRootTurn {
public:
    TestRootTurn() {
        turn_ = CreateMutexW(nullptr, FALSE, L"Local\\qv-test-trusted-root");
        const DWORD waited = turn_ ? WaitForSingleObject(turn_, 300000) : WAIT_FAILED;
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~TestRootTurn() {
        if (owned_) ReleaseMutex(turn_);
        if (turn_) CloseHandle(turn_);
    }
    TestRootTurn(const TestRootTurn&) = delete;
    TestRootTurn& operator=(const TestRootTurn&) = delete;
    bool Held() const { return owned_; }

private:
    HANDLE turn_ = nullptr;
    bool owned_ = false;
};

// The current user's Root store of this Wine prefix (the tests never run against a real user's
// store) and the test certificate, as the object's members. Wine writes a registry store's changes
// out only when it is closed or committed: until then the chain engine, which opens the Root store
// afresh, does not see them (the trusted signer's chain ended in an untrusted root).
class TestRootStore {
public:
    TestRootStore() {
        std::ifstream in(BinFile(L"patch_test_cert.der").c_str(), std::ios::binary);
        der_.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    }
    ~TestRootStore() {
        if (store_) CertCloseStore(store_, 0);
    }
    TestRootStore(const TestRootStore&) = delete;
    TestRootStore& operator=(const TestRootStore&) = delete;
    // The certificate as a trusted root, written out; null when it could not be.
    PCCERT_CONTEXT Add() {
        PCCERT_CONTEXT cert = nullptr;
        if (!store_ || der_.empty() ||
            !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                              static_cast<DWORD>(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING, &cert)) {
            return nullptr;
        }
        if (!Commit()) {
            CertDeleteCertificateFromStore(cert);
            return nullptr;
        }
        return cert;
    }
    // Takes the certificate out of the store (it frees the context) and writes that out.
    bool Remove(PCCERT_CONTEXT cert) { return CertDeleteCertificateFromStore(cert) && Commit(); }
    // The certificate as the store holds it, or null.
    PCCERT_CONTEXT Find() const {
        if (!store_ || der_.empty()) return nullptr;
        PCCERT_CONTEXT mine = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()), static_cast<DWORD>(der_.size()));
        if (!mine) return nullptr;
        PCCERT_CONTEXT found = CertFindCertificateInStore(store_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
        CertFreeCertificateContext(mine);
        return found;
    }

private:
    bool Commit() { return CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr) != FALSE; }

    std::string der_;
    HCERTSTORE store_ = nullptr;
};

// Makes the throw-away test certificate a trusted root for the life of the object, in its turn.
class TrustedTestRoot {
public:
    TrustedTestRoot() {
        if (turn_.Held()) cert_ = store_.Add();
    }
    ~TrustedTestRoot() {
        if (cert_) store_.Remove(cert_);
    }
    TrustedTestRoot(const TrustedTestRoot&) = delete;
    TrustedTestRoot& operator=(const TrustedTestRoot&) = delete;
    bool Added() const { return cert_ != nullptr; }

private:
    TestRootTurn turn_;
    TestRootStore store_;
    PCCERT_CONTEXT cert_ = nullptr;
};

// The turn with the test certificate trusted by nobody: a root that a test ended part-way left
// behind is taken out first.
class UntrustedTestRoot {
public:
    UntrustedTestRoot() {
        if (!turn_.Held()) return;
        PCCERT_CONTEXT left = store_.Find();
        untrusted_ = !left || store_.Remove(left);
    }
    UntrustedTestRoot(const UntrustedTestRoot&) = delete;
    UntrustedTestRoot& operator=(const UntrustedTestRoot&) = delete;
    bool Untrusted() const { return untrusted_; }

private:
    TestRootTurn turn_;
    TestRootStore store_;
    bool untrusted_ = false;
};
