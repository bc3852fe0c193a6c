#pragma once
// The update handlers and the progress ticker over the run parameters, as the run controller
// drives them. Tests of the run controller may install a script that a handler runs in place of
// its update (the real update needs the update service and packages).
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "ChannelParams.h"
#include "incre_upgrade_handler.h"
#include "progress_handler.h"
#include "upgrade_handler.h"

namespace GAMELAUNCHER {

using ResultCallback = std::function<void(LauncherResult)>;
using ProgressCallback = std::function<void(int, int64_t, int64_t)>;
using SpeedCallback = std::function<void(int64_t)>;
using StateCallback = std::function<void(uint16_t)>;
using StatusTextCallback = std::function<void(std::wstring)>;

// What a scripted run does. The callbacks are those of the run parameters.
using UpdateScript = std::function<LauncherResult(ChannelParams& params, const std::atomic<bool>& stop)>;

class IncreUpgradeHandler : public BasicIncreUpgradeHandler<ChannelParams> {
  public:
    // Settings in the data root's hardConfig.ini.
    IncreUpgradeHandler();
    std::shared_future<LauncherResult> Start(std::shared_ptr<ChannelParams> params, ResultCallback onResult,
                                             ProgressCallback onProgress, SpeedCallback onSpeed,
                                             StateCallback onState, StatusTextCallback onText);
    void Stop();
    void StopDownload();
    // Whether Stop or StopDownload was called (the run controller's stall rule is tested on it).
    bool DownloadStopped() const { return downloadStopped_.load(); }

    static void SetScript(UpdateScript script);

  private:
    std::atomic<bool> downloadStopped_{false};
};

class UpgradeHandler : public BasicUpgradeHandler<ChannelParams> {
  public:
    UpgradeHandler();
    std::shared_future<LauncherResult> StartPatchUpdate(std::shared_ptr<ChannelParams> params,
                                                        ResultCallback onResult, ProgressCallback onProgress,
                                                        SpeedCallback onSpeed, StateCallback onState,
                                                        StatusTextCallback onText);
    static void SetScript(UpdateScript script);
};

// The ticker over the run parameters.
using ProgressHandler = BasicProgressHandler<ChannelParams>;

}  // namespace GAMELAUNCHER
