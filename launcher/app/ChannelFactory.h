#pragma once
// The two factories that map an op_id text to its channel state and its launcher window. The first
// registration of an op_id wins. The program's composition root (launcher/ChannelRegistrations.h)
// fills them before the run; a build that holds no channel registers nothing, and a run whose op_id
// has no entry ends its start-up.
#include <functional>
#include <map>
#include <string>
#include <vector>

class LauncherBaseWnd;
struct LauncherWndHost;
namespace GAMELAUNCHER {
class ChannelState;
}

// T's creators take Args (what each new object is made with).
template <typename T, typename... Args>
class KeyedFactory {
  public:
    using Creator = std::function<T*(Args...)>;
    struct FactoryEntry {
        std::string name;
        Creator creator;
    };
    static void Register(const std::string& name, const std::string& opId, Creator creator) {
        Map().emplace(opId, FactoryEntry{name, std::move(creator)});
    }
    static T* Create(const std::string& opId, Args... args) {
        auto it = Map().find(opId);
        if (it == Map().end() || !it->second.creator) return nullptr;
        return it->second.creator(args...);
    }
    static bool Has(const std::string& opId) { return Map().count(opId) != 0; }
    static std::string NameOf(const std::string& opId) {
        auto it = Map().find(opId);
        return it == Map().end() ? std::string() : it->second.name;
    }
    static size_t Size() { return Map().size(); }
    static std::vector<std::string> OpIds() {
        std::vector<std::string> ids;
        for (const auto& entry : Map()) ids.push_back(entry.first);
        return ids;
    }

  private:
    static std::map<std::string, FactoryEntry>& Map() {
        static std::map<std::string, FactoryEntry> map;
        return map;
    }
};

using ChannelStateFactory = KeyedFactory<GAMELAUNCHER::ChannelState>;
// A launcher window is made over the application's window host.
using LauncherWndFactory = KeyedFactory<LauncherBaseWnd, const LauncherWndHost&>;
