// Double of the web-window library RuzeWndDll.dll. It records every call in ruzewnd_calls.txt
// beside it and follows a scenario from the environment variable QV_RUZEWND_SCENARIO, read when a
// login page or window opens; entries separated by ";":
//   message=<code>|<text>|<user id>   the message callback, after the login opened
//   cookie=<first>|<cookie>           the cookie callback, after the login opened
// Callbacks arrive on the thread that opened the login (by a thread timer there), as the launcher
// expects of the library. Built also without its export and with an export that returns null.
#include <windows.h>

#include <string>
#include <vector>

#include "DoubleLog.h"
#include "IRuzeWnd.h"

namespace {

void Record(const std::string& line) { doubles::AppendLine(L"ruzewnd_calls.txt", line); }

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        size_t end = s.find(sep, pos);
        out.push_back(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

std::string Scenario() {
    char buffer[4096] = {};
    DWORD n = ::GetEnvironmentVariableA("QV_RUZEWND_SCENARIO", buffer, sizeof(buffer));
    return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

std::string Text(const char* text) { return text != nullptr ? text : "<null>"; }

class RuzeWndDouble final : public IRuzeWnd {
public:
    void Init(HINSTANCE instance) override { Record(std::string("Init ") + (instance ? "instance" : "null")); }
    void OpenLoginWindow(const char* url, const char* title) override {
        Record("OpenLoginWindow " + Text(url) + " title=" + Text(title));
        ScheduleLogin();
    }
    void OpenUrlWindow(const char* url, int width, int height, int flag) override {
        Record("OpenUrlWindow " + Text(url) + " " + std::to_string(width) + "x" + std::to_string(height) +
               " flag=" + std::to_string(flag));
    }
    void OpenUrlInKeyedWindow(const char* key, const char* url) override {
        Record("OpenUrlInKeyedWindow key=" + Text(key) + " " + Text(url));
    }
    void SendText(const char* text) override { Record("SendText " + Text(text)); }
    void OpenLoginPage(const char* url) override {
        Record("OpenLoginPage " + Text(url));
        ScheduleLogin();
    }
    void OpenUrl(const char* url) override { Record("OpenUrl " + Text(url)); }
    void Reserved7() override { Record("Reserved7"); }
    void SetMessageCallback(RuzeMessageCallback callback) override {
        Record(std::string("SetMessageCallback ") + (callback ? "set" : "empty"));
        message_ = std::move(callback);
    }
    void SetCookieCallback(RuzeCookieCallback callback) override {
        Record(std::string("SetCookieCallback ") + (callback ? "set" : "empty"));
        cookie_ = std::move(callback);
    }

    void Deliver() {
        for (const std::string& entry : Split(pending_, ';')) {
            if (entry.compare(0, 8, "message=") == 0 && message_) {
                auto parts = Split(entry.substr(8), '|');
                parts.resize(3);
                CORVEXDLL::tagPFUserInfo user;
                user.user_id = parts[2];
                bool answer = message_(std::atoi(parts[0].c_str()), parts[1], user);
                Record(std::string("message delivered answer=") + (answer ? "1" : "0") + Thread());
            } else if (entry.compare(0, 7, "cookie=") == 0 && cookie_) {
                auto parts = Split(entry.substr(7), '|');
                parts.resize(2);
                bool answer = cookie_(parts[0], parts[1]);
                Record(std::string("cookie delivered answer=") + (answer ? "1" : "0") + Thread());
            }
        }
        pending_.clear();
    }

private:
    void ScheduleLogin() {
        pending_ = Scenario();
        openThread_ = ::GetCurrentThreadId();
        if (!pending_.empty()) ::SetTimer(nullptr, 0, 10, &RuzeWndDouble::Tick);
    }
    std::string Thread() const { return ::GetCurrentThreadId() == openThread_ ? " thread=opener" : " thread=other"; }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);

    RuzeMessageCallback message_;
    RuzeCookieCallback cookie_;
    std::string pending_;
    DWORD openThread_ = 0;
};

RuzeWndDouble g_double;

void CALLBACK RuzeWndDouble::Tick(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    g_double.Deliver();
}

}  // namespace

#ifndef RUZEWND_WITHOUT_EXPORT
extern "C" __declspec(dllexport) IRuzeWnd* getInstance() {
#ifdef RUZEWND_NULL_INSTANCE
    Record("getInstance null");
    return nullptr;
#else
    Record("getInstance");
    return &g_double;
#endif
}
#endif
