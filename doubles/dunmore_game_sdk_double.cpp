// Double of the Dunmore partner's SDK library DunmoreGameSDK.dll: ZMSDKInit keeps the callback,
// ZMSDKLogin takes the login JSON and answers through the callback as QV_DUNMORE_CALLBACK says:
//   sync (default)   inside ZMSDKLogin, on the caller's thread
//   thread <ms>      from a thread of its own, that many milliseconds after ZMSDKLogin returned
//   never            not at all
// with the text of QV_DUNMORE_RESULT (default {"retcode":"success","age":"18","data":{"tgt":"a",
// "token":"b","result":"ok"}}). Exports undecorated (dunmore_game_sdk_double.def), __cdecl. Every
// call is recorded (partner_sdk_record.h; default dunmore_calls.txt beside the library):
//   ZMSDKInit
//   ZMSDKLogin <the login JSON, UTF-8>
//   callback <sync|thread> -> <0|1>        after the callback returned
//   ZMSDKLogin returned
// Built also without ZMSDKLogin (dunmore_game_sdk_nologin.def).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "partner_sdk_record.h"

namespace {

using ResultCallback = bool(__cdecl*)(wchar_t* json);

ResultCallback g_callback = nullptr;

void Record(const std::string& line) { doubles::RecordSdkCall(L"dunmore_calls.txt", line); }

std::wstring ResultText() {
    std::wstring text = doubles::EnvText(L"QV_DUNMORE_RESULT");
    return text.empty() ? L"{\"retcode\":\"success\",\"age\":\"18\",\"data\":{\"tgt\":\"a\",\"token\":\"b\",\"result\":\"ok\"}}"
                        : text;
}

void Answer(ResultCallback callback, const char* how) {
    std::wstring text = ResultText();
    bool result = callback ? callback(&text[0]) : false;
    Record(std::string("callback ") + how + " -> " + (result ? "1" : "0"));
}

struct Delayed {
    ResultCallback callback;
    DWORD ms;
    HMODULE self;
};

DWORD WINAPI AnswerLater(LPVOID param) {
    Delayed job = *static_cast<Delayed*>(param);
    delete static_cast<Delayed*>(param);
    Sleep(job.ms);
    Answer(job.callback, "thread");
    // The thread holds the library until it is done.
    FreeLibraryAndExitThread(job.self, 0);
}

}  // namespace

extern "C" {

void __cdecl ZMSDKInit(ResultCallback callback) {
    g_callback = callback;
    Record("ZMSDKInit");
}

void __cdecl ZMSDKLogin(wchar_t* json) {
    Record("ZMSDKLogin " + doubles::ToUtf8(json ? json : L"(null)"));
    std::wstring how = doubles::EnvText(L"QV_DUNMORE_CALLBACK");
    if (how.empty() || how == L"sync") {
        Answer(g_callback, "sync");
    } else if (how.compare(0, 7, L"thread ") == 0) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ZMSDKLogin), &self);
        auto* job = new Delayed{g_callback, static_cast<DWORD>(_wtoi(how.c_str() + 7)), self};
        HANDLE thread = CreateThread(nullptr, 0, AnswerLater, job, 0, nullptr);
        if (thread) {
            CloseHandle(thread);
        } else {
            delete job;
            FreeLibrary(self);
        }
    }
    Record("ZMSDKLogin returned");
}

}  // extern "C"
