/*
 * Cuts wide path texts into names, folders, extensions and roots by character position alone,
 * without asking the system about them. The functions that normalise work on a copy made by
 * Normalized, so the caller's text stays as it was; NormalizePathSeparators itself edits its
 * argument. The file title, extension and top folder are searched without collapsing runs of
 * separators. A part that is not there comes back as an empty text, not as an error.
 */
#include "foundation/path_text.h"

std::wstring AppendTrailingBackslash(const std::wstring& path) {
    if (path.empty() || path.back() == L'\\') return path;
    return path + L"\\";
}

void NormalizePathSeparators(std::wstring& path) {
    // Slashes are turned first, so that a mixed run such as "a/\b" is seen below as two
    // backslashes and shrinks to "a\b".
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
        out.push_back(c);
    }
    path.swap(out);
}

namespace {
std::wstring Normalized(const std::wstring& path) {
    std::wstring copy = path;
    NormalizePathSeparators(copy);
    return copy;
}
}  // namespace

std::wstring GetFileNameFromPath(const std::wstring& path) {
    const std::wstring p = Normalized(path);
    const size_t pos = p.rfind(L'\\');
    if (pos == std::wstring::npos) return p;
    return p.substr(pos + 1);
}

std::wstring GetDirectoryFromPath(const std::wstring& path) {
    const std::wstring p = Normalized(path);
    const size_t pos = p.rfind(L'\\');
    if (pos == std::wstring::npos) return std::wstring();
    return p.substr(0, pos);
}

std::wstring GetParentDirectory(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    std::wstring p = Normalized(path);
    if (!p.empty() && p.back() == L'\\') p.pop_back();
    const size_t pos = p.rfind(L'\\');
    if (pos == std::wstring::npos) return std::wstring();
    return p.substr(0, pos + 1);
}

std::wstring GetFileTitleFromPath(const std::wstring& path) {
    const size_t back = path.rfind(L'\\');
    const size_t fwd = path.rfind(L'/');
    size_t start = 0;
    if (back != std::wstring::npos) start = back + 1;
    if (fwd != std::wstring::npos && fwd + 1 > start) start = fwd + 1;
    size_t end = path.size();
    const size_t dot = path.rfind(L'.');
    // A dot before the name belongs to a folder: in C:\dir.v2\name the dot is at 6 and the name
    // starts at 10, so the whole "name" is kept.
    if (dot != std::wstring::npos && dot >= start) end = dot;
    return path.substr(start, end - start);
}

std::wstring GetFileExtension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    // Position 0 means the start of the whole path, not of the file name: ".cfg" has no extension,
    // while C:\a\.cfg gives "cfg".
    if (dot == std::wstring::npos || dot == 0 || dot + 1 == path.size()) return std::wstring();
    if (path.find_first_of(L"/\\", dot) != std::wstring::npos) return std::wstring();
    return path.substr(dot + 1);
}

std::wstring GetLastFolderName(const std::wstring& path) {
    std::wstring p = Normalized(path);
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    const size_t pos = p.rfind(L'\\');
    if (pos == std::wstring::npos) return p;
    return p.substr(pos + 1);
}

std::wstring GetDriveRootOfPath(const std::wstring& path) {
    if (path.find(L":\\") == 1) return path.substr(0, 3);
    return std::wstring();
}

bool IsDotEntry(const std::wstring& name) { return name == L"." || name == L".."; }

bool IsFullPath(const std::wstring& path) {
    const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    const bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    return drive || share;
}

std::wstring GetTopFolderOfPath(const std::wstring& path) {
    // Only the slashes are turned here. Normalized would also shrink the leading pair of a share,
    // and IsFullPath would then refuse it.
    std::wstring p = path;
    for (wchar_t& c : p) {
        if (c == L'/') c = L'\\';
    }
    if (!IsFullPath(p)) return std::wstring();
    size_t start = 3;  // after "C:\"
    if (p[1] != L':') {
        // After "\\server\share\".
        const size_t share = p.find(L'\\', 2);
        // In \\srv\share\a\b the separators at 5 and 11 close the server and the share, so the top
        // folder starts at 12.
        const size_t end = share == std::wstring::npos ? share : p.find(L'\\', share + 1);
        if (end == std::wstring::npos) return std::wstring();
        start = end + 1;
    }
    while (start < p.size() && p[start] == L'\\') ++start;
    if (start >= p.size()) return std::wstring();
    // Without a further separator find gives npos, and substr then takes the whole text.
    return p.substr(0, p.find(L'\\', start));
}
