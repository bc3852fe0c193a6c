/*
 * Fills the settings window's parameters from the run parameters and keeps one window in a slot
 * that the caller owns. The slot is the shared state: a closed window's object stays in it until
 * the next show or close call deletes it, so the caller has to pass the same pointer to both.
 */
#include "WebSettingsWindow.h"

#include "ChannelHost.h"
#include "WindowSet.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace GAMELAUNCHER {

std::shared_ptr<WindowSetParams> WebSettingsParams(ChannelHost& host, const std::shared_ptr<ChannelParams>& params,
                                                   const std::wstring& rootDirectory) {
    auto settings = std::make_shared<WindowSetParams>();
    // Weak, so the window does not keep the run parameters alive; a folder chosen after they are
    // gone is dropped.
    std::weak_ptr<ChannelParams> weak = params;
    if (params) {
        settings->instanceId = Utf8ToWide(params->sguid);
        settings->folderChangeAllowed = params->open_auto_install_path == "1";
    }
    settings->rootDirectory = rootDirectory;
    settings->setGameFolder = [weak](const std::string& folder) {
        if (auto p = weak.lock()) p->game_root_path = folder;
    };
    // The application's host lives until the process ends.
    settings->updateRunning = [&host] { return host.IsGameUpdateRunning(); };
    return settings;
}

void ShowWebSettingsWindow(WindowSet*& slot, const std::function<WindowSet*()>& make, HWND parent) {
    if (slot && slot->IsClosed()) {
        delete slot;
        slot = nullptr;
    }
    if (!slot) {
        slot = make();
        if (!slot) return;
        // A failed Create empties the slot again, so the next call starts with a new window.
        if (!slot->Create(parent, L"\u8bbe\u7f6e", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0)) {
            delete slot;
            slot = nullptr;
            return;
        }
    }
    slot->CenterWindow();
    BringWindowToFront(slot->GetHWND(), false);
}

void ShowWebSettingsWindow(WindowSet*& slot, ChannelHost& host, const std::shared_ptr<ChannelParams>& params,
                           const std::wstring& rootDirectory, const std::wstring& folderName) {
    ShowWebSettingsWindow(
        slot, [&] { return new WindowSet(WebSettingsParams(host, params, rootDirectory), folderName); }, nullptr);
}

void CloseWebSettingsWindow(WindowSet*& slot) {
    if (!slot) return;
    if (slot->IsClosed()) {
        delete slot;
        slot = nullptr;
        return;
    }
    // The object stays in the slot; a later call finds it closed and deletes it.
    slot->Close(1);
}

}  // namespace GAMELAUNCHER
