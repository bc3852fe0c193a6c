/*
 * Writes the registry entries that tie a URL scheme to an executable. RegisterUrlProtocol opens
 * one key after another through Key, each in its own block so that its handle closes before the
 * next opens. Name and marker are rewritten on each call, while icon and command are read first.
 */
#include "foundation/url_protocol.h"

#include <windows.h>

#include <vector>

namespace {

// Owns one registry handle, creating the key when it is absent; get() is null after a failure, so
// callers test it before reading or writing.
class Key {
public:
    explicit Key(const std::wstring& path) {
        if (RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &h_) != ERROR_SUCCESS) h_ = nullptr;
    }
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return h_; }

    bool ReadDefault(std::wstring& out) const {
        std::vector<wchar_t> buf(512 + 1, L'\0');
        // In bytes: 1024 fills 512 characters and leaves the 513th zero, which ends a value stored
        // without its terminator.
        DWORD size = 1024;
        DWORD type = 0;
        if (RegQueryValueExW(h_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
            ERROR_SUCCESS) {
            return false;
        }
        out.assign(buf.data());
        return true;
    }
    void Set(const wchar_t* name, const std::wstring& text) const {
        // The registry counts bytes, and a REG_SZ includes its terminating zero, hence the + 1.
        RegSetValueExW(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    HKEY h_ = nullptr;
};

}  // namespace

void RegisterUrlProtocol(std::wstring scheme, std::wstring friendlyName, std::wstring exePath) {
    if (scheme.empty()) return;
    {
        Key key(scheme);
        if (key.get()) {
            key.Set(nullptr, friendlyName.empty() ? std::wstring(L"web protocol") : friendlyName);
            key.Set(L"URL Protocol", L"");
        }
    }
    {
        Key icon(scheme + L"\\DefaultIcon");
        std::wstring current;
        if (icon.get() && !icon.ReadDefault(current)) icon.Set(nullptr, exePath + L",-0");
    }
    {
        Key command(scheme + L"\\shell\\open\\command");
        std::wstring current;
        if (command.get() && (!command.ReadDefault(current) || current.find(exePath) == std::wstring::npos)) {
            command.Set(nullptr, L"\"" + exePath + L"\"  \"%1\"");
        }
    }
    {
        Key cache(L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache");
        if (cache.get()) cache.Set((exePath + L".FriendlyAppName").c_str(), friendlyName);
    }
}
