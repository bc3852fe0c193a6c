/*
 * Fills a ChannelShell with functions that write down each request instead of carrying it out.
 * Every function records one line through Record, under m_lock; those that owe the caller a result
 * then return a field set by the test. The login page functions go further and play the page's
 * part, calling the cookie and result callbacks themselves.
 */
#include "RecordingChannelShell.h"

#include <algorithm>

#include "foundation/string_util.h"

namespace GAMELAUNCHER {

RecordingChannelShell::RecordingChannelShell() {
    // The functions capture this, so the recorder must outlive whatever calls them. Result fields
    // are read at call time, so a test can change them between calls.
    ChannelShell& s = m_shell;
    s.openUrl = [this](const std::wstring& url) { Record("openUrl " + WideToUtf8(url)); };
    s.startProgram = [this](const std::wstring& file, const std::wstring& params, const std::wstring& folder) {
        Record("startProgram " + WideToUtf8(file) + "|" + WideToUtf8(params) + "|" + WideToUtf8(folder));
        return startProgramResult;
    };
    s.endProcessByName = [this](const std::wstring& name) {
        Record("endProcessByName " + WideToUtf8(name));
        return endProcessResult;
    };
    s.openLoginPage = [this](const std::string& url, const WebLoginResultFn& onResult,
                             const WebLoginCookieFn& onCookie) {
        Record("openLoginPage " + url);
        // The callbacks run before openLoginPage returns, cookie first and then result. An empty
        // pageCookie skips the first; pageAnswers set to false leaves the login without a result.
        if (!pageCookie.empty() && onCookie) onCookie("cookie", pageCookie);
        if (pageAnswers && onResult) onResult(pageCode, pageText, pageUser);
    };
    s.openHelperLoginPage = [this](WebWndChannel, const std::string& url, const std::string& title,
                                   const WebLoginResultFn& onResult, const WebLoginCookieFn& onCookie) {
        // Logged under the same name as the plain login page, and the channel argument is not
        // recorded. With title "T" the line ends in " title=T"; without a title both functions
        // give identical lines.
        Record("openLoginPage " + url + (title.empty() ? "" : " title=" + title));
        if (!pageCookie.empty() && onCookie) onCookie("cookie", pageCookie);
        if (pageAnswers && onResult) onResult(pageCode, pageText, pageUser);
    };
    s.sendText = [this](const std::string& text) { Record("sendText " + text); };
    s.openUrlWindow = [this](const std::string& url, int width, int height, int flag) {
        Record("openUrlWindow " + url + " " + std::to_string(width) + " " + std::to_string(height) + " " +
               std::to_string(flag));
    };
    s.openWebViewPage = [this](const std::string& url) { Record("openWebViewPage " + url); };
    s.openKeyedWindow = [this](const std::string& key, const std::string& url, bool useKey) {
        Record("openKeyedWindow " + key + "|" + url + "|" + (useKey ? "1" : "0"));
    };
    s.openPayWindow = [this](HWND, const std::wstring& url) { Record("openPayWindow " + WideToUtf8(url)); };
    // Returns at once; only the length asked for is recorded.
    s.sleep = [this](unsigned ms) { Record("sleep " + std::to_string(ms)); };
    s.messageBox = [this](HWND, const std::wstring& text, const std::wstring& caption, unsigned type) {
        // Caption comes before text in the line, the reverse of the argument order.
        Record("messageBox " + WideToUtf8(caption) + "|" + WideToUtf8(text) + "|" + std::to_string(type));
        return messageBoxAnswer;
    };
    s.report = [this](const std::string& id, const std::string& label, const std::string& result) {
        Record("report " + id + "|" + label + "|" + result);
    };
}

void RecordingChannelShell::Record(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(line);
}

std::vector<std::string> RecordingChannelShell::Calls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

bool RecordingChannelShell::Called(const std::string& line) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Compares whole lines, so "openUrl" alone does not match a call that has an address after it.
    return std::find(m_calls.begin(), m_calls.end(), line) != m_calls.end();
}

void RecordingChannelShell::ClearCalls() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
}

}  // namespace GAMELAUNCHER
