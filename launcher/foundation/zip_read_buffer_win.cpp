/*
 * Supplies minizip's file callbacks for reading an archive through a Windows handle and a buffer
 * of 64 KiB. Opening builds a BufferedFile, which minizip hands back as the stream of each later
 * call until Close frees it. Seek and Tell work on a position kept in memory; Read alone goes to
 * the disk, and only for bytes the buffer lacks. Nothing here locks, so a stream must not be used
 * by two threads at once.
 */
#include "foundation/zip_read_buffer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

// The buffer holds the file's bytes from bufferStart up to bufferStart + buffered; position may
// lie outside that range. There is no destructor for the handle: Close must release it.
struct BufferedFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    ZPOS64_T size = 0;
    ZPOS64_T position = 0;     // where the library reads next
    ZPOS64_T bufferStart = 0;  // the file offset of buffer[0]
    size_t buffered = 0;       // bytes in the buffer
    // Set by a failed read and not cleared again, so TestError reports it until the stream is
    // closed.
    bool failed = false;
    std::vector<char> buffer;
};

// Reads at offset without moving any shared file position; the bytes read, 0 at the end.
bool ReadAt(HANDLE file, ZPOS64_T offset, char* out, size_t bytes, size_t& got) {
    // The offset goes in as two halves: 0x100000010 becomes OffsetHigh 1 and Offset 0x10.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file, out, static_cast<DWORD>(bytes), &read, &at)) {
        got = 0;
        // With an explicit offset, a read at the end fails with this error instead of giving zero
        // bytes, so it counts as success.
        return GetLastError() == ERROR_HANDLE_EOF;
    }
    got = read;
    return true;
}

// Takes over the handle: it ends up in the returned stream or is closed here, also when memory
// runs out.
voidpf Open(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size)) {
        try {
            auto f = std::make_unique<BufferedFile>();
            f->buffer.resize(kBufferBytes);
            f->file = file;
            f->size = static_cast<ZPOS64_T>(size.QuadPart);
            return f.release();
        } catch (const std::bad_alloc&) {
        }
    }
    CloseHandle(file);
    return nullptr;
}

bool ReadOnly(int mode) { return (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ; }

voidpf ZCALLBACK OpenWide(voidpf, const void* name, int mode) {
    if (!name || !ReadOnly(mode)) return nullptr;
    // Sharing for reading alone keeps others from writing while the archive is open; the size
    // taken at opening and the buffered bytes rely on that.
    return Open(CreateFileW(static_cast<const wchar_t*>(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

voidpf ZCALLBACK OpenAnsi(voidpf, const void* name, int mode) {
    if (!name || !ReadOnly(mode)) return nullptr;
    return Open(CreateFileA(static_cast<const char*>(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A read may span two fills: 10 bytes at position 65530, with the first 65536 buffered, copy 6,
// refill at 65536 and copy the other 4.
uLong ZCALLBACK Read(voidpf, voidpf stream, void* out, uLong size) {
    auto* f = static_cast<BufferedFile*>(stream);
    char* to = static_cast<char*>(out);
    size_t done = 0;
    while (done < size && f->position < f->size) {
        if (f->position >= f->bufferStart && f->position < f->bufferStart + f->buffered) {
            const size_t at = static_cast<size_t>(f->position - f->bufferStart);
            const size_t n = std::min<size_t>(size - done, f->buffered - at);
            std::memcpy(to + done, f->buffer.data() + at, n);
            done += n;
            f->position += n;
            continue;
        }
        size_t got = 0;
        // What is left is compared, after any buffered bytes were copied. The buffer keeps its old
        // range and stays usable.
        if (size - done >= f->buffer.size()) {
            // A large read (an entry's data) goes straight to the caller.
            if (!ReadAt(f->file, f->position, to + done, size - done, got)) f->failed = true;
            done += got;
            f->position += got;
            break;
        }
        if (!ReadAt(f->file, f->position, f->buffer.data(), f->buffer.size(), got)) f->failed = true;
        // Set after a failure too: got is 0 then, which empties the range so that half-overwritten
        // bytes are not served.
        f->bufferStart = f->position;
        f->buffered = got;
        // Without this, a failed read before the end would loop forever.
        if (got == 0) break;
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

// The handle's own position would not do: a fill reads ahead of what minizip has taken.
ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<BufferedFile*>(stream)->position; }

// The buffer is kept, so going back to bytes still in it costs no read. An unknown origin leaves
// the position as it was.
long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<BufferedFile*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = f->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = f->size; break;
        default: return -1;
    }
    // A position past the end reads nothing, which the library takes for a damaged archive.
    f->position = base + offset;
    return 0;
}

// The stream is freed even when closing the handle fails, so it must not be used after this call.
int ZCALLBACK Close(voidpf, voidpf stream) {
    auto* f = static_cast<BufferedFile*>(stream);
    const BOOL closed = CloseHandle(f->file);
    delete f;
    return closed ? 0 : -1;
}

// Lets minizip tell a read that failed from one that met the end, as Read returns a short count
// for both.
int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<BufferedFile*>(stream)->failed ? -1 : 0; }

}  // namespace

// The name reaches the open callback untyped, so wideNames must match the string type later given
// to minizip's open call.
void FillBufferedZipReadFunctions(zlib_filefunc64_def* io, bool wideNames) {
    io->zopen64_file = wideNames ? &OpenWide : &OpenAnsi;
    io->zread_file = &Read;
    io->zwrite_file = &Write;
    io->ztell64_file = &Tell;
    io->zseek64_file = &Seek;
    io->zclose_file = &Close;
    io->zerror_file = &TestError;
    // The callbacks ignore this pointer: all state is in the stream.
    io->opaque = nullptr;
}
