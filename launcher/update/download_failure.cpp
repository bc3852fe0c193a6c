#include "download_failure.h"

#include "foundation/transfer_cause.h"

std::string DescribeDownloadFailure(tranche::Result result, const tranche::Tranche* download) {
    std::string words = tranche::GetResultString(result);
    // Only a request's failure has a cause to tell; a file that could not be written has none,
    // and an earlier request that failed and was retried is not why.
    if (!download || (result != tranche::FETCH_FILE_INFO_FAILED && result != tranche::SLICE_DOWNLOAD_FAILED))
        return words;
    const tranche::TransferFailure met = tranche::LastFailure(*download);
    TransferOutcome outcome;
    outcome.curlCode = met.curl_code;
    outcome.httpStatus = met.http_status;
    outcome.tlsVerifyResult = met.tls_verify_result;
    outcome.plainHttpRedirectHost = met.plain_http_redirect_host;
    const std::string cause = TransferCause(outcome);
    if (!cause.empty()) words += ": " + cause;
    return words;
}
