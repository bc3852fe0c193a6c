#include "install_lock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "test_env.h"
#include "update_test_fixture.h"

using namespace GAMELAUNCHER;
using namespace updtest;
using namespace std::chrono_literals;

namespace {

class InstallLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = Widen(qvtest::MakeScratchDir());
        game = dir + L"Games\\My Game\\";
        CreateDirectoryW((dir + L"Games").c_str(), nullptr);
        CreateDirectoryW(game.c_str(), nullptr);
    }

    // Takes the lock of folder on a thread of its own and holds it until Release.
    struct Holder {
        std::promise<void> taken, letGo;
        std::thread thread;
        explicit Holder(const std::wstring& folder) {
            thread = std::thread([this, folder] {
                InstallLock lock;
                EXPECT_EQ(InstallLock::Outcome::Taken, lock.Take(folder, 0ms, nullptr));
                taken.set_value();
                letGo.get_future().wait();
            });
            taken.get_future().wait();
        }
        void Release() {
            letGo.set_value();
            thread.join();
        }
    };

    std::wstring dir, game;
};

// Every spelling of one folder takes the same lock, a folder not made yet included; other folders
// take others.
TEST_F(InstallLockTest, EverySpellingOfAFolderNamesTheSameLock) {
    const std::wstring same = InstallLock::NormalisedFolder(game);
    EXPECT_EQ(std::wstring::npos, same.find_first_of(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ")) << same;
    EXPECT_NE(L'\\', same.back());
    const std::wstring spellings[] = {
        dir + L"Games\\My Game",
        dir + L"GAMES\\my game\\",
        dir + L"Games/My Game/",
        dir + L"Games\\.\\Other\\..\\My Game\\\\",
    };
    for (const std::wstring& s : spellings) EXPECT_EQ(same, InstallLock::NormalisedFolder(s)) << Narrow(s);
    // Not made yet: the part that exists is resolved, the rest is taken as written.
    EXPECT_EQ(InstallLock::NormalisedFolder(dir + L"Games\\New\\Game\\"),
              InstallLock::NormalisedFolder(dir + L"games\\NEW\\game"));
    EXPECT_NE(same, InstallLock::NormalisedFolder(dir + L"Games\\My Game 2\\"));
    EXPECT_NE(same, InstallLock::NormalisedFolder(dir + L"Games\\"));
}

// While one install holds the folder's lock, another waits (told once that it does), gives up when
// its time is up or it is stopped, and takes the lock as soon as the first lets it go. The lock
// is the folder's: another folder's is free meanwhile.
TEST_F(InstallLockTest, SecondInstallWaitsForTheFirst) {
    Holder first(game);
    int told = 0;
    InstallLock second;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(InstallLock::Outcome::TimedOut,
              second.Take(dir + L"games\\my game", 300ms, nullptr, [&] { ++told; }));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
    EXPECT_EQ(1, told);
    EXPECT_FALSE(second.Held());
    std::atomic<bool> stop{true};
    EXPECT_EQ(InstallLock::Outcome::Stopped, second.Take(game, 60s, [&] { return stop.load(); }));

    InstallLock other;
    EXPECT_EQ(InstallLock::Outcome::Taken, other.Take(dir + L"Games\\Other\\", 0ms, nullptr));
    other.Release();

    stop = false;
    auto waiting = std::async(std::launch::async, [&] {
        InstallLock lock;
        const InstallLock::Outcome outcome = lock.Take(game, 60s, [&] { return stop.load(); });
        return outcome == InstallLock::Outcome::Taken && lock.Held();
    });
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(200ms));
    first.Release();
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(30s));
    EXPECT_TRUE(waiting.get());
}

// A holder that ends without letting go (a launcher killed during its install) does not keep the
// folder locked.
TEST_F(InstallLockTest, LockOfAnInstallThatEndedIsFree) {
    std::thread([this] {
        auto* lock = new InstallLock();  // never released: the thread ends holding it
        EXPECT_EQ(InstallLock::Outcome::Taken, lock->Take(game, 0ms, nullptr));
    }).join();
    InstallLock next;
    EXPECT_EQ(InstallLock::Outcome::Taken, next.Take(game, 5s, nullptr));
}

}  // namespace
