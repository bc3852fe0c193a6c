/*
 * Turns a download's size and slice policy into slices over one temporary file, saves their
 * progress in a resume index, and ends by verifying and renaming that file to the target. Either
 * LoadIndex restores the slices of an earlier attempt or MakeSlices lays out new ones, so file
 * size, MD5 and identity have to be known before those calls. Finish then runs in a fixed order:
 * stop, flush, write index, check, rename, remove index. Both slice builders use
 * shared_from_this(), so the manager must be owned by a shared_ptr. The spare cache pool has its
 * own lock; the slice list has none.
 */
#include "slice_manager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <vector>

#include "disk_writer.h"
#include "file_util.h"
#include "prefix_hasher.h"
#include "slice.h"
#include "target_file.h"
#include "verbose.h"

namespace tranche {

namespace {

// The smallest file that Auto splits has 15728641 bytes and gives slices of 10485760 and 5242881
// bytes.
constexpr long long kAutoSliceThreshold = 15728640;  // 15 MiB: one slice up to this size
constexpr long long kAutoSliceSize = 10485760;       // 10 MiB slices above it

// Needs both a policy that asks for a check and a value to check against. OnlyNoFileSize asks only
// when file_size is -1, where no byte count can confirm the result. The server's MD5 counts only
// while content_md5_enabled is set; the caller's hash_value needs no such switch.
bool HashVerifyApplies(const Options* o, long long file_size, const std::string& content_md5) {
    bool policy = o->hash_verify_policy == HashVerifyPolicy::AlwaysVerify ||
                  (o->hash_verify_policy == HashVerifyPolicy::OnlyNoFileSize && file_size == -1);
    bool something = !o->hash_value.empty() || (!content_md5.empty() && o->content_md5_enabled);
    return policy && something;
}

// Plain copy of an index entry, so the whole list can be checked before any Slice object is built
// from it.
struct IndexedSlice {
    int index;
    long long begin, end, capacity;
};

// True when every byte of the file belongs to exactly one slice and no slice claims more bytes
// than its range holds. A slice list with a gap would leave zeros that no transfer ever fetches;
// an overlap or a slice past the end would write bytes where they do not belong.
bool SlicesCoverFile(std::vector<IndexedSlice> slices, long long file_size) {
    // An empty file or an unknown size (-1) is never covered, whatever the list holds.
    if (slices.empty() || file_size <= 0) return false;
    // An open-ended slice is the only slice of its download.
    if (slices.size() == 1 && slices[0].end == -1) {
        // With no end to measure against, the bytes on disk are limited by the file size instead.
        return slices[0].begin == 0 && slices[0].capacity >= 0 && slices[0].capacity <= file_size;
    }
    // The list was passed by value, so sorting here leaves the caller's order as it was in the
    // index.
    std::sort(slices.begin(), slices.end(),
              [](const IndexedSlice& a, const IndexedSlice& b) { return a.begin < b.begin; });
    // The offset at which the next slice has to begin. For a 20-byte file, 0~9 moves it to 10; a
    // following 12~19 fails as a gap and 8~19 as an overlap, while 10~19 moves it to 20, the file
    // size.
    long long next = 0;
    for (const IndexedSlice& s : slices) {
        if (s.begin != next || s.end < s.begin || s.end >= file_size) return false;
        // Both ends are inclusive, so 0~9 holds 10 bytes and a capacity of 10 is still valid.
        if (s.capacity < 0 || s.capacity > s.end - s.begin + 1) return false;
        next = s.end + 1;
    }
    return next == file_size;
}

}  // namespace

// Used for hex digests, where "AB" and "ab" are the same value. The case folding is done by hand
// so that the locale plays no part, and the size test first keeps b[i] in range.
bool EqualsText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The index path is built from the options parameter because options_ is declared last in the
// class and is not set yet at that point. The Options object is kept as a plain pointer, so it
// must outlive the manager.
SliceManager::SliceManager(const Options* options, const std::string& redirect_url)
    : redirect_url_(redirect_url),
      index_file_path_(options->target_file_path + ".trindex"),
      writer_(std::make_unique<DiskWriter>()),
      options_(options) {}

// Defined here, where DiskWriter and PrefixHasher are complete types; the header only declares
// them, and unique_ptr needs the full type to delete its object.
SliceManager::~SliceManager() = default;

// Reads the index and tests it step by step, from cheap checks to opening the temporary file. The
// slices, file, MD5 and size are stored only after every test has passed, so a rejected index
// never leaves a half-restored state. Missing keys and values of the wrong type throw inside the
// try block and end as INVALID_INDEX_FORMAT.
Result SliceManager::LoadIndex(long long file_size, const std::string& content_md5) {
    const VerboseFunctor& log = options_->verbose_functor;
    FILE* f = OpenFile(index_file_path_, "rb");
    if (!f) return OPEN_INDEX_FILE_FAILED;
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) content.append(buffer, n);
    CloseFile(f);
    if (content.size() < kIndexMarkerLength || content.compare(0, kIndexMarkerLength, kIndexMarker) != 0) {
        return INVALID_INDEX_FORMAT;
    }
    std::string text = content.substr(kIndexMarkerLength);
    // The JSON ends at the first NUL byte, if there is one; WriteIndex adds none, and then the
    // whole rest of the file is parsed.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    try {
        nlohmann::json index = nlohmann::json::parse(text);
        long long update_time = index.at("update_time").get<long long>();
        // A negative tmp_file_expired_time turns expiry off. With 60, an index 60 seconds old is
        // still accepted and one of 61 seconds is not.
        if (options_->tmp_file_expired_time >= 0 &&
            static_cast<long long>(std::time(nullptr)) - update_time > options_->tmp_file_expired_time) {
            return TMP_FILE_EXPIRED;
        }
        long long indexed_size = index.at("file_size").get<long long>();
        if (indexed_size != file_size) {
            FormatVerbose(log, "File size has changed, tmp file expired: %lld -> %lld.\n", indexed_size, file_size);
            return TMP_FILE_EXPIRED;
        }
        std::string indexed_md5 = index.at("content_md5").get<std::string>();
        if (options_->content_md5_enabled && !EqualsText(indexed_md5, content_md5)) {
            FormatVerbose(log, "Content md5 has changed, tmp file expired: %s -> %s.\n", indexed_md5.c_str(),
                          content_md5.c_str());
            return TMP_FILE_EXPIRED;
        }
        // An index written before the identity was kept has none; it is taken as before.
        if (index.contains("file_identity")) {
            std::string indexed_identity = index.at("file_identity").get<std::string>();
            if (indexed_identity != file_identity_) {
                // Same size, other bytes: resuming would join the old file's bytes to the new one's.
                FormatVerbose(log, "File identity has changed, tmp file expired: %s -> %s.\n",
                              indexed_identity.c_str(), file_identity_.c_str());
                return TMP_FILE_EXPIRED;
            }
        }
        std::string tmp_path = index.at("target_tmp_file_path").get<std::string>();
        if (!FileIsRW(tmp_path)) return TMP_FILE_CANNOT_RW;
        auto file = std::make_shared<TargetFile>(tmp_path);
        if (!file->Open()) return OPEN_TMP_FILE_FAILED;
        // MakeSlices creates the temporary file with the full size, so its length says nothing
        // about progress; a different length means it is not the file this index describes.
        if (file->Size() != file_size) return TMP_FILE_SIZE_ERROR;
        if (index.at("url").get<std::string>() != options_->url) return URL_DIFFERENT;
        // The key is read before the option is tested, so an index without redirect_url is
        // rejected even when the redirect check is off.
        if (index.at("redirect_url").get<std::string>() != redirect_url_ && options_->redirected_url_check_enabled) {
            return REDIRECT_URL_DIFFERENT;
        }
        std::vector<IndexedSlice> indexed;
        if (index.contains("slices")) {
            for (const auto& s : index.at("slices")) {
                long long capacity = s.at("capacity").get<long long>();
                long long end = s.at("end").get<long long>();
                long long begin = s.at("begin").get<long long>();
                int idx = s.at("index").get<int>();
                indexed.push_back({idx, begin, end, capacity});
            }
        }
        if (!SlicesCoverFile(indexed, file_size)) {
            // Nothing has been written yet: drop the index and our temporary file and start again.
            // Only the temporary file of our own name goes, never a path that the index names.
            FormatVerbose(log, "Index slices do not cover the file, index discarded.\n");
            file->Close();
            RemoveFile(options_->target_file_path + ".tranche");
            RemoveFile(index_file_path_);
            return INVALID_INDEX_FORMAT;
        }
        std::vector<std::shared_ptr<Slice>> loaded;
        // The slices keep the order of the index. ContiguousPrefix and WaitingRunAfter depend on
        // file order, which WriteIndex preserves by writing the list as it stands.
        for (const IndexedSlice& s : indexed) {
            loaded.push_back(std::make_shared<Slice>(s.index, s.begin, s.end, s.capacity, shared_from_this()));
        }
        slices_ = std::move(loaded);
        temp_file_ = file;
        content_md5_ = content_md5;
        file_size_ = file_size;
        FormatVerbose(log, "Load exist slice success.\n");
        DumpSlices();
        return SUCCESSED;
    } catch (const std::exception& e) {
        FormatVerbose(log, "Load exist slice exception: %s.\n", e.what());
        slices_.clear();
        return INVALID_INDEX_FORMAT;
    }
}

