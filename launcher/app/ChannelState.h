/*
 * Gives the launcher one set of calls for any channel, whatever stands behind it. The launcher
 * passes in the context, parameters and window, then reports download progress, status changes,
 * game events and page requests through the same object. Most operations have a default that
 * ignores its arguments, so a channel overrides just what it reacts to; the pure ones have to be
 * supplied before a channel can be created.
 */
#pragma once
// The channel interface. The slot order of the virtual operations is part of the contract with the
// channel classes of the other subsystems; keep it.
#include <cstdint>
#include <memory>
#include <string>

#include "ChannelParams.h"

class LauncherBaseWnd;
struct CustomConfig;
class VordicBridge;
class IGameEventSink;

namespace GAMELAUNCHER {

class ChannelContext;

// A new operation belongs after the last slot, since one put in between shifts the slots behind it
// for classes built against the old order. Changing a parameter list breaks overrides in the same
// way.
class ChannelState {
  public:
    virtual ~ChannelState() {}                                                          // 0
    // False means the channel could not be set up; CommonChannelState returns it when its resource
    // file or its arguments fail.
    virtual bool Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) = 0;  // 1
    virtual void Uninit() = 0;                                                          // 2
    virtual int IsWindowVisible() = 0;                                                  // 3
    // Null stands for no customisation, so a caller has to test the pointer before reading it.
    virtual std::shared_ptr<CustomConfig> GetCustomConfig() { return nullptr; }         // 4
    virtual void SetLauncherWnd(LauncherBaseWnd* wnd) { (void)wnd; }                    // 5
    virtual bool NeedGameUpdate() { return true; }                                      // 6
    virtual void OnAction() {}                                                          // 7
    // The percentage comes separately from the byte counts, and CommonChannelState shows it
    // without recomputing it from them.
    virtual void OnDownloadProgress(int percent, int64_t total, int64_t done) {         // 8
        (void)percent, (void)total, (void)done;
    }
    virtual void SetStatus(uint16_t index) { (void)index; }                                              // 9
    virtual void OnDownloadSpeed(int64_t speed) { (void)speed; }                                         // 10
    virtual void SetStatusText(const std::wstring& text) { (void)text; }                                 // 11
    virtual void SetFailedState(bool failed) { (void)failed; }                                           // 12
    // The sink is a plain pointer, so this call passes no ownership of it. The default starts
    // nothing and says so with false.
    virtual bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,  // 13
                           IGameEventSink* sink) {
        (void)bridge, (void)params, (void)sink;
        return false;
    }
    virtual void OnPaySuccess() {}                                                            // 14
    virtual void OnPayInsufficient() {}                                                       // 15
    virtual void OnRevGameClosed() {}                                                         // 16
    virtual void RestartLauncher() {}                                                         // 17
    virtual void OnRevKickedOut() {}                                                          // 18
    virtual void OnAntiAddictionExit() {}                                                     // 19
    virtual void OnGameVerified() {}                                                          // 20
    virtual void OnNotifyExit() {}                                                            // 21
    virtual void OnChannelNotify() {}                                                         // 22
    virtual void OpenUrl(std::string params, int openMode) { (void)params, (void)openMode; }  // 23
    virtual void OpenPayPage(const std::string& params) { (void)params; }                     // 24
    virtual void HandleAcMsg(const std::string& action, const std::string& params) {          // 25
        (void)action, (void)params;
    }
    // Has no default, so each concrete channel decides which text belongs to a status index.
    virtual std::string GetStatusText(uint16_t index) = 0;         // 26
    virtual void OnGameRequestLogin() {}                           // 27
    virtual void OnGameLogUpload(bool skipped) { (void)skipped; }  // 28
};

}  // namespace GAMELAUNCHER
