/*
 * Wraps Win32, shell and CRT calls that test, create, copy, read and delete files and folders,
 * mostly turning a failure into false, zero or an empty string. FileExists and DirectoryExists
 * clean the path and search for it, while PathIsExistingFile and GetPathKind query attributes of
 * the path as given. Both stream copies run through CopyFileFrom, which lets a callback choose the
 * start offset in the opened source. Apart from the shell calls, trees are deleted from the
 * deepest entries up, because RemoveDirectoryW only removes an empty folder. The only state kept
 * between calls is the two cached executable time texts.
 */
#include "foundation/file_system.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "foundation/directory_listing.h"
#include "foundation/exe_location.h"
#include "foundation/find_handle_win.h"
#include "foundation/path_text.h"

namespace {


// Owns one CreateFileW handle and closes it when the scope ends. The test is against
// INVALID_HANDLE_VALUE, not null, because that is what CreateFileW returns on failure. Copying is
// deleted so that no two owners close the same handle.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Gives the handle as a reference because the startOf callbacks of CopyFileFrom take void*&.
    // Ownership stays here, so a callback must not close it.
    HANDLE& ref() { return h_; }

private:
    HANDLE h_;
};

// 0 missing, 1 file, 2 folder, for the first entry FindFirstFileW finds on the cleaned path.
int FindKind(const std::wstring& path) {
    std::wstring p = path;
    // FindFirstFileW fails on a path that ends in a backslash, so the separators at the end are
    // taken off before the search. A path made of nothing else ends up empty and counts as
    // missing.
    NormalizePathSeparators(p);
    while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    if (p.empty()) return 0;
    WIN32_FIND_DATAW fd;
    // The last part of the path is a search pattern here: with a wildcard in it, the kind returned
    // is that of the first match.
    FindHandle h(FindFirstFileW(p.c_str(), &fd));
    if (!h.valid()) return 0;
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

// The result of the creation is not looked at: if the folder could not be made, the caller's own
// attempt to open the file in it fails.
void EnsureParentFolder(const std::wstring& path) {
    const std::wstring parent = GetParentDirectory(path);
    if (!parent.empty() && !DirectoryExists(parent)) CreateMultipleDirectory(parent);
}

std::wstring TimeText(__time64_t t) {
    struct tm lt = {};
    if (_localtime64_s(&lt, &t) != 0) return std::wstring();
    // The parts are in local time and not padded with zeros: tm_year 124, tm_mon 2, tm_mday 7 at
    // 9:05:00 gives "2024/3/7 9:5:0". Such texts therefore do not sort by time.
    return std::to_wstring(lt.tm_year + 1900) + L"/" + std::to_wstring(lt.tm_mon + 1) + L"/" +
           std::to_wstring(lt.tm_mday) + L" " + std::to_wstring(lt.tm_hour) + L":" +
           std::to_wstring(lt.tm_min) + L":" + std::to_wstring(lt.tm_sec);
}

enum class StatTime { kAccess, kModify, kCreate };

// Shared by the three Get...TimeText functions. False means that the file could not be queried,
// and out is then emptied so that no older text stays in it.
bool StatTimeText(const std::wstring& path, StatTime which, std::wstring& out) {
    struct _stat64 st = {};
    if (_wstat64(path.c_str(), &st) != 0) {
        out.clear();
        return false;
    }
    // In the Windows CRT st_ctime is the creation time, not the time of the last status change as
    // on Unix.
    const __time64_t t = which == StatTime::kAccess ? st.st_atime
                         : which == StatTime::kModify ? st.st_mtime
                                                      : st.st_ctime;
    out = TimeText(t);
    return true;
}

// Copies from the current position of `from` to its end into `to`, 4,096 bytes at a time.
void CopyRest(HANDLE from, HANDLE to, uint64_t remaining) {
    std::vector<char> buf(4097);
    // The count comes from the size taken when the source was opened, so bytes appended during the
    // copy are not followed. For 10,000 bytes the reads are 4,096, 4,096 and 1,808. A source that
    // has become shorter gives got == 0 and ends the loop.
    while (remaining > 0) {
        const DWORD want = remaining < 4096 ? static_cast<DWORD>(remaining) : 4096;
        DWORD got = 0;
        if (!ReadFile(from, buf.data(), want, &got, nullptr) || got == 0) break;
        DWORD written = 0;
        if (!WriteFile(to, buf.data(), got, &written, nullptr) || written == 0) break;
        remaining -= got;
    }
}

// Copies the source from the offset that startOf finds in it to its end into `to`, creating the
// target's folder; true once the source was opened and placed at that offset (a failed write ends
// the copy early without changing the result).
bool CopyFileFrom(const std::wstring& from, const std::wstring& to, const std::function<uint64_t(void*&)>& startOf) {
    EnsureParentFolder(to);
    // Sharing both read and write lets a file be copied while another process still has it open
    // for writing, such as a log.
    FileHandle src(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!src.valid()) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(src.get(), &size)) return false;
    const uint64_t offset = startOf(src.ref());
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(offset);
    // Sets the position explicitly, whatever the callback did with it. The target is opened only
    // after this, because CREATE_ALWAYS empties an existing file: a source that cannot be opened
    // or positioned leaves the old target as it was.
    if (!SetFilePointerEx(src.get(), pos, nullptr, FILE_BEGIN)) return false;
    FileHandle dst(CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (dst.valid()) CopyRest(src.get(), dst.get(), static_cast<uint64_t>(size.QuadPart) - offset);
    return true;
}

}  // namespace