// Starts from nothing: any former slices and temporary file object are let go before the new file
// is created. Uses the size from SetFileSize. Without a known size or range support the download
// gets a single open-ended slice with index 0; otherwise slices are numbered from 1.
Result SliceManager::MakeSlices(bool accept_ranges) {
    slices_.clear();
    temp_file_.reset();
    auto file = std::make_shared<TargetFile>(options_->target_file_path + ".tranche");
    const long long size = file_size_.load();
    if (!file->Create(size)) {
        FormatVerbose(options_->verbose_functor, "Create target file failed, GLE: %d.\n",
                      static_cast<int>(LastSystemError()));
        return CREATE_TARGET_FILE_FAILED;
    }
    temp_file_ = file;
    if (size != -1 && accept_ranges) {
        long long length = 0;
        const long long value = options_->slice_policy_value;
        const SlicePolicy policy = options_->slice_policy;
        bool known = true;
        switch (policy) {
            case SlicePolicy::Auto:
                // Floats hold every integer up to 16777216 exactly, so the comparison is precise
                // around the threshold of 15728640.
                length = static_cast<float>(size) <= static_cast<float>(kAutoSliceThreshold) ? size : kAutoSliceSize;
                break;
            case SlicePolicy::FixedSize:
                length = value;
                break;
            case SlicePolicy::FixedNum:
                // Rounds down, and the last slice takes the remainder: 10 bytes in 3 slices gives
                // a length of 3 and the ranges 0~2, 3~5 and 6~9. The test for value > 0 also
                // prevents a division by zero.
                length = value > 0 ? size / value : 0;
                break;
            default:
                known = false;
        }
        // A length of 0 would never move begin forward and the loop would not end. An empty file
        // under Auto comes here with length 0 and gets no slices.
        if (known && length > 0) {
            long long begin = 0;
            for (int i = 1;; ++i) {
                // Cuts the last slice at the end of the file: 25 bytes with a length of 10 gives
                // 0~9, 10~19 and 20~24.
                long long end = std::min(begin + length - 1, size - 1);
                // Slice number value runs to the last byte, so the remainder of the division does
                // not become an extra slice.
                if (policy == SlicePolicy::FixedNum && i == value) end = size - 1;
                slices_.push_back(std::make_shared<Slice>(i, begin, end, 0, shared_from_this()));
                if (end == size - 1) break;
                begin = end + 1;
            }
        }
    } else {
        slices_.push_back(std::make_shared<Slice>(0, 0, -1, 0, shared_from_this()));
    }
    DumpSlices();
    return SUCCESSED;
}

