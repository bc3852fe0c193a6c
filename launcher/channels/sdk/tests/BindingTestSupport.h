#pragma once
// What the binding tests share: the union-account service on the loopback server (https, test
// CA), a recorder of the binder's results, and a wait that keeps this thread's messages moving.
#include <windows.h>

#include <functional>
#include <memory>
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

// A binder that asks the service at that origin, kept until the program ends as the program's own
// binder is: its requests run on detached threads that call it back.
inline GAMELAUNCHER::MrvAccountBinder& KeptBinder(const std::string& origin,
                                                  GAMELAUNCHER::MrvAccountBinder::WindowOpener openWindow = nullptr) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<GAMELAUNCHER::MrvAccountBinder>> binders;
    std::lock_guard<std::mutex> hold(lock);
    binders.push_back(std::make_unique<GAMELAUNCHER::MrvAccountBinder>(origin, std::move(openWindow)));
    return *binders.back();
}

// The service below the test's own prefix, over https with the test CA.
struct UnionAccountService {
    qvtest::Loopback lb;
    UnionAccountService() { HttpDefaults::SetCaBundlePath(lb.CaFile()); }
    ~UnionAccountService() { HttpDefaults::SetCaBundlePath(std::string()); }
    std::string Origin() const {
        std::string url = lb.HttpsUrl("svc");
        return url;
    }
    // A binder that asks this service.
    GAMELAUNCHER::MrvAccountBinder& Binder(GAMELAUNCHER::MrvAccountBinder::WindowOpener openWindow = nullptr) const {
        return KeptBinder(Origin(), std::move(openWindow));
    }
    static std::string Path(const char* call) { return std::string("svc/steam/user-auth/") + call; }
};

}  // namespace bindtest
