// The decoder's work for one image of the kind named (not a test): makes the image in memory,
// loads it through a paint manager with the pixel limit given, and prints whether it loaded, its
// size, the time taken and the process's peak memory growth. One image a process, so
// that each peak is its own. Driven by image_work_bench.sh.
//   image_work_bench.exe KIND PIXEL_LIMIT
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "HostileImages.h"
#include "duilib/UIlib.h"

namespace {

// The peak of the memory the process held in use (its working set): under 64-bit Wine the peak
// of its committed memory stays at what it reserved at its start.
double PeakMemoryMiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}

std::string Make(const std::string& kind) {
  namespace hostile = HostileImages;
  if (kind == "gif-592x1024") return hostile::Gif(1024, 1024, 592);
  if (kind == "jpeg-83149-scans") return hostile::ProgressiveJpeg(1024, 1024, 83149);
  if (kind == "png-50000-texts") return hostile::Png(16, 16, 50000, 16);
  if (kind == "png-inflating-1gib") return hostile::PngInflatingTo(1024, 1024, 1ull << 30);
  if (kind == "gif-180x4096") return hostile::Gif(4096, 4096, 180);
  if (kind == "png-1024") return hostile::Encoded(L"image/png", 1024, 1024);
  if (kind == "icon-65535-entries") return hostile::IconRepeatingPng(hostile::Png(1024, 1024), 65535);
  if (kind == "icon-65535-entries-qr") return hostile::IconRepeatingPng(hostile::Png(2048, 2048), 65535);
  if (kind == "png-63-ztxt-8mib") return hostile::PngWithCompressedChunks(64, 64, "zTXt", 63, 8 << 20);
  if (kind == "png-63-itxt-8mib") return hostile::PngWithCompressedChunks(64, 64, "iTXt", 63, 8 << 20);
  if (kind == "png-iccp-8mib") return hostile::PngWithCompressedChunks(64, 64, "iCCP", 1, 8 << 20);
  if (kind == "apng-32-frames") return hostile::Apng(64, 64, 32);
  if (kind == "png-xmp-800kb") return hostile::PngWithXmp(640, 480, 800 * 1000);
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: image_work_bench KIND PIXEL_LIMIT\n");
    return 2;
  }
  const std::string kind = argv[1];
  const uint64_t limit = std::strtoull(argv[2], nullptr, 10);
  {
    // GDI+ and the decoders are up before the measure.
    DuiLib::CPaintManagerUI warm;
    const std::string tiny = HostileImages::Png(1, 1);
    const std::wstring path = L"image_work_bench_warm.png";
    std::ofstream(path.c_str(), std::ios::binary).write(tiny.data(), static_cast<std::streamsize>(tiny.size()));
    SIZE size = {};
    warm.GetImageSize(path, size);
    ::DeleteFileW(path.c_str());
  }
  const std::string bytes = Make(kind);
  if (bytes.empty()) {
    std::fprintf(stderr, "unknown kind: %s\n", kind.c_str());
    return 2;
  }
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"image_work_bench_" + std::to_wstring(::GetCurrentProcessId());
  std::ofstream(path.c_str(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const double peakBefore = PeakMemoryMiB();
  LARGE_INTEGER frequency = {}, start = {}, end = {};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  SIZE size = {};
  bool loaded = false;
  {
    DuiLib::CPaintManagerUI pm;
    pm.SetImagePixelLimit(limit);
    loaded = pm.GetImageSize(path, size);
  }
  ::QueryPerformanceCounter(&end);
  ::DeleteFileW(path.c_str());
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("%-20s %9zu bytes, limit %9llu px: %s, %.0f ms, peak +%.1f MiB\n", kind.c_str(), bytes.size(),
              static_cast<unsigned long long>(limit),
              loaded ? ("loaded " + std::to_string(size.cx) + "x" + std::to_string(size.cy)).c_str() : "refused", ms,
              PeakMemoryMiB() - peakBefore);
  return 0;
}
