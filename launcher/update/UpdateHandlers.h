#pragma once
// The update handlers as the run controller drives them, and the ticker over the run parameters.
// This is the least form: the two handlers run a replaceable script on an asynchronous task
// (by default they report "already current") until the game-update subsystem replaces them.
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "ChannelParams.h"
#include "progress_handler.h"

namespace GAMELAUNCHER {

using ResultCallback = std::function<void(LauncherResult)>;
using ProgressCallback = std::function<void(int, int64_t, int64_t)>;
using SpeedCallback = std::function<void(int64_t)>;
using StateCallback = std::function<void(uint16_t)>;
using StatusTextCallback = std::function<void(std::wstring)>;

// What one update run does; tests install a script. The callbacks are those of the run parameters.
using UpdateScript = std::function<LauncherResult(ChannelParams& params, const std::atomic<bool>& stop)>;

class IncreUpgradeHandler : public std::enable_shared_from_this<IncreUpgradeHandler> {
  public:
    IncreUpgradeHandler() = default;
    std::future<LauncherResult> Start(std::shared_ptr<ChannelParams> params, ResultCallback onResult,
                                      ProgressCallback onProgress, SpeedCallback onSpeed,
                                      StateCallback onState, StatusTextCallback onText);
    void Stop();
    void StopDownload();
    bool DownloadStopped() const { return downloadStopped_.load(); }

    static void SetScript(UpdateScript script);

  private:
    std::shared_ptr<ChannelParams> params_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> downloadStopped_{false};
    std::atomic<uint16_t> state_{0};
};

class UpgradeHandler : public std::enable_shared_from_this<UpgradeHandler> {
  public:
    std::future<LauncherResult> StartPatchUpdate(std::shared_ptr<ChannelParams> params,
                                                 ResultCallback onResult, ProgressCallback onProgress,
                                                 SpeedCallback onSpeed, StateCallback onState,
                                                 StatusTextCallback onText);
    static void SetScript(UpdateScript script);
};

// The start-up ticker over the run parameters.
using ProgressHandler = BasicProgressHandler<ChannelParams>;

}  // namespace GAMELAUNCHER
