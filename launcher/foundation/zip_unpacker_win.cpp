#include "foundation/zip_unpacker.h"

#include <windows.h>


#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/zip_read_buffer.h"

namespace {

const size_t kMaxUnzipBuffer = 10 * 1024 * 1024;
// UnpackPackage reads in pieces of at most this size, whatever size an entry claims.
const size_t kMaxUnpackBuffer = 16 * 1024 * 1024;

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Writes all n bytes: a drive that fills up takes the first part of a write and then fails the
// rest with its error (a short write alone says nothing). error gets the system's error.
bool WriteWhole(HANDLE file, const char* data, DWORD n, DWORD& error) {
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, n, &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (written == 0) {
            error = ERROR_WRITE_FAULT;
            return false;
        }
        data += written;
        n -= written;
    }
    return true;
}

// Makes the folders the record gained since it held `known` of them, parents first, below base
// (with a trailing separator): each folder once, before the first file in it; a file created in a
// folder that is not there yet fails and was tried again, a lookup in the file server each time.
bool MakeNewFolders(const std::wstring& base, UnpackRecord& record, size_t known) {
    const std::vector<std::wstring>& folders = record.Folders();
    for (size_t i = known; i < folders.size(); ++i) {
        if (CreateDirectoryW((base + folders[i]).c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) continue;  // a file there fails its entry's create
        if (IsDiskFull(error)) record.diskFull = true;
        return false;
    }
    return true;
}

// Closes the unpacked files; with the record's flush, each is first written to the disk, by helper
// threads while the unpack goes on. The handles waiting are bounded.
class FileCloser {
public:
    explicit FileCloser(UnpackRecord& record) : record_(record) {
        if (!record.flush) return;
        try {
            for (int i = 0; i < kHelpers; ++i) helpers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Without helpers the files are closed unflushed; the caller flushes what the record
            // does not mark.
            Stop();
        }
    }
    ~FileCloser() { Finish(); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    // Takes a written file's handle; false when it could not be closed.
    bool Close(HANDLE file, size_t index) {
        if (helpers_.empty()) return CloseHandle(file) != 0;
        std::unique_lock<std::mutex> hold(lock_);
        // A helper always makes progress: no time limit needed on this wait.
        room_.wait(hold, [this] { return waiting_.size() < kWaiting; });
        waiting_.push_back({file, index});
        work_.notify_one();
        return true;
    }
    // Waits until every handle handed over is closed: a file written again is opened anew.
    void Drain() {
        if (helpers_.empty()) return;
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [this] { return waiting_.empty() && busy_ == 0; });
    }
    // Waits for every handle handed over; false when one could not be closed, or flushed for a
    // full drive.
    bool Finish() {
        Stop();
        bool ok = true;
        for (const Done& d : done_) {
            if (d.flushed) record_.SetFlushed(d.index);
            if (IsDiskFull(d.flushError)) record_.diskFull = true;
            if (!d.closed || IsDiskFull(d.flushError)) ok = false;
        }
        done_.clear();
        return ok;
    }

private:
    // Measured on 20,000 small files in 5,000 folders (the 32-bit build under Wine): one helper
    // took 24 s against 14 s with three; eight and sixteen gained nothing over three (16.5 s
    // against 17.1 s, 15.7 s against 12.6 s): the flushes, not their number of threads, are the cost.
    static constexpr int kHelpers = 3;
    static constexpr size_t kWaiting = 64;
    struct Waiting {
        HANDLE file;
        size_t index;
    };
    struct Done {
        size_t index;
        bool flushed;
        DWORD flushError;
        bool closed;
    };

    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : helpers_) t.join();
        helpers_.clear();
    }

    void Work() {
        for (;;) {
            Waiting w;
            {
                std::unique_lock<std::mutex> hold(lock_);
                work_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                w = waiting_.front();
                waiting_.pop_front();
                ++busy_;
            }
            room_.notify_one();
            const bool flushed = FlushFileBuffers(w.file) != 0;
            const DWORD flushError = flushed ? 0 : GetLastError();
            const bool closed = CloseHandle(w.file) != 0;
            std::lock_guard<std::mutex> hold(lock_);
            done_.push_back({w.index, flushed, flushError, closed});
            --busy_;
            idle_.notify_all();
        }
    }

    UnpackRecord& record_;
    std::vector<std::thread> helpers_;
    std::mutex lock_;
    std::condition_variable work_, room_, idle_;
    int busy_ = 0;
    std::deque<Waiting> waiting_;
    std::vector<Done> done_;
    bool stopping_ = false;
};

