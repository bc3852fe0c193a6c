#include "install_journal.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "keep_both.h"
#include "package_files.h"

namespace GAMELAUNCHER {
namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsNameTaken(unsigned long error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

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

// "12345 rest" -> 12345, and text becomes "rest"; false when text does not begin so.
bool TakeNumber(std::string& text, uint64_t& number) {
    size_t digits = 0;
    while (digits < text.size() && digits < 20 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits >= text.size() || text[digits] != ' ') return false;
    number = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    text.erase(0, digits + 1);
    return true;
}

}  // namespace

InstallJournalWriter::InstallJournalWriter(const std::wstring& path, InstallFiles& files)
    : path_(path), files_(files) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) file_ = file;
}

InstallJournalWriter::~InstallJournalWriter() { Close(); }

void InstallJournalWriter::Close() {
    if (file_) CloseHandle(file_);
    file_ = nullptr;
}

// Goes to the disk before the step it names is taken: a power cut among the moves must not leave
// a rename the journal does not name.
bool InstallJournalWriter::Write(const std::string& line) {
    if (holding_) {
        held_ += line;
        return ok();
    }
    if (!file_ || cut_) return false;
    if (files_.WriteOpen(file_, line, path_) != line.size()) {
        // Part of it may be on the disk: a line written after it would be read as its rest.
        const DWORD error = GetLastError();
        cut_ = true;
        WriteLog(L"[update] the journal %s could not be written whole: %d", path_.c_str(), static_cast<int>(error));
        SetLastError(error);
        return false;
    }
    return files_.FlushOpen(file_, path_);
}

bool InstallJournalWriter::Sync() {
    holding_ = false;
    std::string lines;
    lines.swap(held_);
    return lines.empty() ? ok() : Write(lines);
}

int InstallJournalWriter::Declare(char kind, const std::wstring& folder) {
    if (!Write(std::string(1, kind) + " " + WideToUtf8(folder) + "\n")) return -1;
    folders_.push_back(folder);
    if (kind == 'S') staging_.push_back(folder);
    return static_cast<int>(folders_.size()) - 1;
}

int InstallJournalWriter::Target(const std::wstring& folder) { return Declare('T', folder); }

bool InstallJournalWriter::Making(const std::wstring& folder) { return Write("N " + WideToUtf8(folder) + "\n"); }

int InstallJournalWriter::Staging(const std::wstring& folder, char role, int serves) {
    // One write: a staging folder is never named without what it serves.
    const int index = static_cast<int>(folders_.size());
    const std::string lines = "S " + WideToUtf8(folder) + "\nP " + std::to_string(index) + " " +
                              std::to_string(serves) + " " + std::string(1, role) + "\n";
    if (!Write(lines)) return -1;
    folders_.push_back(folder);
    staging_.push_back(folder);
    return index;
}

bool InstallJournalWriter::Move(int from, int to, const std::wstring& rel) {
    return Write("M " + std::to_string(from) + " " + std::to_string(to) + " " + WideToUtf8(rel) + "\n");
}

bool InstallJournalWriter::Folder(int in, const std::wstring& rel) {
    return Write("F " + std::to_string(in) + " " + WideToUtf8(rel) + "\n");
}

bool InstallJournalWriter::Brings(int in, const std::vector<std::wstring>& rels,
                                  const std::map<std::wstring, FileIdentity>& identities) {
    std::string lines;
    const std::string folder = "L " + std::to_string(in) + " ", file = "B " + std::to_string(in) + " ";
    for (const std::wstring& rel : rels) {
        const auto identity = identities.find(Lower(rel));
        if (identity == identities.end()) {
            lines += folder + WideToUtf8(rel) + "\n";
        } else {
            lines += file + std::to_string(identity->second.writeTime) + " " + std::to_string(identity->second.size) +
                     " " + WideToUtf8(rel) + "\n";
        }
    }
    if (lines.empty()) return true;
    return Write(lines + "C " + std::to_string(in) + " " + std::to_string(rels.size()) + "\n");
}

