#pragma once
// The record an unpack keeps of what it wrote (zip_unpacker.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// What an unpack put into its folder, noted as it goes: a caller that checks the files and moves
// them afterwards reads this in place of a walk of the folder (under Wine every file listed or
// opened again costs a path lookup in the file server). Both unpackers add to one record, so a
// second unpacker after a failed first one leaves the first one's files in it too.
class UnpackRecord {
public:
    struct File {
        std::wstring rel;    // below the folder, "\" between names, as first written
        uint64_t bytes = 0;  // written (a name written twice: the later bytes)
        bool flushed = false;
    };
    // Each file goes to the disk before its handle is closed, on helper threads while the unpack
    // goes on (a second open of every file to flush it cost as much as writing it).
    bool flush = false;
    // A write, a file or a folder failed for a full drive (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL).
    bool diskFull = false;
    // The code of an entry refused before anything was written, for its name or its compression
    // method (ZLIBZIP::kUnsafeEntry, kUncreatableName, kUnsupportedMethod), or 0: the same code
    // whichever unpacker read the names.
    int refused = 0;
    // The zip library's error of a failed read of an entry (UNZ_CRCERROR ...), or 0.
    int zipError = 0;

    // Parents first; folders named in the archive and those its files' names imply.
    const std::vector<std::wstring>& Folders() const { return folders_; }
    // A name given twice, in any letter case or with either slash, is one file (the unpackers give
    // names that Windows makes one file the same spelling: zip_entry_path.h).
    const std::vector<File>& Files() const { return files_; }
    // The folder rel (a name of the archive) and its parents; rel in the spelling first written.
    std::wstring AddFolder(const std::wstring& rel);
    // The file rel and its parent folders; its index in Files().
    size_t AddFile(const std::wstring& rel, uint64_t bytes);
    void SetFlushed(size_t index) { files_[index].flushed = true; }
    // Whether the file rel was written before (in any letter case).
    bool Holds(const std::wstring& rel) const;

private:
    static std::wstring Key(const std::wstring& rel);
    std::wstring Canonical(const std::wstring& rel, bool lastIsFolder);
    std::vector<std::wstring> folders_;
    std::vector<File> files_;
    std::unordered_map<std::wstring, std::wstring> folderSpelling_;  // lower case -> as first written
    std::unordered_map<std::wstring, size_t> fileIndex_;             // lower case -> index
};