// Sets the entry's DOS date and time as creation and last-write time on the handle that wrote the
// file (the last-access time stays): opening every file a second time for this cost about as much
// as writing it, with thousands of small files.
void SetFileTimeFromDos(HANDLE file, const unz_file_info64& info) {
    FILETIME local, utc;
    if (DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &local) &&
        LocalFileTimeToFileTime(&local, &utc)) {
        SetFileTime(file, &utc, nullptr, &utc);
    }
}

// A new file, as the C run-time's fopen "wb" makes it. The path is the name as read, where Windows
// puts it: the stored bytes handed to an ANSI call would be read again, and not always alike.
HANDLE CreateTargetFile(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The current entry's information, its stored name and its extra field, whole.
int ReadCurrentEntry(unzFile zip, unz_file_info64& info, std::string& stored, std::string& extra) {
    int result = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) return result;
    std::vector<char> name(info.size_filename + 1), more(info.size_file_extra + 1);
    result = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), more.data(),
                                     static_cast<uLong>(more.size()), nullptr, 0);
    if (result != UNZ_OK) return result;
    stored.assign(name.data(), info.size_filename);
    extra.assign(more.data(), info.size_file_extra);
    return UNZ_OK;
}

// A name longer than this (in bytes, as stored) is not unpacked: the second unpacker's buffers.
constexpr size_t kNameBuffer = 260;

// The entry as the unpackers take it: its name as read, where it lands and what is refused of it.
ZipEntry EntryOf(ZipEntryPaths& paths, const unz_file_info64& info, const std::string& stored,
                 const std::string& extra) {
    ZipEntry entry;
    entry.read = ZipEntryNameText(stored, info.flag, extra, &entry.coding);
    // A name marked UTF-8 whose bytes are not cannot be read: any reading of it is a guess.
    const bool readable = entry.coding != ZipNameCoding::MarkedUtf8 || IsWellFormedUtf8(stored);
    const ZipEntryPaths::Landing landing = paths.Add(entry.read, info.external_fa == 0x10, readable);
    entry.name = landing.path;
    entry.folder = landing.folder;
    if (entry.folder && !entry.name.empty()) entry.name += L'\\';
    entry.fault = landing.fault;
    // Every reader cuts a name at a NUL byte: what landed would not be the name stored.
    if (entry.fault != ZipNameFault::NotUtf8 && stored.find('\0') != std::string::npos)
        entry.fault = ZipNameFault::NotAllowed;
    entry.size = info.uncompressed_size;
    entry.method = static_cast<unsigned>(info.compression_method);
    return entry;
}

// One pass over the central directory before anything is written: every entry in order, with
// where it lands and what is refused of its name (a package refused for one of its names or
// methods must leave the folder as it was: an entry "VER.INI" ahead of one that climbs out would
// otherwise already have replaced the game's version record). stored (when given) gets the names
// as stored. A minizip error is returned as is; ends on the first entry again.
int ReadEntries(unzFile zip, std::vector<ZipEntry>& entries, std::vector<std::string>* stored = nullptr) {
    entries.clear();
    ZipEntryPaths paths(&FileNameCaseFold);
    std::string name, extra;
    int result = unzGoToFirstFile(zip);
    for (; result == UNZ_OK; result = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        result = ReadCurrentEntry(zip, info, name, extra);
        if (result != UNZ_OK) return result;
        entries.push_back(EntryOf(paths, info, name, extra));
        if (stored) stored->push_back(name);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE) return result;
    return unzGoToFirstFile(zip);
}

}  // namespace

std::wstring ZipEntryNameText(const std::string& stored, unsigned long flag, const std::string& extra,
                              ZipNameCoding* coding) {
    std::string utf8;
    const ZipNameCoding read = ReadZipEntryName(stored, flag, extra, utf8);
    if (coding) *coding = read;
    return read == ZipNameCoding::CodePage ? AnsiToWide(stored) : Utf8ToWide(utf8);
}

bool IsReadableZipMethod(unsigned method) { return method == 0 || method == Z_DEFLATED; }

const wchar_t* ZipMethodName(unsigned method) {
    switch (method) {
        case 0: return L"stored";
        case 8: return L"deflate";
        case 9: return L"Deflate64";
        case 12: return L"bzip2";
        case 14: return L"LZMA";
        case 20:
        case 93: return L"Zstandard";
        case 95: return L"XZ";
        case 98: return L"PPMd";
        case 99: return L"AES encryption";
        default: return L"unknown";
    }
}

