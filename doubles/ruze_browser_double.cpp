// Double of the web-view library browserSource\ruzeBrowserDll.dll (see RuzeBrowserDouble.h). The
// library build records into ruze_calls.txt beside it and reads its scenario from the environment:
// QV_RUZE_SCENARIO (entries separated by ";") and QV_RUZE_SCENARIO_FILE (one entry a line).
#include "RuzeBrowserDouble.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DoubleLog.h"

namespace doubles {
namespace {

// Posted to the loop's thread: a reply arrived, the page may go on.
constexpr UINT kPageStep = WM_APP + 0x3a1;
// Longest time one "wait" entry holds the page back. After it Advance records the timeout and goes
// on with the next entry, so a missing reply does not end the run.
constexpr unsigned kWaitLimitMs = 30000;

// Keeps a reply on one line of the record: a line feed becomes the two characters \n and a
// carriage return is dropped, so "a", CR, LF, "b" is recorded as a\nb.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// The file a file URL's path names, read as a browser reads it: the query ("?") and the fragment
// ("#") are no part of it, "%XX" is the byte XX of the UTF-8 path, and "/" separates folders.
std::wstring FilePathOfUrl(const std::wstring& urlPath) {
    // Decoding works on UTF-8 bytes because one character may be spread over several "%XX"; only
    // the finished byte string is turned into wide text. "C:/a%20b.html?x=1" gives C:\a b.html.
    const std::string text = ToUtf8(urlPath);
    std::string bytes;
    for (size_t i = 0; i < text.size() && text[i] != '?' && text[i] != '#'; ++i) {
        // A "%" without two hex digits after it is kept as an ordinary character. The hex check
        // also keeps std::stoi from throwing.
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i] == '/' ? '\\' : text[i];
        }
    }
    // The first call only measures. An empty or unconvertible string gives 0 or less, and the path
    // is then empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring path(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &path[0], n);
    return path;
}

}  // namespace

// Takes the mutex itself, and std::mutex cannot be locked twice by one thread, so callers must
// release it before recording. The file is appended to after the lock is released.
void RuzeBrowserDouble::Shared::Record(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(line);
    }
    if (!recordFile.empty()) AppendToFile(recordFile, line + "\n");
}

RuzeBrowserDouble::RuzeBrowserDouble(std::wstring recordFile) : m_shared(std::make_shared<Shared>()) {
    m_shared->recordFile = std::move(recordFile);
}

// Adds to the steps already there, so several calls build one scenario in call order. Lines and
// ";" both separate entries, and unknown keys are ignored. "js=open|{}" becomes a step of kind js
// with a "open" and b "{}".
void RuzeBrowserDouble::AddScenario(const std::string& text) {
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item)) {
        std::istringstream parts(item);
        std::string entry;
        while (std::getline(parts, entry, ';')) {
            while (!entry.empty() && (entry.back() == '\r' || entry.back() == ' ')) entry.pop_back();
            if (entry.empty()) continue;
            // Without "=" the position is npos and the whole entry becomes the key, which lets a
            // bare "quit" work.
            size_t eq = entry.find('=');
            std::string key = entry.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
            // Not a step: the value is stored at once and Initialize returns it wherever the entry
            // stands in the scenario. The last one wins.
            if (key == "init") {
                m_initResult = std::atoi(value.c_str());
            } else if (key == "js") {
                // Only the first bar splits, so the arguments may hold bars themselves: "open|a|b"
                // gives "open" and "a|b".
                size_t bar = value.find('|');
                m_steps.push_back({"js", value.substr(0, bar), bar == std::string::npos ? "" : value.substr(bar + 1)});
            } else if (key == "result" || key == "text") {
                size_t bar = value.find('|');
                m_steps.push_back({key, value.substr(0, bar), bar == std::string::npos ? "" : value.substr(bar + 1)});
            } else if (key == "wait" || key == "quit") {
                m_steps.push_back({key, value, ""});
            }
        }
    }
}

// The reply holds the shared state and not this object, so it may be called from another thread,
// or after the object is deleted.
JsReply RuzeBrowserDouble::MakeReply() {
    std::shared_ptr<Shared> shared = m_shared;
    return [shared](const std::string& answer) {
        DWORD loop = 0;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->replies.push_back(answer);
            loop = shared->loopThread;
        }
        shared->Record("reply " + OneLine(answer));
        shared->changed.notify_all();
        // Wakes the loop so that a waiting step is checked at once instead of at the next
        // one-second timeout. A loop thread of 0 means no loop is running, and the reply is only
        // stored.
        if (loop) PostThreadMessageW(loop, kPageStep, 0, 0);
        return true;
    };
}

