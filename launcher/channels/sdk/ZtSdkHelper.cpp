/*
 * Drives the partner library through exports looked up by name and reports back through one stored
 * callback. Init comes first, since it stores the callback and loads the library; the login,
 * payment and rating calls return false while nothing is loaded. They register a static handler
 * before they call the action, so an answer that comes at once already has somewhere to go. The
 * handlers get no context argument and therefore reach the object through GetInstance. Threads
 * share the callback, guarded by m_callbackLock, and the atomic m_payWindowOpen.
 */
#include "ZtSdkHelper.h"

#include "PartnerLibrary.h"

namespace GAMELAUNCHER {

const wchar_t ZtSdkHelper::kLibraryName[] = L"ZtSDKCSharpDLL.dll";

namespace {
const char kInit[] = "ZT_init";
const char kLogin[] = "ZT_Login";
const char kPayInfo[] = "ZT_PayInfo";
const char kIsRating[] = "ZT_IsRating";
const char kRatingView[] = "ZT_RatingView";
const char kAntiAddiction[] = "ZT_antiAddiction_CloseGame";
}  // namespace

ZtSdkHelper& ZtSdkHelper::GetInstance() {
    static ZtSdkHelper helper;
    return helper;
}

ZtSdkHelper::ZtSdkHelper() = default;
ZtSdkHelper::~ZtSdkHelper() = default;

bool ZtSdkHelper::IsLoaded() const { return m_library && m_library->IsLoaded(); }

// Null means either no loaded library or no such export, so callers test one pointer for both. Fn
// must match the export's real signature and calling convention.
template <typename Fn>
Fn ZtSdkHelper::Export(const char* name) const {
    return IsLoaded() ? m_library->Find<Fn>(name) : nullptr;
}

void ZtSdkHelper::Event(const std::string& event, int code, const std::string& result) {
    // The lock stays held while the callback runs, which makes ClearCallback wait for a running
    // event. The mutex is not recursive, so the callback must not call Init, ClearCallback or
    // anything that raises an event on the same thread.
    std::lock_guard<std::mutex> hold(m_callbackLock);
    if (m_callback) m_callback(event, code, result);
}

void ZtSdkHelper::ClearCallback() {
    std::lock_guard<std::mutex> hold(m_callbackLock);
    m_callback = nullptr;
}

int ZtSdkHelper::Forward(const char* event, const char* text) {
    // No exception may cross into the partner's library.
    try {
        // A null text becomes an empty one, because a std::string cannot be built from a null
        // pointer.
        GetInstance().Event(event, 0, text ? text : "");
    } catch (...) {
    }
    return 0;
}

int __cdecl ZtSdkHelper::OnInitComplete(const char* text) { return Forward(kInit, text); }
int __cdecl ZtSdkHelper::OnLoginComplete(const char* text) { return Forward(kLogin, text); }
int __cdecl ZtSdkHelper::OnAntiAddictionCloseGame(const char* text) { return Forward(kAntiAddiction, text); }
int __cdecl ZtSdkHelper::OnIsRating(const char* text) { return Forward(kIsRating, text); }
int __cdecl ZtSdkHelper::OnRatingView(const char* text) { return Forward(kRatingView, text); }

int __cdecl ZtSdkHelper::OnPayWindowClosed(const char*) {
    try {
        ZtSdkHelper& self = GetInstance();
        // Cleared before the event goes out, so whoever reacts to the event can open the store
        // again without getting code -2.
        self.m_payWindowOpen = false;
        self.Event(kPayInfo, -1, "Payment window has been colsed.");
    } catch (...) {
    }
    return 0;
}

bool ZtSdkHelper::Init(const std::string& appId, ZtEventCallback callback) {
    {
        // The inner scope releases the lock before the failure events below, which take it again
        // through Event.
        std::lock_guard<std::mutex> hold(m_callbackLock);
        m_callback = std::move(callback);
    }
    // m_folder is read just here, so a changed folder counts from the next Init made while no
    // library is loaded.
    if (!IsLoaded()) m_library.reset(new PartnerLibrary(kLibraryName, m_folder));
    if (!m_library->Load()) {
        Event(kInit, -1, "load dll is failed!");
        return false;
    }
    const auto registerInit = Export<ZtRegisterFn>("InitCompleteEvents");
    const auto setup = Export<ZtTextFn>("SetupAsync");
    if (!registerInit || !setup) {
        Event(kInit, -1, registerInit ? "load setup function failed!" : "load init function failed!");
        m_library->Free();
        return false;
    }
    // A library loaded afresh has no store window open.
    m_payWindowOpen = false;
    registerInit(&ZtSdkHelper::OnInitComplete);
    setup(appId.c_str());
    return true;
}

bool ZtSdkHelper::Login() {
    if (!IsLoaded()) return false;
    // This export is optional: login goes on without it, while the two looked up next are
    // required.
    if (const auto antiAddiction = Export<ZtRegisterFn>("AntiAddictionCloseGameEvent"))
        antiAddiction(&ZtSdkHelper::OnAntiAddictionCloseGame);
    const auto registerLogin = Export<ZtRegisterFn>("LoginCompleteEvents");
    const auto open = Export<ZtActionFn>("OpenZtLogin");
    if (!registerLogin || !open) {
        Event(kLogin, -1, "load login function is failed!");
        return false;
    }
    registerLogin(&ZtSdkHelper::OnLoginComplete);
    open();
    return true;
}

bool ZtSdkHelper::Pay(const std::string& json, bool storeOnly) {
    if (!IsLoaded()) return false;
    const auto registerClosed = Export<ZtRegisterFn>("PayWindowCloseEvent");
    const auto open = Export<ZtTextFn>("OpenZtStore");
    if (!registerClosed || !open) {
        Event(kPayInfo, -1, "load pay function failed!");
        return false;
    }
    if (!storeOnly) {
        bool wasOpen = false;
        // Test and set are one atomic step: of two calls, the first turns false into true and goes
        // on, the second finds true and gets -2. It runs after the export check, so a missing
        // export cannot leave the flag set. A store-only payment neither tests nor sets it.
        if (!m_payWindowOpen.compare_exchange_strong(wasOpen, true)) {
            Event(kPayInfo, -2, "ZT Payment window has been opened.");
            return false;
        }
    }
    registerClosed(&ZtSdkHelper::OnPayWindowClosed);
    open(json.c_str());
    return true;
}

bool ZtSdkHelper::IsRating() {
    if (!IsLoaded()) return false;
    const auto registerRating = Export<ZtRegisterFn>("IsRatingReviewEvents");
    const auto ask = Export<ZtActionFn>("IsRatingReview");
    if (!registerRating || !ask) {
        Event(kIsRating, -1, "load is rating function failed!");
        return false;
    }
    registerRating(&ZtSdkHelper::OnIsRating);
    ask();
    return true;
}

bool ZtSdkHelper::RatingView() {
    if (!IsLoaded()) return false;
    const auto registerView = Export<ZtRegisterFn>("ShowRatingReviewEvents");
    const auto show = Export<ZtActionFn>("ShowRatingReview");
    if (!registerView || !show) {
        Event(kRatingView, -1, "load rating view function failed!");
        return false;
    }
    registerView(&ZtSdkHelper::OnRatingView);
    show();
    return true;
}

// The bubble and the advert have no event of their own: a missing export is a bubble that cannot
// be shown and an advert that is not there.
bool ZtSdkHelper::IsOpenBubble() {
    // No separate load check is needed, as Export gives null without a library.
    const auto query = Export<ZtQueryFn>("IsOpenZtBubble");
    return query ? query() : false;
}

void ZtSdkHelper::OpenBubble() {
    if (const auto open = Export<ZtActionFn>("OpenZtBubble")) open();
}

void ZtSdkHelper::LoadExitAdvert(const std::string& text) {
    if (text.empty()) return;
    if (const auto load = Export<ZtTextFn>("LoadZtExitAdvert")) load(text.c_str());
}

void ZtSdkHelper::OpenExitAdvert() {
    if (const auto open = Export<ZtActionFn>("OpenExitAdvert")) open();
}

bool ZtSdkHelper::Unload() { return m_library ? m_library->Free() : false; }

}  // namespace GAMELAUNCHER
