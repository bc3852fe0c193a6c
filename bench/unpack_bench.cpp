// Unpack throughput (not a test): unpack_bench.exe ZIP TARGET_FOLDER [zlibzip]
// UnpackPackage by default; with "zlibzip", ZLIBZIP::UnzipFileToFloder, the update's first unpacker.
// Prints the entry count, the bytes written and the time the unpack took.
#include <windows.h>

#include <cstdio>
#include <string>

#include "foundation/string_util.h"
#include "foundation/zip_unpacker.h"

namespace {

struct Count {
    unsigned files = 0;
};

// Ignores the numbers it is handed and counts its own calls, so the files figure printed is the
// number of progress calls.
void OnProgress(const unsigned&, const unsigned&, std::wstring, void* context) { ++static_cast<Count*>(context)->files; }

// Adds up file sizes through all subfolders. The folder must end in a backslash, as the pattern
// and the names are appended directly; one that cannot be listed counts as 0.
unsigned long long FolderBytes(const std::wstring& folder) {
    unsigned long long total = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        std::wstring name = data.cFileName;
        // Without this skip the recursion would enter the same folder again and never end.
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            total += FolderBytes(folder + name + L"\\");
        } else {
            // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low
            // 5 give 4294967301.
            total += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "zlibzip")) {
        std::fprintf(stderr, "usage: unpack_bench ZIP TARGET_FOLDER [zlibzip]\n");
        return 2;
    }
    std::wstring zip = AnsiToWide(argv[1]);
    std::wstring folder = AnsiToWide(argv[2]);
    // FolderBytes needs the closing backslash; the zlibzip unpacker gets the folder as typed.
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    Count count;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // The two unpackers report success differently: 0 from the first, true from the second.
    bool ok = argc == 4 ? ZLIBZIP::UnzipFileToFloder(argv[1], argv[2], &OnProgress, &count) == 0
                        : UnpackPackage(zip, folder, &OnProgress, &count);
    QueryPerformanceCounter(&end);
    double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    // Measured after the clock has stopped, so the walk costs no unpack time. Files already in the
    // target are included, so the throughput is right only for a folder that began empty.
    unsigned long long bytes = FolderBytes(folder);
    std::printf("\nresult=%s files=%u bytes=%llu seconds=%.3f MiB/s=%.1f\n", ok ? "ok" : "FAILED", count.files, bytes,
                seconds, seconds > 0 ? bytes / 1048576.0 / seconds : 0.0);
    return ok ? 0 : 1;
}
