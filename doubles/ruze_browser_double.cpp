// Double of the web-view library browserSource\ruzeBrowserDll.dll. It records every call in
// ruze_calls.txt beside it and follows a scenario from the environment variable
// QV_RUZE_SCENARIO, entries separated by ";":
//   init=<n>                 the result of Initialize (default 0)
//   js=<command>|<args>      a page command delivered to the script callback of OpenPage, in order,
//                            when the message loop runs
//   result=<code>            a result delivered to the result callback of OpenPageWithCallbacks
// RunMessageLoop delivers what is pending and returns.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DoubleLog.h"
#include "IBrowserDll.h"

namespace {

void Record(const std::string& line) { doubles::AppendLine(L"ruze_calls.txt", line); }

std::vector<std::string> ScenarioEntries(const std::string& key) {
    std::vector<std::string> out;
    const char* env = std::getenv("QV_RUZE_SCENARIO");
    std::string s = env ? env : "";
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (item.compare(0, key.size() + 1, key + "=") == 0) out.push_back(item.substr(key.size() + 1));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

class BrowserDouble final : public IBrowserDll {
public:
    void Reserved() override { Record("Reserved"); }
    int Initialize(HINSTANCE, const std::wstring& cacheFolder, const std::wstring& language,
                   bool showWebMenu) override {
        Record("Initialize cache=" + doubles::ToUtf8(cacheFolder) + " lang=" + doubles::ToUtf8(language) +
               " menu=" + (showWebMenu ? "1" : "0"));
        auto init = ScenarioEntries("init");
        return init.empty() ? 0 : std::atoi(init.front().c_str());
    }
    void RunMessageLoop() override {
        Record("RunMessageLoop");
        for (const auto& js : ScenarioEntries("js")) {
            if (!script_) break;
            size_t bar = js.find('|');
            std::string cmd = js.substr(0, bar);
            std::string args = bar == std::string::npos ? std::string() : js.substr(bar + 1);
            script_(cmd, args, [](const std::string& answer) {
                Record("reply " + answer);
                return true;
            });
        }
        for (const auto& r : ScenarioEntries("result")) {
            if (!result_) break;
            BrowserAccountRecord rec;
            rec.fields[2] = "user-from-page";
            int code = std::atoi(r.c_str());
            result_(code, std::string(), rec);
        }
    }
    void Shutdown() override { Record("Shutdown"); }
    void OpenUrlWindow(const std::wstring& url, int w, int h) override {
        Record("OpenUrlWindow " + doubles::ToUtf8(url) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void OpenPayWindow(const std::wstring& url, int w, int h) override {
        Record("OpenPayWindow " + doubles::ToUtf8(url) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void CloseAllWindows() override { Record("CloseAllWindows"); }
    void* OpenPageWithCallbacks(const std::wstring& url, BrowserResultCallback onResult,
                                BrowserTextCallback onText) override {
        Record("OpenPageWithCallbacks " + doubles::ToUtf8(url));
        result_ = onResult;
        text_ = onText;
        return this;
    }
    void* OpenPage(const std::wstring& url, BrowserScriptCallback onScript) override {
        Record("OpenPage " + doubles::ToUtf8(url));
        script_ = onScript;
        return this;
    }
    void LoadUrl(int window, const std::wstring& url) override {
        Record("LoadUrl " + std::to_string(window) + " " + doubles::ToUtf8(url));
    }

    void Release() {
        script_ = nullptr;
        result_ = nullptr;
        text_ = nullptr;
    }

private:
    BrowserScriptCallback script_;
    BrowserResultCallback result_;
    BrowserTextCallback text_;
};

BrowserDouble* g_object = nullptr;

}  // namespace

extern "C" {

#ifndef RUZE_WITHOUT_FACTORY
__declspec(dllexport) IBrowserDll* CreateBrowserDllObj() {
    Record("CreateBrowserDllObj");
#ifdef RUZE_NULL_FACTORY
    return nullptr;
#else
    if (!g_object) g_object = new BrowserDouble();
    return g_object;
#endif
}
#endif

__declspec(dllexport) void DestroyBrowserDll() {
    Record("DestroyBrowserDll");
    if (g_object) {
        g_object->Release();
        delete g_object;
        g_object = nullptr;
    }
}

}  // extern "C"
