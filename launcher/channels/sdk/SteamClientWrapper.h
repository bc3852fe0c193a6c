#pragma once
// The Steam edition's one way to the Steam client. This build ships no Steam client library: with
// no client attached every operation answers as a missing client does (Init false, nothing logged
// on, empty ticket, id and language), so the edition's start-up fails. A build or a test that has
// a client attaches it with SetClient; the channel then runs its full road.
#include <string>

namespace GAMELAUNCHER {

struct ChannelClock;

// What the wrapper asks of a Steam client.
class SteamClient {
  public:
    virtual ~SteamClient() = default;
    virtual bool Init(int appId) = 0;
    virtual bool IsLoggedOn() = 0;
    virtual std::string GetAuthTicket() = 0;
    virtual std::string GetUserId() = 0;
    virtual std::string GetGameLanguage() = 0;
    virtual void Shutdown() = 0;
    virtual void OpenWebPage(const std::string& url) = 0;
};

class SteamClientWrapper {
  public:
    static SteamClientWrapper& GetInstance();

    bool Init(int appId);
    bool IsLoggedOn();
    std::string GetAuthTicket();
    std::string GetUserId();
    std::string GetGameLanguage();
    // Ends the connection to the client: when it was initialised, clears that and waits 100 ms on
    // the channel's clock.
    void Shutdown(ChannelClock& clock);
    void OpenWebPage(const std::string& url);

    // The locale of a Steam language name ("koreana" -> "kr"); empty for any other name.
    static std::string MapSteamLanguage(const std::string& steamLanguage);

    // Attaches a client (not owned; null detaches it). Also resets "initialised".
    void SetClient(SteamClient* client);
    bool IsInitialised() const { return m_initialised; }

  private:
    SteamClientWrapper() = default;
    ~SteamClientWrapper();

    SteamClient* m_client = nullptr;
    bool m_initialised = false;
};

}  // namespace GAMELAUNCHER
