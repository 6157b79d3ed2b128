#include "platform/media/allocation_watch.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>

// The thread sanitizer's build keeps FFmpeg's allocations to itself: its
// own allocation functions tell apart the calls FFmpeg makes (whose
// threads synchronise in ways the sanitizer does not see) from the
// program's, and through these they would all look like the program's.
// There nothing is counted, and the seam refuses nothing.
#if defined(__SANITIZE_THREAD__)
#define WATCHING_ALLOCATIONS 0
#else
#define WATCHING_ALLOCATIONS 1
#endif

// The shared counts are reached through the compiler's atomic built-ins:
// the allocation functions run while a thread starts, before anything else
// of it, and these are inlined where std::atomic's members may not be.
#define NOT_INSTRUMENTED __attribute__((no_sanitize("thread")))

namespace media {
namespace {

std::uint64_t refused = 0;
std::uint64_t refusedOffProgram = 0;
// Set on the program's own threads. In the executable, so its access
// allocates nothing, however early in a thread's start.
thread_local bool programThread = false;
thread_local bool sparedThread = false;  // see SparedFromTestRefusals

// The test seam: off unless armed.
bool armed = false;
std::uint64_t counted = 0, firstToFail = 0, lastToFail = 0;
std::size_t smallest = 0, largest = 0;

template <typename T>
NOT_INSTRUMENTED inline T loaded(const T& value) {
  return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}

template <typename T>
NOT_INSTRUMENTED inline void stored(T& value, T to) {
  __atomic_store_n(&value, to, __ATOMIC_RELEASE);
}

#if WATCHING_ALLOCATIONS
NOT_INSTRUMENTED void countRefused() {
  if (!programThread) __atomic_fetch_add(&refusedOffProgram, 1, __ATOMIC_ACQ_REL);
  __atomic_fetch_add(&refused, 1, __ATOMIC_ACQ_REL);
}

NOT_INSTRUMENTED bool failedForTests(std::size_t size) {
  if (!loaded(armed) || sparedThread) return false;
  if (size < loaded(smallest) || size > loaded(largest)) return false;
  const std::uint64_t n = __atomic_add_fetch(&counted, 1, __ATOMIC_ACQ_REL);
  return n >= loaded(firstToFail) && n <= loaded(lastToFail);
}

using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
PosixMemalign cPosixMemalign = nullptr;
Realloc cRealloc = nullptr;

// The C library's function `name`, looked up once. Not a guarded static:
// the look-up may allocate.
template <typename F>
NOT_INSTRUMENTED F cLibrarys(F& slot, const char* name) {
  F f = loaded(slot);
  if (!f) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    stored(slot, f);
  }
  return f;
}
#endif

}  // namespace

bool allocationsWatched() { return WATCHING_ALLOCATIONS != 0; }

std::uint64_t refusedAllocations() { return loaded(refused); }

void countAsProgramThread() { programThread = true; }

std::uint64_t refusedOffProgramThreads() { return loaded(refusedOffProgram); }

void failAllocationsForTests(std::uint64_t kth, std::size_t minBytes, std::size_t maxBytes,
                             std::uint64_t count) {
  stored(armed, false);
  stored(counted, std::uint64_t{0});
  stored(smallest, minBytes);
  stored(largest, maxBytes);
  stored(firstToFail, kth == 0 ? UINT64_MAX : kth);
  stored(lastToFail, kth == 0 ? std::uint64_t{0} : kth + count - 1);
  stored(armed, true);
}

void allowAllocationsForTests() { stored(armed, false); }

SparedFromTestRefusals::SparedFromTestRefusals(bool spare) : was_(sparedThread) {
  if (spare) sparedThread = true;
}

SparedFromTestRefusals::~SparedFromTestRefusals() { sparedThread = was_; }

std::uint64_t allocationsCountedForTests() { return loaded(counted); }

}  // namespace media

#if WATCHING_ALLOCATIONS
extern "C" {

NOT_INSTRUMENTED int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
  const int r = media::failedForTests(size)
                    ? ENOMEM
                    : media::cLibrarys(media::cPosixMemalign, "posix_memalign")(memory, alignment, size);
  if (r != 0) media::countRefused();
  return r;
}

NOT_INSTRUMENTED void* realloc(void* memory, std::size_t size) {
  if (size > 0 && media::failedForTests(size)) {
    media::countRefused();
    errno = ENOMEM;
    return nullptr;
  }
  void* grown = media::cLibrarys(media::cRealloc, "realloc")(memory, size);
  if (!grown && size > 0) media::countRefused();
  return grown;
}

}  // extern "C"
#endif
