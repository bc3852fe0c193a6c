#pragma once
// What the telemetry reads of the rest of the launcher. The run controller owns the run parameters
// and the application texts; it hands them to the reporters through these small records so that
// telemetry depends on nothing of the application core.
#include <cstdint>
#include <memory>
#include <string>

// The run-parameter values that an event record carries. A snapshot, taken each time a record is
// built, because the channel and the update handlers change some of them while the launcher runs.
struct ReportRunFields {
    std::string game_id;  // init.dat game_id
    std::string device_id;
    std::string os_text;
    std::string language;
    std::string launcher_version;  // "1.2.6.1001"
    std::string screen_size;       // width "*" height
    std::string channel_id;
    std::string game_version;  // ver.ini version
    std::string package_id;    // init.dat package_id
    std::string op_id;
    std::string op_game_id;
    std::string account;        // the player's account, empty until known
    int64_t download_size = 0;  // bytes of the current download
    std::string step_elapsed;   // decimal seconds of the last update step
    std::string spare_text;
};

// Reads the live run parameters. The application core implements it over its run record; Read may
// be called from any thread, so the implementation copies the fields under its own lock.
class ReportParamsSource {
  public:
    virtual ~ReportParamsSource() = default;
    virtual ReportRunFields Read() const = 0;
};

// The application's report texts: filled once when init.dat has been read, read-only afterwards.
struct AppReportTexts {
    std::string device_id;
    std::string account;  // report account text (stays empty in this launcher)
    std::string game_id;
    std::string op_id;
    std::string report_url;  // init.dat collect_url, empty when missing
    std::string launcher_version;
};

// The process-wide copy of the application's report texts. The run controller sets it after it has
// read init.dat; the reporters read it from any thread.
void SetAppReportTexts(const AppReportTexts& texts);
AppReportTexts GetAppReportTexts();
