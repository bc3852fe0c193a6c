#pragma once
// The test side of the shell seam: records every call as one line and answers from a script, so a
// channel under test opens, starts, ends and reports nothing for real. The login page answers at
// once, inside the opening call, as the web-view component does. A test hands Shell() to what it
// makes (ChannelSeams().WithShell).
#include <mutex>
#include <string>
#include <vector>

#include "ChannelShell.h"

namespace GAMELAUNCHER {

class RecordingChannelShell {
  public:
    RecordingChannelShell();

    // The login page's answer: with pageAnswers set, the result callback runs with the code, the
    // text and the user; a cookie, when set, goes to the cookie callback first.
    bool pageAnswers = true;
    int pageCode = 0;
    std::string pageText;
    CORVEXDLL::tagPFUserInfo pageUser;
    std::string pageCookie;
    // Answers of the other calls.
    bool startProgramResult = true;
    bool endProcessResult = false;
    int messageBoxAnswer = IDOK;

    // One line per call: "openUrl <url>", "startProgram <file>|<params>|<folder>", "endProcessByName
    // <name>", "openLoginPage <url>" ("openLoginPage <url> title=<title>" through
    // a web-window helper with a title), "sendText <text>", "openUrlWindow <url> <w> <h> <flag>",
    // "openWebViewPage <url>", "openKeyedWindow <key>|<url>|<useKey>", "openPayWindow <url>",
    // "sleep <ms>", "messageBox <caption>|<text>|<type>", "report <id>|<label>|<result>".
    std::vector<std::string> Calls() const;
    bool Called(const std::string& line) const;
    void ClearCalls();

    ChannelShell& Shell() { return m_shell; }

  private:
    void Record(const std::string& line);

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    ChannelShell m_shell;
};

}  // namespace GAMELAUNCHER
