/*
 * Gives tests folder links and a folder on another volume, by Windows calls where they work and by
 * the tools of Wine's host where they do not. HostPath translates a path for the host, and
 * StartOnHost starts a tool there without waiting for it. The callers therefore poll the file
 * attributes until the effect shows, at most 500 times with 20 ms between, about 10 seconds. The
 * destructors remove what was made on the host; a junction stays in place.
 */
#include "folder_links.h"

#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace qvtest {

namespace {

std::wstring FromUtf8(const char* text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    // The length counts the NUL, so 1 means empty text and 0 a failed conversion; both give an
    // empty string.
    if (n <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(n - 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
    return wide;
}

// Looks at the attribute alone, so it is true for a reparse point of any kind. A missing path
// gives false.
bool IsReparseFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

// The link must not exist yet: CreateDirectoryW fails on an existing path, so the clean-up further
// down can remove just the folder made here. The target has to be a full path, as the prefix is
// put straight before it.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    // A folder can be opened only with backup semantics; the other flag opens the folder itself
    // and does not follow a link.
    HANDLE dir = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        // Saved first, because removing the folder may overwrite the error the caller wants to
        // see.
        const DWORD error = ::GetLastError();
        ::RemoveDirectoryW(link.c_str());
        ::SetLastError(error);
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target;
    const USHORT substituteBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    const USHORT printBytes = static_cast<USHORT>(target.size() * sizeof(wchar_t));
    // ReparseTag, ReparseDataLength, Reserved; then the mount point's four offsets and lengths and
    // the two names, each ended by a NUL.
    std::vector<BYTE> buffer(8 + 8 + substituteBytes + 2 + printBytes + 2, 0);
    auto put16 = [&](size_t at, USHORT v) { memcpy(&buffer[at], &v, 2); };
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, 4);
    // The length leaves out the 8-byte header. For the target C:\t the substitute name takes 16
    // bytes and the print name 8, so the buffer has 8 + 8 + 16 + 2 + 8 + 2 = 44 bytes and 36 is
    // stored.
    put16(4, static_cast<USHORT>(buffer.size() - 8));
    put16(8, 0);
    put16(10, substituteBytes);
    // Name offsets count from byte 16, where the names begin; the 2 skips the first name's NUL. In
    // the example the print name is at offset 18.
    put16(12, static_cast<USHORT>(substituteBytes + 2));
    put16(14, printBytes);
    memcpy(&buffer[16], substitute.c_str(), substituteBytes);
    memcpy(&buffer[16 + substituteBytes + 2], target.c_str(), printBytes);
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    const DWORD error = ::GetLastError();
    ::CloseHandle(dir);
    if (!ok) {
        ::RemoveDirectoryW(link.c_str());
        ::SetLastError(error);
    }
    return ok != FALSE;
}

std::wstring HostPath(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // The function exists only under Wine. On Windows the lookup gives null, and the empty result
    // tells callers that there is no host.
    char* name = unixFileName ? unixFileName(path.c_str()) : nullptr;
    if (!name) return std::wstring();
    std::wstring hostPath = FromUtf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return hostPath;
}

bool StartOnHost(const std::wstring& tool, const std::wstring& options, const std::vector<std::wstring>& paths) {
    std::wstring command = tool + L" " + options;
    for (const std::wstring& path : paths) {
        // An empty path means that HostPath failed; the tool must not run with an empty argument.
        if (path.empty()) return false;
        command += L" \"" + path + L"\"";
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The program is named by its host path, and the command line begins with the tool's name
    // again as its first argument. CreateProcessW may write to the command line, hence the
    // modifiable buffer.
    if (!::CreateProcessW((L"\\\\?\\unix\\bin\\" + tool).c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process))
        return false;
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);
    // True means started, not finished or successful.
    return true;
}

bool MakeHostLink(const std::wstring& link, const std::wstring& target) {
    if (!StartOnHost(L"ln", L"-s", {HostPath(target), HostPath(link)})) return false;
    for (int i = 0; i < 500; ++i) {
        if (IsReparseFolder(link)) return true;
        ::Sleep(20);
    }
    return false;
}

FolderLink::FolderLink(const std::wstring& link, const std::wstring& target) : m_link(link) {
    m_made = MakeJunction(link, target);
    if (!m_made) {
        // Remembering that the host made the link is what makes the destructor remove it.
        m_made = MakeHostLink(link, target);
        m_onHost = m_made;
    }
}

FolderLink::~FolderLink() {
    if (!m_onHost) return;
    // A folder in the link's place (a test that moved the link away) is no link: the host's rm
    // would leave it, and the wait below would last its whole limit.
    const DWORD attributes = ::GetFileAttributesW(m_link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return;
    // The link may be gone already (a test that removed it); the host's rm then does nothing.
    if (!StartOnHost(L"rm", L"-f", {HostPath(m_link)})) return;
    for (int i = 0; i < 500 && ::GetFileAttributesW(m_link.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(20);
}

OtherVolumeFolder::OtherVolumeFolder() {
    if (HostPath(L"c:\\").empty()) return;  // not under Wine
    // Named after the scratch tree (each tree has its own Wine, whose process ids may repeat
    // another's) and the process, so that test programs never meet in the shared folder.
    static std::atomic<int> counter{0};
    const std::wstring scratch = HostPath(L"d:\\");
    const std::wstring path = L"\\\\?\\unix\\dev\\shm\\qv-" + std::to_wstring(std::hash<std::wstring>()(scratch)) + L"-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    // The path stays empty when the folder could not be made, including when it already existed,
    // so the destructor never deletes a folder it did not create.
    if (::CreateDirectoryW(path.c_str(), nullptr)) m_path = path + L"\\";
}

OtherVolumeFolder::~OtherVolumeFolder() {
    if (m_path.empty()) return;
    // Drops the backslash the constructor added, leaving the folder's own name for rm and for the
    // wait.
    const std::wstring folder = m_path.substr(0, m_path.size() - 1);
    if (!StartOnHost(L"rm", L"-rf", {HostPath(folder)})) return;
    for (int i = 0; i < 500 && ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(20);
}

}  // namespace qvtest
