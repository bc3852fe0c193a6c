#include "loader_settings.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <tinyxml.h>

#include "common_utils.h"
#include "loader_constants.h"
#include "logger.h"

namespace {

const char kWindowIdElement[] = "pzwindowid";
const char kLoginSourceElement[] = "loginsource";
const char kPageHostElement[] = "pagehost";
const char kWindowClassElement[] = "pzwindowclass";
const char kRootElement[] = "settings";

// setting.xml holds a few short elements under one root. A file far larger than that, or with
// far more markup, is not the loader's own: TinyXML parses nesting by recursion, and a file of
// some thousand nested elements would end every loader start until someone deleted it. Counting
// every '<' bounds the nesting whatever the parser makes of quotes, declarations and unknown tags.
const size_t kMaxSettingFileBytes = 64 * 1024;
const size_t kMaxSettingMarkup = 512;

enum class LoadResult { kLoaded, kEmpty, kCannotOpen, kUnreadable };

// TinyXML opens files by ANSI name, which cannot reach a profile folder with other characters:
// the file is read by wide name and its text handed to TinyXML, with line ends made "\n" as its
// own file loading does.
LoadResult LoadDocument(TiXmlDocument& doc, const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (f == nullptr) return LoadResult::kCannotOpen;
    std::string bytes;
    char chunk[4096];
    size_t got = 0;
    while (bytes.size() <= kMaxSettingFileBytes && (got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.append(chunk, got);
    // A read that fails half-way says nothing about the file: it is kept as it is.
    const bool readFailed = std::ferror(f) != 0;
    std::fclose(f);
    if (readFailed) return LoadResult::kCannotOpen;
    if (bytes.empty()) return LoadResult::kEmpty;
    if (bytes.size() > kMaxSettingFileBytes ||
        static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '<')) > kMaxSettingMarkup)
        return LoadResult::kUnreadable;
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text += bytes[i];
        } else {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        }
    }
    doc.Parse(text.c_str());
    if (doc.Error() || doc.FirstChildElement() == nullptr) return LoadResult::kUnreadable;
    return LoadResult::kLoaded;
}

// Written beside the old file and renamed over it, so a killed loader leaves one whole file.
bool SaveDocument(const TiXmlDocument& doc, const std::wstring& path) {
    std::wstring temp = path + L".tmp";
    FILE* f = _wfopen(temp.c_str(), L"wb");
    if (f == nullptr) return false;
    bool ok = doc.SaveFile(f);
    ok = (std::fclose(f) == 0) && ok;
    if (ok)
        ok = ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
             0;
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

const std::wstring kUninstallRoot = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::wstring ReadUninstallValue(const std::wstring& gameCode, const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, (kUninstallRoot + gameCode).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    // 520 bytes: at most 259 characters and the terminator; one more unit stays zero for a value
    // stored without its terminator.
    wchar_t buf[261] = {};
    DWORD size = 520;
    DWORD type = 0;
    LONG rc = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
    std::wstring text(buf);
    if (text.size() > 259) return std::wstring();
    return text;
}

std::wstring Trimmed(const std::wstring& text) {
    size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

std::wstring ExpandedEnvironment(const std::wstring& text) {
    DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) return text;
    std::wstring out(needed, L'\0');
    DWORD written = ::ExpandEnvironmentStringsW(text.c_str(), &out[0], needed);
    if (written == 0 || written > needed) return text;
    out.resize(written - 1);
    return out;
}

// The file of a DisplayIcon value as installers write it: "C:\dir\x.exe",0 or C:\dir\x.exe,0 or
// with %VARIABLES%; empty when the value cannot be read as one.
std::wstring DisplayIconFile(const std::wstring& value) {
    std::wstring text = Trimmed(ExpandedEnvironment(value));
    if (text.empty()) return text;
    if (text[0] == L'"') {
        size_t close = text.find(L'"', 1);
        if (close == std::wstring::npos) return std::wstring();
        return text.substr(1, close - 1);
    }
    size_t comma = text.rfind(L',');
    if (comma != std::wstring::npos) {
        std::wstring index = Trimmed(text.substr(comma + 1));
        size_t digits = !index.empty() && index[0] == L'-' ? 1 : 0;
        if (index.size() > digits && index.find_first_not_of(L"0123456789", digits) == std::wstring::npos)
            text = Trimmed(text.substr(0, comma));
    }
    return text;
}

}  // namespace

std::wstring GetSettingFilePath() {
    std::wstring dir = GetLocalAppDataDir() + L"\\" + kDataFolderName;
    if (::GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES)
        ::CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\setting.xml";
}

