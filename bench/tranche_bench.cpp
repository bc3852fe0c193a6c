// Drives one download with the engine for the benchmark script (bench/run_bench.py):
//   tranche_bench URL TARGET THREADS [--md5 HEX] [--fixed-size BYTES] [--cache BYTES]
// Prints one line "result=<code> seconds=<wall>" and exits 0 on success. A killed run leaves the
// temporary file and the index, and the next run with the same TARGET resumes from them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tranche/tranche.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tranche_bench URL TARGET THREADS [--md5 HEX] [--fixed-size BYTES] [--cache BYTES]\n");
        return 2;
    }
    std::string url = argv[1];
    std::string target = argv[2];
    int threads = std::atoi(argv[3]);
    std::string md5;
    long long fixed = 0;
    long long cache = -1;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--md5")) md5 = argv[i + 1];
        if (!std::strcmp(argv[i], "--fixed-size")) fixed = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--cache")) cache = std::atoll(argv[i + 1]);
    }
    tranche::Tranche::GlobalInit();
    int code;
    double seconds;
    {
        tranche::Tranche t;
        t.setThreadNum(threads);
        // Keep what every slice has received when the process is killed or stopped: the resume
        // figures then show what the index really saves.
        t.setUncompletedSliceSavePolicy(tranche::UncompletedSliceSavePolicy::SaveExceptFailed);
        if (fixed > 0) {
            t.setSlicePolicy(tranche::SlicePolicy::FixedSize, fixed);
        } else if (threads > 1) {
            t.setSlicePolicy(tranche::SlicePolicy::FixedNum, threads);
        }
        if (cache >= 0) t.setDiskCacheSize(static_cast<int>(cache));
        if (!md5.empty()) t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, md5);
        auto t0 = std::chrono::steady_clock::now();
        code = t.start(url, target, nullptr, nullptr, nullptr).get();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    tranche::Tranche::GlobalUnInit();
    std::printf("result=%d seconds=%.3f\n", code, seconds);
    return code == 0 ? 0 : 1;
}
