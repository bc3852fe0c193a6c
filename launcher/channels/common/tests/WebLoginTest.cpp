/*
 * Checks the login through a web page and two pieces of a hall's data handling. The page tests
 * feed a result code and a user through a recording shell and compare the channel's flags, the
 * exit code and the ordered calls. One test uses the real shell against real processes, so it
 * needs a machine on which no page process is running. The remaining tests fix the JSON made from
 * the page's user record and the custom.dat keys that each row setting lets through.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "CustomConfig.h"
#include "StandardChannelState.h"
#include "foundation/exe_location.h"
#include "LauncherApp.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "PageChannel.h"

using namespace GAMELAUNCHER;

namespace {

// Counts over the whole machine, not just this test's children, and ignores case in the name. A
// failed snapshot gives -1, which no caller mistakes for "none running".
int CountProcesses(const wchar_t* name) {
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the structure's size is filled in first.
    e.dwSize = sizeof(e);
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (_wcsicmp(e.szExeFile, name) == 0) ++n;
    CloseHandle(snap);
    return n;
}


}  // namespace

// Code 0 with a user id makes the channel ready. Code 1 is the page being closed: the login
// returns false, the channel is failed and the exit code is 159. Code 0 without a user id, and the
// unlisted code 7, return true with neither flag set, so a true result alone does not mean that
// the player is logged in.
TEST(WebLoginPage, ResultsByCode) {
    struct Case {
        int code;
        const char* userId;
        bool loginResult;  // what OpenWebLoginPage returns
        bool ready;
        bool failed;
        int exitCode;
        std::vector<std::string> tail;  // calls after the page opened
    } cases[] = {
        {0, "u1", true, true, false, 999, {"report 80301|from web login|"}},
        {1, "u1", false, false, true, 159, {"report 80301|from web login|", "report 80302|from web close|"}},
        {0, "", true, false, false, 999, {"report 80301|from web login|"}},
        {7, "u1", true, false, false, 999, {"report 80301|from web login|"}},
    };
    for (const Case& c : cases) {
        RecordingChannelHost host;
        RecordingChannelShell page;
        page.pageCode = c.code;
        page.pageUser.user_id = c.userId;
        PageChannel hall(ChannelSeams().WithHost(host).WithShell(page.Shell()));
        EXPECT_EQ(hall.Login("http://127.0.0.1/login?fileparam=x"), c.loginResult) << c.code;
        EXPECT_EQ(hall.IsReady(), c.ready) << c.code;
        EXPECT_EQ(hall.IsFailed(), c.failed) << c.code;
        EXPECT_EQ(host.ExitCode(), c.exitCode) << c.code;
        // The order matters: old page processes are ended by name, so doing that after the page
        // opened would end the new one too.
        std::vector<std::string> expected = {"endProcessByName corvexWebEngine.exe",
                                             "endProcessByName corvexWebEngine.exe",
                                             "endProcessByName corvexWebEngine.exe",
                                             "sleep 500",
                                             "report 81003|open login window|open success",
                                             "openLoginPage http://127.0.0.1/login?fileparam=x"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(page.Calls(), expected) << c.code;
    }
}

TEST(WebLoginPage, NoComponentMeansNoResultAndNoFlag) {
    RecordingChannelShell page;
    // The page gives no result at all. Login still returns true, and the flags alone show that
    // nothing was decided.
    page.pageAnswers = false;
    PageChannel hall(ChannelSeams().WithShell(page.Shell()));
    EXPECT_TRUE(hall.Login("http://127.0.0.1/login"));
    EXPECT_FALSE(hall.IsReady());
    EXPECT_FALSE(hall.IsFailed());
}

// Each call ends at most one page process, so three calls leave the fourth of four running.
TEST(WebLoginPage, EndsThreeStalePageProcesses) {
    const std::wstring exe = GetExeDirectory() + L"doubles\\corvexWebEngine.exe";
    // A process left from elsewhere could be ended in place of one of the four and spoil the
    // count.
    ASSERT_EQ(CountProcesses(L"corvexWebEngine.exe"), 0) << "a page process is left over";
    std::vector<PROCESS_INFORMATION> started;
    for (int i = 0; i < 4; ++i) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        // The path is quoted because it may hold blanks. CreateProcessW may write into the command
        // line, so it gets a buffer of its own and not a literal.
        std::wstring cmd = L"\"" + exe + L"\" 60000";
        ASSERT_TRUE(
            CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        started.push_back(pi);
    }
    ASSERT_EQ(CountProcesses(L"corvexWebEngine.exe"), 4);
    // The using line makes the base's method callable from the test.
    struct Hall : StandardChannelState {
        Hall() : StandardChannelState(L"[test hall]") {}
        using StandardChannelState::EndStalePageProcesses;
    };
    Hall().EndStalePageProcesses();  // the real shell
    int ended = 0;
    for (auto& pi : started) {
        // Which three end is left open. The survivor uses up the whole five seconds, so this test
        // takes at least that long.
        if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_OBJECT_0) ++ended;
    }
    EXPECT_EQ(ended, 3);
    for (auto& pi : started) {
        // For a process that has already ended this call just fails. The wait after it makes sure
        // the survivor is gone before anything counts by name again.
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

// The record is filled by position and each text is different, so two swapped fields would show.
// Positions 8, 9 and 12 to 14 have no key in the block.
TEST(HallUserBlock, EachKeyFromItsPosition) {
    CORVEXDLL::tagPFUserInfo u{"id", "pf", "gk",    "srv",  "1700000000", "vip", "adult",
                               "p8", "p9", "pfkey", "ukey", "age",        "tgt", "tok"};
    Json::Value v(Json::objectValue);
    StandardChannelState::AddHallUserBlock(v, u);
    Json::FastWriter w;
    EXPECT_EQ(
        w.write(v),
        "{\"gkey\":\"gk\",\"is_adult\":\"adult\",\"login_server_id\":\"srv\",\"login_time\":\"1700000000\","
        "\"pf\":\"pf\",\"pf_key\":\"pfkey\",\"user_id\":\"id\",\"user_key\":\"ukey\",\"vip_level\":\"vip\"}"
        "\n");
}

// The whole custom.dat reading of a hall, the common keys and the row's: "wnd_visible" counts only
// for a row that reads it and only as a number; the row's texts and rectangles only where the row
// has them.
TEST(HallCustomRow, KeysByRow) {
    struct RowHall : StandardChannelState {
        CustomDatRow row;
        explicit RowHall(CustomDatRow r) : StandardChannelState(L"[test hall]"), row(r) {}
        CustomDatRow CustomRow() const override { return row; }
    };
    const std::string keys = R"x("service_url":"s","join_url":"j","login_page_url":"l",)x"
                             R"x("wnd_btn_service_rc":"(1,2,3,4)","wnd_btn_joinpalvo_rc":"5,6,7,8"})x";
    // The three values stand for the button keys, the login page and "wnd_visible", in that order.
    const CustomDatRow glimmora{true, true, false}, reading{true, true, true};
    struct Case {
        CustomDatRow row;
        const char* visibleValue;  // the "wnd_visible" value as written in the file
        int visible;
        const char* service;
        const char* login;
        LONG serviceRight;
    } cases[] = {
        {glimmora, "0", 1, "s", "l", 3},           // the Ostra Glimmora row: no "wnd_visible"
        {reading, "0", 0, "s", "l", 3},            // a row that reads it
        {reading, "5", 1, "s", "l", 3},            // any other number is visible
        {reading, "\"0\"", 1, "s", "l", 3},        // a text is not a number: stays visible
        {reading, "false", 1, "s", "l", 3},        // nor is a boolean
        {{true, false, false}, "0", 1, "s", "", 3},  // no login page
        {{false, false, true}, "0", 0, "", "", 0},   // no buttons either
    };
    for (const Case& c : cases) {
        // The same keys are in the file for every row, so a field left empty was held back by the
        // row and not absent from the text.
        const std::string text = std::string("{\"wnd_visible\":") + c.visibleValue + "," + keys;
        SCOPED_TRACE(text);
        RowHall hall(c.row);
        ASSERT_TRUE(hall.LoadResourceFrom(text));
        auto cfg = hall.GetCustomConfig();
        ASSERT_TRUE(cfg);
        EXPECT_EQ(cfg->wnd_visible, c.visible);
        EXPECT_EQ(hall.IsWindowVisible(), c.visible);
        EXPECT_EQ(cfg->service_url, c.service);
        EXPECT_EQ(cfg->login_page_url, c.login);
        // 3 is the third number of "(1,2,3,4)"; a row without buttons leaves the rectangle at
        // zero.
        EXPECT_EQ(cfg->wnd_btn_service_rc.right, c.serviceRight);
        EXPECT_EQ(cfg->wnd_btn_joinpalvo_rc.right, 0);  // no parentheses: a zero rectangle
    }
}