bool SaveSettingElement(const std::string& name, const std::wstring& value, const std::wstring& path) {
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        switch (LoadDocument(doc, path)) {
            case LoadResult::kLoaded:
                root = doc.FirstChildElement();
                break;
            case LoadResult::kCannotOpen:
                // Locked or not ours to read: left as it is.
                return false;
            case LoadResult::kUnreadable:
                // What another program or the platform kept there is not lost with a new file: the
                // old one is kept aside (one copy, the latest) before the new one is written.
                if (!::MoveFileExW(path.c_str(), (path + L".bad").c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                    LOADER_LOG(kLogError, L"setting.xml cannot be read nor kept aside: " +
                                              std::to_wstring(::GetLastError()));
                    return false;
                }
                LOADER_LOG(kLogError, L"setting.xml cannot be read, kept as setting.xml.bad");
                doc.Clear();
                doc.ClearError();
                break;
            case LoadResult::kEmpty:
                break;
        }
    }
    if (root == nullptr) root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement(kRootElement)));
    TiXmlElement* element = root->FirstChildElement(name.c_str());
    if (element != nullptr) {
        element->Clear();
    } else {
        element = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement(name.c_str())));
    }
    element->LinkEndChild(new TiXmlText(WideToMultiByte(CP_UTF8, value).c_str()));
    return SaveDocument(doc, path);
}

bool LoadSettingElement(const std::string& name, const std::wstring& path, std::wstring& result) {
    TiXmlDocument doc;
    if (LoadDocument(doc, path) != LoadResult::kLoaded) return false;
    TiXmlElement* element = doc.FirstChildElement()->FirstChildElement(name.c_str());
    if (element == nullptr) return false;
    TiXmlNode* first = element->FirstChild();
    if (first != nullptr && first->ToText() != nullptr) {
        result = MultiByteToWide(CP_UTF8, first->ToText()->ValueStr());
    }
    return true;
}

bool SaveWindowIdSetting(std::wstring value, const std::wstring& path) {
    return SaveSettingElement(kWindowIdElement, value, path);
}

bool SaveLoginSourceSetting(std::wstring value, const std::wstring& path) {
    return SaveSettingElement(kLoginSourceElement, value, path);
}

bool LoadWindowIdSetting(const std::wstring& path, std::wstring& result) {
    return LoadSettingElement(kWindowIdElement, path, result);
}

bool LoadLoginSourceSetting(const std::wstring& path, std::wstring& result) {
    return LoadSettingElement(kLoginSourceElement, path, result);
}

bool SaveWindowClassSetting(const std::wstring& value, const std::wstring& path) {
    return SaveSettingElement(kWindowClassElement, value, path);
}

bool LoadWindowClassSetting(const std::wstring& path, std::wstring& result) {
    return LoadSettingElement(kWindowClassElement, path, result);
}

bool IsPageHost(const std::wstring& text) {
    const size_t colon = text.find(L':');
    const std::wstring host = text.substr(0, colon);
    if (host.empty() || host.size() > 253) return false;
    // Dot-separated labels of letters, digits and hyphens, none empty, none at a label's edge.
    size_t label = 0;
    for (size_t i = 0; i <= host.size(); ++i) {
        const wchar_t c = i < host.size() ? host[i] : L'.';
        if (c == L'.') {
            if (i == label || i - label > 63 || host[label] == L'-' || host[i - 1] == L'-') return false;
            label = i + 1;
        } else if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-')) {
            return false;
        }
    }
    if (colon == std::wstring::npos) return true;
    const std::wstring port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    unsigned long value = 0;
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    return value >= 1 && value <= 65535;
}

bool LoadPageHostSetting(const std::wstring& path, std::wstring& result) {
    std::wstring host;
    if (!LoadSettingElement(kPageHostElement, path, host) || !IsPageHost(host)) return false;
    result = host;
    return true;
}

std::wstring GetInstallDir(const std::wstring& gameCode) {
    std::wstring file = DisplayIconFile(ReadUninstallValue(gameCode, L"DisplayIcon"));
    ReplaceAll(file, L"/", L"\\");
    size_t pos = file.rfind(L'\\');
    if (pos == std::wstring::npos || ::PathIsRelativeW(file.c_str())) return std::wstring();
    std::wstring dir = file.substr(0, pos + 1);
    std::wstring name = file.substr(pos + 1);
    // The value names the game's launcher or loader, in a folder that still holds the launcher; a
    // key left by an uninstall or a moved install names nothing to start.
    const std::wstring launcher = gameCode + L".exe";
    const std::wstring loader = gameCode + L"_main.exe";
    if (::lstrcmpiW(name.c_str(), launcher.c_str()) != 0 && ::lstrcmpiW(name.c_str(), loader.c_str()) != 0)
        return std::wstring();
    if (!IsExistingFile(dir + launcher)) return std::wstring();
    return dir;
}

std::wstring GetBagFileParam(const std::wstring& gameCode) {
    return ReadUninstallValue(gameCode, L"FileParam");
}
