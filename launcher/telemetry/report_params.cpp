/*
 * Keeps one process-wide copy of the report texts under a mutex, so a reader on another thread
 * never sees half an update.
 */
#include "report_params.h"

#include <mutex>

namespace {

std::mutex& TextsLock() {
    static std::mutex lock;
    return lock;
}

AppReportTexts& Texts() {
    static AppReportTexts texts;
    return texts;
}

}  // namespace

void SetAppReportTexts(const AppReportTexts& texts) {
    std::lock_guard<std::mutex> guard(TextsLock());
    Texts() = texts;
}

AppReportTexts GetAppReportTexts() {
    std::lock_guard<std::mutex> guard(TextsLock());
    return Texts();
}
