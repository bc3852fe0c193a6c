/*
 * Judges file names and folder paths by their text, for files an update saves and folders it
 * empties. Folder paths are first brought to one spelling, on which the later comparisons rely.
 */
#include "update_paths.h"

#include "foundation/path_text.h"

#include <cwctype>

namespace GAMELAUNCHER {
namespace {

// Lower case, "/" as "\\", no trailing separators.
std::wstring Normalised(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) out.push_back(c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c)));
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

// Splits at backslashes only, so the path must have been through Normalised.
bool HasDotStep(const std::wstring& p) {
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(L'\\', start);
        if (end == std::wstring::npos) end = p.size();
        const std::wstring part = p.substr(start, end - start);
        if (part == L"." || part == L"..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20) return false;
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                return false;
            default:
                break;
        }
    }
    const char last = name.back();
    return last != '.' && last != ' ';
}

std::string PatchFileNameFromUrl(const std::string& url) {
    const size_t slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    return IsPlainFileName(name) ? name : std::string("patch.exe");
}

bool IsFolderSafeToEmpty(const std::wstring& folder, const std::wstring& launcherFolder) {
    const std::wstring f = Normalised(folder);
    if (f.empty() || !IsFullPath(f + L"\\") || HasDotStep(f)) return false;
    // "c:" is a drive root; "\\\\server\\share" is a share root.
    if (f.size() == 2 && f[1] == L':') return false;
    if (f[0] == L'\\' && f.find(L'\\', f.find(L'\\', 2) + 1) == std::wstring::npos) return false;
    const std::wstring l = Normalised(launcherFolder);
    // Refuses the launcher's own folder and any folder above it. Comparing one character more, the
    // separator, keeps "c:\game" from matching "c:\games\x". An empty launcher folder skips this
    // test.
    if (!l.empty() && (l == f || l.compare(0, f.size() + 1, f + L"\\") == 0)) return false;
    return true;
}

}  // namespace GAMELAUNCHER
