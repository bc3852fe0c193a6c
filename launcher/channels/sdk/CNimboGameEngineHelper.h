#pragma once
// The one way to the Nimbo game engine: attaches NimboGameEngine.dll (beside the launcher) to the
// game's window, reads the game param the engine holds for the player, opens the engine's small
// payment window, and releases the engine.
#include <windows.h>

#include <string>

#include "NimboGameEngine.h"
#include "PartnerLibrary.h"
#include "foundation/exe_location.h"

namespace GAMELAUNCHER {

class CNimboGameEngineHelper {
  public:
    // folder: where NimboGameEngine.dll lies (the launcher's folder when empty).
    explicit CNimboGameEngineHelper(std::wstring folder = GetExeDirectory());
    virtual ~CNimboGameEngineHelper();
    CNimboGameEngineHelper(const CNimboGameEngineHelper&) = delete;
    CNimboGameEngineHelper& operator=(const CNimboGameEngineHelper&) = delete;

    // Loads the engine (releasing a held one first), initialises it on the game window in mode 2
    // and takes its interface. False on any failure, logged.
    bool Init(const std::string& name, HWND gameWindow);
    // The game param: the cached one, else the engine's (cached when read). Empty when none.
    std::string GetGameParam();
    bool ShowMiniPaySalesWnd(const std::string& userId, const std::string& channelKey, const std::string& amount,
                             const std::string& roleId, const std::string& productId, const std::string& extra,
                             const std::string& appKey);
    // Releases the engine (GameEngine_Release when exported) and frees its module.
    void Release();

    bool IsAttached() const { return m_library.IsLoaded() && m_interface != nullptr; }

  private:
    PartnerLibrary m_library;
    INimboGameEngine* m_interface = nullptr;
    std::string m_cachedParam;
};

// The value of name in a key=value&... text: the first member whose key is exactly name (at the
// start or after "&"), up to the next "&"; empty when none. Not decoded.
std::string GetQueryValue(const std::string& text, const std::string& name);

}  // namespace GAMELAUNCHER