// Judges by byte count when the size is known and by hash when one applies. With an unknown size
// and no hash to compare, nothing can prove the file complete, hence NOT_CLEARLY_RESULT. The count
// includes bytes still in caches, so the hash is only meaningful after a flush, as Finish does it.
Result SliceManager::CheckResult(bool check_hash) {
    const VerboseFunctor& log = options_->verbose_functor;
    const long long size = file_size_.load();
    const bool verify = check_hash && HashVerifyApplies(options_, size, content_md5_);
    if (size != -1) {
        long long total = TotalDownloaded();
        if (total != size) {
            FormatVerbose(log, "Slices total size(%lld) not qualified(%lld).\n", total, size);
            return SLICE_DOWNLOAD_FAILED;
        }
        if (!verify) return SUCCESSED;
    } else if (!verify) {
        return NOT_CLEARLY_RESULT;
    }
    if (!temp_file_) return NOT_CLEARLY_RESULT;
    std::string hash;
    // The caller's own hash wins over the server's MD5 when both are present.
    const bool by_type = !options_->hash_value.empty();
    FormatVerbose(log, by_type ? "Start calculate temp file hash.\n" : "Start calculate temp file md5.\n");
    // The prefix hashed during the transfer, when it still stands for the file; otherwise (or
    // when it cannot finish its read) the whole file is hashed here.
    Result r = CALCULATE_HASH_FAILED;
    // Moved out of the member, so the hasher serves one check only and is destroyed when this
    // block ends, before the file may be hashed again or renamed.
    if (std::unique_ptr<PrefixHasher> prefix = std::move(prefix_hasher_)) {
        // A hasher started for another hash type is of no use; r then keeps its failure value and
        // the whole file is hashed below. A result other than CALCULATE_HASH_FAILED skips that
        // second pass.
        if (prefix->type() == (by_type ? options_->hash_type : HashType::MD5)) r = prefix->Finish(options_, hash);
    }
    if (r == CALCULATE_HASH_FAILED) r = by_type ? temp_file_->CalcHash(options_, hash) : temp_file_->CalcMd5(options_, hash);
    if (r != SUCCESSED) {
        FormatVerbose(log, by_type ? "Calculate temp file hash failed.\n" : "Calculate temp file md5 failed.\n");
        return CALCULATE_HASH_FAILED;
    }
    FormatVerbose(log, by_type ? "Temp file hash: %s.\n" : "Temp file md5: %s.\n", hash.c_str());
    const std::string& expected = by_type ? options_->hash_value : content_md5_;
    if (EqualsText(hash, expected)) {
        FormatVerbose(log, "Hash check passed.\n");
        return SUCCESSED;
    }
    FormatVerbose(log, "Hash check not pass.\n");
    return HASH_VERIFY_NOT_PASS;
}

