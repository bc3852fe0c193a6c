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
