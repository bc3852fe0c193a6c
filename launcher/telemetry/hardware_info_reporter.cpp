#include "hardware_info_reporter.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "foundation/running_transfers.h"
#include "hardware_report.h"
#include "report_answer.h"
#include "report_mgr.h"
#include "wmi_client.h"
#include "wmi_inventory_source.h"

namespace {

const wchar_t kSection[] = L"General";
const wchar_t kTryCountKey[] = L"hardware_trycount";
const wchar_t kTickKey[] = L"last_hardware_tick";

std::wstring ReadIniText(const std::wstring& path, const wchar_t* key) {
    wchar_t value[64] = {};
    GetPrivateProfileStringW(kSection, key, L"", value, 64, path.c_str());
    return value;
}

bool FileExistsAt(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An answer accepts the report when it is a JSON object whose "code" is 0 or missing.
bool AnswerAccepts(const std::string& answer) {
    int code = -1;
    if (ReadAnswerCode(answer, code)) return code == 0;
    return IsObjectWithoutCode(answer);
}

}  // namespace

HardwareInfoReporter::HardwareInfoReporter(std::wstring hard_config_path, Hooks hooks)
    : hard_config_path_(std::move(hard_config_path)), hooks_(std::move(hooks)) {
    if (!hooks_.unix_time) hooks_.unix_time = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!hooks_.make_inventory) {
        hooks_.make_inventory = []() -> std::unique_ptr<HardwareInventorySource> {
            return std::make_unique<WmiInventorySource>();
        };
    }
    if (!hooks_.app_texts) hooks_.app_texts = [] { return GetAppReportTexts(); };
    if (!hooks_.transport) hooks_.transport = MakeHttpReportTransport();
}

void HardwareInfoReporter::Start() {
    if (!ShouldReport()) return;
    try {
        // Counted among the process's transfers from before the thread starts to its end: the exit
        // cleans libcurl up only once none runs, and a report still reading the machine or posting
        // would otherwise meet a libcurl already gone.
        auto counted = std::make_shared<RunningTransfers::Hold>();
        std::thread([path = hard_config_path_, hooks = hooks_, counted] {
            try {
                HardwareInfoReporter(path, hooks).Run();
            } catch (...) {
                // Thread entry: a report that cannot be made is simply not made.
            }
        }).detach();
    } catch (const std::exception&) {
        // No thread, no report this time; the next start asks again.
    }
}

bool HardwareInfoReporter::ShouldReport() const {
    if (!FileExistsAt(hard_config_path_)) return true;
    const std::wstring count = ReadIniText(hard_config_path_, kTryCountKey);
    if (std::wcstol(count.c_str(), nullptr, 10) < 1) return true;
    const std::wstring tick_text = ReadIniText(hard_config_path_, kTickKey);
    const int64_t tick = std::wcstoll(tick_text.c_str(), nullptr, 10);
    if (tick <= 0) return true;
    // A tick in the future (clock set back) is not due: the difference is negative.
    return hooks_.unix_time() - tick > kPeriodSeconds - 1;
}

void HardwareInfoReporter::Run() {
    try {
        std::unique_ptr<HardwareInventorySource> source = hooks_.make_inventory();
        const HardwareInventory inventory = source->Read();
        source.reset();
        const AppReportTexts app = hooks_.app_texts();
        const std::string document = BuildHardwareReport(inventory, app);
        const std::string url =
            app.report_url.empty() ? std::string(ReportMgr::kDefaultEndpoint) : app.report_url;
        std::string answer, cause;
        const int result = hooks_.transport->Post(url, document, true, answer, cause);
        if (result != 0 || !AnswerAccepts(answer)) return;
        WritePrivateProfileStringW(kSection, kTryCountKey, L"1", hard_config_path_.c_str());
        const std::wstring now = std::to_wstring(hooks_.unix_time());
        WritePrivateProfileStringW(kSection, kTickKey, now.c_str(), hard_config_path_.c_str());
    } catch (const WMIC_ERROR& error) {
        std::printf("%s\n", error.GetErrorText());
    }
}
