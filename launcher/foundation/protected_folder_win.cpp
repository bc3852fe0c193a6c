#include "foundation/protected_folder.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/path_text.h"

namespace {

struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};
struct HandleCloser {
    void operator()(void* h) const { ::CloseHandle(h); }
};

// The SID of the account this process runs as, in its text form; empty when it cannot be read.
std::wstring ProcessUserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::wstring();
    std::unique_ptr<void, HandleCloser> token(raw);
    DWORD size = 0;
    ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::wstring();
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return std::wstring();
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return std::wstring();
    std::unique_ptr<void, LocalFreeDeleter> held(sid);
    return sid;
}

}  // namespace

std::wstring ProtectedFolderRights() {
    const std::wstring user = ProcessUserSid();
    if (user.empty()) return std::wstring();
    // P: protected, nothing inherited from the parent. OICI: passed on to the folders and files
    // below. FA full control; FRFX read and execute.
    return L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
}

bool CreateProtectedFolder(const std::wstring& folder) {
    const std::wstring sddl = ProtectedFolderRights();
    if (sddl.empty()) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return false;
    std::unique_ptr<void, LocalFreeDeleter> hold(descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    return ::CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
}

bool CreateFolderTreeProtectingTop(const std::wstring& folder) {
    const std::wstring top = GetTopFolderOfPath(folder);
    // Made by another process meanwhile counts as made.
    if (!top.empty() && GetPathKind(top) == 0 && !CreateProtectedFolder(top) && GetPathKind(top) == 0) return false;
    return CreateDirectoryTree(folder);
}
