/*
 * Checks that an address is logged only up to its ? or #, the rest becoming a byte count that
 * includes the separator: "?token=abc&pw=1" counts 15.
 */
#include "foundation/url_for_log.h"

#include <gtest/gtest.h>

TEST(UrlForLog, AddressWithoutItsQuery) {
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"https://h/p?token=abc&pw=1", "https://h/p (query of 15 bytes)"},
        {"https://h/p#sid=abc", "https://h/p (query of 8 bytes)"},
        {"https://h/p?", "https://h/p (query of 1 bytes)"},
        {"https://h:8443/a/b", "https://h:8443/a/b"},
        {"?only", " (query of 5 bytes)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlWithoutQuery(c.url), c.logged) << c.url;
}
