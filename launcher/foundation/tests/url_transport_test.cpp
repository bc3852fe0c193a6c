/*
 * Checks how web addresses are told apart by scheme and host: which ones would send plain HTTP
 * beyond this machine, and which host an address names. Both tests are tables of addresses with
 * the expected answer, and the address labels a failing row.
 */
#include "foundation/url_transport.h"

#include <gtest/gtest.h>

TEST(UrlTransport, PlainHttpOffTheLoopbackIsTold) {
    struct Case {
        const char* url;
        bool plain;
    } cases[] = {
        {"http://sdkapi.your-studio.com/client/update?game_id=1", true},
        {"HTTP://Sdkapi.Your-Studio.com", true},
        {"http://10.0.0.5:8080/x", true},
        {"http://user:pw@cdn.example/x", true},
        {"http://127.0.0.1.evil.example/", true},
        {"http://128.0.0.1/", true},
        {"http://[2001:db8::1]:80/", true},
        {"http://localhost.evil.example/", true},
        {"http://1270.0.0.1/", true},
        {"http://127.0.0.256/", true},
        {"http://", true},
        {"https://sdkapi.your-studio.com/client/update", false},
        {"HTTPS://h/", false},
        {"http://127.0.0.1:8080/demo/client/update", false},
        {"http://127.1.2.3/", false},
        {"http://localhost/x", false},
        {"http://LOCALHOST.:9/x", false},
        {"http://[::1]:9/x", false},
        {"http://user@127.0.0.1/x", false},
        {"ftp://files.example/", false},
        {"sdkapi.your-studio.com", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainHttpOffLoopback(c.url), c.plain) << c.url;
}

// The host that a refused redirect names in the log, as the address writes it.
TEST(UrlTransport, HostOfAWebAddress) {
    // The host comes back in lower case without user info, port or final dot, and IPv6 keeps its
    // brackets. It ends at the ?, so an @ in the query does not start a new host.
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"http://cdn.example/pkg.zip", "cdn.example"},
        {"HTTP://CDN.Example:8080/x?y#z", "cdn.example"},
        {"https://user:pw@cdn.example/x", "cdn.example"},
        {"http://cdn.example.", "cdn.example"},
        {"http://[2001:db8::1]:80/", "[2001:db8::1]"},
        {"http://cdn.example?q=a@b", "cdn.example"},
        {"http://", ""},
        {"ftp://cdn.example/", ""},
        {"cdn.example/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HostOfWebUrl(c.url), c.host) << c.url;
    EXPECT_TRUE(IsHttpsUrl("HTTPS://h/"));
    EXPECT_FALSE(IsHttpsUrl("http://h/"));
    EXPECT_TRUE(IsPlainHttpUrl("Http://h/"));
    EXPECT_FALSE(IsPlainHttpUrl("https://h/"));
}
