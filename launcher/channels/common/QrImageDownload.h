#pragma once
// The payment QR image a pay window shows, fetched into the temporary folder and decoded on a
// thread of its own. The thread never touches the window: once the file is complete and decoded
// it posts a message to it, and the window takes the file with its finished bitmap on its own
// thread (the window's thread never waits for a decoder). A window that goes away drops the download:
// a file still coming is deleted by the thread, a complete one nobody took by the drop.
#include <windows.h>

#include <memory>
#include <string>

#include "ImageFileDownload.h"

namespace GAMELAUNCHER {

class QrImageDownload {
  public:
    // The largest image taken; a larger answer fails the download.
    static constexpr long long kMaxImageBytes = 2 * 1024 * 1024;
    // The largest image decoded, width times height: a QR code shown at 220 x 220 needs far less
    // (its densest form has 185 modules a side with its margin). A file that is no image within this
    // and the decoder's bounds fails the download. 16 payments of 2048 x 2048 images took the
    // launcher 580-680 MiB up while their decodes ran at once.
    static constexpr uint64_t kMaxImagePixels = 1024 * 1024;
    // A QR image comes from a service at once or not at all: the connect and the whole transfer
    // have these limits (seconds), so no download outlives its window for long.
    static constexpr long kConnectLimitSeconds = 10;
    static constexpr long kTotalLimitSeconds = 60;
    // Downloads of the process at once that windows wait for: a payment flood to an address that
    // never answers must not pile up threads (each with its stack) until the address space is
    // gone. One more is refused: its window stays on its waiting page, as after a failed download.
    // A drop frees its place at once, though its thread may still be ending (a decode once done):
    // a newer payment never waits for an older image's work.
    static constexpr int kMaxRunning = 4;
    // Threads of the process at once, dropped downloads that are still ending included.
    static constexpr int kMaxThreads = 16;

    // folder + op_id "_" game_id "_qrpayinfo_" seconds ".png"; "_2", "_3" ... before ".png" while
    // a download or a window of the process still holds that name (two payments within one
    // second would write, and later delete, one file).
    static std::wstring Target(const std::wstring& folder, const std::string& opId, const std::string& gameId,
                               long long seconds);
    // The user's temporary folder with its trailing backslash; "C:\" when it cannot be found.
    static std::wstring TempFolder();

    // Starts fetching url into target (a name from Target) on a new thread, decoded and scaled to
    // fit (the image control's size); message is posted to window with number as wParam once the
    // file is complete. Null when url is not an http(s) address, no place or thread is free
    // (Full), or no thread could start.
    static std::shared_ptr<QrImageDownload> Start(const std::string& url, std::wstring target, HWND window,
                                                  UINT message, WPARAM number, SIZE fit);
    // Downloads of the process that hold a place; whether a new one would find none.
    static int Running();
    static bool Full();
    // Waits at most limitMs for every thread to end, dropped ones included.
    static bool WaitEnded(unsigned limitMs);

    // Frees the file's name for a later download.
    ~QrImageDownload();
    QrImageDownload(const QrImageDownload&) = delete;
    QrImageDownload& operator=(const QrImageDownload&) = delete;

    // The complete file, once, and its decoded image into image (when given): the caller owns
    // both from then on. Empty while it is still coming, after a failure, a drop, or when it was
    // taken already.
    std::wstring Take(DuiLib::CDecodedImage* image = nullptr) { return m_fetch.Take(image); }
    // The window no longer wants the image: the transfer is cancelled and a complete file that
    // was not taken is deleted (one still coming is deleted by the thread).
    void Drop() { m_fetch.Drop(); }
    const std::wstring& target() const { return m_fetch.file(); }
    WPARAM number() const { return m_number; }

  private:
    QrImageDownload(std::wstring target, WPARAM number, SIZE fit);
    static void Fetch(std::shared_ptr<QrImageDownload> download, std::string url, HWND window, UINT message);

    const WPARAM m_number;
    ImageFileDownload m_fetch;
};

}  // namespace GAMELAUNCHER
