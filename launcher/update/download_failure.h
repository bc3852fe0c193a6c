#pragma once
// The words of a failed package download for the log: the engine's name of its result, which
// says the step that failed, and what the download's last request met, which says why
// ("FETCH_FILE_INFO_FAILED: HTTP 404", "FETCH_FILE_INFO_FAILED: could not connect, curl 7").
#include <string>

#include "tranche/tranche.h"

std::string DescribeDownloadFailure(tranche::Result result, const tranche::Tranche* download);