namespace ZLIBZIP {

namespace {

// 0, or the code of the first entry (in the archive's order) refused for its name or its
// compression method, which is logged with its name and cause: both unpackers give it alike.
int JudgeZipEntries(const std::vector<ZipEntry>& entries) {
    for (const ZipEntry& entry : entries) {
        // Said here, where the entry is known: the caller only learns that the package is unusable.
        if (entry.fault != ZipNameFault::None) {
            const int code = LeadsOutOfTheFolder(entry.fault) ? kUnsafeEntry : kUncreatableName;
            WriteLog(L"[unpack] the entry %ls %ls: the package is refused, install code %d", entry.read.c_str(),
                     ZipNameFaultText(entry.fault), code);
            return code;
        }
        if (!IsReadableZipMethod(entry.method)) {
            WriteLog(L"[unpack] %ls uses compression method %u (%ls), which this launcher does not unpack",
                     entry.read.c_str(), entry.method, ZipMethodName(entry.method));
            return kUnsupportedMethod;
        }
    }
    return 0;
}

// Unpacks the current entry (entry, as read ahead) with a buffer that the caller keeps between
// entries: a fresh buffer per entry costs a page fault for every page the entry's data touches.
// What it writes goes into record; wideFolder is the folder with a trailing backslash.
int UnzipCurrentFileWith(unzFile zip, const ZipEntry& entry, const std::wstring& wideFolder,
                         std::vector<char>& buffer, UnpackRecord& record, FileCloser& closer) {
    unz_file_info64 info;
    int result = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) return result;
    const std::wstring& rel = entry.name;

    size_t size = info.uncompressed_size >= 0x100000000ULL ? kMaxUnzipBuffer
                                                           : static_cast<size_t>(info.uncompressed_size);
    size = std::min(std::max<size_t>(size, 8), kMaxUnzipBuffer);
    try {
        if (buffer.size() < size) buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return -104;
    }

    const size_t known = record.Folders().size();
    if (entry.folder) {
        record.AddFolder(rel);
        if (!MakeNewFolders(wideFolder, record, known)) return record.diskFull ? kDiskFull : 0;
        return 0;
    }
    const size_t slash = rel.find_last_of(L'\\');
    if (slash != std::wstring::npos) {
        record.AddFolder(rel.substr(0, slash));
        // A folder that cannot be made fails its file's create below.
        if (!MakeNewFolders(wideFolder, record, known) && record.diskFull) return kDiskFull;
    }
    if (record.Holds(rel)) closer.Drain();
    result = unzOpenCurrentFile(zip);
    if (result != UNZ_OK) return result;
    Handle out(CreateTargetFile(wideFolder + rel));
    if (out.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        unzCloseCurrentFile(zip);
        if (IsDiskFull(error)) {
            record.diskFull = true;
            return kDiskFull;
        }
        return -11;
    }
    int error = 0;
    uint64_t bytes = 0;
    for (;;) {
        int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(size));
        if (n < 0) {
            error = n;
            break;
        }
        if (n == 0) break;
        DWORD writeError = 0;
        if (!WriteWhole(out.get(), buffer.data(), static_cast<DWORD>(n), writeError)) {
            if (IsDiskFull(writeError)) record.diskFull = true;
            error = record.diskFull ? kDiskFull : -1;
            break;
        }
        bytes += static_cast<DWORD>(n);
    }
    if (error == 0) SetFileTimeFromDos(out.get(), info);
    const size_t index = record.AddFile(rel, bytes);
    if (!closer.Close(out.release(), index) && error == 0) error = -1;
    if (error != 0) {
        unzCloseCurrentFile(zip);
        return error;
    }
    return unzCloseCurrentFile(zip);  // UNZ_CRCERROR when the data did not match
}

// The entries of the open archive read ahead and judged, with the codes of the extraction: an
// entry refused for its name or method, or -11 for a name too long for ANSI paths (the second
// unpacker, with wide paths, may manage). Ends on the first entry.
int ReadEntriesAhead(unzFile zip, unsigned total, const std::string& folder, std::vector<ZipEntry>& entries) {
    std::vector<std::string> stored;
    int result = ReadEntries(zip, entries, &stored);
    if (result != UNZ_OK) return result;
    if (entries.size() != total) return UNZ_BADZIPFILE;
    result = JudgeZipEntries(entries);
    if (result != 0) return result;
    for (const std::string& name : stored) {
        if (name.size() > 255 || folder.size() + 1 + name.size() > 255) return -11;
    }
    return 0;
}

}  // namespace

