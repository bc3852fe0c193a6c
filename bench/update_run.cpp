// One game update with the launcher's incremental update handler (not a test), for the update
// benchmarks: update_run.exe UPDATE_URL GAME_FOLDER SETTINGS_INI VER_CODE [unflushed]
// Prints the result and the seconds from the start of the run to its result (when the launcher
// starts the game); on the error stream each state, the time of the first and the last move of the
// files into the game folder, the flushes of the install's own files and journal (their count and
// the seconds spent in them), and the seconds the clean-up after the result took (the run's end).
// With "unflushed" nothing of the install is written through to the disk (the unpacked files,
// the staged ones, the journal): the same run without the flushes, for their share of the time.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/string_util.h"
#include "incre_upgrade_handler.h"
#include "update_params.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The real file operations, noting when the moves into the game folder begin and end: the time
// between the unpack and the result splits into the moves and what follows them.
class TimedInstallFiles : public GAMELAUNCHER::InstallFiles {
public:
    TimedInstallFiles(Clock::time_point start, bool flushes) : start_(start), flushes_(flushes) {}
    int Unpack(const std::wstring& archive, const std::wstring& folder, const GAMELAUNCHER::Unpacker& unpack,
               UnpackRecord& record) override {
        record.flush = record.flush && flushes_;
        return InstallFiles::Unpack(archive, folder, unpack, record);
    }
    bool Flush(const std::wstring& file) override {
        return Timed([&] { return InstallFiles::Flush(file); });
    }
    bool FlushOpen(void* handle, const std::wstring& path) override {
        return Timed([&] { return InstallFiles::FlushOpen(handle, path); });
    }
    bool Move(const std::wstring& from, const std::wstring& to) override {
        // A move of the clean-up after the result (a file of the player's going back) is not one
        // of the install's.
        if (!resulted_.load()) {
            const double at = SecondsSince(start_);
            double none = -1;
            first_.compare_exchange_strong(none, at);
            last_ = at;
            ++moves_;
        }
        return GAMELAUNCHER::InstallFiles::Move(from, to);
    }
    void Resulted() { resulted_ = true; }
    void Print() const {
        if (moves_.load() > 0)
            std::fprintf(stderr, "moves %ld from %.3f to %.3f s\n", moves_.load(), first_.load(), last_.load());
        std::fprintf(stderr, "flushes %ld in %.3f s\n", flushCount_.load(), flushSeconds_.load());
    }

private:
    // A flush of the install (a staged file, the journal): skipped in the unflushed run, else timed.
    // Those of the staged files run on four threads at once: their seconds add up past the wall's.
    template <typename Flushing>
    bool Timed(const Flushing& flush) {
        if (!flushes_) return true;
        const auto began = Clock::now();
        const bool flushed = flush();
        const double took = SecondsSince(began);
        for (double seen = flushSeconds_.load(); !flushSeconds_.compare_exchange_weak(seen, seen + took);) {
        }
        ++flushCount_;
        return flushed;
    }

    Clock::time_point start_;
    const bool flushes_;
    std::atomic<double> flushSeconds_{0};
    std::atomic<long> flushCount_{0};
    std::atomic<double> first_{-1};
    std::atomic<double> last_{-1};
    std::atomic<long> moves_{0};
    std::atomic<bool> resulted_{false};
};

}  // namespace

int main(int argc, char** argv) {
    const bool unflushed = argc == 6 && std::string(argv[5]) == "unflushed";
    if (argc != 5 && !unflushed) {
        std::fprintf(stderr, "usage: update_run UPDATE_URL GAME_FOLDER SETTINGS_INI VER_CODE [unflushed]\n");
        return 2;
    }
    // The update record the launcher itself hands the handler.
    auto params = std::make_shared<GAMELAUNCHER::UpdateParams>();
    params->sguid = params->game_id = params->game_name = "bench";
    params->op_id = "1";
    params->update_request_url = argv[1];
    params->game_root_path = WideToUtf8(AnsiToWide(argv[2]));
    params->ver_code = std::atoi(argv[4]);
    // As the launcher does at start: the game folder's ver.ini, when there is one, has the version.
    const std::wstring ini = AnsiToWide(argv[2]) + L"ver.ini";
    if (GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES)
        params->ver_code = static_cast<int32_t>(GetPrivateProfileIntW(L"General", L"ver_code", params->ver_code, ini.c_str()));
    auto handler = std::make_shared<GAMELAUNCHER::IncreUpgradeHandler>();
    handler->SetSettingsPath(AnsiToWide(argv[3]));
    handler->SetReporter(nullptr);
    handler->SetMonitorWarningSink(nullptr);
    const auto start = Clock::now();
    auto files = std::make_shared<TimedInstallFiles>(start, !unflushed);
    handler->SetInstallFiles(files);
    // Each state with the seconds since the start: where the time of a run goes.
    std::atomic<double> resultAt{-1};
    auto future = handler->Start(params,
                                 [&](GAMELAUNCHER::LauncherResult) {
                                     files->Resulted();
                                     resultAt = SecondsSince(start);
                                 },
                                 nullptr, nullptr,
                                 [start](uint16_t s) {
                                     const double at = SecondsSince(start);
                                     std::printf("state %u\n", static_cast<unsigned>(s));
                                     std::fprintf(stderr, "state %u at %.3f s\n", static_cast<unsigned>(s), at);
                                     std::fflush(stdout);
                                 },
                                 nullptr);
    const int result = future.get();
    const double ended = SecondsSince(start);
    const double seconds = resultAt.load() >= 0 ? resultAt.load() : ended;
    files->Print();
    std::fprintf(stderr, "clean-up after the result %.3f s\n", ended - seconds);
    std::printf("result=%d seconds=%.3f\n", result, seconds);
    return result == 0 || result == 103 ? 0 : 1;
}
