/*
 * Drives a partner engine DLL through its exported functions and, once attached, through the
 * interface pointer the engine hands out. Init must succeed before the engine can be asked for the
 * param or the payment window: both paths check IsAttached, which needs a loaded module and a
 * non-null interface. Release undoes Init and also runs from the destructor and at the start of a
 * repeated Init. A param once read stays cached until destruction, so later reads skip the engine.
 * GetQueryValue stands apart and works on plain text.
 */
#include "CNimboGameEngineHelper.h"

#include <new>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kTag[] = L"[CNimboGameEngineHelper]";
const wchar_t kLibraryName[] = L"NimboGameEngine.dll";
constexpr int kEngineMode = 2;
// A param larger than this is no game param; the size comes from the engine.
constexpr int kParamLimit = 1024 * 1024;
}  // namespace

CNimboGameEngineHelper::CNimboGameEngineHelper(std::wstring folder) : m_library(kLibraryName, std::move(folder)) {}

CNimboGameEngineHelper::~CNimboGameEngineHelper() {
    Release();
    m_cachedParam.clear();
}

bool CNimboGameEngineHelper::Init(const std::string& name, HWND gameWindow) {
    // Release also nulls the interface, so when a repeated Init fails, IsAttached is false instead
    // of still reporting the old engine.
    if (m_library.IsLoaded()) Release();
    WriteLog(L"%ls NimboSDK start init %ls ...", kTag, Utf8ToWide(name).c_str());
    if (!m_library.Load()) {
        WriteLog(L"%ls Load dll error: %lu", kTag, m_library.LastError());
        return false;
    }
    const auto init = m_library.Find<NimboEngineInitFn>("GameEngine_Init");
    if (!init) {
        WriteLog(L"%ls GameEngine_Init function error: %lu", kTag, GetLastError());
        // The engine was not initialised yet, so the module is freed directly, without a
        // GameEngine_Release call.
        m_library.Free();
        return false;
    }
    if (!init(name.c_str(), kEngineMode, gameWindow)) {
        // The module stays until the next Init or Release.
        WriteLog(L"%ls GameEngine_Init init failed!!!", kTag);
        return false;
    }
    const auto getInterface = m_library.Find<NimboEngineGetInterfaceFn>("GameEngine_GetInterface");
    if (!getInterface) {
        WriteLog(L"%ls GameEngine_GetInterface function error: %lu", kTag, GetLastError());
        return false;
    }
    void* engine = nullptr;
    if (getInterface(&engine) != 0 || !engine) {
        WriteLog(L"%ls GameEngine_GetInterface failed!!!", kTag);
        return false;
    }
    m_interface = static_cast<INimboGameEngine*>(engine);
    WriteLog(L"%ls NimboSDK init OK.", kTag);
    return true;
}

void CNimboGameEngineHelper::Release() {
    if (!m_library.IsLoaded()) return;
    // The export lives in the module, so it has to be called before Free; after Free the interface
    // pointer must not be used and is nulled.
    const auto release = m_library.Find<NimboEngineReleaseFn>("GameEngine_Release");
    if (release) release();
    WriteLog(L"%ls PFUN_NIMBOGAMEENGINE_RELEASE end.", kTag);
    m_library.Free();
    m_interface = nullptr;
}

std::string CNimboGameEngineHelper::GetGameParam() {
    // A non-empty cache answers even after Release.
    if (!m_cachedParam.empty()) return m_cachedParam;
    if (!IsAttached()) {
        WriteLog(L"%ls GetGameParam not init.", kTag);
        return std::string();
    }
    // A null buffer with length 0 asks only for the size; the second call below fills a buffer of
    // that size.
    const int size = m_interface->GetGameParam(nullptr, 0);
    if (size <= 0) {
        WriteLog(L"%ls GetGameParam size 0.", kTag);
        return std::string();
    }
    std::vector<char> buffer;
    try {
        // Thrown here so that an oversized param and a failed allocation share one log line and
        // the empty result; exactly 1048576 is still accepted.
        if (size > kParamLimit) throw std::bad_alloc();
        buffer.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        WriteLog(L"%ls GetGameParam new buffer size error: %d", kTag, size);
        return std::string();
    }
    // A result of 0 or less leaves the cache empty, so the next call asks the engine again.
    if (m_interface->GetGameParam(buffer.data(), size) > 0) {
        // Up to the first NUL, never past the buffer: the engine may leave it unterminated.
        size_t length = 0;
        while (length < buffer.size() && buffer[length] != '\0') ++length;
        m_cachedParam.assign(buffer.data(), length);
    }
    return m_cachedParam;
}

bool CNimboGameEngineHelper::ShowMiniPaySalesWnd(const std::string& userId, const std::string& channelKey,
                                                 const std::string& amount, const std::string& roleId,
                                                 const std::string& productId, const std::string& extra,
                                                 const std::string& appKey) {
    if (!IsAttached()) {
        WriteLog(L"%ls ShowMiniPaySalesWnd not init.", kTag);
        return false;
    }
    return m_interface->ShowMiniPaySalesWnd(userId.c_str(), channelKey.c_str(), amount.c_str(), roleId.c_str(),
                                            productId.c_str(), extra.c_str(), appKey.c_str());
}

std::string GetQueryValue(const std::string& text, const std::string& name) {
    if (text.empty() || name.empty()) return std::string();
    const std::string key = name + "=";
    size_t at = 0;
    for (;;) {
        at = text.find(key, at);
        if (at == std::string::npos) return std::string();
        // "uid=" inside "xuid=" or "guid=" is another member's key.
        if (at == 0 || text[at - 1] == '&') break;
        // For uid in "xuid=5&uid=7" the hit at 1 follows "x", so the search resumes at 2 and hits
        // at 7, after "&"; the value starts at 7 + 4 = 11 and is "7".
        ++at;
    }
    const size_t start = at + key.size();
    const size_t end = text.find('&', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace GAMELAUNCHER
