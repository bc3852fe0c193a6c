/*
 * Stands in for the application behind the ChannelHost interface. Actions are turned into text
 * lines by Record, while queries return public fields that a test sets beforehand. Message boxes
 * are kept as whole parameter sets, so their callbacks can be run with a chosen answer: modeless
 * ones later through AnswerLastBox, modal ones before the call returns. One recursive mutex guards
 * the recorded lists, the modal script and the exit code; the other answer fields are read without
 * it.
 */
#include "RecordingChannelHost.h"

#include <algorithm>
#include <cstdio>

#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
std::string Flag(bool b) { return b ? "1" : "0"; }
// Upper-case digits without padding: 1288 gives "0x508". Expected lines in tests must match this
// form exactly.
std::string Hex(unsigned value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%X", value);
    return text;
}
}  // namespace

void RecordingChannelHost::Record(const std::string& line) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_calls.push_back(line);
}

std::vector<std::string> RecordingChannelHost::Calls() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_calls;
}

bool RecordingChannelHost::Called(const std::string& line) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return std::find(m_calls.begin(), m_calls.end(), line) != m_calls.end();
}

void RecordingChannelHost::ClearCalls() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_calls.clear();
}

std::vector<MsgBoxParams> RecordingChannelHost::Boxes() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_boxes;
}

// Takes the newest unanswered box, so a second call answers the one shown before it. A box without
// a callback is removed as well, although the result is false.
bool RecordingChannelHost::AnswerLastBox(const std::wstring& answer) {
    MsgBoxParams box;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_openBoxes.empty()) return false;
        box = m_openBoxes.back();
        m_openBoxes.pop_back();
    }
    if (!box.callback) return false;
    std::wstring reply;
    // Runs outside the lock, on a copy, so the callback can show another box or call the host from
    // other threads without blocking on m_lock. The reply text is dropped.
    box.callback(answer, std::wstring(), reply, box.tag);
    return true;
}

void RecordingChannelHost::ExitApp(bool quit, bool notifyChannel) {
    Record("ExitApp " + Flag(quit) + " " + Flag(notifyChannel));
}

void RecordingChannelHost::ReportChannelAbortAndExit(bool quit, bool notifyChannel) {
    Record("ReportChannelAbortAndExit " + Flag(quit) + " " + Flag(notifyChannel));
}

void RecordingChannelHost::RestartApp(const std::wstring& arguments) {
    Record("RestartApp " + WideToUtf8(arguments));
}

void RecordingChannelHost::SetExitCode(int code) {
    Record("SetExitCode " + std::to_string(code));
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    exitCode = code;
}

int RecordingChannelHost::ExitCode() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return exitCode;
}

void RecordingChannelHost::ShowMessageBox(MsgBoxParams params) {
    Record("ShowMessageBox " + WideToUtf8(params.title) + "|" + WideToUtf8(params.content) + "|" +
           WideToUtf8(params.applyText) + "|" + WideToUtf8(params.cancelText));
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // m_boxes is the lasting history that Boxes returns; m_openBoxes shrinks as AnswerLastBox
    // takes from it.
    m_boxes.push_back(params);
    m_openBoxes.push_back(params);
}

int RecordingChannelHost::ShowMessageBoxModal(MsgBoxParams params) {
    Record("ShowMessageBoxModal " + WideToUtf8(params.title) + "|" + WideToUtf8(params.content) + "|" +
           WideToUtf8(params.applyText) + "|" + WideToUtf8(params.cancelText));
    std::wstring answer;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Modal boxes go into the history only, so AnswerLastBox does not see them.
        m_boxes.push_back(params);
        // One script entry is used up per modal box, even when the box has no callback. With the
        // script empty, answer stays "", which is the apply button.
        if (!modalAnswers.empty()) {
            answer = modalAnswers.front();
            modalAnswers.pop_front();
        }
    }
    // As the real box: the callback has the answer before the modal call returns.
    if (params.callback) {
        std::wstring reply;
        params.callback(answer, std::wstring(), reply, params.tag);
    }
    // The return value is 0 whatever the answer was; the answer travels through the callback
    // alone.
    return 0;
}

