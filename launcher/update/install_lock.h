#pragma once
// One install at a time into a game folder: across the launchers of a game that run at once and
// across the runs of one launcher. Two installs into one folder share its version-named work
// folder, and the second would undo and delete what the first has staged.
//
// The lock is a named system mutex whose name comes from the folder's normalised full path (its
// deepest existing part resolved through links, drive substitutes and short names, letter case
// folded), so that every spelling of one folder takes the same lock. The system releases it when
// its holder ends, also when it is killed. A mutex belongs to a thread: take and release it on the
// same one.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace GAMELAUNCHER {

class InstallLock {
public:
    enum class Outcome {
        Taken,     // this thread holds the lock of the folder now
        Stopped,   // stopped asked to end the wait
        TimedOut,  // another install held it for the whole wait
    };

    InstallLock() = default;
    // Releases the lock if it is held (on the thread that took it).
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    // Takes the lock of folder. While another install holds it, looks again every poll until limit
    // has passed or stopped says so; waiting is called once, when the first look finds it held. A
    // lock the system cannot give (no name could be made) is taken as free: the install is not
    // refused for it.
    Outcome Take(const std::wstring& folder, std::chrono::milliseconds limit,
                 const std::function<bool()>& stopped, const std::function<void()>& waiting = nullptr,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(100));

    void Release();

    bool Held() const { return held_; }
    // The normalised folder this lock was taken for (empty before Take).
    const std::wstring& Folder() const { return folder_; }

    // The folder as the lock names it: the full path, its existing part resolved, one case, no
    // trailing backslash.
    static std::wstring NormalisedFolder(const std::wstring& folder);

private:
    void* mutex_ = nullptr;
    bool held_ = false;
    std::wstring folder_;
    std::thread::id owner_;
};

}  // namespace GAMELAUNCHER
