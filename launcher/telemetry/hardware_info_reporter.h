#pragma once
// The hardware inventory report: at most once in thirty days the launcher tells the collection
// service what machine it runs on. hardConfig.ini remembers the last accepted report.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hardware_inventory.h"
#include "report_params.h"
#include "report_transport.h"

class HardwareInfoReporter {
  public:
    // What the report takes from its surroundings; empty members get the real ones (system clock,
    // WMI inventory, the application's report texts, HttpClient).
    struct Hooks {
        std::function<int64_t()> unix_time;
        std::function<std::unique_ptr<HardwareInventorySource>()> make_inventory;
        std::function<AppReportTexts()> app_texts;
        std::shared_ptr<ReportTransport> transport;
    };

    // Seconds after the last accepted report before the next one is due (30 days).
    static constexpr int64_t kPeriodSeconds = 2592000;

    // hard_config_path: the full path of hardConfig.ini in the launcher's data root.
    explicit HardwareInfoReporter(std::wstring hard_config_path, Hooks hooks = Hooks());

    // When a report is due, runs it on a detached thread of its own; returns at once. The thread
    // keeps its own copy of everything it needs, so this object may go right away, and it counts
    // among the running transfers (RunningTransfers) until it ends.
    void Start();
    bool ShouldReport() const;
    // The report itself: read the inventory, post the document, remember an accepted report.
    void Run();

  private:
    std::wstring hard_config_path_;
    Hooks hooks_;
};
