#pragma once
// A web-account channel's account service under test, on the web-account tests' run (the loopback
// account service, the recording host, the manual clock, the run parameters), with the page in
// "zh-tw". A channel's fixture names its own parameters and settings; the service is made from them.
#include <memory>
#include <mutex>
#include <vector>

#include "MonitorWarnMgr.h"
#include "WebRunFixture.h"

namespace webtest {

// The warning records pushed while it lives.
class WarningRecords {
  public:
    WarningRecords() {
        MonitorWarnMgr::GetInstance().SetObserver([this](const MonitorWarnRecord& r) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(r);
        });
    }
    ~WarningRecords() { MonitorWarnMgr::GetInstance().SetObserver(nullptr); }
    std::vector<MonitorWarnRecord> Records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

  private:
    std::mutex m_mutex;
    std::vector<MonitorWarnRecord> m_records;
};

template <class Service, class Settings>
class AccountServiceFixture : public WebRunFixture {
  public:
    std::shared_ptr<Service> service;

    void SetUp() override {
        WebRunFixture::SetUp();
        if (HasFatalFailure()) return;
        host.webLocale = "zh-tw";
        Settings settings;
        settings.cacheFolder = dir + L"cache\\";
        settings.rootDirectory = dir;
        Prepare(settings);
        service = std::make_shared<Service>(Seams(), params, settings);
    }

  protected:
    // The channel's own run parameters and service settings, before the service is made.
    virtual void Prepare(Settings& settings) = 0;
};

}  // namespace webtest
