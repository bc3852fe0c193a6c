/*
 * Judges zip entry names and turns each into the path Windows would give it below the unpack
 * folder. A name is split at both kinds of separator, checked step by step, and, when nothing is
 * wrong with it, walked from its first step down while each partial path is looked up by its fold.
 * That table, kept for the life of a ZipEntryPaths, gives later entries the first spelling and
 * exposes a file that meets a folder, so one object must get one archive's entries in order. The
 * other checks keep no state.
 */
#include "foundation/zip_entry_path.h"

#include <vector>

#include "foundation/string_util.h"

namespace {

bool IsNameSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The steps between separators, empty ones included.
std::vector<std::wstring> NameSteps(const std::wstring& name) {
    // Starting with one empty step means the list is never empty: Add may call steps.back() even
    // for an empty name, and "a/" gives "a" and "".
    std::vector<std::wstring> steps(1);
    for (wchar_t c : name) {
        if (IsNameSeparator(c)) {
            steps.emplace_back();
        } else {
            steps.back().push_back(c);
        }
    }
    return steps;
}

// What Windows makes of a step: its trailing dots and blanks dropped.
std::wstring TrimmedAsWindows(std::wstring step) {
    while (!step.empty() && (step.back() == L' ' || step.back() == L'.')) step.pop_back();
    return step;
}

// The first fault met wins: "nul/.." is Device, as its first step is judged first. Characters are
// tested last, so "../a?" is LeadsOut, not NotAllowed.
ZipNameFault FaultOfName(const std::wstring& name) {
    if (!name.empty() && IsNameSeparator(name[0])) return ZipNameFault::LeadsOut;  // absolute or network path
    if (name.find(L':') != std::wstring::npos) return ZipNameFault::LeadsOut;   // drive, or an alternate data stream
    for (const std::wstring& step : NameSteps(name)) {
        // Without this skip, "a//b" and "./a" would trim to an empty step below and be refused as
        // climbing out.
        if (step.empty() || step == L".") continue;
        if (IsWindowsDeviceName(step)) return ZipNameFault::Device;
        // ". ." and "..." are ".." to Windows: they climb out too.
        if (TrimmedAsWindows(step).empty()) return ZipNameFault::LeadsOut;
    }
    return IsCreatableZipEntryName(name) ? ZipNameFault::None : ZipNameFault::NotAllowed;
}

}  // namespace

const wchar_t* ZipNameFaultText(ZipNameFault fault) {
    switch (fault) {
        case ZipNameFault::None: return L"is fine";
        case ZipNameFault::LeadsOut: return L"leads out of the folder it is unpacked into";
        case ZipNameFault::Device: return L"is a device name of Windows";
        case ZipNameFault::NotAllowed: return L"holds a character that Windows does not allow in names";
        case ZipNameFault::NotUtf8: return L"is marked UTF-8 but its bytes are not UTF-8";
        case ZipNameFault::FileAndFolder:
            return L"is a file where another entry has a folder of the same name on Windows (or the reverse)";
    }
    return L"";
}

bool IsWindowsDeviceName(const std::wstring& step) {
    // Cuts at the first dot, so "nul.tar.gz" is judged as "nul" and "com1 .txt" as "com1".
    std::wstring base = step.substr(0, step.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    ToLowerW(base);
    static const wchar_t* const kDevices[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$", L"clock$"};
    for (const wchar_t* device : kDevices) {
        if (base == device) return true;
    }
    // The length test comes first so that base[3] exists; it also lets "com" and "com10" through.
    if (base.size() != 4 || (base.compare(0, 3, L"com") != 0 && base.compare(0, 3, L"lpt") != 0)) return false;
    // The superscript digits one, two and three too: Windows takes them for the digits.
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// A name with a refused character, such as "a?.txt", still passes here.
bool IsSafeZipEntryName(const std::wstring& name) {
    const ZipNameFault fault = FaultOfName(name);
    return fault != ZipNameFault::LeadsOut && fault != ZipNameFault::Device;
}

// Separators and ':' are not looked at, and an empty name passes.
bool IsCreatableZipEntryName(const std::wstring& name) {
    for (wchar_t c : name) {
        if (c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*') return false;
    }
    return true;
}

ZipEntryPaths::Landing ZipEntryPaths::Add(const std::wstring& name, bool folderAttribute, bool readable) {
    Landing landing;
    const std::vector<std::wstring> steps = NameSteps(name);
    landing.folder = folderAttribute || steps.back().empty() || steps.back() == L".";
    landing.fault = readable ? FaultOfName(name) : ZipNameFault::NotUtf8;
    // Refused names return before known_ is touched, so no later entry can clash with them.
    if (landing.fault != ZipNameFault::None) {
        landing.path = name;
        for (wchar_t& c : landing.path) c = c == L'/' ? L'\\' : c;
        return landing;
    }
    std::vector<std::wstring> kept;
    for (const std::wstring& step : steps) {
        if (!step.empty() && step != L".") kept.push_back(TrimmedAsWindows(step));
    }
    std::wstring spelled;
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::wstring next = spelled.empty() ? kept[i] : spelled + L"\\" + kept[i];
        // Every step before the last is a folder, whatever the entry itself is.
        const bool folder = i + 1 < kept.size() || landing.folder;
        // The fold of the spelling kept so far is that of the name's own steps.
        const auto known = known_.emplace(fold_(next), Known{next, folder});
        // With a fold that ignores case, "Data/a.txt" followed by "data/A.TXT" finds both partial
        // paths known, and the second lands at "Data\a.txt" with again set.
        if (!known.second) {
            // After a file "a", the entry "a/b" needs "a" as a folder: it is refused with the path
            // "a", where the clash lies.
            if (known.first->second.folder != folder) {
                landing.fault = ZipNameFault::FileAndFolder;
                landing.path = next;
                return landing;
            }
            if (!folder) landing.again = true;
        }
        spelled = known.first->second.spelling;
    }
    landing.path = spelled;
    return landing;
}
