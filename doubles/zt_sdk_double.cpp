// Double of the ZT partner's SDK library ZtSDKCSharpDLL.dll, built from the launcher's own
// declarations of its exports (launcher/channels/sdk/ZtSdkExports.h: undecorated, __cdecl). The
// registering exports keep their callback; the SDK's answers come from a thread of the library's
// own, after the delay and with the text of a scenario variable ("<ms> <text>", or "never"):
//   QV_ZT_INIT           after SetupAsync                       (default "200 1")
//   QV_ZT_LOGIN          after OpenZtLogin                      (default "200 {"open_id":"zt-1001","token":"zt-login-token"}")
//   QV_ZT_ANTI_ADDICTION after OpenZtLogin, the anti-addiction stop (default never)
//   QV_ZT_RATING         after IsRatingReview                   (default "100 1")
//   QV_ZT_RATING_VIEW    after ShowRatingReview                 (default "100 1")
//   QV_ZT_STORE_CLOSE    after OpenZtStore, the store closed    (default never)
//   QV_ZT_BUBBLE         "0": IsOpenZtBubble answers false      (default true)
// Every call is recorded (partner_sdk_record.h; default zt_calls.txt beside the library):
//   InitCompleteEvents, SetupAsync <app id>, AntiAddictionCloseGameEvent, LoginCompleteEvents,
//   OpenZtLogin, PayWindowCloseEvent, OpenZtStore <json>, IsRatingReviewEvents, IsRatingReview,
//   ShowRatingReviewEvents, ShowRatingReview, IsOpenZtBubble, OpenZtBubble,
//   LoadZtExitAdvert <text>, OpenExitAdvert,
//   callback <name> -> <result>     after an answer was delivered
//   unloaded                        when the library is let go (not at process exit)
// Built also with only the two init exports (zt_sdk_double_initonly.def) and without
// InitCompleteEvents (zt_sdk_double_noinit.def).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "ZtSdkExports.h"
#include "partner_sdk_record.h"

namespace {

ZtSdkCallback g_init = nullptr;
ZtSdkCallback g_login = nullptr;
ZtSdkCallback g_antiAddiction = nullptr;
ZtSdkCallback g_rating = nullptr;
ZtSdkCallback g_ratingView = nullptr;
ZtSdkCallback g_storeClosed = nullptr;

void Record(const std::string& line) { doubles::RecordSdkCall(L"zt_calls.txt", line); }

struct Answer {
    ZtSdkCallback callback;
    std::string name;
    std::string text;
    DWORD ms;
    HMODULE self;
};

DWORD WINAPI AnswerLater(LPVOID param) {
    Answer job = *static_cast<Answer*>(param);
    delete static_cast<Answer*>(param);
    Sleep(job.ms);
    const int result = job.callback ? job.callback(job.text.c_str()) : -1;
    Record("callback " + job.name + " -> " + std::to_string(result));
    // The thread holds the library until it is done.
    FreeLibraryAndExitThread(job.self, 0);
}

// Answers through the callback as the scenario variable says (its default when unset).
void AnswerAsScripted(const wchar_t* variable, const char* fallback, ZtSdkCallback callback, const std::string& name) {
    std::string how = doubles::ToUtf8(doubles::EnvText(variable));
    if (how.empty()) how = fallback;
    if (how == "never") return;
    const size_t blank = how.find(' ');
    const DWORD ms = static_cast<DWORD>(std::atoi(how.substr(0, blank).c_str()));
    const std::string text = blank == std::string::npos ? std::string() : how.substr(blank + 1);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&AnswerLater), &self);
    auto* job = new Answer{callback, name, text, ms, self};
    HANDLE thread = CreateThread(nullptr, 0, AnswerLater, job, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
    } else {
        delete job;
        FreeLibrary(self);
    }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Record("unloaded");
    return TRUE;
}

void __cdecl InitCompleteEvents(ZtSdkCallback callback) {
    g_init = callback;
    Record("InitCompleteEvents");
}

void __cdecl SetupAsync(const char* appId) {
    Record(std::string("SetupAsync ") + (appId ? appId : "(null)"));
    AnswerAsScripted(L"QV_ZT_INIT", "200 1", g_init, "init");
}

void __cdecl AntiAddictionCloseGameEvent(ZtSdkCallback callback) {
    g_antiAddiction = callback;
    Record("AntiAddictionCloseGameEvent");
}

void __cdecl LoginCompleteEvents(ZtSdkCallback callback) {
    g_login = callback;
    Record("LoginCompleteEvents");
}

void __cdecl OpenZtLogin() {
    Record("OpenZtLogin");
    AnswerAsScripted(L"QV_ZT_LOGIN", "200 {\"open_id\":\"zt-1001\",\"token\":\"zt-login-token\"}", g_login, "login");
    AnswerAsScripted(L"QV_ZT_ANTI_ADDICTION", "never", g_antiAddiction, "anti-addiction");
}

void __cdecl PayWindowCloseEvent(ZtSdkCallback callback) {
    g_storeClosed = callback;
    Record("PayWindowCloseEvent");
}

void __cdecl OpenZtStore(const char* json) {
    Record(std::string("OpenZtStore ") + (json ? json : "(null)"));
    AnswerAsScripted(L"QV_ZT_STORE_CLOSE", "never", g_storeClosed, "store closed");
}

void __cdecl IsRatingReviewEvents(ZtSdkCallback callback) {
    g_rating = callback;
    Record("IsRatingReviewEvents");
}

void __cdecl IsRatingReview() {
    Record("IsRatingReview");
    AnswerAsScripted(L"QV_ZT_RATING", "100 1", g_rating, "is rating");
}

void __cdecl ShowRatingReviewEvents(ZtSdkCallback callback) {
    g_ratingView = callback;
    Record("ShowRatingReviewEvents");
}

void __cdecl ShowRatingReview() {
    Record("ShowRatingReview");
    AnswerAsScripted(L"QV_ZT_RATING_VIEW", "100 1", g_ratingView, "rating view");
}

bool __cdecl IsOpenZtBubble() {
    Record("IsOpenZtBubble");
    return doubles::EnvText(L"QV_ZT_BUBBLE") != L"0";
}

void __cdecl OpenZtBubble() { Record("OpenZtBubble"); }

void __cdecl LoadZtExitAdvert(const char* text) { Record(std::string("LoadZtExitAdvert ") + (text ? text : "(null)")); }

void __cdecl OpenExitAdvert() { Record("OpenExitAdvert"); }

}  // extern "C"