bool InstallJournalWriter::Replaces(int in, const std::vector<Listed>& old) {
    std::string lines;
    const std::string prefix = "G " + std::to_string(in) + " ";
    for (const Listed& entry : old)
        lines += prefix + (entry.folder ? std::string("0 0") : std::to_string(entry.writeTime) + " " + std::to_string(entry.size)) +
                 " " + WideToUtf8(entry.rel) + "\n";
    return lines.empty() || Write(lines);
}

bool InstallJournalWriter::Done() { return Write("E\n"); }

bool InstallJournal::IsStaging(int index) const {
    if (index < 0 || index >= static_cast<int>(folders.size())) return false;
    const std::wstring& folder = folders[static_cast<size_t>(index)];
    return std::find(staging.begin(), staging.end(), folder) != staging.end();
}

bool InstallJournal::IsMoveIn(const Step& step) const {
    const auto role = roles.find(step.from);
    return step.kind == 'M' && role != roles.end() && role->second.role == 'n' && role->second.serves == step.to;
}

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

    // What the first line that does not hold together says (the rest is read all the same).
    auto damage = [&](const std::wstring& why) {
        if (journal.damaged.empty()) journal.damaged = why;
    };
    // By folder index: 'T' a folder that files go into, 'S' a staging folder.
    std::vector<char> kinds;
    auto isTarget = [&](int index) { return index >= 0 && index < static_cast<int>(kinds.size()) && kinds[index] == 'T'; };
    bool declared = false, older = false;  // lines of the two forms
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
    // Each step with the place it takes in the undo's order (twice its line's number; one less for
    // an aside taken before a move-in whose line came first), and the last move of each name in a
    // folder: (folder, lower-case rel) -> the step and whether it was a move-in.
    std::vector<uint64_t> order;
    std::map<std::pair<int, std::wstring>, std::pair<size_t, bool>> lastMove;
    auto roleOf = [&](int index, char role, int serves) {
        const auto found = journal.roles.find(index);
        return found != journal.roles.end() && found->second.role == role && found->second.serves == serves;
    };
    auto addStep = [&](InstallJournal::Step step, uint64_t place) {
        journal.steps.push_back(std::move(step));
        order.push_back(place);
    };
    // L and B lines and the counts of their C lines, by folder.
    std::map<int, size_t> listed, closed;
    bool anyClosed = false;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.empty()) continue;
        const char kind = line[0];
        if (kind != 'E' && (line.size() < 3 || line[1] != ' ')) {
            damage(L"a line of no known form: " + Utf8ToWide(line));
            continue;
        }
        std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        journal.done = kind == 'E';
        journal.making = kind == 'N' ? Utf8ToWide(rest) : std::wstring();
        journal.movesBegan = journal.movesBegan || (kind != 0 && std::strchr("MFRADE", kind) != nullptr);
        const uint64_t place = 2 * static_cast<uint64_t>(journal.steps.size() + 1);
        switch (kind) {
            case 'T':
            case 'S': {
                declared = true;
                std::wstring folder = Utf8ToWide(rest);
                if (std::any_of(journal.folders.begin(), journal.folders.end(),
                                [&](const std::wstring& f) { return _wcsicmp(f.c_str(), folder.c_str()) == 0; }))
                    damage(L"the folder " + folder + L" is declared twice");
                journal.folders.push_back(std::move(folder));
                kinds.push_back(kind);
                if (kind == 'S') journal.staging.push_back(journal.folders.back());
                break;
            }
            case 'N':
                break;
            case 'M': {
                const int from = TakeIndex(rest);
                const int to = from < 0 ? -1 : TakeIndex(rest);
                std::wstring rel = Utf8ToWide(rest);
                // A move in from a staging folder of new files into the folder it serves, or aside
                // from a folder into a staging folder that takes what goes aside out of it.
                const bool in = roleOf(from, 'n', to) && isTarget(to), aside = isTarget(from) && roleOf(to, 'a', from);
                if (!in && !aside) {
                    damage(L"a move line names folders of the wrong kind: " + Utf8ToWide(line));
                    break;
                }
                auto& last = lastMove[{in ? to : from, Lower(rel)}];
                uint64_t at = place;
                // A name that another program made between its batch's lines and its move went
                // aside with a line of its own, after its move-in's line, and before it.
                if (aside && last.first > 0 && last.second) at = order[last.first - 1] - 1;
                last = {journal.steps.size() + 1, in};
                addStep({'M', from, to, std::move(rel)}, at);
                break;
            }
            case 'F': {
                const int in = TakeIndex(rest);
                if (!isTarget(in)) {
                    damage(L"a folder line names a folder of the wrong kind: " + Utf8ToWide(line));
                    break;
                }
                addStep({'F', in, in, Utf8ToWide(rest)}, place);
                break;
            }
            case 'C': {
                rest += " ";
                const int in = TakeIndex(rest);
                uint64_t count = 0;
                anyClosed = true;
                if (!isTarget(in) || !TakeNumber(rest, count) || !rest.empty()) {
                    damage(L"a count line names a folder of the wrong kind: " + Utf8ToWide(line));
                    break;
                }
                closed[in] = static_cast<size_t>(count);
                break;
            }
            case 'L':
            case 'B': {
                const int in = TakeIndex(rest);
                uint64_t time = 0, size = 0;
                if (!isTarget(in) || (kind == 'B' && (!TakeNumber(rest, time) || !TakeNumber(rest, size)))) {
                    damage(L"a line of what the install brings names a folder of the wrong kind: " + Utf8ToWide(line));
                    break;
                }
                ++listed[in];
                std::set<std::wstring>& names = journal.brought[in];
                // The folders an entry lies in are the install's as well.
                std::wstring rel = Lower(Utf8ToWide(rest));
                for (size_t slash = rel.find(L'\\'); slash != std::wstring::npos; slash = rel.find(L'\\', slash + 1))
                    names.insert(rel.substr(0, slash));
                if (kind == 'B') journal.identities[in][rel] = FileIdentity{time, size};
                names.insert(std::move(rel));
                break;
            }
            case 'G': {
                const int in = TakeIndex(rest);
                uint64_t time = 0, size = 0;
                if (!isTarget(in) || !TakeNumber(rest, time) || !TakeNumber(rest, size)) {
                    damage(L"a line of the old game names a folder of the wrong kind: " + Utf8ToWide(line));
                    break;
                }
                InstallJournalWriter::Listed listed;
                listed.rel = Lower(Utf8ToWide(rest));
                listed.writeTime = time;
                listed.size = size;
                listed.folder = time == 0 && size == 0;
                journal.replaced[in][listed.rel] = listed;
                break;
            }
            case 'P': {
                const int index = TakeIndex(rest);
                const int serves = index < 0 ? -1 : TakeIndex(rest);
                const int known = static_cast<int>(kinds.size());
                if (index < 0 || index >= known || kinds[index] != 'S' || !isTarget(serves) || rest.size() != 1 ||
                    (rest[0] != 'n' && rest[0] != 'a')) {
                    damage(L"a role line names a folder of the wrong kind: " + Utf8ToWide(line));
                    break;
                }
                const auto given = journal.roles.find(index);
                if (given != journal.roles.end() && !roleOf(index, rest[0], serves)) {
                    damage(L"a staging folder is given two roles: " + Utf8ToWide(line));
                    break;
                }
                journal.roles[index] = {rest[0], serves};
                break;
            }

            case 'R':
                older = true;
                oldFolders();
                addStep({'M', oldTarget, oldReplaced, Utf8ToWide(rest)}, place);
                break;
            case 'A':
                older = true;
                oldFolders();
                addStep({'M', oldStaged, oldTarget, Utf8ToWide(rest)}, place);
                break;
            case 'D':
                older = true;
                oldFolders();
                addStep({'F', oldTarget, oldTarget, Utf8ToWide(rest)}, place);
                break;
            case 'E':
                break;
            default:
                damage(L"a line of no known kind: " + Utf8ToWide(line));
                break;
        }
    }
    if (declared && older) damage(L"it mixes the lines of two forms");
    // The staging folders of an older journal are always W's own two.
    oldFolders();
    // A staging folder is named with its role in one write: one without it, among the moves, is a
    // line lost from the middle.
    if (journal.movesBegan) {
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == 'S' && journal.roles.count(static_cast<int>(i)) == 0)
                damage(L"the staging folder " + journal.folders[i] + L" has no role");
    }
    if (std::any_of(order.begin(), order.end(), [](uint64_t at) { return at % 2 == 1; })) {
        std::vector<size_t> by(journal.steps.size());
        for (size_t i = 0; i < by.size(); ++i) by[i] = i;
        std::stable_sort(by.begin(), by.end(), [&](size_t a, size_t b) { return order[a] < order[b]; });
        std::vector<InstallJournal::Step> steps;
        steps.reserve(by.size());
        for (size_t i : by) steps.push_back(std::move(journal.steps[i]));
        journal.steps.swap(steps);
    }
    // A list is trusted only whole: its C line with its count (or, of a journal from before the C
    // lines, a move after it: its one write came before the first move). A cut one names part of
    // the package, and the clean-up would take the rest for the player's. A power cut or a full
    // drive cuts it only at its end, before any move: one short of its count with moves after it
    // lost a line from its middle (a damaged disk, an edited file), and the journal is not read.
    for (auto it = journal.brought.begin(); it != journal.brought.end();) {
        const auto count = closed.find(it->first);
        const bool whole = anyClosed ? count != closed.end() && count->second == listed[it->first] : journal.movesBegan;
        if (whole) {
            ++it;
            continue;
        }
        const std::wstring& folder = journal.folders[static_cast<size_t>(it->first)];
        if (journal.movesBegan) damage(L"the list of what the install brings into " + folder + L" is not whole");
        WriteLog(L"[update] the journal %s lists part of what the install brings into %s: not taken",
                 path.c_str(), folder.c_str());
        journal.identities.erase(it->first);
        it = journal.brought.erase(it);
    }
    if (!journal.damaged.empty())
        WriteLog(L"[update] the journal %s does not hold together: %s", path.c_str(), journal.damaged.c_str());
    return true;
}

