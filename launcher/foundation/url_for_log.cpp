/*
 * Cuts at the first "?" or "#"; the byte count includes that character.
 */
#include "foundation/url_for_log.h"

std::string UrlWithoutQuery(const std::string& url) {
    const size_t cut = url.find_first_of("?#");
    if (cut == std::string::npos) return url;
    return url.substr(0, cut) + " (query of " + std::to_string(url.size() - cut) + " bytes)";
}
