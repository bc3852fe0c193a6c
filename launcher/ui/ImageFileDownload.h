#pragma once
// One image a window waits for (a push notice's icon, a payment's QR image), fetched into a file
// and decoded on its download's thread, within a size cap, a connect limit, a total time and a
// pixel limit, and scaled once to the control's size: the window only takes the finished bitmap.
// The download's owner starts the thread and tells its window; this is the work they share: the
// transfer, the decode, the hand-over, the drop and the file's removal.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "duilib/UIDecodedImage.h"
#include "foundation/download_places.h"

class CurlDownloadTask;

class ImageFileDownload {
public:
    struct Limits {
        long long maxBytes;
        long connectSeconds;
        long totalSeconds;
        uint64_t maxPixels;
        SIZE fit;  // the image control's size
        // A file that is no image within the bounds fails the download; else it is handed over
        // without an image, which the window tells.
        bool imageRequired;
    };
    struct Result {
        bool ok;             // the file came (and, when required, is an image within the bounds)
        bool dropped;        // dropped by its window before its end
        bool noImage;        // the file came but is no image within the bounds
        bool decodeSkipped;  // the file came, and was dropped while it waited for its decode turn
        std::wstring whyNoImage;  // with noImage: why (the kit's reason)
        bool Kept() const { return ok && !dropped; }
    };

    // places: the place Start took for it, given back through Place().
    ImageFileDownload(DownloadPlaces& places, std::wstring file, const Limits& limits);
    ~ImageFileDownload();
    ImageFileDownload(const ImageFileDownload&) = delete;
    ImageFileDownload& operator=(const ImageFileDownload&) = delete;

    // On the download's thread: fetches url into the file and, unless it was dropped meanwhile,
    // decodes it in its turn among the pool's decodes (one dropped while it waits decodes
    // nothing). A download that is not kept deletes what it wrote.
    Result Run(const std::string& url);
    // The complete file, once, and its decoded image into image (when given): the caller owns
    // both from then on; without an image, why into whyNoImage (when given). Empty while it is still
    // coming, after a failure, a drop, or when it was taken already.
    std::wstring Take(DuiLib::CDecodedImage* image, std::wstring* whyNoImage = nullptr);
    // The window no longer wants the image: its place is free at once (a newer download need not
    // wait for this one's end), the transfer is cancelled (no wait) and a complete file that was
    // not taken is deleted (one still coming is deleted by Run).
    void Drop();
    int ErrorCode() const;
    DownloadPlaces::Hold& Place() { return m_place; }
    const std::wstring& file() const { return m_file; }

private:
    bool Dropped();

    const std::wstring m_file;
    const Limits m_limits;
    DownloadPlaces::Hold m_place;
    const std::unique_ptr<CurlDownloadTask> m_task;
    std::mutex m_lock;
    DuiLib::CDecodedImage m_image;
    std::wstring m_whyNoImage;
    bool m_dropped = false;
    bool m_complete = false;
    bool m_taken = false;
};
