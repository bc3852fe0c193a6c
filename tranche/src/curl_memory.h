#pragma once
// libcurl's memory. Each transfer allocates its receive buffer (1 to 4 MiB) when it starts and
// frees it when it ends; under Wine every such block is mapped fresh from the system and its pages
// faulted in again (milliseconds per MiB, against microseconds natively), and a download in 10 MiB
// slices runs about a hundred transfers per GiB. Blocks of kPooledBlock bytes and more are kept
// after their free, up to kPoolLimit bytes in all, for the next transfer that asks for the same
// size; smaller ones go to the C runtime as before.
#include <cstddef>

namespace tranche {

constexpr size_t kPooledBlock = 512 * 1024;
constexpr size_t kPoolLimit = 8u << 20;

// The five functions curl_global_init_mem takes. Every block is the C runtime's own, so a block
// that reaches free() instead (curl falls back to the C runtime when it is used again after its
// global cleanup) is still freed correctly; the sizes of the large ones are kept aside.
void* CurlMalloc(size_t size);
void CurlFree(void* block);
void* CurlRealloc(void* block, size_t size);
char* CurlStrdup(const char* text);
void* CurlCalloc(size_t count, size_t size);

// Bytes kept for reuse now.
size_t CurlPooledBytes();
// Frees what is kept (after curl_global_cleanup).
void CurlDrainPool();

}  // namespace tranche
