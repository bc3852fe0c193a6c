// Double of the Nimbo platform's game engine NimboGameEngine.dll: GameEngine_Init,
// GameEngine_GetInterface and GameEngine_Release, undecorated (nimbo_game_engine_double.def),
// __cdecl; the interface is an object with five operations in its table, of which the third
// (ShowMiniPaySalesWnd, seven texts) and the fifth (GetGameParam) do something. Its answers come
// from QV_NIMBO_ENGINE, read at each call: ";"-separated entries
//   init=0            GameEngine_Init answers false
//   interface=<n>     GameEngine_GetInterface answers n (0 when unset)
//   nullinterface     ... and leaves the interface null
//   param=<text>      the game param (default a=1&uid=77&b=2; "param=" gives size 0)
// Every call is recorded (partner_sdk_record.h; default nimbo_engine_calls.txt beside it):
//   GameEngine_Init name=<name> mode=<mode> window=<decimal handle>
//   GameEngine_GetInterface -> <n>
//   GetGameParam size=<size> -> <result>
//   ShowMiniPaySalesWnd <t1>|<t2>|...|<t7>
//   slot <n>            an operation that the launcher must not call
//   GameEngine_Release
//   unloaded            the module left the process
// Built also without GameEngine_Init and without GameEngine_GetInterface.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "partner_sdk_record.h"

namespace {

void Record(const std::string& line) { doubles::RecordSdkCall(L"nimbo_engine_calls.txt", line); }

// The value of an entry of QV_NIMBO_ENGINE; found tells whether it is there.
std::string Setting(const std::string& name, bool* found) {
    std::string all = doubles::ToUtf8(doubles::EnvText(L"QV_NIMBO_ENGINE"));
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        std::string entry = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (entry == name || entry.compare(0, name.size() + 1, name + "=") == 0) {
            *found = true;
            return entry.size() > name.size() ? entry.substr(name.size() + 1) : std::string();
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    *found = false;
    return std::string();
}

std::string Param() {
    bool found = false;
    std::string param = Setting("param", &found);
    return found ? param : "a=1&uid=77&b=2";
}

class Engine {
  public:
    virtual void Slot1() { Record("slot 1"); }
    virtual void Slot2() { Record("slot 2"); }
    virtual bool ShowMiniPaySalesWnd(const char* a, const char* b, const char* c, const char* d, const char* e,
                                     const char* f, const char* g) {
        const char* texts[] = {a, b, c, d, e, f, g};
        std::string line = "ShowMiniPaySalesWnd ";
        for (int i = 0; i < 7; ++i) line += std::string(i ? "|" : "") + (texts[i] ? texts[i] : "(null)");
        Record(line);
        return true;
    }
    virtual void Slot4() { Record("slot 4"); }
    virtual int GetGameParam(char* buffer, int size) {
        std::string param = Param();
        int result = 0;
        if (!buffer) {
            result = param.empty() ? 0 : static_cast<int>(param.size()) + 1;
        } else if (size > static_cast<int>(param.size())) {
            std::memcpy(buffer, param.c_str(), param.size() + 1);
            result = 1;
        }
        Record("GetGameParam size=" + std::to_string(size) + " -> " + std::to_string(result));
        return result;
    }
    virtual ~Engine() = default;
};

Engine g_engine;

}  // namespace

extern "C" {

bool __cdecl GameEngine_Init(const char* name, int mode, HWND gameWindow) {
    Record(std::string("GameEngine_Init name=") + (name ? name : "(null)") + " mode=" + std::to_string(mode) +
           " window=" + std::to_string(reinterpret_cast<ULONG_PTR>(gameWindow)));
    bool found = false;
    const std::string answer = Setting("init", &found);
    return !(found && answer == "0");
}

unsigned char __cdecl GameEngine_GetInterface(void** engineInterface) {
    bool found = false;
    unsigned char result = static_cast<unsigned char>(std::atoi(Setting("interface", &found).c_str()));
    bool null = false;
    Setting("nullinterface", &null);
    if (engineInterface) *engineInterface = null ? nullptr : static_cast<void*>(&g_engine);
    Record("GameEngine_GetInterface -> " + std::to_string(result));
    return result;
}

void __cdecl GameEngine_Release() { Record("GameEngine_Release"); }

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only on FreeLibrary: at process end the record no longer matters.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Record("unloaded");
    return TRUE;
}
