// Ending processes we started or found: the game held by the bridge from its start, and the core
// updater copies of this installation. Real processes (copies of the test sleeper) under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonChannelState.h"
#include "GameMessageQueue.h"
#include "IGameEventSink.h"
#include "VordicBridge.h"
#include "foundation/exe_location.h"
#include "scratch.h"
#include "sleeper.h"

namespace {

// Opens the process by id for waiting and ending, as the test's own view of it.
HANDLE Watch(DWORD pid) {
    return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

// The module path of a process as Windows reports it (the launcher compares in that form).
std::wstring ImagePath(HANDLE process) {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    return QueryFullProcessImageNameW(process, 0, path, &size) ? std::wstring(path, size) : std::wstring();
}

// An install folder with the game-core double and a sleeper as the game.
struct GameFolder {
    std::wstring dir = WideScratchDir();
    bool ready = CopyFileW((GetExeDirectory() + L"doubles\\vordic.dll").c_str(), (dir + L"vordic.dll").c_str(),
                           FALSE) &&
                 CopySleeperTo(dir + L"qvgame.exe");
};

}  // namespace

// The bridge's id of a game that has ended names no game: Windows hands the number out again, and
// a close button or the kicked-out notice would end whatever process got it.
TEST(GameProcess, TheGameIsEndedThroughItsHandleAndAnEndedGameIsNone) {
    GameFolder folder;
    ASSERT_TRUE(folder.ready);
    auto bridge = std::make_shared<VordicBridge>(WindowSearchTiming{1, 10}, folder.dir);
    bridge->SetWindowFoundCallback([](bool) {});
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr));
    const DWORD first = static_cast<DWORD>(bridge->GameProcessId());
    ASSERT_NE(first, 0u);
    HANDLE game = Watch(first);
    ASSERT_TRUE(game);

    // The game ends on its own (here: by someone else).
    ASSERT_TRUE(TerminateProcess(game, 3));
    ASSERT_TRUE(Ended(game, 10000));
    CloseHandle(game);
    EXPECT_EQ(bridge->GameProcessId(), 0) << "an ended game is no game";
    EXPECT_FALSE(bridge->TerminateGame());

    // A running game is ended through the handle taken at its start.
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr));
    const DWORD second = static_cast<DWORD>(bridge->GameProcessId());
    ASSERT_NE(second, 0u);
    game = Watch(second);
    ASSERT_TRUE(game);
    EXPECT_TRUE(bridge->TerminateGame());
    EXPECT_TRUE(Ended(game, 10000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(game, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(game);
    EXPECT_EQ(bridge->GameProcessId(), 0);

    // After a reset (the game's own "closed" message) nothing is ended any more.
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr));
    game = Watch(static_cast<DWORD>(bridge->GameProcessId()));
    ASSERT_TRUE(game);
    bridge->Reset();
    EXPECT_EQ(bridge->GameProcessId(), 0);
    EXPECT_FALSE(bridge->TerminateGame());
    EXPECT_FALSE(Ended(game, 300));
    TerminateProcess(game, 0);
    CloseHandle(game);
    bridge->Stop();
}

// A game that ends without its close message (a crash, a kill) is reported once, after the grace
// period for a message still on its way; a game the bridge forgot first (its restart message, the
// end of the run, another start) is not.
TEST(GameProcess, AGameThatEndsUnannouncedIsReportedOnceUnlessForgotten) {
    GameFolder folder;
    ASSERT_TRUE(folder.ready);
    auto bridge = std::make_shared<VordicBridge>(WindowSearchTiming{1, 10}, folder.dir, 200);
    bridge->SetWindowFoundCallback([](bool) {});
    std::mutex lock;
    std::condition_variable reported;
    std::vector<std::string> ends;
    std::string running;  // the game that runs now
    bridge->SetGameEndedCallback([&] {
        std::lock_guard<std::mutex> hold(lock);
        ends.push_back(running);
        reported.notify_all();
    });
    auto start = [&](const char* name) {
        {
            std::lock_guard<std::mutex> hold(lock);
            running = name;
        }
        EXPECT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr)) << name;
        HANDLE game = Watch(static_cast<DWORD>(bridge->GameProcessId()));
        EXPECT_TRUE(game) << name;
        return game;
    };
    auto kill = [](HANDLE game) {
        TerminateProcess(game, 3);
        EXPECT_TRUE(Ended(game, 10000));
        CloseHandle(game);
    };

    HANDLE reset = start("reset");
    bridge->Reset();  // the game's restart message
    kill(reset);
    HANDLE replaced = start("replaced");
    HANDLE crashed = start("crashed");
    kill(replaced);
    kill(crashed);
    {
        // The forgotten games ended first: a report of theirs would come before this one.
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(reported.wait_for(hold, std::chrono::seconds(20), [&] { return !ends.empty(); }));
        EXPECT_EQ(std::vector<std::string>{"crashed"}, ends);
    }

    // The end of the run forgets the game before it ends.
    HANDLE stopped = start("stopped");
    bridge->Stop();
    kill(stopped);
    HANDLE last = start("last");
    kill(last);
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(reported.wait_for(hold, std::chrono::seconds(20), [&] { return ends.size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"crashed", "last"}), ends);
    hold.unlock();
    bridge->SetGameEndedCallback(nullptr);
    bridge->Stop();
}

