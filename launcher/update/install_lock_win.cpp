/*
 * Turns a folder path into one spelling, hashes that into a mutex name and polls the mutex until
 * it is taken, the caller stops the wait or the time runs out. Take lets go of what the object
 * held before, then records the thread and the folder that Release needs later. An open mutex_ is
 * not yet an owned one: while another install has it the handle is open and held_ stays false, so
 * held_ alone decides whether ReleaseMutex is due.
 */
#include "install_lock.h"

#include <windows.h>

#include <algorithm>

#include "foundation/file_handle_win.h"
#include "foundation/file_logger.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

std::wstring FullPath(const std::wstring& path) {
    // Without a buffer the call returns the size including the terminating null, with one the
    // length without it; n >= size below thus means the path outgrew the buffer in between.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (n == 0 || n >= size) return path;
    full.resize(n);
    return full;
}

bool IsRoot(const std::wstring& path) {
    if (path.size() <= 3 && path.size() >= 2 && path[1] == L':') return true;
    // "\\server\share" and "\\server\share\"
    if (path.compare(0, 2, L"\\\\") != 0) return false;
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return true;
    const size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos || share + 1 == path.size();
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && !IsRoot(path)) path.pop_back();
    return path;
}

// The path the system resolves an existing folder to (links, drive substitutes and short names
// followed); false when it does not exist or cannot be opened.
bool FinalPath(const std::wstring& folder, std::wstring& out) {
    std::wstring open = folder;
    if (open.size() == 2 && open[1] == L':') open += L'\\';  // "C:" alone is C:'s current folder
    FileHandle h(CreateFileW(open.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return false;
    const std::wstring path = FinalPathOf(h.get());
    if (path.empty()) return false;
    out = WithoutTrailingSeparators(path);
    return true;
}

// The digest has a fixed length and no backslash, which a mutex name must not contain after its
// Global prefix.
std::wstring MutexName(const std::wstring& normalised) {
    // Global: launchers of other sessions on the machine share the folder too.
    return L"Global\\qvLauncher.install." + Utf8ToWide(GetStringMd5(WideToUtf8(normalised)));
}

}  // namespace

std::wstring InstallLock::NormalisedFolder(const std::wstring& folder) {
    std::wstring full = WithoutTrailingSeparators(FullPath(folder));
    std::replace(full.begin(), full.end(), L'/', L'\\');
    // The deepest part that exists is resolved; what is not there yet is added as written.
    std::wstring existing = full, rest;
    std::wstring resolved;
    // With only D:\Games there, D:\Games\New\Sub takes two cuts: rest grows to \Sub, then
    // \New\Sub, and existing ends as D:\Games.
    while (!FinalPath(existing, resolved)) {
        const size_t slash = existing.find_last_of(L'\\');
        if (slash == std::wstring::npos || IsRoot(existing)) {
            resolved = existing;
            break;
        }
        rest = existing.substr(slash) + rest;
        existing = existing.substr(0, slash);
        if (existing.size() == 2 && existing[1] == L':') existing += L'\\';
    }
    std::wstring result = WithoutTrailingSeparators(resolved);
    if (!rest.empty())
        result = WithoutTrailingSeparators(result + (result.back() == L'\\' ? rest.substr(1) : rest));
    if (!result.empty()) CharLowerBuffW(&result[0], static_cast<DWORD>(result.size()));
    return result;
}

InstallLock::~InstallLock() { Release(); }

InstallLock::Outcome InstallLock::Take(const std::wstring& folder, std::chrono::milliseconds limit,
                                       const std::function<bool()>& stopped,
                                       const std::function<void()>& waiting, std::chrono::milliseconds poll) {
    // A handle left from an earlier Take would skip CreateMutexW below and make this call wait on
    // the old folder's mutex.
    Release();
    owner_ = std::this_thread::get_id();
    folder_ = NormalisedFolder(folder);
    const std::wstring name = MutexName(folder_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool announced = false;
    for (;;) {
        if (!mutex_) {
            mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
            // Access denied: another user's launcher holds it. Anything else: no lock to be had.
            if (!mutex_ && GetLastError() != ERROR_ACCESS_DENIED) {
                WriteLog(L"[update] no install lock for %s: %d", folder_.c_str(),
                         static_cast<int>(GetLastError()));
                return Outcome::Taken;
            }
        }
        if (mutex_) {
            const DWORD got = WaitForSingleObject(mutex_, 0);
            // Abandoned: its holder ended without releasing it; the next start's checks put right
            // what it left.
            if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
                held_ = true;
                return Outcome::Taken;
            }
            if (got == WAIT_FAILED) {
                WriteLog(L"[update] install lock of %s cannot be waited for: %d", folder_.c_str(),
                         static_cast<int>(GetLastError()));
                return Outcome::Taken;
            }
        }
        if (!announced) {
            announced = true;
            WriteLog(L"[update] another install into %s runs; waiting for it", folder_.c_str());
            if (waiting) waiting();
        }
        if (stopped && stopped()) return Outcome::Stopped;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Outcome::TimedOut;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // With poll 100 and 30 ms left the wait is 30; a remainder below 1 ms is cut to 0 and
        // raised to 1, so the loop does not spin.
        const DWORD wait = static_cast<DWORD>(std::max<long long>(1, std::min(left, poll).count()));
        if (mutex_) {
            // Waiting on the mutex itself wakes as soon as it is released, not at the end of the
            // poll.
            const DWORD got = WaitForSingleObject(mutex_, wait);
            if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
                held_ = true;
                return Outcome::Taken;
            }
        } else {
            Sleep(wait);
        }
    }
}

void InstallLock::Release() {
    if (held_) {
        if (std::this_thread::get_id() != owner_ || !ReleaseMutex(mutex_))
            WriteLog(L"[update] install lock of %s not released by its thread", folder_.c_str());
        held_ = false;
    }
    // Also reached with held_ false, when a wait ended without the lock but left the handle open.
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
}

}  // namespace GAMELAUNCHER
