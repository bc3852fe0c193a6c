#include "modal_driver.h"

namespace uitest {
namespace {
std::function<bool()> g_step;
UINT_PTR g_timer = 0;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_step) return;
    // Copied first: the step may start the next drive.
    auto step = g_step;
    if (step()) StopDrivingModal();
}
}  // namespace

void DriveModal(std::function<bool()> step) {
    StopDrivingModal();
    g_step = std::move(step);
    g_timer = ::SetTimer(nullptr, 0, 20, Tick);
}

void StopDrivingModal() {
    if (g_timer != 0) ::KillTimer(nullptr, g_timer);
    g_timer = 0;
    g_step = nullptr;
}

}  // namespace uitest
