#include "install_journal.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "package_files.h"

namespace GAMELAUNCHER {
namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring Lower(std::wstring text) {
    ToLowerW(text);
    return text;
}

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

bool InstallJournalWriter::Brings(int in, const std::vector<std::wstring>& rels) {
    std::string lines;
    const std::string prefix = "L " + std::to_string(in) + " ";
    for (const std::wstring& rel : rels) lines += prefix + WideToUtf8(rel) + "\n";
    return lines.empty() || Write(lines);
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
            case 'L': {
                const int in = TakeIndex(rest);
                if (in >= 0 && in < static_cast<int>(journal.folders.size()))
                    journal.brought[in].insert(Lower(Utf8ToWide(rest)));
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
        if (Exists(to) && !Exists(from) && !MoveRetrying(files, to, from)) {
            WriteLog(L"[update] cannot move %s back to %s: %d", to.c_str(), from.c_str(),
                     static_cast<int>(GetLastError()));
            ok = false;
        }
    }
    // A folder moved in whole went back with whatever was written into it since; what the install
    // did not bring returns to the game folder. Done after every step, so that the old folder is
    // back in its place first; an undo that runs again finds it all the same.
    for (const InstallJournal::Step& step : journal.steps) {
        if (step.kind != 'M' || step.rel.empty()) continue;
        const auto brought = journal.brought.find(step.to);
        if (brought == journal.brought.end() || brought->second.count(Lower(step.rel)) == 0) continue;
        const std::wstring& staged = journal.folders[static_cast<size_t>(step.from)];
        if (std::find(journal.staging.begin(), journal.staging.end(), staged) == journal.staging.end()) continue;
        if (GetPathKind(staged + step.rel) != 2) continue;
        if (ReturnUnbrought(staged, journal.folders[static_cast<size_t>(step.to)], step.rel, brought->second, files) !=
            Unbrought::Returned) {
            WriteLog(L"[update] cannot return what the install did not bring from %s", (staged + step.rel).c_str());
            ok = false;
        }
    }
    return ok;
}

Unbrought ReturnUnbrought(const std::wstring& from, const std::wstring& to, const std::wstring& rel,
                          const std::set<std::wstring>& brought, InstallFiles& files) {
    std::vector<std::wstring> found, pending = {rel};
    while (!pending.empty()) {
        const std::wstring folder = pending.back();
        pending.pop_back();
        std::vector<FolderEntry> entries;
        if (!files.List(from + folder, entries)) {
            WriteLog(L"[update] cannot list %s whole: %d", (from + folder).c_str(), static_cast<int>(GetLastError()));
            return Unbrought::Incomplete;
        }
        for (const FolderEntry& entry : entries) {
            const std::wstring inner = folder + L"\\" + entry.name;
            if (brought.count(Lower(inner)) == 0) {
                found.push_back(inner);
            } else if (entry.IsFolder() && !entry.link) {
                pending.push_back(inner);
            }
        }
    }
    for (const std::wstring& inner : found) {
        const std::wstring there = to + inner;
        if (!CreateDirectoryTree(to + inner.substr(0, inner.find_last_of(L'\\'))) || Exists(there) ||
            !MoveRetrying(files, from + inner, there)) {
            WriteLog(L"[update] cannot return %s to %s: %d", (from + inner).c_str(), there.c_str(),
                     static_cast<int>(GetLastError()));
            return Unbrought::Failed;
        }
        WriteLog(L"[update] %s is not the package's: kept in %s", inner.c_str(), to.c_str());
    }
    return Unbrought::Returned;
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
