#include "game_exit_relay.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common_utils.h"
#include "hall_copy_data.h"
#include "json_text.h"
#include "loader_constants.h"
#include "loader_settings.h"
#include "logger.h"

namespace {

// A JSON integer, or a number with an integral value, within the 32-bit range.
int IntegerMember(const Json::Value& object, const char* name) {
    const Json::Value& member = object[name];
    if (member.isNumeric() && member.isInt()) return member.asInt();
    return 0;
}

bool PlatformClientRuns() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
         more = ::Process32NextW(snapshot, &entry)) {
        found = ::lstrcmpiW(entry.szExeFile, kPlatformExeName) == 0;
    }
    ::CloseHandle(snapshot);
    return found;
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
    LOADER_LOG(kLogInfo, L"game exit notify:" + text);
    HallCopyDataRecord record = MakeHallCopyDataRecord(gameId);

    bool delivered = false;
    std::wstring path = GetSettingFilePath();
    std::wstring source;
    if (LoadLoginSourceSetting(path, source) && !source.empty()) {
        std::wstring windowId;
        if (LoadWindowIdSetting(path, windowId)) {
            HWND saved = HwndFromDecimal(windowId.c_str());
            if (saved != nullptr && ::IsWindow(saved)) delivered = SendHallCopyData(saved, record);
        }
    }
    if (!delivered && PlatformClientRuns()) {
        HWND client = ::FindWindowW(nullptr, kPlatformWindowTitle);
        if (client != nullptr && ::IsWindow(client)) delivered = SendHallCopyData(client, record);
    }
    LOADER_LOG(kLogInfo, delivered ? L"game exit notice delivered" : L"game exit notice not delivered");
    return delivered ? kGameExitDelivered : kGameExitUndelivered;
}