// Ends the download and returns the first obstacle on the way to the target file. The index is
// written even when a slice failed to stop or flush, since it records only bytes on disk and a
// later start can resume from them.
Result SliceManager::Finish(bool verify, CURLM* multi) {
    const VerboseFunctor& log = options_->verbose_functor;
    FormatVerbose(log, "Start flushing cache to disk.\n");
    Result stop_result = SUCCESSED;
    for (const auto& slice : slices_) {
        Result r = slice->Stop(multi);
        if (r != SUCCESSED) stop_result = r;
    }
    // The writer may still be writing the last caches: every byte must be on disk (or its
    // write known to have failed) before the index, the hash and the move to the target.
    for (const auto& slice : slices_) {
        // An error from Stop is kept in preference to the flush error, but the remaining slices
        // are flushed all the same.
        if (!slice->FlushToDisk() && stop_result == SUCCESSED) stop_result = FLUSH_TMP_FILE_FAILED;
    }
    if (!WriteIndex()) FormatVerbose(log, "Flush index file failed.\n");
    // A prefix hash that no check will use must let go of the file before it is renamed.
    if (stop_result != SUCCESSED || !verify) prefix_hasher_.reset();
    if (stop_result != SUCCESSED) return stop_result;
    if (verify) {
        Result r = CheckResult(true);
        if (r == HASH_VERIFY_NOT_PASS) {
            // The index now says every byte is present; keeping it would let the next start hand
            // over these very bytes. Start the next attempt from nothing instead; the bytes go
            // where the caller asked to keep them, if it did.
            if (!KeepFailedBytes()) DiscardFiles();
        }
        // Results other than a hash mismatch leave the temporary file and index in place.
        if (r != SUCCESSED) return r;
    }
    if (!temp_file_ || !temp_file_->RenameTo(options_->target_file_path)) {
        // Read before the logging call, which could overwrite the system's last error.
        unsigned long gle = LastSystemError();
        FormatVerbose(log, "Rename file failed, GLE: %u, %s => %s.\n", static_cast<unsigned>(gle),
                      temp_file_ ? temp_file_->Path().c_str() : "", options_->target_file_path.c_str());
        return RENAME_TMP_FILE_FAILED;
    }
    // Removed only after the rename worked; a failed rename leaves the index together with the
    // temporary file it describes.
    if (!RemoveFile(index_file_path_)) FormatVerbose(log, "Remove index file failed.\n");
    FormatVerbose(log, "Flush cache to disk successful.\n");
    return SUCCESSED;
}

bool SliceManager::KeepFailedBytes() {
    if (options_->failed_hash_path.empty() || !temp_file_) return false;
    prefix_hasher_.reset();
    // The index is still there if this fails, and Finish then falls back to DiscardFiles.
    if (!temp_file_->RenameTo(options_->failed_hash_path)) return false;
    RemoveFile(index_file_path_);
    return true;
}

