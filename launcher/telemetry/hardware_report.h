#pragma once
// The hardware report document: a JSON array of one object, compact, with a final line feed.
#include <string>

#include "hardware_inventory.h"
#include "report_params.h"

std::string BuildHardwareReport(const HardwareInventory& inventory, const AppReportTexts& app);
