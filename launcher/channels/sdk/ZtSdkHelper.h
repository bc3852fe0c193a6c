#pragma once
// The one way to the ZT partner's SDK library ZtSDKCSharpDLL.dll (the MicrosoftZT edition): loads
// it from the launcher's folder by its full path, registers the program's callbacks before each
// use and turns every SDK event, and every failure of its own (library or export missing, a
// second payment window), into one call of a single event callback (event, code, text).
//
// The library calls back on a thread of its choosing; the event callback runs on that thread, so
// its owner hands the work on to its own thread. The callback is called under a lock, so once
// ClearCallback has returned no later event reaches its owner.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ZtSdkExports.h"
#include "foundation/exe_location.h"

namespace GAMELAUNCHER {

class PartnerLibrary;

using ZtEventCallback = std::function<bool(const std::string& event, int code, const std::string& result)>;

class ZtSdkHelper {
  public:
    static ZtSdkHelper& GetInstance();

    // Takes the callback, loads the library, registers the init callback and starts the SDK's
    // set-up. False (after a "ZT_init" event with code -1) when the library or an init export is
    // missing. Readiness comes later through the "ZT_init" event.
    bool Init(const std::string& appId, ZtEventCallback callback);
    // The SDK's login window; its result comes as "ZT_Login".
    bool Login();
    // The SDK's store with the payment JSON. Outside the store-only path a second store window is
    // refused ("ZT_PayInfo", -2) while the first is open.
    bool Pay(const std::string& json, bool storeOnly);
    bool IsRating();
    bool RatingView();
    bool IsOpenBubble();
    void OpenBubble();
    void LoadExitAdvert(const std::string& text);
    void OpenExitAdvert();
    // Lets the library go; FreeLibrary's result, false when nothing was loaded.
    bool Unload();
    // No later event reaches the callback given to Init.
    void ClearCallback();

    std::wstring GetDataPath() const { return m_dataPath; }
    bool IsLoaded() const;
    bool IsPayWindowOpen() const { return m_payWindowOpen.load(); }

    // The folder the library is taken from: the launcher's own unless a test names another.
    void SetLibraryFolder(const std::wstring& folder) { m_folder = folder; }

    static const wchar_t kLibraryName[];

  private:
    ZtSdkHelper();
    ~ZtSdkHelper();

    // One event to the callback (any thread).
    void Event(const std::string& event, int code, const std::string& result);
    template <typename Fn>
    Fn Export(const char* name) const;

    static int __cdecl OnInitComplete(const char* text);
    static int __cdecl OnLoginComplete(const char* text);
    static int __cdecl OnAntiAddictionCloseGame(const char* text);
    static int __cdecl OnIsRating(const char* text);
    static int __cdecl OnRatingView(const char* text);
    static int __cdecl OnPayWindowClosed(const char* text);
    static int Forward(const char* event, const char* text);

    std::wstring m_dataPath;  // nothing sets it: the edition's data root is the application's choice
    std::wstring m_folder = GetExeDirectory();
    std::unique_ptr<PartnerLibrary> m_library;
    std::mutex m_callbackLock;
    ZtEventCallback m_callback;
    // Set on the UI thread by Pay, cleared on the SDK's thread when its store window closes.
    std::atomic<bool> m_payWindowOpen{false};
};

}  // namespace GAMELAUNCHER