int UnzipCurrentFile(unzFile zip, const std::string& folder) {
    unz_file_info64 info;
    std::string stored, extra;
    int result = ReadCurrentEntry(zip, info, stored, extra);
    if (result != UNZ_OK) return result;
    ZipEntryPaths paths(&FileNameCaseFold);
    const ZipEntry entry = EntryOf(paths, info, stored, extra);
    result = JudgeZipEntries({entry});
    if (result != 0) return result;
    if (folder.size() + 1 + stored.size() > 255) return -11;
    std::vector<char> buffer;
    UnpackRecord record;
    FileCloser closer(record);
    result = UnzipCurrentFileWith(zip, entry, AnsiToWide(folder) + L"\\", buffer, record, closer);
    return closer.Finish() || result != 0 ? result : -1;
}

int UnzipFileToFloder(const std::string& zipPath, const std::string& folder, UnzipProgressCallback progress,
                      void* context, UnpackRecord* given) {
    zlib_filefunc64_def io;
    FillBufferedZipReadFunctions(&io, false);
    unzFile zip = unzOpen2_64(zipPath.c_str(), &io);
    if (!zip) return -1;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        unzClose(zip);
        return -2;
    }
    const unsigned total = static_cast<unsigned>(global.number_entry);
    const unsigned step = std::min(total / 500, 50u);
    std::vector<ZipEntry> entries;
    int result = total > 0 ? ReadEntriesAhead(zip, total, folder, entries) : 0;
    if (result != 0) {
        unzClose(zip);
        return result;
    }
    std::vector<char> buffer;
    UnpackRecord own;
    UnpackRecord& record = given ? *given : own;
    const std::wstring wideFolder = AnsiToWide(folder) + L"\\";
    if (total > 0 && GetFileAttributesW(wideFolder.c_str()) == INVALID_FILE_ATTRIBUTES) CreateMultipleDirectory(wideFolder);
    FileCloser closer(record);
    for (unsigned i = 1; i <= total; ++i) {
        result = UnzipCurrentFileWith(zip, entries[i - 1], wideFolder, buffer, record, closer);
        if (result != 0) break;
        if (progress && (step <= 1 || i % step == 1)) progress(i, total, std::wstring(), context);
        if (i < total) {
            result = unzGoToNextFile(zip);
            if (result != UNZ_OK) break;
        } else if (progress) {
            progress(i, total, std::wstring(), context);
        }
    }
    unzClose(zip);
    if (!closer.Finish() && result == 0) result = -1;
    if (result != 0 && record.diskFull) result = kDiskFull;
    return result;
}

}  // namespace ZLIBZIP

