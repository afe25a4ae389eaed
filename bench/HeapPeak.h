// The peak of the heap while a benchmark reads something, counted by interposing malloc and its kin
// on glibc's own (every allocation of the process, Qt's and the JSON kits' included), reported
// beside the size of what was read. For a benchmark program of its own: include it in one file.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Counting every allocation of the process by interposing malloc and its kin on glibc's own. Not
// under a sanitizer, whose allocator stands in the same place.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RW_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RW_COUNT_HEAP 0
#endif
#endif
#ifndef RW_COUNT_HEAP
#define RW_COUNT_HEAP 1
#endif

namespace {

// Signed, so that a block that some library took past the count and hands back cannot wrap it.
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};

}  // namespace

#if RW_COUNT_HEAP
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

void* Counted(void* block) {
  if (block == nullptr) return block;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  const std::int64_t live = gLive.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return block;
}

void Uncount(void* block) {
  if (block != nullptr)
    gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return Counted(__libc_calloc(count, size)); }
void* realloc(void* block, std::size_t size) {
  const auto before = static_cast<std::int64_t>(block != nullptr ? malloc_usable_size(block) : 0);
  void* moved = __libc_realloc(block, size);
  if (moved == nullptr) return moved;  // the old block, if any, stays as it was
  gLive.fetch_sub(before, std::memory_order_relaxed);
  return Counted(moved);
}
void free(void* block) {
  Uncount(block);
  __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return Counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* block = Counted(__libc_memalign(alignment, size));
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
void* valloc(std::size_t size) { return Counted(__libc_memalign(4096, size)); }
void* pvalloc(std::size_t size) { return Counted(__libc_memalign(4096, (size + 4095) & ~std::size_t{4095})); }
}
#endif

namespace heap_peak {

inline void Report(benchmark::State& state, std::int64_t peak, std::size_t size) {
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1u << 20);
  state.counters["peak_x_body"] = static_cast<double>(peak) / static_cast<double>(size);
  state.counters["body_MiB"] = static_cast<double>(size) / (1u << 20);
  if (!RW_COUNT_HEAP) state.SetLabel("heap not counted under a sanitizer");
}

// Runs `read` once an iteration and reports the highest the heap grew during one, against `size`.
template <typename Read>
void MeasurePeak(benchmark::State& state, std::size_t size, Read read) {
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = gLive.load();
    gPeak.store(before);
    read();
    peak = std::max(peak, gPeak.load() - before);
  }
  Report(state, peak, size);
}

}  // namespace heap_peak