bool RecordingChannelHost::ReportStartAndLaunch() {
    Record("ReportStartAndLaunch");
    return startAndLaunchResult;
}

void RecordingChannelHost::ReportHardwareInfo() { Record("ReportHardwareInfo"); }

HWND RecordingChannelHost::GetLauncherHwnd() { return launcherHwnd; }

HWND RecordingChannelHost::CreateLauncherWindow() {
    Record("CreateLauncherWindow");
    return launcherHwnd;
}

bool RecordingChannelHost::PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    // Nothing is really posted, and the target window is left out of the line. wParam is written
    // as unsigned and lParam as signed, so an lParam of -1 reads "-1".
    Record("Post " + Hex(message) + " " + std::to_string(static_cast<unsigned long long>(wParam)) + " " +
           std::to_string(static_cast<long long>(lParam)));
    return true;
}

void RecordingChannelHost::RegisterInstanceWindow(HWND window, UINT activateMessage, UINT paramMessage) {
    (void)window;
    Record("RegisterInstanceWindow " + Hex(activateMessage) + " " + Hex(paramMessage));
}

WPARAM RecordingChannelHost::HandOutInstanceArgs(const std::string& text) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The string's address serves as the wParam. Holding it by unique_ptr keeps that address fixed
    // when the vector grows or other entries are erased.
    m_handedOut.push_back(std::make_unique<std::string>(text));
    return reinterpret_cast<WPARAM>(m_handedOut.back().get());
}

// wParam is only compared with the addresses handed out, not dereferenced, so an unknown value
// just gives false. A match is erased, which makes a second take of the same block fail; a null
// text pointer still uses it up.
bool RecordingChannelHost::TakeInstanceArgs(WPARAM wParam, LPARAM lParam, std::string* text) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (lParam != 2060) return false;
    for (auto it = m_handedOut.begin(); it != m_handedOut.end(); ++it) {
        if (reinterpret_cast<WPARAM>(it->get()) != wParam) continue;
        if (text) *text = **it;
        m_handedOut.erase(it);
        return true;
    }
    return false;
}

HWND RecordingChannelHost::GetGameMainWindow() { return gameMainWindow; }

uint32_t RecordingChannelHost::GetGameProcessId() { return gameProcessId; }

void RecordingChannelHost::CloseGame(bool terminate) { Record("CloseGame " + Flag(terminate)); }

bool RecordingChannelHost::BringGameToFront() {
    Record("BringGameToFront");
    // Success depends on whether the test has set gameMainWindow.
    return gameMainWindow != nullptr;
}

void RecordingChannelHost::ShowGameWindows(bool show) { Record("ShowGameWindows " + Flag(show)); }

bool RecordingChannelHost::SendToGame(const std::string& json) {
    Record("SendToGame " + json);
    return sendToGameResult;
}

std::string RecordingChannelHost::GetWebLocale() { return webLocale; }

std::wstring RecordingChannelHost::GetRootDirectory(const std::string& tag) {
    (void)tag;
    return rootDirectory;
}

bool RecordingChannelHost::IsSecondaryInstance() { return secondaryInstance; }

void RecordingChannelHost::GetLanguageList(std::map<std::string, std::wstring>& names,
                                           std::vector<std::string>& keys) {
    // Both outputs are replaced, not added to.
    names = languageNames;
    keys = languageKeys;
}

std::string RecordingChannelHost::GetLanguage() { return language; }

bool RecordingChannelHost::SetLanguage(const std::string& key) {
    Record("SetLanguage " + key);
    // With keys "en" and "de" and language "en", asking for "de" switches and returns true; "en"
    // again or an unlisted "fr" returns false and leaves language alone.
    if (key == language || std::find(languageKeys.begin(), languageKeys.end(), key) == languageKeys.end()) return false;
    language = key;
    return true;
}

}  // namespace GAMELAUNCHER
