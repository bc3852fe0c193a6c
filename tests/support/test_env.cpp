/*
 * Gives tests their scratch folders, the ports of their helper servers and the record of addresses
 * opened through the shell. Ports come from environment variables, directly or through a file that
 * one of them names. The shell record is polled from a file, since another process writes it.
 */
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace qvtest {
namespace {

int PortFrom(const char* portVar, const char* fileVar) {
    if (const char* v = std::getenv(portVar)) return std::atoi(v);
    // Reached only when the port variable is unset: one that is set wins, even if its text
    // converts to 0.
    if (const char* f = std::getenv(fileVar)) {
        std::ifstream in(f);
        int port = 0;
        if (in >> port) return port;
    }
    return 0;
}

}  // namespace

std::string ScratchRoot() {
#ifdef _WIN32
    return "d:\\";
#else
    const char* dir = std::getenv("QV_SCRATCH_DIR");
    std::string root = dir ? dir : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(root);
    return root + "/";
#endif
}

std::string MakeScratchDir() {
    std::string name = "scratch";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
    }
    for (char& c : name) {
        // Parameterised tests have slashes in their names: "Sizes/Copy.Works/0" becomes the single
        // folder "Sizes_Copy.Works_0".
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    std::filesystem::path dir = std::filesystem::path(ScratchRoot()) / name;
    // Errors of the removal are ignored, while create_directories throws on failure.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
#ifdef _WIN32
    return dir.string() + "\\";
#else
    return dir.string() + "/";
#endif
}

int LoopbackPort() { return PortFrom("QV_LOOPBACK_PORT", "QV_LOOPBACK_PORT_FILE"); }
int LinkPeerPort() { return PortFrom("QV_LINKPEER_PORT", "QV_LINKPEER_PORT_FILE"); }
int PartnerPeerPort() { return PortFrom("QV_PARTNER_PEER_PORT", "QV_PARTNER_PEER_PORT_FILE"); }

std::string WaitForShellOpen(const std::string& line, int limitSeconds) {
    std::string recorded;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        std::ifstream in("d:\\shell_opens.txt", std::ios::binary);
        recorded.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The newline keeps a half-written line from matching. The file is read before the clock
        // is checked, so even a limit of 0 reads once; at the limit the text so far is returned,
        // and the caller must look for the line itself.
        if (recorded.find(line + "\n") != std::string::npos || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return recorded;
}

}  // namespace qvtest
