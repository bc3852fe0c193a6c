#pragma once
// What the binding tests share: the union-account service on the loopback server (https, test
// CA), a recorder of the binder's results, and a wait that keeps this thread's messages moving.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MrvAccountBinder.h"
#include "foundation/http_defaults.h"
#include "loopback_client.h"

namespace bindtest {

// Pumps this thread's messages until done() holds or ms have passed.
inline bool WaitPumping(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > ms) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(10);
    }
    return true;
}

struct Results {
    mutable std::mutex lock;
    std::vector<std::pair<int, std::string>> got;
    GAMELAUNCHER::BindResultFn Callback() {
        return [this](const int& code, const std::string& data) {
            std::lock_guard<std::mutex> hold(lock);
            got.emplace_back(code, data);
        };
    }
    size_t Count() const {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    }
    std::pair<int, std::string> Last() const {
        std::lock_guard<std::mutex> hold(lock);
        return got.empty() ? std::make_pair(999, std::string()) : got.back();
    }
};

// The service below the test's own prefix, over https with the test CA.
struct UnionAccountService {
    qvtest::Loopback lb;
    UnionAccountService() {
        HttpDefaults::SetCaBundlePath(lb.CaFile());
        GAMELAUNCHER::MrvAccountBinder::SetServiceAddress(Origin());
    }
    ~UnionAccountService() { HttpDefaults::SetCaBundlePath(std::string()); }
    std::string Origin() const {
        std::string url = lb.HttpsUrl("svc");
        return url;
    }
    static std::string Path(const char* call) { return std::string("svc/steam/user-auth/") + call; }
};

}  // namespace bindtest