bool RuzeBrowserDouble::Call(const std::string& command, const std::string& args) {
    if (!m_script) return false;
    m_shared->Record("js " + command + " " + args);
    {
        // The mark is set before the script runs, because the script may answer before it returns.
        // With 3 replies stored, the next "wait" looks from index 3 and still sees such an early
        // answer.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_repliesAtLastCommand = m_shared->replies.size();
    }
    bool result = m_script(command, args, MakeReply());
    m_shared->Record("js-result " + std::string(result ? "true" : "false"));
    return result;
}

// Searches all replies since the start, unlike the "wait" step, so a reply that came before the
// call satisfies it at once. Returns false when ms runs out.
bool RuzeBrowserDouble::WaitForReply(const std::string& text, unsigned ms) {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const auto& r : m_shared->replies)
            if (r.find(text) != std::string::npos) return true;
        return false;
    });
}

std::vector<std::string> RuzeBrowserDouble::Replies() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->replies;
}

std::vector<std::string> RuzeBrowserDouble::Records() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->records;
}

void RuzeBrowserDouble::Release() {
    m_script = nullptr;
    m_result = nullptr;
    m_text = nullptr;
}

void RuzeBrowserDouble::Reserved() { m_shared->Record("Reserved"); }

int RuzeBrowserDouble::Initialize(HINSTANCE, const std::wstring& cacheFolder, const std::wstring& language,
                                  bool showWebMenu) {
    m_shared->Record("Initialize cache=" + ToUtf8(cacheFolder) + " lang=" + ToUtf8(language) +
                     " menu=" + (showWebMenu ? "1" : "0"));
    return m_initResult;
}

// Runs steps until one has to wait, the scenario ends or a "quit" is reached. Only "quit" returns
// false; at the end of the steps it returns true, and the loop goes on until a quit message or its
// time limit.
bool RuzeBrowserDouble::Advance() {
    while (m_next < m_steps.size()) {
        const Step& step = m_steps[m_next];
        if (step.kind == "quit") {
            m_shared->Record("page quits");
            ++m_next;
            return false;
        }
        if (step.kind == "wait") {
            bool seen = false;
            {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                for (size_t i = m_repliesAtLastCommand; i < m_shared->replies.size(); ++i)
                    if (m_shared->replies[i].find(step.a) != std::string::npos) seen = true;
            }
            if (!seen) {
                // Zero stands for "not yet waiting". The step is not passed here, so each later
                // call tests the same entry again until the reply is there or the limit is over.
                if (!m_waitStarted) m_waitStarted = GetTickCount();
                if (GetTickCount() - m_waitStarted < kWaitLimitMs) return true;
                m_shared->Record("wait timed out " + step.a);
            }
            // Cleared so that the next "wait" gets its own full time limit.
            m_waitStarted = 0;
            ++m_next;
            continue;
        }
        // The step counts as done before its callback runs. A step whose callback is not set is
        // passed over without a record.
        ++m_next;
        if (step.kind == "js") {
            if (m_script) Call(step.a, step.b);
        } else if (step.kind == "result" && m_result) {
            BrowserAccountRecord rec;
            rec.fields[2] = step.b.empty() ? "user-from-page" : step.b;
            int code = std::atoi(step.a.c_str());
            m_shared->Record("result " + step.a);
            m_result(code, std::string(), rec);
        } else if (step.kind == "text" && m_text) {
            m_shared->Record("text");
            m_text("cookie", step.a);
        }
    }
    return true;
}

