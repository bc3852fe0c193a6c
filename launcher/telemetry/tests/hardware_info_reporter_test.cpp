/*
 * Checks the hardware report from inventory to recorded answer. The document builder and the
 * helpers are called directly with made-up values. The reporter runs with hooks for clock,
 * inventory, texts and transport over a scratch hardConfig.ini: that file decides whether a report
 * is due, and an accepted answer writes the count and time back into it, so one run changes the
 * next check. The last parts leave the hooks behind and use the user's real registry and WMI, so
 * the browser fixture has to restore what it replaces.
 */
#include "hardware_info_reporter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/running_transfers.h"
#include "foundation/string_util.h"
#include "hardware_report.h"
#include "recording_transport.h"
#include "test_env.h"
#include "wmi_client.h"
#include "wmi_inventory_source.h"

namespace {

using namespace std::chrono_literals;
using Reply = RecordingTransport::Reply;

// The reporter's clock stands still here. Thirty days are 2592000 seconds, so a report recorded at
// 1697408000 or earlier is due again.
constexpr int64_t kNow = 1700000000;

// Takes the place of WMI. With fail set, Read throws the error type that the reporter has to
// survive when WMI refuses the connection.
class FixedInventory : public HardwareInventorySource {
  public:
    explicit FixedInventory(HardwareInventory inventory, bool fail = false)
        : inventory_(std::move(inventory)), fail_(fail) {}
    HardwareInventory Read() override {
        if (fail_) throw WMIC_ERROR("Could not connect. Error code = 0x80041003");
        return inventory_;
    }

