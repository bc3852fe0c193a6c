#include "game_exit_relay.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "common_utils.h"
#include "hall_copy_data.h"
#include "json_text.h"
#include "loader_constants.h"
#include "loader_settings.h"
#include "logger.h"
#include "window_utils.h"

namespace {

// A JSON integer, or a number with an integral value, within the 32-bit range.
int IntegerMember(const Json::Value& object, const char* name) {
    const Json::Value& member = object[name];
    if (member.isNumeric() && member.isInt()) return member.asInt();
    return 0;
}

// Ids of the running platform client processes ("Glimmora.exe").
std::vector<DWORD> PlatformClientProcesses() {
    std::vector<DWORD> ids;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (::lstrcmpiW(entry.szExeFile, kPlatformExeName) == 0) ids.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return ids;
}

// The platform client's window: titled like the platform and owned by one of its processes. Any
// program can title a window so (an Explorer window of the loader's data folder is one).
HWND FindPlatformClientWindow(const std::vector<DWORD>& clients) {
    for (HWND window = ::FindWindowExW(nullptr, nullptr, nullptr, kPlatformWindowTitle); window != nullptr;
         window = ::FindWindowExW(nullptr, window, nullptr, kPlatformWindowTitle)) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (std::find(clients.begin(), clients.end(), pid) != clients.end()) return window;
    }
    return nullptr;
}

// The platform window saved by the loader window, while it is still the window that was saved.
HWND SavedPlatformWindow(const std::wstring& path) {
    std::wstring source;
    if (!LoadLoginSourceSetting(path, source) || source.empty()) return nullptr;
    std::wstring windowId;
    if (!LoadWindowIdSetting(path, windowId)) return nullptr;
    HWND saved = HwndFromDecimal(windowId.c_str());
    if (saved == nullptr || !::IsWindow(saved)) return nullptr;
    // A platform that restarted leaves a handle that the system may have given to another
    // program's window. Files saved without the class name the handle alone, as they always did.
    std::wstring savedClass;
    if (LoadWindowClassSetting(path, savedClass) && !savedClass.empty() &&
        !SameWindowClass(WindowClassName(saved), savedClass)) {
        LOADER_LOG(kLogInfo, L"saved platform window now belongs to another class, skipped");
        return nullptr;
    }
    return saved;
}

}  // namespace

bool ParseGameExitNotice(const std::wstring& text, int* gameId) {
    *gameId = 0;
    std::string narrow = WideToMultiByte(CP_UTF8, text);
    Json::Value root;
    if (ParseJsonText(narrow, root)) {
        if (!root.isObject()) return false;
        if (IntegerMember(root, "type") != 1) return false;
        *gameId = IntegerMember(root, "game_id");
        return true;
    }
    LOADER_LOG(kLogError, L"reader.parse:" + MaskSecrets(text) + L" false");
    // {"type":1} on the launcher's command line loses its quotes on the way.
    if (text == L"type:1" || text == L"{type:1}") {
        LOADER_LOG(kLogError, L"get type:1");
        return true;
    }
    return false;
}

int IsGameExit(const CommandText& text) {
    LOADER_LOG(kLogInfo, L"IsGameExit:" + MaskSecrets(text));
    int gameId = 0;
    if (!ParseGameExitNotice(text, &gameId)) return kNotGameExit;
    LOADER_LOG(kLogInfo, L"game exit notify:" + MaskSecrets(text));
    HallCopyDataRecord record = MakeHallCopyDataRecord(gameId);

    bool delivered = false;
    HWND saved = SavedPlatformWindow(GetSettingFilePath());
    if (saved != nullptr) delivered = SendHallCopyData(saved, record);
    if (!delivered) {
        std::vector<DWORD> clients = PlatformClientProcesses();
        HWND client = clients.empty() ? nullptr : FindPlatformClientWindow(clients);
        if (client != nullptr) delivered = SendHallCopyData(client, record);
    }
    LOADER_LOG(kLogInfo, delivered ? L"game exit notice delivered" : L"game exit notice not delivered");
    return delivered ? kGameExitDelivered : kGameExitUndelivered;
}