void RuzeBrowserDouble::RunMessageLoop() {
    m_shared->Record("RunMessageLoop");
    // The library's sub-processes open no page: their loop has nothing to run.
    if (!m_script && !m_result) return;
    {
        // Published under the mutex so replies know which thread to wake. Those that came earlier
        // posted nothing, but Advance finds them in the stored list.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->loopThread = GetCurrentThreadId();
    }
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    // Starts the first step; without it the page would begin only after the first timeout.
    PostThreadMessageW(GetCurrentThreadId(), kPageStep, 0, 0);
    DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps around.
        DWORD spent = GetTickCount() - start;
        if (spent >= m_loopLimitMs) {
            m_shared->Record("loop time limit");
            break;
        }
        // Wake at least once a second, so a page that waits sees its own time limit.
        DWORD wait = MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>((std::min)(1000ul, static_cast<unsigned long>(m_loopLimitMs - spent))),
                                               QS_ALLINPUT);
        if (wait == WAIT_TIMEOUT) {
            if (!Advance()) PostQuitMessage(0);
            continue;
        }
        bool quit = false;
        // The queue is emptied completely, because MsgWaitForMultipleObjects wakes only for input
        // that is new since the last look; messages left behind could sit until the timeout.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                break;
            }
            // A thread message has no window, so DispatchMessageW would deliver it nowhere; it
            // must be handled here.
            if (!msg.hwnd && msg.message == kPageStep) {
                if (!Advance()) PostQuitMessage(0);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (quit) {
            m_shared->Record("loop ended");
            break;
        }
    }
    // From here on a late reply is stored without posting to a thread whose loop has ended.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->loopThread = 0;
}

void RuzeBrowserDouble::Shutdown() { m_shared->Record("Shutdown"); }

void RuzeBrowserDouble::OpenUrlWindow(const std::wstring& url, int w, int h) {
    m_shared->Record("OpenUrlWindow " + ToUtf8(url) + " " + std::to_string(w) + "x" + std::to_string(h));
}

void RuzeBrowserDouble::OpenPayWindow(const std::wstring& url, int w, int h) {
    m_shared->Record("OpenPayWindow " + ToUtf8(url) + " " + std::to_string(w) + "x" + std::to_string(h));
}

void RuzeBrowserDouble::CloseAllWindows() { m_shared->Record("CloseAllWindows"); }

// Only stores the callbacks; "result" and "text" steps call them later from RunMessageLoop. The
// returned pointer serves as a non-null window handle.
void* RuzeBrowserDouble::OpenPageWithCallbacks(const std::wstring& url, BrowserResultCallback onResult,
                                               BrowserTextCallback onText) {
    m_shared->Record("OpenPageWithCallbacks " + ToUtf8(url));
    m_result = onResult;
    m_text = onText;
    return this;
}

void* RuzeBrowserDouble::OpenPage(const std::wstring& url, BrowserScriptCallback onScript) {
    m_shared->Record("OpenPage " + ToUtf8(url));
    // A file page that is not there does not open (the login page ships with the game).
    if (m_checkPageFiles && url.compare(0, 8, L"file:///") == 0) {
        const std::wstring path = FilePathOfUrl(url.substr(8));
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            m_shared->Record("page missing");
            return nullptr;
        }
    }
    // Set only after the file check, so a missing page does not install its script callback.
    m_script = onScript;
    return this;
}

void RuzeBrowserDouble::LoadUrl(int window, const std::wstring& url) {
    m_shared->Record("LoadUrl " + std::to_string(window) + " " + ToUtf8(url));
}

}  // namespace doubles

#ifdef RUZE_LIBRARY
namespace {

// One object for the process, made by the first factory call. After DestroyBrowserDll the next
// factory call makes a new one and reads the scenario again.
doubles::RuzeBrowserDouble* g_object = nullptr;

#if !defined(RUZE_WITHOUT_FACTORY) && !defined(RUZE_NULL_FACTORY)
std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
#endif

}  // namespace

extern "C" {

#ifndef RUZE_WITHOUT_FACTORY
__declspec(dllexport) IBrowserDll* CreateBrowserDllObj() {
    doubles::AppendLine(L"ruze_calls.txt", "CreateBrowserDllObj");
#ifdef RUZE_NULL_FACTORY
    return nullptr;
#else
    if (!g_object) {
        g_object = new doubles::RuzeBrowserDouble(doubles::ModuleFolder() + L"ruze_calls.txt");
        // Entries of the file come before those of the variable, since AddScenario appends. A file
        // that cannot be read adds no steps.
        if (const char* file = std::getenv("QV_RUZE_SCENARIO_FILE")) g_object->AddScenario(ReadWhole(file));
        if (const char* text = std::getenv("QV_RUZE_SCENARIO")) g_object->AddScenario(text);
    }
    return g_object;
#endif
}
#endif

__declspec(dllexport) void DestroyBrowserDll() {
    doubles::AppendLine(L"ruze_calls.txt", "DestroyBrowserDll");
    if (g_object) {
        g_object->Release();
        delete g_object;
        g_object = nullptr;
    }
}

}  // extern "C"
#endif
