// The parts of the file helpers that are the same on every system.
#include "file_util.h"

namespace tranche {

// An empty folder gives the bare name, with no separator that would turn it into a root path.
std::string AppendFileName(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (!out.empty() && out.back() != kPathSeparator) out += kPathSeparator;
    return out + name;
}

// The separator is dropped too, so with '/' both "/b" and "b" give an empty folder.
std::string GetDirectory(const std::string& path) {
    size_t pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string GetFileName(const std::string& path) {
    size_t pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

void CloseFile(FILE* file) {
    if (file) fclose(file);
}

// Leaves the stream positioned at its end, so a caller that goes on reading or writing must seek
// first.
long long GetStreamSize(FILE* file) {
    if (!file) return -1;
    if (SeekFile(file, 0, SEEK_END) != 0) return -1;
    return TellFile(file);
}

long long GetFileSize(const std::string& path) {
    FILE* f = OpenFile(path, "rb");
    if (!f) return -1;
    long long size = GetStreamSize(f);
    CloseFile(f);
    return size;
}

const char* BoolToText(bool value) { return value ? "true" : "false"; }

namespace {

bool ValidFileName(const std::string& name) {
    if (name.empty()) return false;
    return name.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

}  // namespace

// The name is tested before the path is resolved, because normalising could hide an empty one:
// "dir/" is refused here. absolute_path is written only on success.
bool CheckTargetFilePath(const std::string& path, std::string& absolute_path) {
    std::string p = path;
#ifdef _WIN32
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
#endif
    if (!ValidFileName(GetFileName(p))) return false;
    std::string full;
    if (!MakeAbsolutePath(p, full)) return false;
    absolute_path = full;
    return true;
}

}  // namespace tranche
