/*
 * Pure text rules that turn an install path into the data root: the first function's result is the
 * second's input.
 */
#include "foundation/emulator_folders.h"

std::wstring BlueStacksFolderFromInstallDir(const std::wstring& installDir) {
    static const std::wstring kInner = L"BlueStacks_tovani\\ProgramFiles\\";
    std::wstring folder = installDir;
    // The search resumes at pos, where the remaining text now starts, so back-to-back repeats go
    // too.
    for (size_t pos = folder.find(kInner); pos != std::wstring::npos; pos = folder.find(kInner, pos)) {
        folder.erase(pos, kInner.size());
    }
    return folder;
}

std::wstring DataRootOf(const std::wstring& blueStacksFolder) {
    const size_t pos = blueStacksFolder.rfind(L'\\');
    if (pos == std::wstring::npos) return blueStacksFolder;
    return blueStacksFolder.substr(0, pos + 1);
}
