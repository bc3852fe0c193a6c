/*
 * Passes calls on to one Steam client object and answers them with false or empty text while none
 * is set, so callers need no null test. SetClient comes first, then Init; Shutdown acts only after
 * an Init that succeeded.
 */
#include "SteamClientWrapper.h"

#include "ChannelClock.h"

namespace GAMELAUNCHER {

SteamClientWrapper& SteamClientWrapper::GetInstance() {
    static SteamClientWrapper wrapper;
    return wrapper;
}

// The process's static clean-up ends the connection once more.
SteamClientWrapper::~SteamClientWrapper() { Shutdown(ChannelClock::Real()); }

// The client is not owned and has to outlive its use here, the final clean-up included. A new
// client counts as uninitialised until its own Init.
void SteamClientWrapper::SetClient(SteamClient* client) {
    m_client = client;
    m_initialised = false;
}

bool SteamClientWrapper::Init(int appId) {
    if (!m_client || !m_client->Init(appId)) return false;
    m_initialised = true;
    return true;
}

bool SteamClientWrapper::IsLoggedOn() { return m_client && m_client->IsLoggedOn(); }

std::string SteamClientWrapper::GetAuthTicket() { return m_client ? m_client->GetAuthTicket() : std::string(); }

std::string SteamClientWrapper::GetUserId() { return m_client ? m_client->GetUserId() : std::string(); }

std::string SteamClientWrapper::GetGameLanguage() {
    return m_client ? m_client->GetGameLanguage() : std::string();
}

void SteamClientWrapper::Shutdown(ChannelClock& clock) {
    if (!m_initialised) return;
    // Cleared first, so a second call, such as the one at process end, neither reaches the client
    // nor waits again.
    m_initialised = false;
    if (m_client) m_client->Shutdown();
    // The client needs a moment to let the connection go before the process moves on.
    clock.sleep(100);
}

void SteamClientWrapper::OpenWebPage(const std::string& url) {
    if (m_client) m_client->OpenWebPage(url);
}

std::string SteamClientWrapper::MapSteamLanguage(const std::string& steamLanguage) {
    static const struct {
        const char* steam;
        const char* locale;
    } kTable[] = {
        {"schinese", "zh_CN"}, {"tchinese", "zh_TW"}, {"japanese", "jp"}, {"koreana", "kr"},
        {"vietnamese", "vi"},  {"english", "en"},     {"russian", "ru"},  {"french", "fr"},
        {"spanish", "es"},     {"german", "de"},      {"turkish", "tr"},  {"portuguese", "pt"},
        {"polish", "pl"},      {"italian", "it"},     {"thai", "th"},     {"arabic", "ar"},
    };
    // The match is exact and case-sensitive: "koreana" gives "kr", "Koreana" gives an empty text.
    for (const auto& row : kTable)
        if (steamLanguage == row.steam) return row.locale;
    return std::string();
}

}  // namespace GAMELAUNCHER
