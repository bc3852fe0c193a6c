#pragma once
// A Steam client for the tests: answers from its fields, counts the calls, and is attached to the
// wrapper for its lifetime.
#include <string>
#include <vector>

#include "SteamClientWrapper.h"

namespace GAMELAUNCHER {

class SteamClientDouble : public SteamClient {
  public:
    SteamClientDouble() { SteamClientWrapper::GetInstance().SetClient(this); }
    ~SteamClientDouble() override { SteamClientWrapper::GetInstance().SetClient(nullptr); }

    bool initResult = true;
    bool loggedOn = true;
    std::string ticket = "14000000a1b2c3d4";
    std::string userId = "76561198000000042";
    std::string language = "english";
    int initAppId = -1;
    int ticketCalls = 0;
    int shutdowns = 0;
    std::vector<std::string> pages;

    bool Init(int appId) override {
        initAppId = appId;
        return initResult;
    }
    bool IsLoggedOn() override { return loggedOn; }
    std::string GetAuthTicket() override {
        ++ticketCalls;
        return ticket;
    }
    std::string GetUserId() override { return userId; }
    std::string GetGameLanguage() override { return language; }
    void Shutdown() override { ++shutdowns; }
    void OpenWebPage(const std::string& url) override { pages.push_back(url); }
};

}  // namespace GAMELAUNCHER