bool FileExists(const std::wstring& path) { return FindKind(path) == 1; }

bool DirectoryExists(const std::wstring& path) { return FindKind(path) == 2; }

// Asks for the attributes of exactly this path, so unlike FileExists it takes no wildcard and does
// not clean up separators.
bool PathIsExistingFile(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Gives the same codes as FindKind: 0 missing or unreadable, 1 file, 2 folder.
int GetPathKind(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

bool IsFileInUse(const std::wstring& path) {
    if (!FileExists(path)) return false;
    // A share mode of 0 asks for the file alone, which Windows refuses while another handle has it
    // open for reading or writing. Any other refusal, such as for a read-only file, also gives
    // true.
    FileHandle h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return !h.valid();
}

// Tries to create each level from the top down, ignoring failures on the way because upper levels
// usually exist. The result is that of the last level alone, so it is false when the whole path
// was already there; callers that need to know should test DirectoryExists.
bool CreateMultipleDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    std::wstring copy = path;
    if (copy.back() != L'\\') copy.push_back(L'\\');
    std::vector<std::wstring> prefixes;
    std::wstring prefix;
    for (wchar_t c : copy) {
        // The prefix is stored before its backslash is added: "C:\a\b\" gives "C:", "C:\a" and
        // "C:\a\b". The backslash added above makes the last level count too.
        if (c == L'\\') prefixes.push_back(prefix);
        prefix.push_back(c);
    }
    bool last = false;
    for (const std::wstring& p : prefixes) {
        last = CreateDirectoryW(p.c_str(), nullptr) != FALSE;
    }
    return last;
}

// Unlike CreateMultipleDirectory, it climbs up only to the first ancestor that exists and returns
// true for a path that is already there, whether file or folder.
bool CreateDirectoryTree(const std::wstring& path) {
    std::wstring p = path;
    if (!p.empty() && p.back() == L'\\') p.pop_back();
    if (p.empty()) return false;
    if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const size_t pos = p.rfind(L'\\');
    if (pos == std::wstring::npos) return false;
    // The result can be ignored: if the parent could not be made, CreateDirectoryW on the next
    // line fails as well.
    CreateDirectoryTree(p.substr(0, pos));
    return CreateDirectoryW(p.c_str(), nullptr) != FALSE;
}

// Finds out by trying, since attributes do not tell what the access list allows. True only for
// ERROR_ACCESS_DENIED; other failures, such as a missing parent folder, give false.
bool IsFolderWriteDenied(const std::wstring& folder) {
    std::wstring path = folder;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    if (path.empty()) return false;
    if (GetPathKind(path) != 2) {
        // A folder that does not exist yet is judged by whether it can be made, and is removed
        // again at once so that the test leaves nothing behind.
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            RemoveDirectoryW(path.c_str());
            return false;
        }
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // The process and thread ids keep probes that run at the same time apart, and CREATE_NEW makes
    // sure that an existing file is never overwritten.
    const std::wstring probe = path + L"\\.write_probe_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                               std::to_wstring(GetCurrentThreadId());
    {
        // The inner scope closes the handle before the deletion below; opened with share mode 0,
        // the file could not be deleted while it is still held.
        FileHandle h(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!h.valid()) return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // Asking for the right to delete it at its creation would refuse a folder that lets one make
    // files but not delete them: it is deleted once closed.
    DeleteFileW(probe.c_str());
    return false;
}

// Only the last deletion decides the result, and a tree without files gives false, so it does not
// tell whether the tree is now free of files.
bool DeleteFilesInTree(const std::wstring& path) {
    std::vector<std::wstring> files;
    if (!ListFilesRecursive(path, files, L"*", L"*.*")) return false;
    bool last = false;
    for (const std::wstring& f : files) last = DeleteFileW(f.c_str()) != FALSE;
    return last;
}

bool RemoveSubdirectories(const std::wstring& path) {
    std::vector<std::wstring> dirs;
    if (!ListSubdirectoriesRecursive(path, dirs, L"*")) return true;
    bool last = true;
    // Goes through the list backwards so that a folder listed before its subfolders is removed
    // after them, when it can be empty.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) last = RemoveDirectoryW(it->c_str()) != FALSE;
    return last;
}

namespace {

// Empties folder in one walk, deepest entries first: each folder is listed once (the listing is
// taken whole before anything in it is deleted) and its files, links and emptied subfolders go
// right after. A tree of tens of thousands of files was listed three times before.
void EmptyFolder(const std::wstring& folder, bool clearReadOnly, const std::function<void()>& eachFile) {
    std::vector<FolderEntry> entries;
    // A listing that ended early still deletes what it found.
    ListFolderEntries(folder, entries);
    for (const FolderEntry& e : entries) {
        const std::wstring path = folder + L"\\" + e.name;
        if (!e.IsFolder()) {
            // DeleteFileW refuses a read-only file, so the flag is cleared first when the caller
            // asked for it; the other attributes are kept.
            if (clearReadOnly && (e.attributes & FILE_ATTRIBUTE_READONLY))
                SetFileAttributesW(path.c_str(), e.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            // The callback counts real deletions only: a file that could not be deleted is passed
            // over without a call, and the walk goes on.
            if (DeleteFileW(path.c_str()) && eachFile) eachFile();
            continue;
        }
        // A link to a folder goes itself; what it leads to is not in the tree.
        if (!e.link) EmptyFolder(path, clearReadOnly, eachFile);
        RemoveDirectoryW(path.c_str());
    }
}

}  // namespace

// Judged by the end state and not by the single steps: true when the path's attributes can no
// longer be read, which includes a path that was missing from the start.
bool DeleteTree(const std::wstring& path, bool clearReadOnly, const std::function<void()>& eachFile) {
    EmptyFolder(path, clearReadOnly, eachFile);
    RemoveDirectoryW(path.c_str());
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void DeleteDirectory(const std::wstring& path, const uint32_t& recursive) {
    // Read-only files are left in place here, and their folders then stay too, as RemoveDirectoryW
    // fails on a folder that is not empty. No result reports this.
    if (recursive) EmptyFolder(path, false, nullptr);
    RemoveDirectoryW(path.c_str());
}

// The order matters: files, then subfolders, then the folder itself. The first two results can be
// dropped because the last call fails if anything is left inside.
bool DeleteDirectoryTree(const std::wstring& path) {
    DeleteFilesInTree(path);
    RemoveSubdirectories(path);
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

// Returns 0 for success, otherwise the shell's code. Without FOF_ALLOWUNDO the deletion does not
// ask for the recycle bin, unlike DeleteToRecycleBin.
int ShellDeletePath(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return ERROR_INVALID_PARAMETER;
    // The shell reads a list of paths ended by an empty one; a path copied into a fixed buffer
    // of its own limit would lose the second terminator, and the shell would read past it.
    std::wstring list(path);
    list.push_back(L'\0');
    list.push_back(L'\0');
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    op.fFlags = FOF_NO_UI;
    return SHFileOperationW(&op);
}

bool ShellCopyPath(const wchar_t* from, const wchar_t* to) {
    if (from == nullptr || to == nullptr) return false;
    // Refuses paths of 260 characters or more before the shell sees them, as MAX_PATH includes the
    // terminator.
    if (wcslen(from) >= MAX_PATH || wcslen(to) >= MAX_PATH) return false;
    std::wstring src(from), dst(to);
    src.append(2, L'\0');
    dst.append(2, L'\0');
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_COPY;
    op.pFrom = src.c_str();
    op.pTo = dst.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&op) == 0;
}

// The pointer goes to the shell unchanged, so the caller must pass a list that ends with two NULs,
// as in "C:\a", NUL, "C:\b", NUL, NUL. Confirmation prompts are not switched off.
bool DeleteToRecycleBin(const wchar_t* paths) {
    if (paths == nullptr || *paths == L'\0') return false;
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = paths;
    op.fFlags = FOF_ALLOWUNDO | FOF_SILENT;
    return SHFileOperationW(&op) == 0;
}

// Fills at most limit bytes and returns the smaller of file size and limit: 10 bytes with a limit
// of 4 gives 4. No terminator is written, so the caller must add one if it treats the buffer as
// text.
int ReadFileToBuffer(const std::wstring& path, char* buffer, const int& limit, const wchar_t* mode) {
    if (buffer == nullptr || limit <= 0 || mode == nullptr) return 0;
    if (!PathFileExistsW(path.c_str())) return 0;
    FILE* f = _wfopen(path.c_str(), mode);
    if (f == nullptr) return 0;
    int64_t size = 0;
    if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
    _fseeki64(f, 0, SEEK_SET);
    if (size < 0) size = 0;
    // Sizes are 64-bit here, so a file of 2 GiB or more cannot turn into a negative count.
    const int n = size < limit ? static_cast<int>(size) : limit;
    if (n > 0) fread(buffer, static_cast<size_t>(n), 1, f);
    fclose(f);
    return n;
}

std::string ReadFileHead(const std::wstring& path, int limit) {
    if (limit <= 0) return std::string();
    std::string bytes(static_cast<size_t>(limit), '\0');
    // Binary mode keeps the CRT from translating line ends, so the bytes match the size measured
    // by seeking.
    const int n = ReadFileToBuffer(path, &bytes[0], limit, L"rb");
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

void WriteTextFile(const char* text, const std::wstring& path) {
    if (text == nullptr) return;
    EnsureParentFolder(path);
    // Text mode replaces an existing file and writes each "\n" as "\r\n".
    FILE* f = _wfopen(path.c_str(), L"w");
    if (f == nullptr) return;
    fputs(text, f);
    fclose(f);
}

void SetHiddenAttribute(const wchar_t* path) {
    if (path == nullptr) return;
    const DWORD attrs = GetFileAttributesW(path);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_HIDDEN)) return;
    // SetFileAttributesW replaces the whole set, so the current attributes are read first and
    // kept.
    SetFileAttributesW(path, attrs | FILE_ATTRIBUTE_HIDDEN);
}

// Zero stands for an empty file as well as for one that cannot be opened.
uint64_t GetFileSize64(const std::wstring& path) {
    if (path.empty()) return 0;
    FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.get(), &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

uint64_t GetFileCreationTime(const std::wstring& path) {
    FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        fwprintf(stdout, L"Failed to open file %ls\n", path.c_str());
        return 0;
    }
    FILETIME created = {};
    if (!GetFileTime(h.get(), &created, nullptr, nullptr)) return 0;
    // Joins the two halves into the count of 100-nanosecond steps since 1601 in UTC: a high part
    // of 1 and a low part of 2 give 4294967298.
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool GetFileAccessTimeText(const std::wstring& path, std::wstring& out) {
    return StatTimeText(path, StatTime::kAccess, out);
}
bool GetFileModifyTimeText(const std::wstring& path, std::wstring& out) {
    return StatTimeText(path, StatTime::kModify, out);
}
bool GetFileCreationTimeText(const std::wstring& path, std::wstring& out) {
    return StatTimeText(path, StatTime::kCreate, out);
}

std::wstring GetExeCreationTimeText() {
    std::wstring out;
    GetFileCreationTimeText(GetExePath(), out);
    return out;
}

std::wstring GetExeModifyTimeText() {
    std::wstring out;
    GetFileModifyTimeText(GetExePath(), out);
    return out;
}

std::wstring GetExeCreationTimeTextCached() {
    static std::wstring cached;
    // An empty text means that the time could not be read, so the next call tries again; once
    // filled, it stays for the life of the process.
    if (cached.empty()) cached = GetExeCreationTimeText();
    return cached;
}

std::wstring GetExeModifyTimeTextCached() {
    static std::wstring cached;
    if (cached.empty()) cached = GetExeModifyTimeText();
    return cached;
}

bool CopyFileInChunks(const std::wstring& from, const std::wstring& to) {
    return CopyFileFrom(from, to, [](void*&) -> uint64_t { return 0; });
}

// Finds where the last lines of the file begin by reading blocks from the end backwards. The
// handle's position is put back afterwards. With fewer breaks than asked for, or lines of 0, the
// offset is 0 and CopyFileTail copies the whole file.
uint64_t FindTailOffset(void*& file, const uint32_t& lines) {
    HANDLE h = file;
    LARGE_INTEGER zero = {}, saved = {}, size = {};
    SetFilePointerEx(h, zero, &saved, FILE_CURRENT);
    if (!GetFileSizeEx(h, &size)) return 0;
    uint64_t offset = 0;
    uint32_t count = 0;
    int64_t blockEnd = size.QuadPart;
    std::vector<char> block(4097);
    while (count < lines && blockEnd > 0) {
        // For 10,000 bytes the blocks start at 5904, 1808 and 0; the last one is only 1,808 bytes
        // long, so no byte is counted twice.
        const int64_t blockStart = blockEnd > 4096 ? blockEnd - 4096 : 0;
        const DWORD want = static_cast<DWORD>(blockEnd - blockStart);
        LARGE_INTEGER pos;
        pos.QuadPart = blockStart;
        if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) break;
        std::fill(block.begin(), block.end(), 0);
        DWORD got = 0;
        if (!ReadFile(h, block.data(), want, &got, nullptr) || got == 0) break;
        // Count line breaks from the end of the block backwards.
        for (int64_t i = static_cast<int64_t>(got) - 1; i >= 0 && count < lines; --i) {
            if (block[static_cast<size_t>(i)] == '\n') {
                ++count;
                // The offset is that of the break itself. In "a\nb\nc\n" with lines of 2, the
                // breaks at 5 and 3 are counted and the result is 3.
                if (count == lines) offset = static_cast<uint64_t>(blockStart + i);
            }
        }
        blockEnd = blockStart;
    }
    SetFilePointerEx(h, saved, nullptr, FILE_BEGIN);
    return offset;
}

bool CopyFileTail(const std::wstring& from, const std::wstring& to, const uint32_t& lines) {
    return CopyFileFrom(from, to, [&lines](void*& file) { return FindTailOffset(file, lines); });
}