  private:
    HardwareInventory inventory_;
    bool fail_;
};

HardwareInventory SampleInventory() {
    HardwareInventory inv;
    inv.computer = {L"Maker & Co", L"Book 14", 2};
    inv.tablet = true;
    inv.os.caption = L"Microsoft Windows 10 Pro";
    inv.os.version = L"10.0.19045";
    VideoControllerInfo card;
    card.name = L"Graphics 3000";
    card.adapter_ram = static_cast<int>(0xC0000000u);  // 3 GB reads negative as a signed value
    inv.video_controllers = {card, card};
    // The smaller monitor comes first, so the document shows 2560*1440 only if the sort has moved
    // the larger one to the front.
    inv.monitors = {{1920, 1080}, {2560, 1440}};
    SortMonitorsLargestFirst(inv.monitors);
    inv.disk_total_gb = 476;
    inv.free_disk_mb = 12345;
    inv.memory_total_gb = 12;
    ProcessorInfo cpu;
    cpu.name = L"Fast CPU @ 3.60GHz";
    cpu.manufacturer = L"GenuineMaker";
    cpu.cores = 4;
    cpu.logical_processors = 8;
    cpu.clock_ghz = 3.6;
    inv.processors = {cpu};
    inv.ui_language = L"zh_CN";
    inv.directx_version = L"4.09.00.0904";
    inv.browser_name = L"browser.exe";
    inv.browser_version = L"1.2 (beta)";
    return inv;
}

AppReportTexts SampleApp(const std::string& url = "http://collect.test/hw") {
    AppReportTexts app;
    app.device_id = "dev/1";
    app.account = "";
    app.game_id = "g1";
    app.op_id = "3833";
    app.report_url = url;
    app.launcher_version = "1.2.6.1001";
    return app;
}

TEST(HardwareReport, DocumentFromAFixedInventory) {
    // Worked values: 476 GB times 1024 gives 487424MB, and 0xC0000000 bytes over 1048576 gives
    // 3072M once read as unsigned. Some texts are percent-encoded, with a space as %20, while
    // cpu_brand and os_ver go in as they are. Members stand in alphabetical order; two equal cards
    // yield one name and a count of 2.
    EXPECT_EQ(
        "[{\"account\":\"\",\"browser_ver\":\"1.2%20%28beta%29\",\"business_id\":\"2\","
        "\"client_id\":\"dev%2F1\",\"clock_speed\":\"3.60GHZ\",\"cpu_brand\":\"Fast CPU @ 3.60GHz\","
        "\"cpu_vendor\":\"GenuineMaker\",\"default_browser\":\"browser.exe\","
        "\"display_resolution\":\"2560*1440\",\"dx_ver\":\"4.09.00.0904\",\"free_hard_disk\":\"12345MB\","
        "\"game_id\":\"g1\",\"ie_ver\":\"\",\"language\":\"zh_CN\",\"manufacturer\":\"Maker%20%26%20Co\","
        "\"model\":\"Book%2014\",\"monitor_count\":2,\"op_id\":\"3833\",\"os_ver\":\"Microsoft Windows 10 "
        "Pro_10.0.19045\",\"pc_type\":\"Notebook\",\"processor_logical\":8,\"processor_physical\":4,"
        "\"ram\":\"12GB\",\"tag\":\"micro_client_hardware_info\",\"total_hard_disk\":\"487424MB\","
        "\"touch_input\":1,\"version\":\"1.2.6.1001\",\"video_card\":\"Graphics 3000\","
        "\"video_card_count\":2,\"vram\":\"3072M\"}]\n",
        BuildHardwareReport(SampleInventory(), SampleApp()));
}

TEST(HardwareReport, MembersOfMissingDevicesAreAbsent) {
    HardwareInventory inv;  // processors, video controllers and monitors all missing
    inv.computer.pc_system_type = 0;
    const std::string doc = BuildHardwareReport(inv, SampleApp());
    // The loop adds the opening quote. "video_card" carries its closing quote as well, since
    // without it the search would hit video_card_count, which stays in the document with 0.
    for (const char* absent : {"cpu_vendor", "cpu_brand", "clock_speed", "processor_logical",
                               "processor_physical", "video_card\"", "vram", "display_resolution"}) {
        EXPECT_EQ(std::string::npos, doc.find(std::string("\"") + absent)) << absent;
    }
    EXPECT_NE(std::string::npos, doc.find("\"video_card_count\":0"));
    EXPECT_NE(std::string::npos, doc.find("\"monitor_count\":0"));
    EXPECT_NE(std::string::npos, doc.find("\"pc_type\":\"unknown\""));
    EXPECT_NE(std::string::npos, doc.find("\"ram\":\"0GB\""));
    inv.computer.pc_system_type = 1;
    EXPECT_NE(std::string::npos, BuildHardwareReport(inv, SampleApp()).find("\"pc_type\":\"Desktop\""));
}

TEST(HardwareReport, InventoryHelpers) {
    // sizes as WMI gives them, in whole gigabytes
    EXPECT_EQ(8u, WholeGigabytesFromText(L"8589934592"));
    // 4294967296 is 2 to the 32nd and would become 0 in a 32-bit value. Half a gigabyte rounds
    // down to 0, and text that is no number gives 0 too.
    EXPECT_EQ(4u, WholeGigabytesFromText(L"4294967296"));
    EXPECT_EQ(0u, WholeGigabytesFromText(L"536870912"));
    EXPECT_EQ(0u, WholeGigabytesFromText(L"lots"));
    // the default browser's command line
    EXPECT_EQ(L"C:\\Program Files\\Web\\browser.exe",
              BrowserPathFromCommand(L"\"C:\\Program Files\\Web\\browser.exe\" --single-argument %1"));
    EXPECT_EQ(L"", BrowserPathFromCommand(L"\"no extension\""));
    EXPECT_EQ(L"", BrowserPathFromCommand(L""));
    std::vector<MonitorArea> monitors = {{1280, 1024}, {2560, 1440}, {1920, 1080}};
    SortMonitorsLargestFirst(monitors);
    EXPECT_EQ(2560, monitors[0].width);
    EXPECT_EQ(1920, monitors[1].width);
}

class HardwareDue : public ::testing::Test {
  protected:
    // The path is joined without a separator, so MakeScratchDir has to return one that ends in it.
    // No file is created yet, which is the state of a first run.
    void SetUp() override { ini_ = Utf8ToWide(qvtest::MakeScratchDir()) + L"hardConfig.ini"; }
    void WriteIni(const std::string& text) {
        // Replaces the old content, and the stream closes at the end of the function, so the text
        // is in the file before a reporter reads it.
        std::ofstream out(ini_.c_str());
        out << text;
    }
    HardwareInfoReporter Reporter(std::shared_ptr<RecordingTransport> transport = nullptr,
                                  bool fail = false) {
        HardwareInfoReporter::Hooks hooks;
        hooks.unix_time = [] { return kNow; };
        hooks.make_inventory = [fail]() -> std::unique_ptr<HardwareInventorySource> {
            return std::make_unique<FixedInventory>(SampleInventory(), fail);
        };
        hooks.app_texts = [] { return SampleApp(); };
        hooks.transport = transport ? transport : std::make_shared<RecordingTransport>();
        return HardwareInfoReporter(ini_, hooks);
    }
    std::string ReadIni() {
        std::ifstream in(ini_.c_str());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::wstring ini_;
};

TEST_F(HardwareDue, RuleOverHardConfig) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no file
        bool due;
    };
    // With a count of 1 the elapsed time decides: 1700000000 - 1697408000 is exactly 2592000 and
    // due, one second less is not. A time in the future gives a negative span and is not due. A
    // count of 0 or a time that is missing, 0 or no number makes it due, and keys outside
    // [General] do not count.
    const Case cases[] = {
        {"no file", nullptr, true},
        {"no count", "[General]\nlast_hardware_tick=1699999000\n", true},
        {"count 0", "[General]\nhardware_trycount=0\nlast_hardware_tick=1699999000\n", true},
        {"1000 s ago", "[General]\nhardware_trycount=1\nlast_hardware_tick=1699999000\n", false},
        {"exactly 30 days", "[General]\nhardware_trycount=1\nlast_hardware_tick=1697408000\n", true},
        {"a second short", "[General]\nhardware_trycount=1\nlast_hardware_tick=1697408001\n", false},
        {"in the future", "[General]\nhardware_trycount=1\nlast_hardware_tick=1800000000\n", false},
        {"tick 0", "[General]\nhardware_trycount=1\nlast_hardware_tick=0\n", true},
        {"tick missing", "[General]\nhardware_trycount=1\n", true},
        {"tick not a number", "[General]\nhardware_trycount=1\nlast_hardware_tick=soon\n", true},
        {"other section", "[GameInfo]\nhardware_trycount=1\nlast_hardware_tick=1699999000\n", true},
    };
    for (const Case& c : cases) {
        DeleteFileW(ini_.c_str());
        if (c.ini) WriteIni(c.ini);
        EXPECT_EQ(c.due, Reporter().ShouldReport()) << c.name;
    }
}

