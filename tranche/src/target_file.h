#pragma once
// The download's temporary data file: positioned writes from every slice, serialised by one lock,
// its size, the whole-file hash of the final check and the move to the target.
#include <cstdio>
#include <mutex>
#include <string>

#include "tranche/tranche.h"

namespace tranche {

class TargetFile {
public:
    explicit TargetFile(const std::string& path);
    virtual ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Makes the file (and its folders) at size bytes and opens it; false when already open.
    bool Create(long long size);
    // Opens the existing file for reading and writing; false when already open.
    bool Open();
    void Close();
    // Bytes written at offset (0 on a closed file, no data, length 0 or a negative offset).
    long long Write(long long offset, const void* data, long long length);
    long long Size();
    std::string Path() const { return path_; }
    // Closes the file and moves it to new_path, replacing a file there.
    bool RenameTo(const std::string& new_path);
    // Whole-file hash by options->hash_type; CANCELED when a stop event is set meanwhile.
    Result CalcHash(const Options* options, std::string& out);
    Result CalcMd5(const Options* options, std::string& out);

private:
    Result Hash(HashType type, const Options* options, std::string& out);

    long long position_ = 0;
    const std::string path_;
    FILE* stream_ = nullptr;
    std::recursive_mutex lock_;
};

}  // namespace tranche
