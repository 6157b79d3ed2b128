#include "platform/media/allocation_watch.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace media {
namespace {

std::atomic<std::uint64_t> refused{0};

// The test seam: off unless armed.
std::atomic<bool> armed{false};
std::atomic<std::uint64_t> counted{0}, firstToFail{0}, lastToFail{0};
std::atomic<std::size_t> smallest{0}, largest{0};

bool failedForTests(std::size_t size) {
  if (!armed.load(std::memory_order_acquire)) return false;
  if (size < smallest.load(std::memory_order_relaxed) || size > largest.load(std::memory_order_relaxed))
    return false;
  const std::uint64_t n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  return n >= firstToFail.load(std::memory_order_relaxed) && n <= lastToFail.load(std::memory_order_relaxed);
}

// The C library's function `name`, looked up once. A plain atomic rather
// than a guarded static: the look-up may allocate.
template <typename F>
F cLibrarys(std::atomic<F>& slot, const char* name) {
  F f = slot.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
std::atomic<PosixMemalign> cPosixMemalign{nullptr};
std::atomic<Realloc> cRealloc{nullptr};

}  // namespace

std::uint64_t refusedAllocations() { return refused.load(std::memory_order_acquire); }

void failAllocationsForTests(std::uint64_t kth, std::size_t minBytes, std::size_t maxBytes,
                             std::uint64_t count) {
  armed.store(false, std::memory_order_release);
  counted = 0;
  smallest = minBytes;
  largest = maxBytes;
  firstToFail = kth == 0 ? UINT64_MAX : kth;
  lastToFail = kth == 0 ? 0 : kth + count - 1;
  armed.store(true, std::memory_order_release);
}

void allowAllocationsForTests() { armed.store(false, std::memory_order_release); }

std::uint64_t allocationsCountedForTests() { return counted.load(); }

}  // namespace media

extern "C" {

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
  const int r = media::failedForTests(size)
                    ? ENOMEM
                    : media::cLibrarys(media::cPosixMemalign, "posix_memalign")(memory, alignment, size);
  if (r != 0) media::refused.fetch_add(1, std::memory_order_acq_rel);
  return r;
}

void* realloc(void* memory, std::size_t size) {
  if (size > 0 && media::failedForTests(size)) {
    media::refused.fetch_add(1, std::memory_order_acq_rel);
    errno = ENOMEM;
    return nullptr;
  }
  void* grown = media::cLibrarys(media::cRealloc, "realloc")(memory, size);
  if (!grown && size > 0) media::refused.fetch_add(1, std::memory_order_acq_rel);
  return grown;
}

}  // extern "C"
