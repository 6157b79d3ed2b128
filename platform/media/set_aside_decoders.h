// Decoders kept for good, and the bound on what they hold. A decoder left
// half-built by a failed allocation (VP9's, and any on frame threads: see
// DecoderSet), or one that did not answer within its bound, can be neither
// used nor freed safely: it is kept, with its threads and pictures, for as
// long as the program runs. Memory that stays short while videos are
// opened again and again would pile such decoders up without end, so what
// they hold is bounded for the process: kept, each counts the memory it is
// estimated to hold, and once the budget is spent no decoder is opened
// that a failed allocation would leave to be kept (DecoderSet asks
// roomToSetAside first). Only the decoders open when the budget is spent
// may still be kept past it, at most two per video.
#pragma once

#include <cstdint>

struct AVCodecContext;

namespace media {

// The memory the decoders kept may hold: about 160 1080p H.264 decoders on
// frame threads (8 cores), 600 of 320x192, 2,300 of VP9 at 320x192 on 8
// slice threads. The media tests, run as one program, keep 199 to 391
// (their refused allocations keep them, as memory short at every opening
// would), counted at 2.1 to 4.1 GB: at most half of it.
constexpr std::uint64_t kSetAsideBudget = std::uint64_t{8} << 30;

// The memory a decoder of pictures of `width` x `height` in `format` (an
// AVPixelFormat) holds, estimated: `copies` contexts of its own (one per
// frame thread, else one), each with its tables and thread, `threads` in
// all (slice threads beyond the contexts' own count too, so that the
// threads kept are bounded with the memory), and their pictures and a few
// held for reference. Measured on 320x192, 9 frame threads: H.264 12.3 MB
// (estimated 13), HEVC 8.8 MB (13); H.264 at 1280x720 27 MB (30), at
// 1920x1080 45 MB (52); VP9 on 8 slice threads at 320x192 0.6 MB (3.5).
std::uint64_t estimatedDecoderBytes(int width, int height, int format, int copies, int threads);

// Keeps `c` for good, counting `bytes` against the budget.
void keepForGood(AVCodecContext* c, std::uint64_t bytes);

// Whether what the decoders kept hold is under the budget: a decoder that
// a failed allocation would leave to be kept may be opened.
bool roomToSetAside();

// The decoders kept so far in this process, and the memory counted for
// them.
int decodersSetAside();
std::uint64_t bytesSetAside();

// A seam for tests: the budget is `bytes` instead of kSetAsideBudget; 0
// restores it.
void setSetAsideBudgetForTests(std::uint64_t bytes);

}  // namespace media