// A game that runs elevated grants the launcher the rights to wait for it and ask about it, not
// the right to end it: the bridge still holds it, names it and sees it end, and ends it never.
TEST(GameProcess, AGameThatRefusesToBeEndedIsStillHeldAndSeenToEnd) {
    GameFolder folder;
    ASSERT_TRUE(folder.ready);
    // Everyone: wait, ask, and change the rights (for this test to end the game after).
    std::ofstream(std::filesystem::path(folder.dir + L"vordic_game_rights.txt")) << "D:P(A;;0x141000;;;WD)";
    auto bridge = std::make_shared<VordicBridge>(WindowSearchTiming{1, 10}, folder.dir, 200);
    bridge->SetWindowFoundCallback([](bool) {});
    std::mutex lock;
    std::condition_variable reported;
    int ends = 0;
    bridge->SetGameEndedCallback([&] {
        std::lock_guard<std::mutex> hold(lock);
        ++ends;
        reported.notify_all();
    });
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr));
    const DWORD pid = static_cast<DWORD>(bridge->GameProcessId());
    ASSERT_NE(pid, 0u) << "the game is held although it refuses to be ended";
    ASSERT_FALSE(Watch(pid)) << "the game must refuse the right to end it";
    EXPECT_FALSE(bridge->TerminateGame());

    HANDLE rights = OpenProcess(WRITE_DAC, FALSE, pid);
    ASSERT_TRUE(rights);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetSecurityInfo(rights, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr));
    CloseHandle(rights);
    HANDLE game = Watch(pid);
    ASSERT_TRUE(game);
    TerminateProcess(game, 3);
    EXPECT_TRUE(Ended(game, 10000));
    CloseHandle(game);
    {
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(reported.wait_for(hold, std::chrono::seconds(20), [&] { return ends == 1; }))
            << "the end of a game held with waiting rights only";
    }
    EXPECT_EQ(bridge->GameProcessId(), 0);
    bridge->SetGameEndedCallback(nullptr);
    bridge->Stop();
}

// A game core whose stop never returns holds the end of the run only for the stop's time limit:
// the hidden launcher must still end, and with it its instance lock.
TEST(GameProcess, AGameCoreThatHangsInStopDoesNotHoldTheEndOfTheRun) {
    GameFolder folder;
    ASSERT_TRUE(folder.ready);
    std::ofstream(std::filesystem::path(folder.dir + L"vordic_stop_hangs.txt")) << "1";
    auto bridge = std::make_shared<VordicBridge>(WindowSearchTiming{1, 10}, folder.dir, 200);
    bridge->SetWindowFoundCallback([](bool) {});
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr));
    HANDLE game = Watch(static_cast<DWORD>(bridge->GameProcessId()));
    ASSERT_TRUE(game);
    // On a thread of its own, so that a stop without a limit fails this test rather than hangs it.
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([bridge, stopped] {
        bridge->Stop();
        SetEvent(stopped);
    }).detach();
    const bool ended = WaitForSingleObject(stopped, VordicBridge::kCoreStopMs + 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the end of the run waits for the game core's stop";
    if (ended) CloseHandle(stopped);  // else the thread still holds it
    EXPECT_FALSE(bridge->PostEvent("{}")) << "the hung library is no longer called";
    TerminateProcess(game, 0);
    CloseHandle(game);
}

