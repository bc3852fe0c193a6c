// Double of the web-window library RuzeWndDll.dll. It records every call in ruzewnd_calls.txt
// beside it and, when a login page or window opens, plays the scenario that the test set in the
// environment variable QV_RUZEWND_SCENARIO: entries separated by ";", or "@<file>" for a file
// with one entry per line (blank lines and lines beginning with "#" are skipped). Entries:
//   message=<code>|<text>|<f1>|...|<f14>  the message callback with the login result: code, text
//                                         and the fourteen fields of the user in their order
//                                         (user_id, pf, gkey, login_server_id, login_time,
//                                         vip_level, is_adult, reserved8, reserved9, pf_key,
//                                         user_key, age, tgt, token); missing fields are empty
//   cookie=<first>|<cookie>               the cookie callback
//   delay=<ms>                            wait before the next entry
//   never                                 nothing more: the login stays unanswered
// "%XX" in a field stands for the byte XX (for "|", ";" or "%" in a text). Entries run in order
// on the thread that opened the login, from a timer there (as the launcher expects of the
// library): those between two delays one right after the other.
// Built also without its export and with an export that returns null.
#include <windows.h>

#include <algorithm>
#include <cctype>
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

// "%XX" to the byte XX; any other text stays.
std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The entries of the scenario, in order.
std::vector<std::string> Scenario() {
    std::vector<char> buffer(64 * 1024);
    DWORD n = ::GetEnvironmentVariableA("QV_RUZEWND_SCENARIO", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    std::string text(buffer.data(), n);
    std::vector<std::string> entries;
    if (text[0] == '@') {
        std::string file = doubles::ReadWholeFile(doubles::FromUtf8(text.substr(1)));
        for (std::string line : Split(file, '\n')) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] != '#') entries.push_back(line);
        }
    } else {
        for (const std::string& entry : Split(text, ';'))
            if (!entry.empty()) entries.push_back(entry);
    }
    return entries;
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

    // Plays the entries of the scenario up to the next delay, and schedules the rest after it.
    void Next() {
        const unsigned opening = opening_;
        UINT wait = 0;
        while (next_ < pending_.size() && wait == 0 && opening == opening_) {
            const std::string entry = pending_[next_++];
            if (entry.compare(0, 8, "message=") == 0 && message_) {
                auto parts = Split(entry.substr(8), '|');
                parts.resize(16);
                for (std::string& part : parts) part = PercentDecoded(part);
                CORVEXDLL::tagPFUserInfo user;
                std::string* fields[] = {&user.user_id,    &user.pf,        &user.gkey,     &user.login_server_id,
                                         &user.login_time, &user.vip_level, &user.is_adult, &user.reserved8,
                                         &user.reserved9,  &user.pf_key,    &user.user_key, &user.age,
                                         &user.tgt,        &user.token};
                for (size_t i = 0; i < 14; ++i) *fields[i] = parts[i + 2];
                RuzeMessageCallback callback = message_;  // the callback may replace it
                bool answer = callback(std::atoi(parts[0].c_str()), parts[1], user);
                Record(std::string("message delivered answer=") + (answer ? "1" : "0") + Thread());
            } else if (entry.compare(0, 7, "cookie=") == 0 && cookie_) {
                auto parts = Split(entry.substr(7), '|');
                parts.resize(2);
                RuzeCookieCallback callback = cookie_;
                bool answer = callback(PercentDecoded(parts[0]), PercentDecoded(parts[1]));
                Record(std::string("cookie delivered answer=") + (answer ? "1" : "0") + Thread());
            } else if (entry.compare(0, 6, "delay=") == 0) {
                wait = static_cast<UINT>(std::max(10, std::atoi(entry.c_str() + 6)));
            } else if (entry == "never") {
                Record("login left unanswered");
                next_ = pending_.size();
            }
        }
        // A callback that opened a new login has started that login's own scenario.
        if (opening != opening_) return;
        if (wait != 0 && next_ < pending_.size()) ::SetTimer(nullptr, 0, wait, &RuzeWndDouble::Tick);
    }

private:
    void ScheduleLogin() {
        pending_ = Scenario();
        next_ = 0;
        ++opening_;
        openThread_ = ::GetCurrentThreadId();
        if (!pending_.empty()) ::SetTimer(nullptr, 0, 10, &RuzeWndDouble::Tick);
    }
    std::string Thread() const { return ::GetCurrentThreadId() == openThread_ ? " thread=opener" : " thread=other"; }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);

    RuzeMessageCallback message_;
    RuzeCookieCallback cookie_;
    std::vector<std::string> pending_;
    size_t next_ = 0;
    unsigned opening_ = 0;  // counts the logins opened
    DWORD openThread_ = 0;
};

RuzeWndDouble g_double;

void CALLBACK RuzeWndDouble::Tick(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    g_double.Next();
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
