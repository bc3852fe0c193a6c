// The download's header brings winsock2, which must come before windows.h.
#include "foundation/curl_download_task.h"

#include "ImageFileDownload.h"

#include "foundation/string_util.h"

ImageFileDownload::ImageFileDownload(DownloadPlaces& places, std::wstring file, const Limits& limits)
    : m_file(std::move(file)), m_limits(limits), m_place(places), m_task(std::make_unique<CurlDownloadTask>()) {}

ImageFileDownload::~ImageFileDownload() = default;

ImageFileDownload::Result ImageFileDownload::Run(const std::string& url) {
    Result result = {false, false, false, false, std::wstring()};
    try {
        const double weight = 1.0;
        const int base = 0;
        m_task->SetMaxBytes(m_limits.maxBytes);
        m_task->SetTimeLimits(m_limits.connectSeconds, m_limits.totalSeconds);
        result.ok = m_task->Init(nullptr, &weight, &base);
        // Dropped before the run began (Init clears a cancel): no transfer at all. A drop from
        // here on cancels the run.
        result.ok = result.ok && !Dropped() && m_task->Run(AnsiToWide(url).c_str(), m_file.c_str());
    } catch (...) {
        result.ok = false;
    }
    // Decoded and scaled here, once: the window only shows the finished bitmap. A dropped image is
    // not decoded at all, also when it is dropped while it waits for its turn.
    DuiLib::CDecodedImage image;
    if (result.ok && !Dropped()) {
        if (m_place.places().BeginDecode([this] { return !Dropped(); })) {
            bool noMemory = false;
            try {
                image = DuiLib::CDecodedImage::Decode(m_file, m_limits.maxPixels, m_limits.fit);
            } catch (...) {
                noMemory = true;  // no memory for the file's bytes: no image
            }
            m_place.places().EndDecode();
            result.noImage = !image.IsImage();
            if (result.noImage) result.whyNoImage = noMemory ? L"no memory to read it" : image.WhyNoImage();
            if (m_limits.imageRequired && result.noImage) result.ok = false;
        } else {
            result.decodeSkipped = true;
        }
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_complete = result.ok;
        m_image = std::move(image);
        m_whyNoImage = result.whyNoImage;
        result.dropped = m_dropped;
    }
    if (!result.Kept()) ::DeleteFileW(m_file.c_str());  // what a failed or dropped transfer left
    return result;
}

bool ImageFileDownload::Dropped() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dropped;
}

std::wstring ImageFileDownload::Take(DuiLib::CDecodedImage* image, std::wstring* whyNoImage) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_complete || m_dropped || m_taken) return std::wstring();
    m_taken = true;
    if (image != nullptr) *image = std::move(m_image);
    if (whyNoImage != nullptr) *whyNoImage = m_whyNoImage;
    m_image = DuiLib::CDecodedImage();
    return m_file;
}

void ImageFileDownload::Drop() {
    bool remove = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_dropped) return;
        m_dropped = true;
        remove = m_complete && !m_taken;
        m_image = DuiLib::CDecodedImage();
    }
    m_place.FreePlace();
    m_task->Cancel();
    if (remove) ::DeleteFileW(m_file.c_str());
}

int ImageFileDownload::ErrorCode() const { return m_task->GetErrorCode(); }