TEST_F(HardwareDue, AnswerDecidesWhetherTheReportIsRecorded) {
    struct Case {
        const char* name;
        Reply reply;
        bool recorded;
    };
    // An answer has to be a JSON object. A missing code passes as accepted, but the text "0" is
    // not the number 0, and a valid but empty array is refused like HTML.
    const Case cases[] = {
        {"code 0", {0, "{\"code\":0}"}, true},
        {"no code", {0, "{}"}, true},
        {"code 1", {0, "{\"code\":1}"}, false},
        {"code as text", {0, "{\"code\":\"0\"}"}, false},
        {"not json", {0, "<html></html>"}, false},
        {"array", {0, "[]"}, false},
        {"empty body", {0, ""}, false},
        {"refused", {3, ""}, false},
    };
    for (const Case& c : cases) {
        DeleteFileW(ini_.c_str());
        WriteIni("[General]\nhardware_trycount=0\n");
        auto transport = std::make_shared<RecordingTransport>(std::vector<Reply>{c.reply});
        Reporter(transport).Run();
        const auto calls = transport->Calls();
        ASSERT_EQ(1u, calls.size()) << c.name;
        EXPECT_EQ("http://collect.test/hw", calls[0].url);
        EXPECT_TRUE(calls[0].json);
        EXPECT_EQ(BuildHardwareReport(SampleInventory(), SampleApp()), calls[0].body);
        const std::string ini = ReadIni();
        if (c.recorded) {
            EXPECT_NE(std::string::npos, ini.find("hardware_trycount=1")) << c.name;
            EXPECT_NE(std::string::npos, ini.find("last_hardware_tick=1700000000")) << c.name;
            EXPECT_FALSE(Reporter().ShouldReport()) << c.name;
        } else {
            EXPECT_EQ("[General]\nhardware_trycount=0\n", ini) << c.name;
        }
    }
}

// The exception has to end inside Run: if it escaped, the test would fail before its checks. The
// missing file stays missing, so the next check is still due.
TEST_F(HardwareDue, WmiFailureSendsAndWritesNothing) {
    auto transport = std::make_shared<RecordingTransport>();
    Reporter(transport, true).Run();
    EXPECT_TRUE(transport->Calls().empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ini_.c_str()));
}