namespace {

// The file at path is not the one of this identity any more: another program rewrote it, or wrote
// another at its name (or made a folder there). Without a recorded identity (a folder, an older
// journal) it is taken for the install's, as the name says.
bool ChangedSince(const std::map<std::wstring, FileIdentity>* identities, const std::wstring& rel, bool folder,
                  const FileIdentity& now) {
    if (identities == nullptr) return false;
    const auto recorded = identities->find(Lower(rel));
    return recorded != identities->end() && (folder || now != recorded->second);
}

const std::map<std::wstring, FileIdentity>* IdentitiesIn(const InstallJournal& journal, int index) {
    const auto found = journal.identities.find(index);
    return found == journal.identities.end() ? nullptr : &found->second;
}

const std::set<std::wstring>* BroughtIn(const InstallJournal& journal, int index) {
    const auto found = journal.brought.find(index);
    return found == journal.brought.end() ? nullptr : &found->second;
}

}  // namespace

bool UndoInstallJournal(const InstallJournal& journal, InstallFiles& files) {
    if (!journal.damaged.empty()) return false;
    bool ok = true;
    // Places whose new entry could not go back: what went aside from there waits.
    std::set<std::pair<int, std::wstring>> stuck;
    // Places whose file of the package another program changed after it came in: it stays there,
    // and what went aside from there comes back beside it.
    std::set<std::pair<int, std::wstring>> changed;
    for (auto it = journal.steps.rbegin(); it != journal.steps.rend(); ++it) {
        if (it->rel.empty()) continue;
        const std::wstring from = journal.folders[static_cast<size_t>(it->from)] + it->rel;
        if (it->kind == 'F') {
            RemoveDirectoryW(from.c_str());
            continue;
        }
        const std::wstring to = journal.folders[static_cast<size_t>(it->to)] + it->rel;
        const int kind = GetPathKind(to);
        if (kind == 0) continue;
        FileIdentity now;
        if (journal.IsMoveIn(*it) && ChangedSince(IdentitiesIn(journal, it->to), it->rel, kind == 2 || !IdentityOf(to, now), now)) {
            WriteLog(L"[update] %s was changed by another program after the install moved it in: it stays", to.c_str());
            changed.insert({it->to, Lower(it->rel)});
            continue;
        }
        if (!Exists(from)) {
            // Taken when it arrived and its old place is free again.
            if (MoveRetrying(files, to, from)) continue;
            const DWORD error = GetLastError();
            // A writer took the old place between the look and the move: merged back below.
            if (!IsNameTaken(error)) {
                WriteLog(L"[update] cannot move %s back to %s: %d", to.c_str(), from.c_str(), static_cast<int>(error));
                stuck.insert({it->to, Lower(it->rel)});
                ok = false;
                continue;
            }
        }
        // Gone aside and its place taken again since (the game made its log folder anew, wrote a
        // file again): merged back, both copies kept.
        if (journal.IsStaging(it->from) || !journal.IsStaging(it->to) || stuck.count({it->from, Lower(it->rel)}))
            continue;
        const std::wstring& folder = journal.folders[static_cast<size_t>(it->from)];
        if (changed.count({it->from, Lower(it->rel)})) {
            WriteLog(L"[update] %s goes back beside the file another program wrote at its name", to.c_str());
            if (!MoveKeepingBoth(files, to, from, {}, AtTheName::Stays)) ok = false;
            continue;
        }
        WriteLog(L"[update] %s was made again while its old self was aside: merged back", from.c_str());
        const BroughtNames names{folder, BroughtIn(journal, it->from), IdentitiesIn(journal, it->from)};
        if (!MoveKeepingBoth(files, to, from, names)) ok = false;
    }
    // A folder moved in whole went back with whatever was written into it since; what the install
    // did not bring (or another program changed since) returns to the game folder. Done after every
    // step, so that the old folder is back in its place first; an undo that runs again finds it
    // all the same.
    for (const InstallJournal::Step& step : journal.steps) {
        if (step.kind != 'M' || step.rel.empty()) continue;
        const auto brought = journal.brought.find(step.to);
        if (brought == journal.brought.end() || brought->second.count(Lower(step.rel)) == 0) continue;
        if (!journal.IsStaging(step.from)) continue;
        const std::wstring& staged = journal.folders[static_cast<size_t>(step.from)];
        if (GetPathKind(staged + step.rel) != 2) continue;
        if (ReturnUnbrought(staged, journal.folders[static_cast<size_t>(step.to)], step.rel, brought->second, files,
                            IdentitiesIn(journal, step.to)) != Unbrought::Returned) {
            WriteLog(L"[update] cannot return what the install did not bring from %s", (staged + step.rel).c_str());
            ok = false;
        }
    }
    return ok;
}

