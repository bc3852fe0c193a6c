// Double of the Nimbo hall's library NimboGameLauncher.dll: the three exports the hall gives the
// launcher, undecorated (nimbo_game_launcher_double.def), __cdecl. Every call is recorded (see
// partner_sdk_record.h; default nimbo_calls.txt beside the library):
//   ZK_UserAuthentic window=<decimal handle> class=<class> visible=<0|1> enabled=<0|1> own=<0|1> -> <result>
//       (own: the window's process is the one in QV_NIMBO_GAME_PID; 1 when that is unset)
//   ZK_OpenNimboGame
//   ZK_OpenPayUrl <text>
// ZK_UserAuthentic answers the number in QV_NIMBO_AUTH_RESULT (2, keep the game, when unset); with
// "hang" it records "-> hang" and never returns (a hall library that blocks).
// Built also without ZK_UserAuthentic (nimbo_game_launcher_noauth.def).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "partner_sdk_record.h"

namespace {

void Record(const std::string& line) { doubles::RecordSdkCall(L"nimbo_calls.txt", line); }

std::string WindowText(HWND window) {
    wchar_t cls[256] = {};
    if (window) GetClassNameW(window, cls, 256);
    DWORD pid = 0;
    if (window) GetWindowThreadProcessId(window, &pid);
    std::wstring want = doubles::EnvText(L"QV_NIMBO_GAME_PID");
    bool own = want.empty() || pid == static_cast<DWORD>(_wtoi(want.c_str()));
    char head[64];
    wsprintfA(head, "window=%lu", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
    return std::string(head) + " class=" + doubles::ToUtf8(cls) +
           " visible=" + (window && IsWindowVisible(window) ? "1" : "0") +
           " enabled=" + (window && IsWindowEnabled(window) ? "1" : "0") + " own=" + (own ? "1" : "0");
}

}  // namespace

extern "C" {

int __cdecl ZK_UserAuthentic(HWND gameWindow) {
    std::wstring text = doubles::EnvText(L"QV_NIMBO_AUTH_RESULT");
    if (text == L"hang") {
        Record("ZK_UserAuthentic " + WindowText(gameWindow) + " -> hang");
        Sleep(INFINITE);
    }
    int result = text.empty() ? 2 : _wtoi(text.c_str());
    Record("ZK_UserAuthentic " + WindowText(gameWindow) + " -> " + std::to_string(result));
    return result;
}

void __cdecl ZK_OpenNimboGame() { Record("ZK_OpenNimboGame"); }

void __cdecl ZK_OpenPayUrl(const char* url) { Record(std::string("ZK_OpenPayUrl ") + (url ? url : "(null)")); }

}  // extern "C"
