/*
 * Runs a window on a private thread and turns each WM_COPYDATA into a Record. The constructor
 * starts Run and returns once the thread has published its handle and id. From then on WndProc
 * passes incoming data to Receive, which decodes it and appends it under m_lock, and m_changed
 * wakes any WaitForRecords. The m_released event gates WndProc, so SetHung can stall the thread
 * from outside, and the destructor opens that gate before it joins.
 */
#include "HallWindowDouble.h"

#include <chrono>
#include <cstring>

namespace GAMELAUNCHER {
namespace {
const wchar_t kClassName[] = L"QvHallWindowDouble";
// 4 bytes of kind, 260 two-byte units of text (520 bytes) and 4 bytes of length: 4 + 520 + 4 =
// 528.
constexpr size_t kRecordSize = 528;
}  // namespace

HallWindowDouble::HallWindowDouble() {
    // Manual-reset and initially set, so the window starts out answering. It must exist before the
    // thread starts, as WndProc tests it already for the messages sent during window creation.
    m_released = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_ready; });
}

HallWindowDouble::~HallWindowDouble() {
    // Release first: a thread blocked in WndProc would not get back to its loop to see WM_QUIT,
    // and the join would not return.
    SetEvent(m_released);
    if (m_threadId) PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    if (m_thread.joinable()) m_thread.join();
    CloseHandle(m_released);
}

std::wstring HallWindowDouble::WinIdText() const {
    return std::to_wstring(static_cast<long long>(reinterpret_cast<INT_PTR>(m_hwnd)));
}

void HallWindowDouble::SetHung(bool hung) {
    if (hung) {
        // Reset before posting, so that the posted message finds the event unset and blocks.
        // SetHung itself does not wait for the thread to get there.
        ResetEvent(m_released);
        // A message the thread picks up and then blocks in.
        PostMessageW(m_hwnd, WM_NULL, 0, 0);
    } else {
        SetEvent(m_released);
    }
}

void HallWindowDouble::Run() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &HallWindowDouble::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // a second double finds it registered
    HWND hwnd = CreateWindowExW(0, kClassName, L"hall", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, this);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hwnd = hwnd;
        m_threadId = GetCurrentThreadId();
        m_ready = true;
    }
    m_changed.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Windows lets only the creating thread destroy a window, so this happens here and not in the
    // destructor.
    if (hwnd) DestroyWindow(hwnd);
}

LRESULT CALLBACK HallWindowDouble::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<HallWindowDouble*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && WaitForSingleObject(self->m_released, 0) != WAIT_OBJECT_0) {
        // Hung: no message is answered until released.
        WaitForSingleObject(self->m_released, INFINITE);
    }
    if (msg == WM_COPYDATA && self) {
        // The sender's buffer is valid only during this call, so Receive copies the bytes before
        // TRUE goes back.
        self->Receive(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void HallWindowDouble::Receive(WPARAM wParam, const COPYDATASTRUCT* cds) {
    Record r;
    r.wParam = wParam;
    if (cds) {
        r.dwData = cds->dwData;
        r.cbData = cds->cbData;
        if (cds->lpData && cds->cbData) {
            const auto* p = static_cast<const uint8_t*>(cds->lpData);
            r.bytes.assign(p, p + cds->cbData);
        }
    }
    // Data of another size is still stored, with kind, text, length and zeroAfterText left at
    // their defaults.
    if (r.bytes.size() == kRecordSize) {
        memcpy(&r.kind, r.bytes.data(), 4);
        memcpy(&r.length, r.bytes.data() + 524, 4);
        std::wstring units(260, L'\0');
        memcpy(&units[0], r.bytes.data() + 4, 520);
        // With "ab" and then zeros, end is 2, text is "ab" and zeroAfterText is true; a stray unit
        // at index 10 makes it false. With no NUL, text takes all 260 units and zeroAfterText is
        // false.
        const size_t end = units.find(L'\0');
        r.text = units.substr(0, end);
        r.zeroAfterText = end != std::wstring::npos && units.find_first_not_of(L'\0', end) == std::wstring::npos;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_records.push_back(std::move(r));
    }
    m_changed.notify_all();
}

std::vector<HallWindowDouble::Record> HallWindowDouble::Records() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records;
}

bool HallWindowDouble::WaitForRecords(size_t count, unsigned limitMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // Counts from construction, as m_records is not cleared: to wait for a second record, pass 2,
    // not 1.
    return m_changed.wait_for(hold, std::chrono::milliseconds(limitMs),
                              [&] { return m_records.size() >= count; });
}

}  // namespace GAMELAUNCHER
