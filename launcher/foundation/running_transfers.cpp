/*
 * Keeps an atomic count of live Hold objects, which WaitEnded polls every 20 ms until it reaches
 * zero or the time limit has passed.
 */
#include "foundation/running_transfers.h"

#include <windows.h>

#include <atomic>

namespace RunningTransfers {
namespace {
std::atomic<int> g_running{0};
}  // namespace

Hold::Hold() { ++g_running; }

Hold::~Hold() { --g_running; }

int Count() { return g_running.load(); }

bool WaitEnded(unsigned limitMs) {
    const ULONGLONG since = GetTickCount64();
    while (g_running.load() > 0) {
        if (GetTickCount64() - since >= limitMs) return false;
        Sleep(20);
    }
    return true;
}

}  // namespace RunningTransfers
