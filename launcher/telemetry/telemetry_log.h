#pragma once
#include <string>

// One line of UTF-8 text into the process log.
void TelemetryLog(const std::string& line);