void SliceManager::DiscardFiles() {
    prefix_hasher_.reset();
    if (temp_file_) {
        // Closed first because some platforms refuse to delete a file that is open.
        temp_file_->Close();
        RemoveFile(temp_file_->Path());
    }
    RemoveFile(index_file_path_);
}

// Goes on after a failure so that one bad slice does not keep the others' bytes off the disk.
bool SliceManager::FlushCaches() {
    bool ok = true;
    for (const auto& slice : slices_) {
        if (!slice->FlushToDisk()) ok = false;
    }
    return ok;
}

// Saves what LoadIndex needs to accept or refuse a resume. Needs a temporary file, whose path goes
// into the index. A false return leaves the previous index untouched, because the new text goes to
// a side file first.
bool SliceManager::WriteIndex() {
    if (index_file_path_.empty() || !temp_file_) return false;
    std::string text;
    try {
        nlohmann::json index;
        index["content_md5"] = content_md5_;
        index["file_identity"] = file_identity_;
        index["file_size"] = file_size_.load();
        index["redirect_url"] = redirect_url_;
        nlohmann::json slices = nlohmann::json::array();
        for (const auto& s : slices_) {
            nlohmann::json item;
            item["begin"] = s->begin();
            // Only bytes already on disk count; cached ones would be lost with the process and
            // must not be recorded as present.
            item["capacity"] = s->capacity();
            item["end"] = s->end();
            item["index"] = s->index();
            slices.push_back(std::move(item));
        }
        index["slices"] = std::move(slices);
        index["target_tmp_file_path"] = temp_file_->Path();
        index["update_time"] = static_cast<long long>(std::time(nullptr));
        index["url"] = options_->url;
        text = index.dump();  // throws on text that is not UTF-8
    } catch (const std::exception&) {
        return false;
    }
    // A process killed while writing must leave the old index or the new one, never half of one.
    const std::string tmp = index_file_path_ + ".tmp";
    FILE* f = OpenFile(tmp, "wb");
    if (!f) return false;
    bool ok = fwrite(kIndexMarker, 1, kIndexMarkerLength, f) == kIndexMarkerLength &&
              fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0;
    // Closed before the rename, and also on a failed write, so that the side file can be moved or
    // removed.
    CloseFile(f);
    if (!ok || !RenameFile(tmp, index_file_path_)) {
        RemoveFile(tmp);
        return false;
    }
    return true;
}

std::shared_ptr<Slice> SliceManager::SliceByHandle(CURL* curl) const {
    for (const auto& s : slices_) {
        // The null test keeps a null handle from matching a slice that has no transfer.
        if (s->curl() && s->curl() == curl) return s;
    }
    return nullptr;
}

std::shared_ptr<Slice> SliceManager::FirstSliceWithStatus(int status) const {
    for (const auto& s : slices_) {
        if (s->status() == status) return s;
    }
    return nullptr;
}

int SliceManager::CountWaitingSlices() const {
    int n = 0;
    for (const auto& s : slices_) {
        if (!s->IsDone() && s->status() == kSliceWaiting) ++n;
    }
    return n;
}

// Counts bytes in caches and in writes under way too, so reaching the file size does not mean that
// everything is on disk.
long long SliceManager::TotalDownloaded() const {
    long long total = 0;
    for (const auto& s : slices_) total += s->received();
    return total;
}

// The slices are given shared ownership of this manager, so emptying the list also releases those
// references. The hasher goes first because its callback reads the list.
void SliceManager::Reset() {
    prefix_hasher_.reset();
    slices_.clear();
    temp_file_.reset();
    std::lock_guard<std::mutex> lock(spare_caches_lock_);
    spare_caches_.clear();
}

void SliceManager::StartPrefixHash() {
    prefix_hasher_.reset();
    if (!temp_file_ || !HashVerifyApplies(options_, file_size_.load(), content_md5_)) return;
    const HashType type = options_->hash_value.empty() ? HashType::MD5 : options_->hash_type;
    // The callback captures this and walks slices_. The member prefix_hasher_ is declared after
    // slices_, so on destruction the hasher goes before the list it reads.
    prefix_hasher_ = std::make_unique<PrefixHasher>(type, temp_file_->Path(), [this] { return ContiguousPrefix(); });
}

// Walks the slices until the first one that is not full. With 0~9 full and 10~19 holding 4 bytes,
// the prefix grows to 10, then 14, and stops there because 14 is not 20. An open-ended slice also
// ends the walk, as nothing can follow it.
long long SliceManager::ContiguousPrefix() const {
    long long prefix = 0;
    for (const auto& s : slices_) {
        if (s->begin() != prefix) break;
        prefix = s->begin() + s->capacity();
        if (s->end() == -1 || prefix != s->end() + 1) break;
    }
    return prefix;
}

