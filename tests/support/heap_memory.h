// What the process's heap holds free and what of the process is resident,
// for tests of the memory check before a capture; and what the memory the
// heap hands out holds, for the tests and test videos that must not depend
// on what ran before them in the process.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace testsupport {

// Bytes the process's heap holds free for reuse (0 where the C library does
// not tell).
inline std::uint64_t FreeHeapBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  return static_cast<std::uint64_t>(mallinfo2().fordblks);
#else
  return 0;
#endif
}

// Bytes of the process in memory (its resident set), 0 when not known.
inline std::uint64_t ResidentBytes() {
  unsigned long long size = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const bool read = std::fscanf(f, "%llu %llu", &size, &resident) == 2;
  std::fclose(f);
  return read ? resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// For the length of a scope, the blocks the C library hands out come
// filled with `fill` (and those let go are filled with its complement): all
// but the small ones a thread takes back from its own cache, and 0xff asks
// for nothing (glibc's setting 0). `everyBlockFromHeap` takes blocks of up
// to 32 MB from the heap rather than mapping them (mapped memory comes
// zeroed), from then on. The fill of an enclosing scope comes back after.
// Only glibc's allocator fills (a sanitizer's allocator keeps its own).
class HeapFilledWith {
 public:
  explicit HeapFilledWith(std::uint8_t fill, bool everyBlockFromHeap = false)
      : enclosing_(current().exchange(fill ^ 0xff)) {
#if defined(__GLIBC__)
    if (everyBlockFromHeap) mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest glibc takes
    mallopt(M_PERTURB, fill ^ 0xff);
#else
    (void)everyBlockFromHeap;
#endif
  }
  ~HeapFilledWith() {
    current() = enclosing_;
#if defined(__GLIBC__)
    mallopt(M_PERTURB, enclosing_);
#endif
  }
  HeapFilledWith(const HeapFilledWith&) = delete;
  HeapFilledWith& operator=(const HeapFilledWith&) = delete;

 private:
  // glibc's setting (0: nothing filled), which it does not tell.
  static std::atomic<int>& current() {
    static std::atomic<int> perturb{0};
    return perturb;
  }
  int enclosing_;
};

}  // namespace testsupport
