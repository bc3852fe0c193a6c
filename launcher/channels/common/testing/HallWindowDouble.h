#pragma once
// A partner hall's window, in the test's own process: a hidden top-level window on a thread of its
// own with its own message loop, as the hall's window lives in another program. It records every
// WM_COPYDATA record it receives (copied while the sender waits) and answers TRUE. It can be made
// to stop answering, as a hung hall does.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GAMELAUNCHER {

class HallWindowDouble {
  public:
    struct Record {
        WPARAM wParam = 0;        // the sender's wParam (the hall expects its own handle)
        ULONG_PTR dwData = 0;     // COPYDATASTRUCT.dwData
        DWORD cbData = 0;         // COPYDATASTRUCT.cbData
        std::vector<uint8_t> bytes;  // the record as it arrived
        // The record read as the hall reads it (valid when cbData is 528).
        int32_t kind = 0;
        std::wstring text;        // up to the first NUL of the 260 units
        int32_t length = 0;
        bool zeroAfterText = false;  // every unit after the terminator is 0
    };

    HallWindowDouble();
    ~HallWindowDouble();
    HallWindowDouble(const HallWindowDouble&) = delete;
    HallWindowDouble& operator=(const HallWindowDouble&) = delete;

    HWND Hwnd() const { return m_hwnd; }
    // The handle as the hall writes it after "--winid=".
    std::wstring WinIdText() const;

    std::vector<Record> Records() const;
    // Waits until at least count records have arrived; false after limitMs.
    bool WaitForRecords(size_t count, unsigned limitMs) const;

    // While hung, the window's thread blocks inside its next message, as a hung hall does, until
    // set back (or the double is destroyed).
    void SetHung(bool hung);

  private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Run();
    void Receive(WPARAM wParam, const COPYDATASTRUCT* cds);

    std::thread m_thread;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_released = nullptr;  // set while not hung
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Record> m_records;
    bool m_ready = false;
};

}  // namespace GAMELAUNCHER