// A game core whose postEvent never returns holds neither the sender (the text is handed over at
// once) nor the end of the run; once the call is past its limit the core is not called again.
TEST(GameProcess, AGameCoreThatHangsInPostEventHoldsNeitherTheSenderNorTheEnd) {
    GameFolder folder;
    ASSERT_TRUE(folder.ready);
    std::ofstream(std::filesystem::path(folder.dir + L"vordic_post_hangs.txt")) << "1";
    auto bridge = std::make_shared<VordicBridge>(WindowSearchTiming{1, 10}, folder.dir, 200);
    bridge->SetWindowFoundCallback([](bool) {});
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", nullptr));
    HANDLE game = Watch(static_cast<DWORD>(bridge->GameProcessId()));
    ASSERT_TRUE(game);
    // On threads of their own, so that a call without a limit fails this test rather than hangs it.
    HANDLE sent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([bridge, sent] {
        bridge->PostEvent("{\"cmd\":1}");
        SetEvent(sent);
    }).detach();
    const bool returned = WaitForSingleObject(sent, VordicBridge::kCorePostMs / 2) == WAIT_OBJECT_0;
    EXPECT_TRUE(returned) << "the sender waits for the game core";
    if (returned) CloseHandle(sent);
    bool refused = false;
    for (int i = 0; i < 300 && !refused; ++i) {
        refused = !bridge->PostEvent("{}");
        if (!refused) Sleep(100);
    }
    EXPECT_TRUE(refused) << "the game core is still called after a call past its limit";
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([bridge, stopped] {
        bridge->Stop();
        SetEvent(stopped);
    }).detach();
    const bool ended = WaitForSingleObject(stopped, VordicBridge::kCoreStopMs + 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the end of the run waits for the game core";
    if (ended) CloseHandle(stopped);
    TerminateProcess(game, 0);
    CloseHandle(game);
}

// The game core's thread reads a message no further than one byte past the largest game message:
// a message of 4 MiB reaches the run controller as that much of it (which refuses it unread), not
// copied whole on that thread; a message within the bound arrives as it is.
TEST(GameProcess, TheGameCoresThreadReadsNoMoreOfAMessageThanItsBound) {
    struct Sink : IGameEventSink {
        std::mutex lock;
        std::vector<size_t> sizes;
        void PostGameMessage(std::string message) override {
            std::lock_guard<std::mutex> hold(lock);
            sizes.push_back(message.size());
        }
    } sink;
    GameFolder folder;
    ASSERT_TRUE(folder.ready);
    auto bridge = std::make_shared<VordicBridge>(WindowSearchTiming{1, 10}, folder.dir);
    bridge->SetWindowFoundCallback([](bool) {});
    ASSERT_TRUE(bridge->StartGame(folder.dir, L"qvgame.exe", "{}", &sink));
    const std::string huge = "{\"cmd\":263,\"params\":\"" + std::string(4 << 20, 'x') + "\"}";
    bridge->OnGameMessage(huge.c_str());
    bridge->OnGameMessage("{\"cmd\":258}");
    {
        std::lock_guard<std::mutex> hold(sink.lock);
        EXPECT_EQ((std::vector<size_t>{GameMessageQueue::kMaxMessageBytes + 1, 11}), sink.sizes);
    }
    EXPECT_TRUE(bridge->TerminateGame());
    bridge->Stop();
}

TEST(GameProcess, OnlyUpdatersReadInsideTheInstallationAreOurs) {
    struct Case {
        bool read;
        const wchar_t* module;
        const wchar_t* parent;
        bool ours;
    } cases[] = {
        {true, L"C:\\Games\\qv\\bin\\yvDorma.exe", L"C:\\Games\\qv", true},
        {true, L"C:\\Games\\qv2\\bin\\yvDorma.exe", L"C:\\Games\\qv", false},  // a neighbour's folder
        {true, L"c:\\games\\qv\\bin\\yvDorma.exe", L"C:\\Games\\qv", false},   // exact case only
        {false, L"", L"C:\\Games\\qv", false},                                // path not readable
        {true, L"C:\\Games\\qv\\bin\\yvDorma.exe", L"", false},               // no parent folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(GAMELAUNCHER::IsInstallationUpdater(c.read, c.module, c.parent), c.ours) << c.module;
}

TEST(GameProcess, UpdatersOfThisInstallationEndAndOthersOfTheNameRun) {
    const std::wstring dir = WideScratchDir();
    // A name of its own, so parallel tests cannot meet these processes.
    const wchar_t name[] = L"qvUpdaterKill.exe";
    CreateDirectoryW((dir + L"inst").c_str(), nullptr);
    CreateDirectoryW((dir + L"inst\\bin").c_str(), nullptr);
    CreateDirectoryW((dir + L"inst2").c_str(), nullptr);
    ASSERT_TRUE(CopySleeperTo(dir + L"inst\\bin\\" + name));
    ASSERT_TRUE(CopySleeperTo(dir + L"inst2\\" + name));
    HANDLE ours = StartProcess(dir + L"inst\\bin\\" + name, L"--sleep=60000");
    HANDLE neighbour = StartProcess(dir + L"inst2\\" + name, L"--sleep=60000");
    ASSERT_TRUE(ours && neighbour);

    // The installation's folder in the form Windows reports module paths (the launcher takes it
    // from its own module path).
    const std::wstring module = ImagePath(ours);
    const size_t bin = module.rfind(L"\\bin\\");
    ASSERT_NE(bin, std::wstring::npos) << module.c_str();
    GAMELAUNCHER::KillInstallationUpdaters(module.substr(0, bin), name);
    EXPECT_TRUE(Ended(ours, 10000));
    EXPECT_FALSE(Ended(neighbour, 300)) << "\"inst\" does not claim \"inst2\"";
    TerminateProcess(neighbour, 0);
    CloseHandle(ours);
    CloseHandle(neighbour);
}