// With 0~9 as first, waiting empty slices 10~19 and 20~29 form the run; if 20~29 already holds a
// byte, the run is 10~19 alone. The result is empty when first is open-ended or not in the list.
std::vector<std::shared_ptr<Slice>> SliceManager::WaitingRunAfter(const Slice& first) const {
    std::vector<std::shared_ptr<Slice>> run;
    if (first.end() == -1) return run;
    long long next = first.end() + 1;
    bool after = false;
    for (const auto& s : slices_) {
        if (!after) {
            after = s.get() == &first;
            continue;
        }
        if (s->begin() != next || s->end() == -1 || s->status() != kSliceWaiting || s->received() != 0) break;
        run.push_back(s);
        next = s->end() + 1;
    }
    return run;
}

// Looks for a spare of exactly this size, and allocates only when there is none. The size is
// counted in cache_in_use_ in both cases, so each buffer taken has to come back through
// ReturnCache with the same size.
std::unique_ptr<char[]> SliceManager::TakeCache(long long size) {
    std::vector<SpareCache> dropped;  // freed after the lock
    {
        std::lock_guard<std::mutex> lock(spare_caches_lock_);
        for (auto it = spare_caches_.begin(); it != spare_caches_.end(); ++it) {
            if (it->size != size) continue;
            std::unique_ptr<char[]> buffer = std::move(it->buffer);
            spare_caches_.erase(it);
            cache_in_use_ += size;
            return buffer;
        }
        // None of this size: the shares changed (slices of another size, or more transfers now).
        // The old spares go first, or they and the new caches together outgrow the disk cache.
        while (!spare_caches_.empty() && cache_in_use_ + SpareBytesLocked() + size > options_->disk_cache_size) {
            dropped.push_back(std::move(spare_caches_.back()));
            spare_caches_.pop_back();
        }
        // Counted before the allocation, so that other callers see the space as taken once the
        // lock is released; a failed allocation takes it back below.
        cache_in_use_ += size;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!buffer) {
        std::lock_guard<std::mutex> lock(spare_caches_lock_);
        cache_in_use_ -= size;
    }
    return buffer;
}

void SliceManager::ReturnCache(std::unique_ptr<char[]> buffer, long long size) {
    if (!buffer || size <= 0) return;
    std::lock_guard<std::mutex> lock(spare_caches_lock_);
    // Stops at 0 instead of going negative.
    cache_in_use_ = cache_in_use_ > size ? cache_in_use_ - size : 0;
    // The caches in use and the kept ones never add up to more than the whole disk cache: the
    // slices that run take what they need from it again.
    if (cache_in_use_ + SpareBytesLocked() + size > options_->disk_cache_size) return;
    spare_caches_.push_back({std::move(buffer), size});
}

long long SliceManager::SpareCacheBytes() {
    std::lock_guard<std::mutex> lock(spare_caches_lock_);
    return SpareBytesLocked();
}

// The caller holds spare_caches_lock_. TakeCache and ReturnCache call this one because the mutex
// is not recursive and SpareCacheBytes would lock it again.
long long SliceManager::SpareBytesLocked() const {
    long long kept = 0;
    for (const SpareCache& c : spare_caches_) kept += c.size;
    return kept;
}

// Hashed bytes that are written again may differ, so the running prefix hash can no longer stand
// for the file.
void SliceManager::OnBytesDropped() {
    if (prefix_hasher_) prefix_hasher_->Invalidate();
}

// Logs one line per slice, such as "<1> [0~9] (10), Disk: 4, Buffer: 2"; an open-ended slice shows
// (*) in place of its length.
void SliceManager::DumpSlices() {
    std::string text;
    for (const auto& s : slices_) {
        text += "<" + std::to_string(s->index()) + "> [" + std::to_string(s->begin()) + "~" + std::to_string(s->end());
        if (s->end() == -1) {
            text += "] (*), Disk: ";
        } else {
            text += "] (" + std::to_string(s->end() - s->begin() + 1) + "), Disk: ";
        }
        text += std::to_string(s->capacity()) + ", Buffer: " + std::to_string(s->cache_used()) + "\r\n";
    }
    VerboseText(options_->verbose_functor, text);
}

}  // namespace tranche
