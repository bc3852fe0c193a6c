#pragma once
// A partner's library (an SDK or engine DLL shipped beside the launcher), loaded by its full path
// in the launcher's folder and never through the search order, so a DLL planted in the current
// folder or on the PATH is never picked up. Its exports are found by name and may be missing: the
// caller checks each before calling it. The module stays loaded for the process, as the partners'
// callbacks may run until the end, unless the partner's contract has the caller let it go (Free).
#include <windows.h>

#include <string>

namespace GAMELAUNCHER {

class PartnerLibrary {
  public:
    // fileName: "DunmoreGameSDK.dll", in the launcher's folder.
    explicit PartnerLibrary(std::wstring fileName);
    // In the folder given (with or without its final "\"). An empty folder (the launcher's folder
    // could not be found) makes a bare name, which loads nothing.
    PartnerLibrary(std::wstring fileName, std::wstring folder);

    // Loads the library when it is not loaded yet. With alreadyLoadedFirst a copy that the process
    // holds already (by that file name) is taken instead. False when the file is missing or does not
    // load, or when the folder is not a full path (the launcher's folder could not be found);
    // LastError() tells the reason.
    bool Load(bool alreadyLoadedFirst = false);
    bool IsLoaded() const { return m_module != nullptr; }
    // Lets the module go (FreeLibrary); its exports found before must not be called any more.
    // FreeLibrary's result; false when nothing was loaded.
    bool Free();
    DWORD LastError() const { return m_error; }
    const std::wstring& Path() const { return m_path; }

    // The export of that name as the given function type; null when not loaded or missing.
    template <typename Fn>
    Fn Find(const char* exportName) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(FindAddress(exportName)));
    }

  private:
    FARPROC FindAddress(const char* exportName) const;

    std::wstring m_fileName;
    std::wstring m_path;
    HMODULE m_module = nullptr;
    DWORD m_error = 0;
};

}  // namespace GAMELAUNCHER
