// Allocations that failed anywhere in the process, counted. FFmpeg's
// libraries allocate through posix_memalign (av_malloc) and realloc
// (av_realloc), and tell a failure in ways of their own: an error, "invalid
// data", a picture concealed, a packet the demuxer passes over without a
// word. The program gives itself its own of those two functions, which hand
// each call to the C library's and count the calls that fail, so that a
// decoding can tell a picture made while memory ran short from one the
// video holds. Any thread's failures count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// The allocations refused so far in this process.
std::uint64_t refusedAllocations();

// Marks the calling thread as one of the program's own (the streaming
// thread, the decoders' worker), whose calls hear of their refused
// allocations as they return.
void countAsProgramThread();
// Those of the refused allocations made on threads not so marked: FFmpeg's
// frame and slice threads, which go on after the call that started them
// returned (and any other thread; the count cannot tell them apart).
std::uint64_t refusedOffProgramThreads();

// Whether the allocations are watched: not in the thread sanitizer's build,
// which keeps them to itself (refusedAllocations stays 0, and the seam
// below refuses nothing).
bool allocationsWatched();

// A seam for tests: from the call on, the allocations of `minBytes` to
// `maxBytes` are counted from 1, and the `kth` and the `count` - 1 after it
// fail as the C library's fail when memory runs out; `kth` 0 only counts.
void failAllocationsForTests(std::uint64_t kth, std::size_t minBytes, std::size_t maxBytes,
                             std::uint64_t count = 1);
// Every allocation goes to the C library again.
void allowAllocationsForTests();
// While one lives (with `spare` true), the seam above neither counts nor
// refuses the calling thread's allocations. FFmpeg 5.1 asserts where one is
// refused as it flushes or closes a decoder on frame threads and copies
// their state from one to the next (H.264 then references a picture that
// never got its buffer): no caller can mend that, and the decoders' worker
// spares those calls.
class SparedFromTestRefusals {
 public:
  explicit SparedFromTestRefusals(bool spare);
  ~SparedFromTestRefusals();
  SparedFromTestRefusals(const SparedFromTestRefusals&) = delete;
  SparedFromTestRefusals& operator=(const SparedFromTestRefusals&) = delete;

 private:
  bool was_;
};
// The allocations of the range counted since failAllocationsForTests.
std::uint64_t allocationsCountedForTests();

}  // namespace media