TEST_F(HardwareDue, StartRunsOnItsOwnThreadOnlyWhenDue) {
    auto transport = std::make_shared<RecordingTransport>();
    // The reporter is a temporary that is gone at the end of this statement, so its thread has to
    // live on without it.
    Reporter(transport).Start();  // no file: due
    ASSERT_TRUE(transport->WaitForCalls(1));
    EXPECT_NE(std::this_thread::get_id(), transport->Calls()[0].thread);
    // The call may be seen before its answer has been written to the file. Polling for up to 100
    // times 20 ms lets the write finish; a second Start before it would find the report still due.
    for (int i = 0; i < 100 && ReadIni().find("last_hardware_tick") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    auto second = std::make_shared<RecordingTransport>();
    Reporter(second).Start();  // just recorded: not due
    EXPECT_FALSE(second->WaitForCalls(1, 300ms));
}

// The report's thread counts among the transfers the exit waits for before it cleans libcurl up,
// from before it starts (the machine's inventory is read first, seconds on some machines) to its
// end: a clean-up under its post would pull libcurl from under it.
TEST_F(HardwareDue, TheReportsThreadCountsAmongTheTransfersTheExitWaitsFor) {
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto transport = std::make_shared<RecordingTransport>();
    HardwareInfoReporter::Hooks hooks;
    hooks.unix_time = [] { return kNow; };
    hooks.make_inventory = [gate]() -> std::unique_ptr<HardwareInventorySource> {
        std::unique_lock<std::mutex> hold(gate->lock);
        // Holds the report's thread in its inventory read, before any post, until the test opens
        // the gate.
        gate->opened.wait(hold, [&] { return gate->open; });
        return std::make_unique<FixedInventory>(SampleInventory());
    };
    hooks.app_texts = [] { return SampleApp(); };
    hooks.transport = transport;
    // The count is process-wide, so the test compares against its value before Start, not against
    // 0.
    const int before = RunningTransfers::Count();
    HardwareInfoReporter(ini_, hooks).Start();  // no file: due
    EXPECT_EQ(before + 1, RunningTransfers::Count()) << "counted before its thread runs";
    EXPECT_FALSE(RunningTransfers::WaitEnded(100)) << "the exit would clean libcurl up under the report";
    {
        // Set under the lock: otherwise the change could fall between the waiter's check and its
        // sleep, and the notify would be lost.
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    ASSERT_TRUE(transport->WaitForCalls(1));
    // The post arriving is not yet the end, as the thread still has the answer to handle; hence a
    // wait rather than an immediate count.
    EXPECT_TRUE(RunningTransfers::WaitEnded(10000)) << "the report's end counts itself out";
    EXPECT_EQ(before, RunningTransfers::Count());
}

// The current user's default browser: its ProgId points at a command line whose executable is
// looked for on disk. The prefix's own choice is put back afterwards.
class DefaultBrowser : public ::testing::Test {
  protected:
    static constexpr const wchar_t* kChoice =
        L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";

    void SetUp() override {
        prog_id_ = L"qvTestBrowser" + std::to_wstring(GetCurrentProcessId());
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kChoice, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            wchar_t value[512] = {};
            // One character is held back: 1022 of the 1024 bytes are offered, so a value stored
            // without its terminator still ends at the zeroed last place.
            DWORD size = sizeof value - sizeof(wchar_t);
            had_choice_ = RegQueryValueExW(key, L"ProgId", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                           &size) == ERROR_SUCCESS;
            old_choice_ = value;
            RegCloseKey(key);
        }
        SetText(kChoice, L"ProgId", prog_id_);
    }
    void TearDown() override {
        if (had_choice_) {
            SetText(kChoice, L"ProgId", old_choice_);
        } else {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kChoice, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                // There was no ProgId before, so the value goes; putting back an empty text would
                // leave a choice that never existed.
                RegDeleteValueW(key, L"ProgId");
                RegCloseKey(key);
            }
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"SOFTWARE\\Classes\\" + prog_id_).c_str());
    }
    void SetCommand(const std::wstring& line) {
        // A null name writes the key's default value, where Windows keeps the command of a class.
        SetText(L"SOFTWARE\\Classes\\" + prog_id_ + L"\\shell\\open\\command", nullptr, line);
    }
    static void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                 nullptr, &key, nullptr));
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    std::wstring prog_id_;
    bool had_choice_ = false;
    std::wstring old_choice_;
};

TEST_F(DefaultBrowser, NameOfAnExistingExecutableElseNothing) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self);
    const std::wstring file = path.substr(path.find_last_of(L"\\/") + 1);
    std::wstring name, version;

    SetCommand(L"\"" + path + L"\" --single-argument %1");
    WmiClient::GetDefaultBrowser(name, version);
    EXPECT_EQ(file, name);

    // The path still ends in .exe but names no file. name holds the result of the first call, so
    // the empty text shows that the lookup clears it.
    SetCommand(L"\"" + path + L".missing.exe\" %1");
    WmiClient::GetDefaultBrowser(name, version);
    EXPECT_EQ(L"", name);
    EXPECT_EQ(L"", version);
}

TEST(HardwareWmi, RealSourcesAnswerOrFailCleanly) {
    // Under Wine the values are Wine's own; only that the read ends well is checked.
    try {
        const HardwareInventory inv = WmiInventorySource().Read();
        EXPECT_FALSE(inv.os.caption.empty());
        EXPECT_FALSE(inv.ui_language.empty());
        const std::string doc = BuildHardwareReport(inv, AppReportTexts());
        EXPECT_EQ("[{", doc.substr(0, 2));
        EXPECT_EQ("}]\n", doc.substr(doc.size() - 3));
        EXPECT_NE(std::string::npos, doc.find("\"tag\":\"micro_client_hardware_info\""));
        // Printed through "%s" because the document may hold percent escapes, which would be read
        // as formats.
        std::printf("%s", doc.c_str());
    } catch (const WMIC_ERROR& error) {
        ADD_FAILURE() << "WMI refused: " << error.GetErrorText();
    }
}

}  // namespace
