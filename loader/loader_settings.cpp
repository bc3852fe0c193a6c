#include "loader_settings.h"

#include <windows.h>

#include <cstdio>
#include <tinyxml.h>

#include "common_utils.h"
#include "loader_constants.h"

namespace {

const char kWindowIdElement[] = "pzwindowid";
const char kLoginSourceElement[] = "loginsource";
const char kPageHostElement[] = "pagehost";

// TinyXML opens files by ANSI name, which cannot reach a profile folder with other characters:
// open them by wide name and hand TinyXML the stream.
bool LoadDocument(TiXmlDocument& doc, const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (f == nullptr) return false;
    bool ok = doc.LoadFile(f);
    std::fclose(f);
    return ok;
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
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("settings")));
    } else {
        if (!LoadDocument(doc, path)) return false;
        root = doc.FirstChildElement();
        if (root == nullptr) return false;
    }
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
    if (!LoadDocument(doc, path)) return false;
    TiXmlElement* root = doc.FirstChildElement();
    if (root == nullptr) return false;
    TiXmlElement* element = root->FirstChildElement(name.c_str());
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

bool LoadPageHostSetting(const std::wstring& path, std::wstring& result) {
    std::wstring host;
    if (!LoadSettingElement(kPageHostElement, path, host) || host.empty()) return false;
    result = host;
    return true;
}

std::wstring GetInstallDir(const std::wstring& gameCode) {
    std::wstring dir = ReadUninstallValue(gameCode, L"DisplayIcon");
    if (dir.empty()) return dir;
    ReplaceAll(dir, L"/", L"\\");
    size_t pos = dir.rfind(L'\\');
    if (pos != std::wstring::npos) dir.erase(pos + 1);
    return dir;
}

std::wstring GetBagFileParam(const std::wstring& gameCode) {
    return ReadUninstallValue(gameCode, L"FileParam");
}
