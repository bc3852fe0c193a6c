#pragma once
// The hall user's login data as the web-view component reports it after a web login: fourteen
// UTF-8 texts in a fixed order. An empty user_id means that no user logged in.
#include <string>

namespace CORVEXDLL {

struct tagPFUserInfo {
    std::string user_id;          // 1
    std::string pf;               // 2
    std::string gkey;             // 3
    std::string login_server_id;  // 4
    std::string login_time;       // 5: seconds since 1 January 1970, decimal
    std::string vip_level;        // 6
    std::string is_adult;         // 7
    std::string reserved8;        // 8: carried and copied, never read
    std::string reserved9;        // 9: carried and copied, never read
    std::string pf_key;           // 10
    std::string user_key;         // 11
    std::string age;              // 12: the partner SDK's age
    std::string tgt;              // 13: the partner SDK's tgt
    std::string token;            // 14: the partner SDK's token
};

}  // namespace CORVEXDLL
