// The download's header brings winsock2, which must come before windows.h.
#include "foundation/curl_download_task.h"

#include "ImageFileDownload.h"

#include "foundation/string_util.h"

ImageFileDownload::ImageFileDownload(DownloadPlaces& places, std::wstring file, const Limits& limits)
    : m_file(std::move(file)), m_limits(limits), m_place(places), m_task(std::make_unique<CurlDownloadTask>()) {}

ImageFileDownload::~ImageFileDownload() = default;

ImageFileDownload::Result ImageFileDownload::Run(const std::string& url) {
    Result result = {false, false, false};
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
    // not decoded at all.
    DuiLib::CDecodedImage image;
    if (result.ok && !Dropped()) {
        try {
            image = DuiLib::CDecodedImage::Decode(m_file, m_limits.maxPixels, m_limits.fit);
        } catch (...) {
            // No memory for the file's bytes: no image.
        }
        result.noImage = !image.IsImage();
        if (m_limits.imageRequired && result.noImage) result.ok = false;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_complete = result.ok;
        m_image = std::move(image);
        result.dropped = m_dropped;
    }
    if (!result.Kept()) ::DeleteFileW(m_file.c_str());  // what a failed or dropped transfer left
    return result;
}

bool ImageFileDownload::Dropped() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dropped;
}

std::wstring ImageFileDownload::Take(DuiLib::CDecodedImage* image) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_complete || m_dropped || m_taken) return std::wstring();
    m_taken = true;
    if (image != nullptr) *image = std::move(m_image);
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
