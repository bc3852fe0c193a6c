/*
 * Creates, changes and reads .lnk files through the shell's IShellLinkW object and its
 * IPersistFile interface. Creation runs from CreateDesktopShortcutWithIcon through
 * CreateShortcutWithIconIn to CreateShortcut, each step filling in more of the arguments. The
 * readers and SetShortcutIcon go through LoadLink, which loads an existing file into a fresh link
 * object. ComPtr releases the interfaces on every return path; ComScope pairs COM start and end,
 * but just inside CreateShortcut.
 */
#include "foundation/shell_link.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlguid.h>

#include "foundation/exe_location.h"
#include "foundation/file_system.h"

namespace {

// Owns one reference and releases it at the end of the scope. Copying is deleted because two
// owners would release the same reference twice.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    // Hands out the raw slot without releasing what it holds, so it is meant for a pointer that is
    // still empty.
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

class ComScope {
public:
    // S_FALSE, for a thread already initialised, counts as success and needs its own
    // CoUninitialize. If the thread runs in another COM mode the call fails, and ok_ then prevents
    // an unbalanced CoUninitialize.
    ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope() {
        if (ok_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool ok_;
};

// Both interfaces belong to the same object: Load through file fills what shell then reports. The
// mode must allow writing if the link is to be saved afterwards.
bool LoadLink(const std::wstring& link, DWORD mode, ComPtr<IShellLinkW>& shell, ComPtr<IPersistFile>& file) {
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell.out())))) {
        return false;
    }
    if (FAILED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())))) return false;
    return SUCCEEDED(file->Load(link.c_str(), mode));
}

std::wstring RawPath(IShellLinkW* shell) {
    wchar_t buf[MAX_PATH] = {};
    // SLGP_RAWPATH returns the path as stored, with environment variables left unexpanded.
    if (FAILED(shell->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::wstring();
    return buf;
}

std::wstring Arguments(IShellLinkW* shell) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(shell->GetArguments(buf, MAX_PATH))) return std::wstring();
    return buf;
}

}  // namespace

bool CreateShortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* name, const wchar_t* workingFolder,
                    const wchar_t* arguments, const wchar_t* icon, WORD hotkey, const wchar_t* description,
                    int showCommand) {
    if (folder == nullptr) return false;
    // Declared before the ComPtr objects so that it is destroyed after them: the interfaces must
    // be released before COM is shut down.
    ComScope com;
    ComPtr<IShellLinkW> shell;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell.out())))) {
        return false;
    }
    ComPtr<IPersistFile> file;
    if (FAILED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())))) return false;

    const std::wstring linkTarget = target ? std::wstring(target) : GetExePath();
    shell->SetPath(linkTarget.c_str());
    if (icon) shell->SetIconLocation(icon, 0);
    if (arguments) shell->SetArguments(arguments);
    if (workingFolder) shell->SetWorkingDirectory(workingFolder);
    if (hotkey != 0) shell->SetHotkey(hotkey);
    if (description) shell->SetDescription(description);
    shell->SetShowCmd(showCommand);

    std::wstring linkPath;
    if (name) {
        linkPath = std::wstring(folder) + L"\\" + name;
    } else {
        const size_t slash = linkTarget.rfind(L'\\');
        if (slash == std::wstring::npos) return false;
        // The substring keeps its backslash, which joins it to the folder: D:\Links and
        // C:\App\x.exe give D:\Links\x.exe, then D:\Links\x.lnk.
        linkPath = std::wstring(folder) + linkTarget.substr(slash);
        if (linkPath.size() < 3) return false;
        linkPath.replace(linkPath.size() - 3, 3, L"lnk");
    }
    // The link path is not cut to a fixed buffer: a path too long for the shell fails to save.
    return SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
}

bool CreateShortcutWithIconIn(const std::wstring& folder, const std::wstring& target, const std::wstring& arguments,
                              const std::wstring& name, const std::wstring& icon) {
    std::wstring iconPath;
    // An icon file that does not exist leaves iconPath empty, and the link then gets no icon
    // location at all.
    if (!icon.empty() && FileExists(icon)) {
        iconPath = icon;
        const size_t png = icon.find(L".png");
        if (png != std::wstring::npos) {
            std::wstring ico = icon;
            // Both extensions have four characters, so logo.png becomes logo.ico; the .png stays
            // in use if that file is absent.
            ico.replace(png, 4, L".ico");
            if (FileExists(ico)) iconPath = ico;
        }
    }
    const size_t slash = target.rfind(L'\\');
    // A target without a backslash gives an empty working folder.
    const std::wstring working = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash);
    const std::wstring linkName = name + L".lnk";
    return CreateShortcut(target.c_str(), folder.c_str(), linkName.c_str(), working.c_str(), arguments.c_str(),
                          iconPath.empty() ? nullptr : iconPath.c_str(), 0, L"", SW_SHOW);
}

bool CreateDesktopShortcutWithIcon(const std::wstring& target, const std::wstring& arguments,
                                   const std::wstring& name, const std::wstring& icon) {
    wchar_t desktop[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE)) return false;
    return CreateShortcutWithIconIn(desktop, target, arguments, name, icon);
}

bool SetShortcutIcon(const std::wstring& link, const std::wstring& icon) {
    if (link.empty() || icon.empty()) return false;
    ComPtr<IShellLinkW> shell;
    ComPtr<IPersistFile> file;
    if (!LoadLink(link, STGM_READWRITE, shell, file)) return false;
    if (FAILED(shell->SetIconLocation(icon.c_str(), 0))) return false;
    // The change exists just in memory until this Save writes it back to the same file.
    return SUCCEEDED(file->Save(link.c_str(), TRUE));
}

std::wstring GetShortcutTarget(const std::wstring& link) {
    ComPtr<IShellLinkW> shell;
    ComPtr<IPersistFile> file;
    if (!LoadLink(link, STGM_READ, shell, file)) return std::wstring();
    return RawPath(shell.get());
}

std::wstring GetShortcutArguments(const std::wstring& link) {
    ComPtr<IShellLinkW> shell;
    ComPtr<IPersistFile> file;
    if (!LoadLink(link, STGM_READ, shell, file)) return std::wstring();
    return Arguments(shell.get());
}

std::wstring GetShortcutCommandLine(const std::wstring& link) {
    ComPtr<IShellLinkW> shell;
    ComPtr<IPersistFile> file;
    if (!LoadLink(link, STGM_READ, shell, file)) return std::wstring();
    // The blank is added even when the link has no arguments, so the text then ends in one.
    return RawPath(shell.get()) + L" " + Arguments(shell.get());
}
