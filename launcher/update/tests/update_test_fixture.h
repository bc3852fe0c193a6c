#pragma once
// What the update handler tests share: an update record with the names of a test run,
// a recorder of their callbacks and reports, and zip packages built on the spot.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"
#include "foundation/zip_writer.h"
#include "progress_handler.h"
#include "staged_install.h"
#include "test_env.h"
#include "update_params.h"
#include "update_result.h"

namespace updtest {

// The update record with the names of a test run.
struct RunParams : GAMELAUNCHER::UpdateParams {
    RunParams() {
        sguid = "7";
        game_id = "g1";
        game_name = "Game";
        op_id = "3127";
        user_id = "u1";
    }
};

struct ReportRecord {
    std::string id, label;
    int code = 0;
    std::string result, extra;
};

// Everything the handler hands to its callbacks, in arrival order.
class Recorder {
public:
    void State(uint16_t s) {
        std::lock_guard<std::mutex> hold(lock_);
        states_.push_back(s);
    }
    void Step(int step) {
        std::lock_guard<std::mutex> hold(lock_);
        steps_.push_back(step);
    }
    void Report(const std::string& id, const std::string& label, int code, const std::string& result,
                const std::string& extra) {
        std::lock_guard<std::mutex> hold(lock_);
        reports_.push_back({id, label, code, result, extra});
    }
    void Warning(const std::vector<std::string>& w) {
        std::lock_guard<std::mutex> hold(lock_);
        if (w.size() > 11) warnings_.push_back(w[11]);
    }
    std::vector<uint16_t> States() {
        std::lock_guard<std::mutex> hold(lock_);
        return states_;
    }
    std::vector<int> Steps() {
        std::lock_guard<std::mutex> hold(lock_);
        return steps_;
    }
    std::vector<ReportRecord> Reports() {
        std::lock_guard<std::mutex> hold(lock_);
        return reports_;
    }
    std::vector<std::string> Warnings() {
        std::lock_guard<std::mutex> hold(lock_);
        return warnings_;
    }
    // "80011:0 80012:0 ..." with the labels left out, for compact comparisons.
    std::string ReportTrail() {
        std::string out;
        for (const ReportRecord& r : Reports()) out += (out.empty() ? "" : " ") + r.id + ":" + std::to_string(r.code);
        return out;
    }
    // "label|result" of every report, joined by "; ".
    std::string ReportTexts() {
        std::string out;
        for (const ReportRecord& r : Reports()) out += (out.empty() ? "" : "; ") + r.label + "|" + r.result;
        return out;
    }
    bool HasState(uint16_t s) {
        for (uint16_t x : States())
            if (x == s) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        states_.clear();
        steps_.clear();
        reports_.clear();
        warnings_.clear();
        results = 0;
        lastResult = -1;
    }
    std::atomic<int> results{0};
    std::atomic<int> lastResult{-1};

private:
    std::mutex lock_;
    std::vector<uint16_t> states_;
    std::vector<int> steps_;
    std::vector<ReportRecord> reports_;
    std::vector<std::string> warnings_;
};

inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
inline std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The log lines written while fn runs (logging on, no file: every line goes to the sink).
inline std::mutex& LogLinesLock() {
    static std::mutex lock;
    return lock;
}
inline std::vector<std::wstring>& LogLinesKept() {
    static std::vector<std::wstring> lines;
    return lines;
}
inline void KeepLogLine(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(LogLinesLock());
    LogLinesKept().emplace_back(text);
}
inline std::vector<std::wstring> LogLinesOf(const std::function<void()>& fn) {
    {
        std::lock_guard<std::mutex> hold(LogLinesLock());
        LogLinesKept().clear();
    }
    SetLogDebugSink(&KeepLogLine);
    OpenLog(true, false, nullptr);
    fn();
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);
    std::lock_guard<std::mutex> hold(LogLinesLock());
    return LogLinesKept();
}
inline size_t LinesWith(const std::vector<std::wstring>& lines, const std::wstring& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::wstring& l) { return l.find(text) != std::wstring::npos; }));
}
inline std::string Joined(const std::vector<std::wstring>& lines) {
    std::string out;
    for (const std::wstring& l : lines) out += Narrow(l) + "\n";
    return out;
}

inline std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file and folder below a folder with its bytes, names folded to lower case: two snapshots
// compare equal only when the folder is byte for byte the same.
inline std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::wstring name = e.path().wstring().substr(folder.size());
        ToLowerW(name);
        files[name] = e.is_regular_file() ? ReadAll(e.path().wstring()) : std::string("<dir>");
    }
    return files;
}

inline void WriteAll(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string Md5Of(const std::string& bytes) {
    unsigned char digest[16];
    GetBufferDigest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char text[33];
    Md5DigestToHex(digest, text);
    return text;
}

// Deterministic file content of a given size.
inline std::string Content(const std::string& seed, size_t size) {
    std::string out;
    out.reserve(size);
    uint32_t x = 2166136261u;
    for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<char>(x >> 16));
    }
    return out;
}

// A zip of the given entries (name -> bytes), built in work; returns its bytes.
inline std::string MakeZip(const std::wstring& work, const std::map<std::string, std::string>& entries) {
    static std::atomic<int> counter{0};
    const std::wstring zipPath = work + L"pkg" + std::to_wstring(++counter) + L".zip";
    zipFile zip = OpenZipForWriting(zipPath);
    EXPECT_NE(nullptr, zip);
    int i = 0;
    for (const auto& e : entries) {
        const std::wstring src = work + L"src" + std::to_wstring(counter.load()) + L"_" + std::to_wstring(i++);
        WriteAll(src, e.second);
        EXPECT_EQ(0, AddFileToZip(zip, e.first.c_str(), src.c_str()));
    }
    CloseZip(zip);
    return ReadAll(zipPath);
}

inline std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[260] = {0};
    GetPrivateProfileStringW(section, key, L"", buffer, 260, file.c_str());
    return buffer;
}

// The process log, written to path while it lives (in its own form: UTF-16LE lines).
class LogFile {
public:
    explicit LogFile(const std::wstring& path) : path_(path) {
        DeleteFileW(path.c_str());
        OpenLog(true, true, path.c_str());
    }
    ~LogFile() { OpenLog(false, false, nullptr); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    bool Holds(const std::wstring& text) const {
        const std::string bytes = ReadAll(path_);
        const std::wstring lines(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        return lines.find(text) != std::wstring::npos;
    }

private:
    std::wstring path_;
};

// The update's file operations, with the Nth move never returning: the launcher ends there.
class KilledAtMove : public GAMELAUNCHER::InstallFiles {
public:
    explicit KilledAtMove(int at) : at_(at) {}
    bool Move(const std::wstring& from, const std::wstring& to) override {
        if (++moves_ == at_) throw std::runtime_error("the launcher ends here");
        return GAMELAUNCHER::InstallFiles::Move(from, to);
    }

private:
    int at_;
    int moves_ = 0;
};

// The update's file operations on a machine whose system refuses this account one folder (another
// account made it): Wine runs every test with full rights on its files.
class WriteDeniedFiles : public GAMELAUNCHER::InstallFiles {
public:
    explicit WriteDeniedFiles(const std::wstring& denied) : denied_(Trimmed(denied)) {}
    bool WriteDenied(const std::wstring& folder) override {
        return _wcsicmp(Trimmed(folder).c_str(), denied_.c_str()) == 0;
    }

private:
    static std::wstring Trimmed(std::wstring path) {
        while (!path.empty() && path.back() == L'\\') path.pop_back();
        return path;
    }
    std::wstring denied_;
};

}  // namespace updtest
