/*
 * Turns one hardware inventory and the application's report texts into the JSON text that the
 * hardware report posts. BuildHardwareReport fills one flat object, wraps it in an array and hands
 * it to WriteCompactJson. Many texts are percent-encoded on top of the JSON escaping, while
 * others, such as the processor and card names, go in as plain UTF-8, so check each member before
 * changing it.
 */
#include "hardware_report.h"

#include <cstdio>

#include <json/value.h>

#include "compact_json.h"
#include "foundation/string_util.h"

namespace {

std::string Encoded(const std::wstring& text) { return UrlEncodeRfc3986(WideToUtf8(text)); }

const char* PcTypeText(int pc_system_type) {
    if (pc_system_type == 0) return "unknown";
    if (pc_system_type == 2) return "Notebook";
    return "Desktop";
}

}  // namespace

std::string BuildHardwareReport(const HardwareInventory& inv, const AppReportTexts& app) {
    Json::Value doc(Json::objectValue);
    doc["client_id"] = UrlEncodeRfc3986(app.device_id);
    doc["account"] = UrlEncodeRfc3986(app.account);
    doc["game_id"] = UrlEncodeRfc3986(app.game_id);
    doc["op_id"] = UrlEncodeRfc3986(app.op_id);
    doc["business_id"] = "2";
    doc["version"] = app.launcher_version;
    doc["manufacturer"] = Encoded(inv.computer.manufacturer);
    doc["model"] = Encoded(inv.computer.model);
    doc["pc_type"] = UrlEncodeRfc3986(PcTypeText(inv.computer.pc_system_type));
    doc["touch_input"] = inv.tablet ? 1 : 0;

    char text[128];
    // Without a processor the five cpu members are left out of the document, not sent empty.
    if (!inv.processors.empty()) {
        const ProcessorInfo& cpu = inv.processors.front();
        doc["cpu_vendor"] = Encoded(cpu.manufacturer);
        doc["cpu_brand"] = WideToUtf8(cpu.name);
        std::snprintf(text, sizeof text, "%.2fGHZ", cpu.clock_ghz);
        doc["clock_speed"] = UrlEncodeRfc3986(text);
        doc["processor_logical"] = Json::UInt(static_cast<unsigned>(cpu.logical_processors));
        doc["processor_physical"] = Json::UInt(static_cast<unsigned>(cpu.cores));
    }
    doc["os_ver"] = WideToUtf8(inv.os.caption) + "_" + WideToUtf8(inv.os.version);
    if (!inv.video_controllers.empty()) {
        const VideoControllerInfo& card = inv.video_controllers.front();
        doc["video_card"] = WideToUtf8(card.name);
        // WMI hands AdapterRAM over as a signed 32-bit value; cards of 2 GB and more only read
        // right taken unsigned.
        std::snprintf(text, sizeof text, "%uM", static_cast<unsigned>(card.adapter_ram) >> 20);
        // The shift turns bytes into whole megabytes: an adapter_ram of -2147483648 reads as
        // 2147483648 unsigned and gives "2048M".
        doc["vram"] = UrlEncodeRfc3986(text);
    }
    doc["video_card_count"] = Json::UInt(static_cast<unsigned>(inv.video_controllers.size()));
    doc["monitor_count"] = Json::UInt(static_cast<unsigned>(inv.monitors.size()));
    // The list is sorted largest first, so the front entry gives the biggest monitor, for example
    // "2560*1440".
    if (!inv.monitors.empty()) {
        std::snprintf(text, sizeof text, "%d*%d", inv.monitors.front().width, inv.monitors.front().height);
        doc["display_resolution"] = text;
    }
    doc["ram"] = std::to_string(inv.memory_total_gb) + "GB";
    doc["dx_ver"] = Encoded(inv.directx_version);
    doc["language"] = WideToUtf8(inv.ui_language);
    // The total arrives in gigabytes and is scaled here, so 500 becomes "512000MB"; the free space
    // below is in megabytes already.
    doc["total_hard_disk"] = std::to_string(inv.disk_total_gb * 1024) + "MB";
    doc["free_hard_disk"] = std::to_string(inv.free_disk_mb) + "MB";
    doc["default_browser"] = Encoded(inv.browser_name);
    doc["browser_ver"] = Encoded(inv.browser_version);
    doc["ie_ver"] = Encoded(inv.ie_version);
    doc["tag"] = "micro_client_hardware_info";

    Json::Value report(Json::arrayValue);
    report.append(doc);
    return WriteCompactJson(report);
}
