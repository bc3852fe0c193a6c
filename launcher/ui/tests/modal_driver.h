#pragma once
// Drives a modal box from inside its own loop: a thread timer calls the step every 20 ms until
// it answers true. The step usually looks at MigrationTips::Current() and answers or closes it.
#include <windows.h>

#include <functional>

namespace uitest {

void DriveModal(std::function<bool()> step);
void StopDrivingModal();

}  // namespace uitest
