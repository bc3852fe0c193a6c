/*
 * Checks the decision whether a patch executable may be started, from the file's signature, the
 * signers a policy accepts and an expected SHA-256. CheckPatchTrust runs on real files, and
 * MayStartPatch turns its result into yes or no. DecideSignedPatchTrust is fed codes and signer
 * names directly, so its cases need neither a signed file nor a certificate. ReadPatchTrustPolicy
 * is checked on its own against small settings files. The tests on signed files depend on which
 * roots the machine trusts, so they first assert that state through a root helper.
 */
#include "patch_trust.h"

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "test_env.h"
#include "trusted_test_root.h"

using namespace GAMELAUNCHER;

namespace {

// Turns each byte into one wide character without decoding, so it is meant for ASCII text such as
// the scratch paths here.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

TEST(PatchTrust, UnsignedPatchIsNotStartedUnlessItsHashIsExpected) {
    const std::wstring unsignedPatch = BinFile(L"patch_unsigned.exe");
    PatchTrustPolicy policy;
    // The policy is still as constructed, with no hash or signer set by the test, so the missing
    // signature alone decides.
    EXPECT_EQ(PatchTrust::NotSigned, CheckPatchTrust(unsignedPatch, policy));

    // The SHA-256 setting: "abc" has the well-known digest.
    const std::string dir = qvtest::MakeScratchDir();
    const std::wstring abc = Widen(dir) + L"abc.exe";
    // Binary mode, and fputs writes no terminator, so the file holds exactly the three bytes the
    // digest below is for.
    FILE* f = _wfopen(abc.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    std::fputs("abc", f);
    std::fclose(f);
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(digest, FileSha256(abc));
    policy.expectedSha256 = digest;
    // These three bytes carry no signature; the matching hash alone gives a result other than
    // NotSigned.
    EXPECT_EQ(PatchTrust::HashMatched, CheckPatchTrust(abc, policy));
    // The same digest in capitals must match too: hex case does not count.
    policy.expectedSha256 = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    EXPECT_TRUE(MayStartPatch(CheckPatchTrust(abc, policy)));
    policy.expectedSha256 = std::string(64, '0');
    EXPECT_FALSE(MayStartPatch(CheckPatchTrust(abc, policy)));
    // A hash is still expected here, yet a file that cannot be read gets its own result instead of
    // a mismatch.
    EXPECT_EQ(PatchTrust::Unreadable, CheckPatchTrust(Widen(dir) + L"missing.exe", policy));
}

TEST(PatchTrust, SignatureOfAnUntrustedSignerIsRefused) {
    UntrustedTestRoot untrusted;
    ASSERT_TRUE(untrusted.Untrusted());
    long signedCode = 0, tamperedCode = 0;
    EXPECT_EQ(PatchTrust::BadSignature, CheckPatchTrust(BinFile(L"patch_signed.exe"), {}, &signedCode));
    // Only the refusal is asserted for the tampered file; its exact code is printed below.
    EXPECT_FALSE(MayStartPatch(CheckPatchTrust(BinFile(L"patch_tampered.exe"), {}, &tamperedCode)));
    std::printf("WinVerifyTrust: signed by an untrusted root 0x%08lx, tampered 0x%08lx\n",
                static_cast<unsigned long>(signedCode), static_cast<unsigned long>(tamperedCode));
}

TEST(PatchTrust, TrustedSignerAcceptedTamperedFileRefused) {
    // Lives until the test ends, so every check below runs with the root in place.
    TrustedTestRoot root;
    ASSERT_TRUE(root.Added());
    long code = 0;
    const PatchTrust signedResult = CheckPatchTrust(BinFile(L"patch_signed.exe"), {}, &code);
    long tamperedCode = 0;
    const PatchTrust tampered = CheckPatchTrust(BinFile(L"patch_tampered.exe"), {}, &tamperedCode);
    std::printf("WinVerifyTrust with the test root trusted: signed 0x%08lx, tampered 0x%08lx\n",
                static_cast<unsigned long>(code), static_cast<unsigned long>(tamperedCode));
    EXPECT_FALSE(MayStartPatch(tampered));
    EXPECT_EQ(PatchTrust::Signed, signedResult) << "code " << code;
    PatchTrustPolicy named;
    named.acceptedSigners = {L"qv test patch signer"};
    EXPECT_EQ(PatchTrust::Signed, CheckPatchTrust(BinFile(L"patch_signed.exe"), named));
    // Only the list differs from the check before: the signature still verifies, so the result is
    // SignerRefused and not BadSignature.
    named.acceptedSigners = {L"Another Signer"};
    EXPECT_EQ(PatchTrust::SignerRefused, CheckPatchTrust(BinFile(L"patch_signed.exe"), named));
}

// The signer decision over what Windows verified, for each code and signer name a verification
// may give (a real signer's name, a chain Windows refused).
TEST(PatchTrust, SignerDecisionOverAVerifiedSignature) {
    struct Case {
        long code;
        const wchar_t* signer;
        std::vector<std::wstring> accepted;
        PatchTrust expected;
    };
    // The code is judged before the name: an accepted signer with CERT_E_UNTRUSTEDROOT still gives
    // BadSignature. With code 0, an empty list accepts any signer; otherwise one entry must equal
    // the whole name, ignoring case, and an empty name matches no entry.
    const Case cases[] = {
        {0, L"QV Test Patch Signer", {}, PatchTrust::Signed},  // any signer Windows trusts
        {0, L"QV Test Patch Signer", {L"qv test patch signer"}, PatchTrust::Signed},
        {0, L"QV Test Patch Signer", {L"Other", L"QV TEST PATCH SIGNER"}, PatchTrust::Signed},
        {0, L"QV Test Patch Signer", {L"Another Signer"}, PatchTrust::SignerRefused},
        {0, L"QV Test Patch Signer", {L"QV Test Patch"}, PatchTrust::SignerRefused},  // whole names only
        {0, L"", {L"Another Signer"}, PatchTrust::SignerRefused},
        {static_cast<long>(TRUST_E_NOSIGNATURE), L"", {}, PatchTrust::NotSigned},
        {static_cast<long>(TRUST_E_SUBJECT_FORM_UNKNOWN), L"", {}, PatchTrust::NotSigned},
        {static_cast<long>(TRUST_E_BAD_DIGEST), L"QV Test Patch Signer", {}, PatchTrust::BadSignature},
        {static_cast<long>(CERT_E_UNTRUSTEDROOT), L"QV Test Patch Signer", {L"qv test patch signer"},
         PatchTrust::BadSignature},
    };
    for (const Case& c : cases) {
        PatchTrustPolicy policy;
        policy.acceptedSigners = c.accepted;
        EXPECT_EQ(c.expected, DecideSignedPatchTrust(c.code, c.signer, policy))
            << std::hex << c.code << " " << std::string(c.signer, c.signer + wcslen(c.signer));
    }
}

// The launcher's settings file names the accepted signers and an expected hash; what is missing or
// not a hex digest accepts nothing extra.
TEST(PatchTrust, PolicyIsReadFromTheSettingsFile) {
    const std::wstring dir = Widen(qvtest::MakeScratchDir());
    // In the first case " Qv Test Signer |Other||" gives two signers: outer spaces are trimmed,
    // empty pieces dropped, inner spaces and case kept. Its eight-digit hash comes back unchanged,
    // so reading does not demand 64 digits.
    struct Case {
        const wchar_t* body;
        std::vector<std::wstring> signers;
        std::string sha;
    } cases[] = {
        {L"[PatchTrust]\r\naccepted_signers= Qv Test Signer |Other||\r\nsha256=ABCDEF01\r\n",
         {L"Qv Test Signer", L"Other"}, "ABCDEF01"},
        {L"[General]\r\nweb_menu_show=1\r\n", {}, ""},
        {L"[PatchTrust]\r\nsha256=\x00e1\x00e2\r\n", {}, ""},
        {nullptr, {}, ""},  // no file at all
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring file = dir + L"hardConfig" + std::to_wstring(n++) + L".ini";
        if (c.body) {
            FILE* f = _wfopen(file.c_str(), L"wb");
            ASSERT_NE(f, nullptr);
            // Each wide character is cut to one byte, so the third case writes the bytes E1 E2,
            // which are not hex digits and must leave the hash empty.
            std::fputs(std::string(c.body, c.body + wcslen(c.body)).c_str(), f);  // ASCII file
            std::fclose(f);
        }
        const PatchTrustPolicy policy = ReadPatchTrustPolicy(file);
        // n was already raised for the file name, so a failure on hardConfig0.ini prints 1.
        EXPECT_EQ(policy.acceptedSigners, c.signers) << n;
        EXPECT_EQ(policy.expectedSha256, c.sha) << n;
    }
}
