/*
 * Text conversion and raw file access for the loader's tests, plus a global test environment that
 * points this process's logger at a folder named by its process id.
 */
#include "loader_test_env.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common_utils.h"
#include "logger.h"

namespace loadertest {

std::wstring Wide(const std::string& text) { return MultiByteToWide(CP_UTF8, text); }
std::string Narrow(const std::wstring& text) { return WideToMultiByte(CP_UTF8, text); }

std::string ReadFileBytes(const std::wstring& path) {
    // Binary mode keeps CR LF pairs and a 0x1A byte unchanged.
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::wstring TodaysLogPath() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return Wide(Logger::BuildFileName(Narrow(GetLocalAppDataDir()) + "\\Glimmora\\Log\\", "dravik_main.exe", now));
}

namespace {

class LogFolderEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // CreateDirectoryA makes one level per call, so the parent comes first; if a folder
        // already exists the call fails and the result is ignored.
        std::string dir = "d:\\loader_test_logs\\";
        ::CreateDirectoryA(dir.c_str(), nullptr);
        dir += std::to_string(::GetCurrentProcessId()) + "\\";
        ::CreateDirectoryA(dir.c_str(), nullptr);
        Logger::SetOutputDir(dir);
    }
};

// Initialising this variable registers the environment before main, so SetUp runs ahead of the
// first test; googletest owns and deletes the object.
const auto* const g_logFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

}  // namespace
}  // namespace loadertest
