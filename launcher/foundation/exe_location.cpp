/*
 * Cuts folders and names out of a module path as plain text, without touching the disk. A path too
 * short for the requested cut gives an empty text, which is the only failure signal.
 */
#include "foundation/exe_location.h"

namespace {
// Cuts the text at its last "\" `times` times; false when a cut finds no "\".
bool CutAtLastBackslash(std::wstring& text, int times) {
    for (int i = 0; i < times; ++i) {
        const size_t pos = text.rfind(L'\\');
        if (pos == std::wstring::npos) return false;
        // Erasing the backslash as well lets the next round find the one before it. A false return
        // can leave the text partly cut.
        text.erase(pos);
    }
    return true;
}
}  // namespace

std::wstring ExeDirectoryOf(const std::wstring& modulePath) {
    const size_t pos = modulePath.rfind(L'\\');
    if (pos == std::wstring::npos) return std::wstring();
    return modulePath.substr(0, pos + 1);
}

std::wstring ExeParentDirectoryOf(const std::wstring& modulePath) {
    std::wstring p = modulePath;
    if (!CutAtLastBackslash(p, 2)) return std::wstring();
    return p + L"\\";
}

std::wstring ExeGrandparentPathOf(const std::wstring& modulePath, const std::wstring& name) {
    std::wstring p = modulePath;
    if (!CutAtLastBackslash(p, 3)) return std::wstring();
    return p + L"\\" + name;
}

std::wstring ExeFileTitleOf(const std::wstring& modulePath) {
    const size_t slash = modulePath.rfind(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    const size_t dot = modulePath.rfind(L'.');
    // A dot before the last backslash belongs to a folder, so C:\a.b\tool counts as having no
    // extension.
    if (dot == std::wstring::npos || dot < slash) return std::wstring();
    return modulePath.substr(slash + 1, dot - slash - 1);
}