Unbrought ReturnUnbrought(const std::wstring& from, const std::wstring& to, const std::wstring& rel,
                          const std::set<std::wstring>& brought, InstallFiles& files,
                          const std::map<std::wstring, FileIdentity>* identities) {
    // Each entry to return, and whether it is a file of the package that another program changed.
    std::vector<std::pair<std::wstring, bool>> found;
    std::vector<std::wstring> pending = {rel};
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
                found.push_back({inner, false});
            } else if (ChangedSince(identities, inner, entry.IsFolder(), {entry.writeTime, entry.size})) {
                found.push_back({inner, true});
            } else if (entry.IsFolder() && !entry.link) {
                pending.push_back(inner);
            }
        }
    }
    for (const auto& entry : found) {
        const std::wstring& inner = entry.first;
        // The game may have written the same name again meanwhile: both copies are kept. A file
        // another program wrote over the package's keeps the name, as it would have had the
        // install not been undone.
        if (!MoveKeepingBoth(files, from + inner, to + inner, {}, entry.second ? AtTheName::Arrives : AtTheName::Newer))
            return Unbrought::Failed;
        WriteLog(entry.second ? L"[update] %s was changed by another program after the install moved it in: kept in %s"
                              : L"[update] %s is not the package's: kept in %s",
                 inner.c_str(), to.c_str());
    }
    return Unbrought::Returned;
}

