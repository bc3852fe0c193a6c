#include "install_journal.h"

#include <windows.h>

#include <cwchar>

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "package_files.h"

namespace GAMELAUNCHER {
namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::wstring FolderNameOf(const std::wstring& folder) {
    std::wstring path = folder;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// "12 rest" -> 12, and text becomes "rest"; -1 when text does not begin with a number and a blank.
int TakeIndex(std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && digits < 6 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits >= text.size() || text[digits] != ' ') return -1;
    const int index = std::stoi(text.substr(0, digits));
    text.erase(0, digits + 1);
    return index;
}

}  // namespace

InstallJournalWriter::InstallJournalWriter(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) file_ = file;
}

InstallJournalWriter::~InstallJournalWriter() { Close(); }

void InstallJournalWriter::Close() {
    if (file_) CloseHandle(file_);
    file_ = nullptr;
}

// Goes straight to the system: a killed process leaves every line it wrote.
bool InstallJournalWriter::Write(const std::string& line) {
    DWORD written = 0;
    return file_ && WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

int InstallJournalWriter::Declare(char kind, const std::wstring& folder) {
    if (!Write(std::string(1, kind) + " " + WideToUtf8(folder) + "\n")) return -1;
    folders_.push_back(folder);
    if (kind == 'S') staging_.push_back(folder);
    return static_cast<int>(folders_.size()) - 1;
}

int InstallJournalWriter::Target(const std::wstring& folder) { return Declare('T', folder); }

int InstallJournalWriter::Staging(const std::wstring& folder) { return Declare('S', folder); }

bool InstallJournalWriter::Move(int from, int to, const std::wstring& rel) {
    return Write("M " + std::to_string(from) + " " + std::to_string(to) + " " + WideToUtf8(rel) + "\n");
}

bool InstallJournalWriter::Folder(int in, const std::wstring& rel) {
    return Write("F " + std::to_string(in) + " " + WideToUtf8(rel) + "\n");
}

bool InstallJournalWriter::Done() { return Write("E\n"); }

bool IsStagingFolderName(const std::wstring& name) {
    if (name.empty() || name.size() > 3 || name[0] != L'~') return false;
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

bool ReadInstallJournal(const std::wstring& path, const std::wstring& work, const std::wstring& target,
                        InstallJournal& journal) {
    journal = InstallJournal();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);

    // An older journal's lines name these three folders.
    int oldTarget = -1, oldStaged = -1, oldReplaced = -1;
    auto oldFolders = [&] {
        if (oldTarget >= 0) return;
        oldTarget = static_cast<int>(journal.folders.size());
        journal.folders.push_back(target);
        oldStaged = oldTarget + 1;
        oldReplaced = oldTarget + 2;
        for (const wchar_t* name : {L"staged\\", L"replaced\\"}) {
            journal.folders.push_back(work + name);
            journal.staging.push_back(work + name);
        }
    };
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.empty()) continue;
        const char kind = line[0];
        std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        journal.done = kind == 'E';
        switch (kind) {
            case 'T':
            case 'S':
                journal.folders.push_back(Utf8ToWide(rest));
                if (kind == 'S') journal.staging.push_back(journal.folders.back());
                break;
            case 'M': {
                const int from = TakeIndex(rest);
                const int to = from < 0 ? -1 : TakeIndex(rest);
                const int known = static_cast<int>(journal.folders.size());
                if (from >= 0 && to >= 0 && from < known && to < known)
                    journal.steps.push_back({'M', from, to, Utf8ToWide(rest)});
                break;
            }
            case 'F': {
                const int in = TakeIndex(rest);
                if (in >= 0 && in < static_cast<int>(journal.folders.size()))
                    journal.steps.push_back({'F', in, in, Utf8ToWide(rest)});
                break;
            }
            case 'R':
                oldFolders();
                journal.steps.push_back({'M', oldTarget, oldReplaced, Utf8ToWide(rest)});
                break;
            case 'A':
                oldFolders();
                journal.steps.push_back({'M', oldStaged, oldTarget, Utf8ToWide(rest)});
                break;
            case 'D':
                oldFolders();
                journal.steps.push_back({'F', oldTarget, oldTarget, Utf8ToWide(rest)});
                break;
            default:
                break;
        }
    }
    // The staging folders of an older journal are always W's own two.
    oldFolders();
    return true;
}

bool UndoInstallJournal(const InstallJournal& journal, InstallFiles& files) {
    bool ok = true;
    for (auto it = journal.steps.rbegin(); it != journal.steps.rend(); ++it) {
        if (it->rel.empty()) continue;
        const std::wstring from = journal.folders[static_cast<size_t>(it->from)] + it->rel;
        if (it->kind == 'F') {
            RemoveDirectoryW(from.c_str());
            continue;
        }
        // Taken when it arrived and its old place is free again.
        const std::wstring to = journal.folders[static_cast<size_t>(it->to)] + it->rel;
        if (Exists(to) && !Exists(from) && !files.Move(to, from)) {
            WriteLog(L"[update] cannot move %s back to %s: %d", to.c_str(), from.c_str(),
                     static_cast<int>(GetLastError()));
            ok = false;
        }
    }
    return ok;
}

void RemoveInstallStaging(const InstallJournal& journal, const std::wstring& path, const std::wstring& work,
                          const std::function<void()>& eachFile) {
    for (const std::wstring& folder : journal.staging) {
        // A damaged journal must not name a folder of the player's for deletion.
        if (!(!work.empty() && StartsWithNoCase(folder, work)) && !IsStagingFolderName(FolderNameOf(folder))) {
            WriteLog(L"[update] not a staging folder, left as it is: %s", folder.c_str());
            continue;
        }
        // A read-only file of the game moved aside would keep the folder for good.
        DeleteTree(folder, true, eachFile);
    }
    DeleteFileW(path.c_str());
}

}  // namespace GAMELAUNCHER
