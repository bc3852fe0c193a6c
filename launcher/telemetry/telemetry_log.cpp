#include "telemetry_log.h"

#include "foundation/file_logger.h"
#include "foundation/string_util.h"

void TelemetryLog(const std::string& line) {
    // The text goes in as a value, never as the format: answers and parameters come from outside.
    WriteLog(L"%s", Utf8ToWide(line).c_str());
}