namespace {

// Empties staging + rel of what the install owns there and returns the rest to serves + rel.
class StagingClearer {
public:
    StagingClearer(const InstallJournal& journal, int staging, const InstallJournal::Role& role, InstallFiles& files,
                   const std::function<void()>& eachFile, const std::function<bool()>& stopped)
        : journal_(journal),
          staging_(journal.folders[static_cast<size_t>(staging)]),
          serves_(journal.folders[static_cast<size_t>(role.serves)]),
          role_(role.role),
          servesIndex_(role.serves),
          files_(files),
          eachFile_(eachFile),
          stopped_(stopped) {
        if (role_ != 'n') return;
        for (const InstallJournal::Step& step : journal.steps)
            if (step.kind == 'M' && step.from == staging && step.to == role.serves) movedIn_.insert(Lower(step.rel));
    }

    bool Clear(const std::wstring& rel) {
        std::vector<FolderEntry> entries;
        const std::wstring folder = staging_ + rel;
        if (!files_.List(WithoutSlash(folder), entries)) {
            // A staging folder already gone is cleared.
            if (rel.empty() && GetPathKind(folder) == 0) return true;
            WriteLog(L"[update] cannot list %s whole: %d", folder.c_str(), static_cast<int>(GetLastError()));
            return false;
        }
        bool ok = true;
        for (const FolderEntry& entry : entries) {
            // Between two entries the staging holds only what a later start clears the same way.
            if (stopped_ && stopped_()) return false;
            const std::wstring inner = rel + entry.name;
            const std::wstring path = staging_ + inner;
            if (!Owns(inner, entry) && (role_ == 'a' || CameFromTheGame(inner))) {
                if (MoveKeepingBoth(files_, path, serves_ + inner)) {
                    WriteLog(L"[update] %s is not the install's: kept in %s", inner.c_str(), serves_.c_str());
                } else {
                    ok = false;
                }
            } else if (entry.IsFolder()) {
                // A link goes as itself, never entered.
                if (!entry.link) ok = Clear(inner + L"\\") && ok;
                if (!RemoveDirectoryW(path.c_str())) ok = false;
            } else {
                if (entry.attributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesW(path.c_str(), entry.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
                if (DeleteFileW(path.c_str())) {
                    if (eachFile_) eachFile_();
                } else {
                    WriteLog(L"[update] cannot delete %s: %d", path.c_str(), static_cast<int>(GetLastError()));
                    ok = false;
                }
            }
        }
        return ok;
    }

private:
    static std::wstring WithoutSlash(std::wstring path) {
        while (!path.empty() && path.back() == L'\\') path.pop_back();
        return path;
    }

    static bool Has(const std::map<int, std::set<std::wstring>>& names, int index, const std::wstring& rel) {
        const auto found = names.find(index);
        return found != names.end() && found->second.count(rel) > 0;
    }

    // Of the new files' staging: rel lies in what a move line took into the game (and an undo
    // took back): written there since, not the unpack's.
    bool CameFromTheGame(const std::wstring& rel) const {
        if (movedIn_.empty()) return false;
        std::wstring lower = Lower(rel);
        for (;;) {
            if (movedIn_.count(lower)) return true;
            const size_t slash = lower.find_last_of(L'\\');
            if (slash == std::wstring::npos) return false;
            lower.resize(slash);
        }
    }

    // What the install may delete: the package's own entries (a file as it came, not one another
    // program changed since); of what went aside, nothing while the moves are undone, else what
    // the package replaces and the old game a full package replaces as it was listed (a file
    // written since is the player's).
    bool Owns(const std::wstring& rel, const FolderEntry& entry) const {
        const std::wstring lower = Lower(rel);
        if (role_ == 'n') {
            const auto identities = journal_.identities.find(servesIndex_);
            return Has(journal_.brought, servesIndex_, lower) &&
                   !ChangedSince(identities == journal_.identities.end() ? nullptr : &identities->second, rel,
                                 entry.IsFolder(), {entry.writeTime, entry.size});
        }
        if (!journal_.done) return false;
        if (Has(journal_.brought, servesIndex_, lower)) return true;
        const auto in = journal_.replaced.find(servesIndex_);
        if (in == journal_.replaced.end()) return false;
        const auto listed = in->second.find(lower);
        if (listed == in->second.end()) return false;
        if (entry.IsFolder()) return listed->second.folder;
        return !listed->second.folder && listed->second.writeTime == entry.writeTime && listed->second.size == entry.size;
    }

    const InstallJournal& journal_;
    const std::wstring& staging_;
    const std::wstring& serves_;
    const char role_;
    const int servesIndex_;
    InstallFiles& files_;
    const std::function<void()>& eachFile_;
    const std::function<bool()>& stopped_;
    std::set<std::wstring> movedIn_;  // lower case: the rels the journal moves from here into the game
};

}  // namespace

bool RemoveInstallStaging(const InstallJournal& journal, const std::wstring& path, const std::wstring& work,
                          InstallFiles& files, const std::function<void()>& eachFile,
                          const std::function<bool()>& stopped) {
    if (!journal.damaged.empty()) return false;
    bool gone = true;
    for (size_t i = 0; i < journal.folders.size(); ++i) {
        const std::wstring& folder = journal.folders[i];
        if (!journal.IsStaging(static_cast<int>(i))) continue;
        if (stopped && stopped()) {
            WriteLog(L"[update] the clean-up of %s stops before %s; the next start finishes it", path.c_str(),
                     folder.c_str());
            return false;
        }
        // A damaged journal must not name a folder of the player's.
        if (!(!work.empty() && StartsWithNoCase(folder, work)) && !IsStagingFolderName(FolderNameOf(folder))) {
            WriteLog(L"[update] not a staging folder, left as it is: %s", folder.c_str());
            continue;
        }
        const auto role = journal.roles.find(static_cast<int>(i));
        if (role != journal.roles.end() && (journal.movesBegan || role->second.role == 'a')) {
            // Of a journal without a move line, what went aside is nothing: anything there all the
            // same is the game's and goes back.
            const bool cleared = StagingClearer(journal, static_cast<int>(i), role->second, files, eachFile, stopped).Clear(L"");
            if (!cleared && stopped && stopped()) {
                WriteLog(L"[update] the clean-up of %s stops in %s; the next start finishes it", path.c_str(),
                         folder.c_str());
                return false;
            }
            RemoveDirectoryW(folder.c_str());
        } else {
            // The same folder named again with its role was cleared above.
            const bool named = role == journal.roles.end() &&
                               std::any_of(journal.roles.begin(), journal.roles.end(), [&](const auto& r) {
                                   return _wcsicmp(journal.folders[static_cast<size_t>(r.first)].c_str(),
                                                   folder.c_str()) == 0;
                               });
            // The unpack's alone (nothing moved), or an older journal's: a read-only file of the
            // game moved aside would keep it for good.
            if (!named) DeleteTree(folder, true, eachFile);
        }
        if (Exists(folder)) {
            WriteLog(L"[update] the staging folder %s could not be removed; the journal stays for the next start",
                     folder.c_str());
            gone = false;
        }
    }
    if (gone) DeleteFileW(path.c_str());
    return gone;
}

void RemoveUnnamedStagingFolder(const InstallJournal& journal) {
    if (journal.making.empty() || !IsStagingFolderName(FolderNameOf(journal.making))) return;
    // Removes only an empty folder; a link is never one the run made.
    if (GetPathKind(journal.making) == 2 && !IsLinkToFolder(journal.making)) RemoveDirectoryW(journal.making.c_str());
}

}  // namespace GAMELAUNCHER
