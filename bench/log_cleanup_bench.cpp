// The log folder's clean-up on a folder of many small old logs (not a test): runs one start's
// clean-up of FOLDER, which holds LOGS logs (made by log_cleanup_bench.sh on the host: Wine makes
// each new file of a large folder slower than the last), and prints when the first deletion came,
// when the whole folder was listed, what one removal costs (mean, median, worst) and what the
// start's clean-up took.
//   log_cleanup_bench.exe FOLDER LOGS REMOVALS
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/log_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: log_cleanup_bench FOLDER LOGS REMOVALS\n");
        return 2;
    }
    const std::string folderText = argv[1];  // an ASCII path
    const std::wstring folder(folderText.begin(), folderText.end());
    const int logs = std::atoi(argv[2]);
    const size_t removals = static_cast<size_t>(std::atoi(argv[3]));
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    double firstMs = -1, listedMs = -1;
    std::vector<double> each;  // between two deletions: one deletion and the entries listed between
    const LogFolderCleanupCount count =
        PruneLogFolder(folder, L"main_", kLogFolderLimitBytes, 72ull << 20, kLogFolderMaxLogs,
                       L"main_20991231235959_log.txt", removals, nullptr, [&](const LogFolderCleanupCount& now) {
                           const Clock::time_point t = Clock::now();
                           if (now.listed && listedMs < 0) {
                               listedMs = std::chrono::duration<double, std::milli>(t - start).count();
                               return;
                           }
                           if (firstMs < 0)
                               firstMs = std::chrono::duration<double, std::milli>(t - start).count();
                           else
                               each.push_back(std::chrono::duration<double, std::milli>(t - last).count());
                           last = t;
                       });
    const double totalMs = MsSince(start);
    std::printf("first deletion after %.1f ms; the whole folder listed after %.0f ms (%.1f us a log); %d logs "
                "chosen\n",
                firstMs, listedMs, logs > 0 ? listedMs * 1000.0 / logs : 0.0, count.chosen);
    if (!each.empty()) {
        double sum = 0;
        for (double ms : each) sum += ms;
        std::vector<double> sorted = each;
        std::sort(sorted.begin(), sorted.end());
        std::printf("removed %d (failed %d): a removal %.2f ms mean, %.2f ms median, %.2f ms worst; %.0f a second\n",
                    count.removed, count.failed, sum / each.size(), sorted[sorted.size() / 2], sorted.back(),
                    each.size() * 1000.0 / sum);
    }
    std::printf("the start's clean-up took %.0f ms\n", totalMs);
    return 0;
}
