#pragma once
// The icon of one push notice, fetched into a file of its own and decoded on a thread of its own,
// with the bounds of the pay QR image: a size cap, a connect limit and a total time. The thread
// never touches the window: when it ends it posts a message (wParam: the notice's number), and
// the window takes the file with its finished bitmap on its own thread. A failed, refused or dropped download deletes what it
// wrote; the window never waits for one (an icon host that dropped packets froze every launcher
// window for 140 s while each new notice waited for the last download to end).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ImageFileDownload.h"

class PushIconDownload {
public:
    // An icon is a few kilobytes; a server that sends more is not sending an icon (an endless
    // answer wrote 1.6 GB into the icon file in 40 s).
    static constexpr int64_t kMaxIconBytes = 1024 * 1024;
    static constexpr long kConnectLimitSeconds = 10;
    static constexpr long kTotalLimitSeconds = 60;
    // Downloads of the process at once that windows wait for: a flood of notices must not pile up
    // threads. A drop frees its place at once, though its thread may still be ending (a connect
    // ends at its next look at the cancel, within a second; a decode once done): a newer notice
    // never waits for an older icon's work. The window starts the newest icon once a place is free.
    static constexpr int kMaxRunning = 4;
    // Threads of the process at once, dropped downloads that are still ending included.
    static constexpr int kMaxThreads = 16;

    // Starts fetching url (http or https only) into file and decoding it with at most maxPixels,
    // scaled to fit (the image control's size); message is posted to window with number as wParam
    // when the download has ended, whatever its outcome. Null when the address is not a web
    // address, no place or thread is free (Full), or no thread could start.
    static std::shared_ptr<PushIconDownload> Start(const std::string& url, const std::wstring& file, HWND window,
                                                   UINT message, WPARAM number, uint64_t maxPixels, SIZE fit);
    // Downloads of the process that hold a place; whether a new one would find none.
    static int Running();
    static bool Full();
    // Waits at most limitMs for every thread to end, dropped ones included.
    static bool WaitEnded(unsigned limitMs);

    ~PushIconDownload();
    PushIconDownload(const PushIconDownload&) = delete;
    PushIconDownload& operator=(const PushIconDownload&) = delete;

    // The complete file, once, and its decoded image into image (no image when the file is none
    // within the bounds, and why into whyNoImage): the caller owns both from then on. Empty while it
    // is still coming, after a failure, a drop, or when it was taken already.
    std::wstring Take(DuiLib::CDecodedImage& image, std::wstring& whyNoImage) {
        return m_fetch.Take(&image, &whyNoImage);
    }
    // The icon is no longer wanted: the transfer is cancelled (no wait) and a complete file that
    // was not taken is deleted (one still coming is deleted by the thread).
    void Drop() { m_fetch.Drop(); }
    const std::wstring& file() const { return m_fetch.file(); }
    WPARAM number() const { return m_number; }

private:
    PushIconDownload(std::wstring file, WPARAM number, uint64_t maxPixels, SIZE fit);
    static void Fetch(std::shared_ptr<PushIconDownload> download, std::string url, HWND window, UINT message);

    const WPARAM m_number;
    ImageFileDownload m_fetch;
};
