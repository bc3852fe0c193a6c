#pragma once
// The upload of the game's logs after it closed, off the window's thread: the newest logs are
// zipped into an archive of the upload's own, sent to the address the dump service names, reported
// before and after, and the archive removed. One deadline bounds the whole upload, and the end of
// the launcher waits for it no longer than that.
#include <cstdint>
#include <memory>
#include <string>

namespace GAMELAUNCHER {

// What the upload takes from the run, copied when the game closed: the worker outlives the run's
// own teardown.
struct GameLogUploadJob {
    std::wstring folder;      // the game's log folder
    std::string fileEndings;  // the endings of the files to send, separated by ";"; empty: the newest file
    std::string dumpUrl;      // where the upload address is asked for
    std::string microUpUrl;   // where the feedback record goes
    std::string branchId, sdkVersion, deviceId, gameId, opId, os;
};

class GameLogUploads {
  public:
    GameLogUploads();
    ~GameLogUploads();
    GameLogUploads(const GameLogUploads&) = delete;
    GameLogUploads& operator=(const GameLogUploads&) = delete;

    // Starts the upload on a worker of its own. False when nothing started: another upload still
    // runs, or no thread could be made.
    bool Start(GameLogUploadJob job);
    // Waits until the running upload has ended or its deadline has passed; true when none runs.
    bool Wait();
    // The longest Wait: the upload's longest deadline (two minutes) and the margin past it.
    static constexpr int64_t kLongestWaitMs = 125000;
    bool Running() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Removes the archives an upload that never ended (a crash, a process ended by force) left in the
// log folder; an archive whose upload still runs in another process stays.
void RemoveLeftoverUploads(const std::wstring& folder);

}  // namespace GAMELAUNCHER