namespace {

bool UnpackInto(const std::wstring& zipPath, const std::wstring& folder, UnzipProgressCallback progress, void* context,
                bool verbose, UnpackRecord& record, FileCloser& closer) {
    unzFile zip = OpenZipForReading(zipPath);
    if (!zip) return false;
    std::unique_ptr<void, int (*)(unzFile)> closeZip(zip, &unzClose);
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return false;
    const unsigned total = static_cast<unsigned>(global.number_entry);
    std::vector<ZipEntry> entries;
    if (total > 0) {
        std::vector<std::string> stored;
        if (ReadEntries(zip, entries, &stored) != UNZ_OK || entries.size() != total) return false;
        // Refused with the first unpacker's code: the verdict must not depend on which one read it.
        record.refused = ZLIBZIP::JudgeZipEntries(entries);
        if (record.refused != 0) return false;
        for (const std::string& name : stored) {
            if (name.size() >= kNameBuffer) return false;
        }
    }
    if (verbose) std::fputs("Start unpacking the package... ", stdout);
    std::wstring base = folder;
    WStringReplaceAll(base, L"/", L"\\");
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    if (total > 0 && GetFileAttributesW(base.c_str()) == INVALID_FILE_ATTRIBUTES) CreateMultipleDirectory(base);
    std::vector<char> buffer;
    std::string stored, extra;
    for (unsigned index = 0; index < total; ++index) {
        unz_file_info64 info;
        if (ReadCurrentEntry(zip, info, stored, extra) != UNZ_OK) return false;
        const std::wstring& entry = entries[index].name;
        if (verbose) {
            char comment[260] = {};
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, comment, sizeof(comment));
            std::printf("ZipName: %sExtra: %sComm: %s\n", stored.c_str(), extra.c_str(), comment);
        }
        const size_t known = record.Folders().size();
        if (entries[index].folder) {
            if (!verbose) std::fputs("CreateMultipleDirectory", stdout);
            record.AddFolder(entry);
            if (!MakeNewFolders(base, record, known) && record.diskFull) return false;
        } else {
            if (progress) progress(index, total, folder + entries[index].read, context);
            const size_t slash = entry.find_last_of(L'\\');
            if (slash != std::wstring::npos) {
                record.AddFolder(entry.substr(0, slash));
                if (!MakeNewFolders(base, record, known) && record.diskFull) return false;
            }
            if (record.Holds(entry)) closer.Drain();
            Handle file(CreateFileW((base + entry).c_str(), GENERIC_WRITE, 0, nullptr, verbose ? OPEN_ALWAYS : CREATE_ALWAYS,
                                    FILE_FLAG_WRITE_THROUGH, nullptr));
            if (file.get() == INVALID_HANDLE_VALUE) {
                if (IsDiskFull(GetLastError())) record.diskFull = true;
                return false;
            }
            const int opened = unzOpenCurrentFile(zip);
            if (opened != UNZ_OK) {
                record.zipError = opened;
                return false;
            }
            size_t want = static_cast<size_t>(info.uncompressed_size & 0xFFFFFFFFu);
            want = std::min(std::max<size_t>(want, 1), kMaxUnpackBuffer);
            try {
                if (buffer.size() < want) buffer.resize(want);
            } catch (const std::bad_alloc&) {
                unzCloseCurrentFile(zip);
                return false;
            }
            uint64_t bytes = 0;
            bool ok = true;
            for (;;) {
                int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(want));
                if (n < 0) {
                    record.zipError = n;
                    ok = false;
                    break;
                }
                if (n == 0) break;
                // Only the bytes read: a short read must not pad the file.
                DWORD writeError = 0;
                if (!WriteWhole(file.get(), buffer.data(), static_cast<DWORD>(n), writeError)) {
                    if (IsDiskFull(writeError)) record.diskFull = true;
                    ok = false;
                    break;
                }
                bytes += static_cast<DWORD>(n);
            }
            // An existing longer file must not keep its old tail.
            if (ok && verbose) SetEndOfFile(file.get());
            const size_t recorded = record.AddFile(entry, bytes);
            if (!closer.Close(file.release(), recorded)) ok = false;
            // A CRC mismatch means the data is damaged: the unpack fails.
            const int closed = unzCloseCurrentFile(zip);
            if (closed != UNZ_OK && record.zipError == 0) record.zipError = closed;
            if (closed != UNZ_OK || !ok) return false;
        }
        if (index + 1 < total && unzGoToNextFile(zip) != UNZ_OK) return false;
    }
    closeZip.reset();
    std::fputs("End unpacking the package... ", stdout);
    std::fflush(stdout);
    return true;
}

bool Unpack(const std::wstring& zipPath, const std::wstring& folder, UnzipProgressCallback progress, void* context,
            bool verbose, UnpackRecord* given) {
    UnpackRecord own;
    UnpackRecord& record = given ? *given : own;
    FileCloser closer(record);
    const bool unpacked = UnpackInto(zipPath, folder, progress, context, verbose, record, closer);
    return closer.Finish() && unpacked;
}

}  // namespace

bool UnpackPackage(const std::wstring& zipPath, const std::wstring& folder, UnzipProgressCallback progress,
                   void* context, UnpackRecord* record) {
    return Unpack(zipPath, folder, progress, context, false, record);
}

bool UnpackPackageVerbose(const std::wstring& zipPath, const std::wstring& folder) {
    return Unpack(zipPath, folder, nullptr, nullptr, true, nullptr);
}

unzFile OpenZipForReading(const std::wstring& path) {
    zlib_filefunc64_def io;
    FillBufferedZipReadFunctions(&io, true);
    return unzOpen2_64(path.c_str(), &io);
}

bool GetZipUnpackedSize(const std::wstring& path, uint64_t& bytes) {
    bytes = 0;
    std::vector<ZipEntry> entries;
    if (!ListZipEntries(path, entries)) return false;
    for (const ZipEntry& entry : entries) bytes += entry.size;
    return true;
}

bool ListZipEntries(const std::wstring& path, std::vector<ZipEntry>& entries) {
    entries.clear();
    unzFile zip = OpenZipForReading(path);
    if (!zip) return false;
    std::unique_ptr<void, int (*)(unzFile)> closer(zip, &unzClose);
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return false;
    if (global.number_entry == 0) return true;
    return ReadEntries(zip, entries) == UNZ_OK;
}
