// One of the process's allocations refused at each point of a way of using
// a video (its open, a move forward or back, steps both ways, a capture's
// run of moves, playback), inside the demuxer, the decoders, their picture
// pools and the converter alike, as memory running short leaves them; swept
// over the allocations of each size range the way makes. A move ends, on
// the frame it names with FFmpeg's picture of it, or with the video ended
// as one that can no longer be read; playback shows every frame with its
// picture, in order, and completes, or ends the same way after a run of
// them. Never a wrong picture, a frame passed over, the end of the video
// early, or a move that does not end. (FFmpeg reports such failures as
// damage, as "invalid data", or not at all: a demuxer may pass over the
// packet.) Refused from one point on for good, memory that stays short
// ends the video the same way.
//
// FRAME_ALLOC_SWEEP=every refuses every allocation of each range in turn
// instead of a spread of them, and adds the small ones (minutes rather than
// seconds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "platform/media/allocation_watch.h"
#include "platform/media/decoder_set.h"
#include "platform/media/media_graph.h"
#include "platform/media/set_aside_decoders.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"

namespace {

using mediatest::Built;
using mediatest::eventsNow;
using testvideo::VideoSpec;

// Lets every allocation through again however the test ends.
struct AllocationsRestored {
  ~AllocationsRestored() { media::allowAllocationsForTests(); }
};

constexpr int kFrames = 60;  // three groups of 24, 24 and 12 frames
// How long a move or a playback may take before it counts as one that does
// not end: a bound on a hang, far beyond what the decoding takes.
constexpr int kEndBoundMs = 20000;

struct SweepCase {
  const char* name;
  const char* container;
  const char* codec;
  int bFrames;
  // FFmpeg 5.1 probes a VP9 stream as the file opens by decoding a frame,
  // and where an allocation of that decoding's tile buffers is refused, it
  // frees the decoder it left half-built and crashes (in
  // avformat_find_stream_info, before any of the program's own code can
  // set the decoder aside): its open is swept in the wide sweep only.
  bool openSwept = true;
  // FFmpeg 5.1's HEVC decoder does not check the allocation of its SAO line
  // buffers (a few KiB, made as it meets the stream's parameters) and
  // crashes on one refused, inside the decoding of that slice: the
  // mid-sized allocations are swept in the wide sweep only.
  bool midSizesSwept = true;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

VideoSpec specOf(const SweepCase& c) {
  VideoSpec s;
  s.container = c.container;
  s.codec = c.codec;
  s.width = 320;
  s.height = 192;
  s.frames = kFrames;
  s.gop = 24;
  s.bFrames = c.bFrames;
  return s;
}

// A way of using the video: from frame `from`, reached with every
// allocation let through, the moves to `moves` in turn, each waited for as
// the capture waits for its frames; or, without moves, playback from
// `from` to the end. A way that `opens` makes the video's open (the index,
// the decoder's configuration, the streaming thread) part of what is
// refused, and its moves follow.
struct Way {
  const char* name;
  bool opens;
  int from;
  std::vector<int> moves;
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

const Way kWays[] = {
    {"Open", true, 0, {0}},
    {"MoveForward", false, 0, {40}},  // deep in the second group
    {"MoveBack", false, 55, {30}},
    {"StepsForward", false, 45, {46, 47, 48, 49, 50}},  // onto the third group's keyframe
    {"StepsBack", false, 50, {49, 48, 47, 46}},         // back over it
    // A capture of frame 24 with four neighbours, then back on it.
    {"Capture", false, 30, {22, 23, 24, 25, 26, 24}},
    {"Playback", false, 0, {}},
};

// The allocations refused: of mid-sized ones (packets, the demuxer's
// buffers, parameter sets, rows of scratch) and of large ones (the pictures
// of the decoders' pools, the converter's); the wide sweep adds FFmpeg's
// small structures (contexts, references to buffers, tables of a few
// entries) and every size at once. (FFmpeg 5.1 itself crashes on some
// small allocations refused, as HEVC's decoding of a slice does, and as
// H.264 does where a flush or close of its frame threads copies their state:
// no caller can mend those, and memory running short refuses large
// allocations first. The seam spares those copies.)
struct SizeRange {
  const char* name;
  std::size_t least, most;
  bool wideOnly;
};

const SizeRange kRanges[] = {
    {"256 B to 1 KiB", 256, 1023, false},
    {"1 KiB to 32 KiB", 1024, 32 * 1024 - 1, false},
    {"32 KiB and more", 32 * 1024, SIZE_MAX, false},
    {"below 256 B", 1, 255, true},
    {"any size", 1, SIZE_MAX, true},
};
const SizeRange kAnySize{"any size", 1, SIZE_MAX, false};

// Refused once, or from one point on for good.
struct Refusal {
  const char* name;
  std::uint64_t count;
};

const Refusal kRefusals[] = {{"once", 1}, {"for good", UINT64_MAX / 2}};

bool everyAllocation() {
  const char* sweep = std::getenv("FRAME_ALLOC_SWEEP");
  return sweep && std::strcmp(sweep, "every") == 0;
}

// The allocations refused in turn, of the `counted` a way makes: every one,
// or about `runs` spread over them, the first and the last among them.
std::vector<std::uint64_t> refusedInTurn(std::uint64_t counted, std::uint64_t runs) {
  std::vector<std::uint64_t> ks;
  if (counted == 0) return ks;
  if (everyAllocation() || counted <= runs) {
    for (std::uint64_t k = 1; k <= counted; ++k) ks.push_back(k);
    return ks;
  }
  for (std::uint64_t i = 0; i < runs; ++i) ks.push_back(1 + i * (counted - 1) / (runs - 1));
  ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
  return ks;
}

// The allocations of every size refused in turn over a move and over a
// playback, as they were swept from the start: the first, then one every
// `counted` / `runs`.
std::vector<std::uint64_t> everyStride(std::uint64_t counted, std::uint64_t runs) {
  std::vector<std::uint64_t> ks;
  const std::uint64_t stride = std::max<std::uint64_t>(1, counted / runs);
  for (std::uint64_t k = 1; k <= counted; k += stride) ks.push_back(k);
  return ks;
}

// How one run ended: its way shown as it should be, the video ended as one
// that can no longer be read, or a fault (described).
struct Outcome {
  bool lost = false;
  std::string fault;
  bool hung = false;  // a move or playback that did not end: the graph is left
};

class AllocationRefused : public ::testing::TestWithParam<std::tuple<SweepCase, Way>> {
 protected:
  void SetUp() override {
    if (!media::allocationsWatched()) GTEST_SKIP() << "this build keeps FFmpeg's allocations to itself";
    const VideoSpec spec = specOf(std::get<0>(GetParam()));
    if (!testvideo::canWrite(spec)) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
    path_ = mediatest::videoFor(spec);
    ASSERT_FALSE(path_.empty());
    std::string error;
    ASSERT_TRUE(testvideo::decodeEveryPicture(path_, &oracle_, &error)) << error;
    ASSERT_EQ(oracle_.size(), static_cast<std::size_t>(kFrames));
  }

  const Way& way() const { return std::get<1>(GetParam()); }

  static bool lostNow(Built& b) { return eventsNow(b).count(media::kEventErrorAbort) > 0; }

  // A graph over the video, paused on the way's first frame with every
  // allocation let through; null when it cannot be built.
  std::unique_ptr<Built> readyGraph() {
    auto b = std::make_unique<Built>();
    if (!b->build(path_)) {
      ADD_FAILURE() << "the video does not open with every allocation let through";
      return nullptr;
    }
    b->seekPaused(way().from);
    eventsNow(*b);
    b->callback->clear();
    return b;
  }

  // A move to `to`, paused, waited for as the capture waits for a frame.
  Outcome move(Built& b, int to) {
    Outcome o;
    b.graph.Pause();
    if (media::Failed(b.graph.SetPositions(to))) {
      o.lost = lostNow(b);
      if (!o.lost) o.fault = "the move to " + std::to_string(to) + " refused without a word";
      return o;
    }
    const media::MediaStatus waited = b.graph.WaitForFrame(to, kEndBoundMs);
    if (waited == media::kStateIntermediate) {
      o.hung = true;
      o.fault = "the move to " + std::to_string(to) + " did not end";
      return o;
    }
    o.lost = lostNow(b);
    if (o.lost) return o;
    std::int64_t position = -1;
    b.graph.GetCurrentPosition(&position);
    const auto sums = b.callback->checksums();
    if (waited == media::kFail)
      o.fault = "the move to " + std::to_string(to) + " brought no picture and no report";
    else if (waited != media::kOk || position != to)
      o.fault = "the move to " + std::to_string(to) + " landed on " + std::to_string(position);
    else if (sums.empty() || sums.back() != oracle_[static_cast<std::size_t>(to)])
      o.fault = "another picture at " + std::to_string(to);
    return o;
  }

  // Playback from the frame shown to the end.
  Outcome play(Built& b) {
    Outcome o;
    b.graph.SetRate(200.0);
    b.graph.Run();
    long code = 0, p1 = 0, p2 = 0;
    if (b.graph.GetEvent(&code, &p1, &p2, kEndBoundMs) != media::kOk) {
      o.hung = true;
      o.fault = "playback did not end";
      return o;
    }
    o.lost = code == media::kEventErrorAbort || lostNow(b);
    const auto sums = b.callback->checksums();
    const std::vector<std::uint64_t> after(oracle_.begin() + way().from + 1, oracle_.end());
    const bool inOrder = sums.size() <= after.size() && std::equal(sums.begin(), sums.end(), after.begin());
    if (!inOrder || (!o.lost && sums.size() != after.size()))
      o.fault = std::to_string(sums.size()) + " pictures of " + std::to_string(after.size()) +
                (inOrder ? ", in order" : ", not the video's in order") +
                (o.lost ? ", then lost" : code == media::kEventComplete ? ", then complete" : "");
    return o;
  }

  // The way itself.
  Outcome walk(Built& b) {
    if (way().moves.empty()) return play(b);
    for (int to : way().moves) {
      Outcome o = move(b, to);
      if (o.lost || !o.fault.empty()) return o;
    }
    return Outcome{};
  }

  // After a run that did not end the video, with every allocation let
  // through again: the video still holds every frame, and a move elsewhere
  // shows its frame's picture.
  Outcome afterwards(Built& b) {
    std::int64_t duration = -1;
    b.graph.GetDuration(&duration);
    if (duration != kFrames) {
      Outcome o;
      o.fault = std::to_string(duration) + " frames listed";
      return o;
    }
    Outcome o = move(b, kFrames - 1);
    if (!o.fault.empty()) o.fault = "afterwards " + o.fault;
    return o;
  }

  // The video opened, paused on its first frame, with allocations of
  // `range` refused from the `k`-th on (`count` of them; `k` 0 refuses
  // none): a graph, or null where the open reported the failure.
  std::unique_ptr<Built> openRefusing(const SizeRange& range, std::uint64_t k, std::uint64_t count) {
    auto b = std::make_unique<Built>();
    media::failAllocationsForTests(k, range.least, range.most, count);
    const bool built = b->build(path_);
    if (!built) {
      media::allowAllocationsForTests();
      return nullptr;
    }
    b->callback->clear();
    return b;
  }

  // One run: the way with the `k`-th allocation of `range` refused (`count`
  // of them from there; `k` 0 refuses none and only counts).
  Outcome run(std::unique_ptr<Built>& b, const SizeRange& range, std::uint64_t k, std::uint64_t count) {
    Outcome o;
    if (way().opens) {
      b = openRefusing(range, k, count);
      if (!b) {
        o.lost = true;  // the open says it failed
        return o;
      }
    } else {
      if (!b) b = readyGraph();
      if (!b) return o;
      // Every allocation let through: a decoder that may have run short
      // after the run before's last move ended is set aside as this move
      // starts, and past the video's few the video ends here, as one that
      // can no longer be read. That is the run before's ending; a fresh
      // graph takes this run.
      const Outcome ready = move(*b, way().from);
      if (ready.hung || (!ready.lost && !ready.fault.empty())) {
        o = ready;
        o.fault = "before any refusal, " + o.fault;
        return o;
      }
      if (ready.lost) {
        ++lost_;
        b = readyGraph();
        if (!b) return o;
      }
      eventsNow(*b);
      b->callback->clear();
      media::failAllocationsForTests(k, range.least, range.most, count);
    }
    o = walk(*b);
    media::allowAllocationsForTests();
    if (o.hung || o.lost || !o.fault.empty()) return o;
    return afterwards(*b);
  }

  // Sweeps the allocations of `range` the way makes: those `chosen` picks
  // of the ones counted, refused in turn, each `refusal.count` times. The
  // faults, each with the allocation refused.
  std::string sweep(const SizeRange& range, const Refusal& refusal,
                    const std::function<std::vector<std::uint64_t>(std::uint64_t)>& chosen) {
    AllocationsRestored restored;
    std::unique_ptr<Built> b;
    const Outcome counting = run(b, range, 0, 1);
    const std::uint64_t counted = media::allocationsCountedForTests();
    if (counting.hung) {
      (void)b.release();
      return " counting: " + counting.fault;
    }
    if (counting.lost || !counting.fault.empty()) return " counting: lost or " + counting.fault;
    std::string faults;
    const std::vector<std::uint64_t> ks = chosen(counted);
    std::cout << "  " << range.name << ", refused " << refusal.name << ": " << ks.size() << " of "
              << counted << " allocations\n";
    for (std::uint64_t k : ks) {
      if (way().opens) b.reset();
      const Outcome o = run(b, range, k, refusal.count);
      ++runs_;
      if (!o.fault.empty())
        faults += std::string("\n  ") + range.name + ", refused " + refusal.name + " from " +
                  std::to_string(k) + " of " + std::to_string(counted) + ": " + o.fault;
      if (o.hung) {
        // Its streaming thread may never come back: the graph is left to it.
        (void)b.release();
        break;
      }
      if (o.lost) {
        ++lost_;
        if (!way().opens) {
          EXPECT_EQ(b->graph.SetPositions(3), media::kFail);
          b.reset();
        }
      }
    }
    return faults;
  }

  std::string path_;
  std::vector<std::uint64_t> oracle_;
  int runs_ = 0, lost_ = 0;
};

// Every size range, refused once and for good; one allocation of every
// size refused at points spread over a move and over a playback.
TEST_P(AllocationRefused, EndsOnTheFramesPictureOrEndsTheVideo) {
  if (way().opens && !std::get<0>(GetParam()).openSwept && !everyAllocation())
    GTEST_SKIP() << "FFmpeg's own probe of the file crashes where this open is refused memory";
  std::string faults;
  const bool playback = way().moves.empty();
  if ((way().name == std::string("MoveForward") || playback) && !everyAllocation())
    faults += sweep(kAnySize, kRefusals[0],
                    [&](std::uint64_t counted) { return everyStride(counted, playback ? 30 : 80); });
  for (const SizeRange& range : kRanges) {
    const bool midSizes = range.most < 32 * 1024 && range.least >= 256;
    if ((range.wideOnly || (midSizes && !std::get<0>(GetParam()).midSizesSwept)) && !everyAllocation())
      continue;
    for (const Refusal& refusal : kRefusals) {
      const std::uint64_t runs = refusal.count == 1 ? 4 : 2;
      faults += sweep(range, refusal,
                      [&](std::uint64_t counted) { return refusedInTurn(counted, runs); });
    }
  }
  std::cout << "  " << runs_ << " runs, " << lost_ << " ended the video\n";
  EXPECT_EQ(faults, "") << runs_ << " runs, " << lost_ << " ended the video";
}

const SweepCase kSweepCases[] = {
    {"H264Mp4", "mp4", "libx264", 2},
    {"HevcMkv", "mkv", "libx265", 2, true, false},
    {"Vp9Mkv", "mkv", "libvpx-vp9", 0, false},
    {"Av1Mkv", "mkv", "libaom-av1", 0},
    {"Mpeg2Ts", "ts", "mpeg2video", 2},
    {"Mpeg4Avi", "avi", "mpeg4", 2},
};

INSTANTIATE_TEST_SUITE_P(Videos, AllocationRefused,
                         ::testing::Combine(::testing::ValuesIn(kSweepCases), ::testing::ValuesIn(kWays)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// H.264 on frame threads, one allocation refused after a move settled: the
// count cannot tell it from one the decoder's threads met as they went on
// with the packets they held. The next move neither flushes nor frees that
// decoder (FFmpeg asserts on one a refusal left half-built): it is set
// aside, and the move shows FFmpeg's picture on a decoder opened afresh.
TEST(AllocationRefusedBetweenMoves, FrameThreadsAreSetAsideNotFlushed) {
  if (!media::allocationsWatched()) GTEST_SKIP() << "this build keeps FFmpeg's allocations to itself";
  const std::string path = mediatest::videoFor(specOf(kSweepCases[0]));
  ASSERT_FALSE(path.empty());
  std::vector<std::uint64_t> oracle;
  std::string error;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &oracle, &error)) << error;
  ASSERT_EQ(oracle.size(), static_cast<std::size_t>(kFrames));
  struct Restored {
    ~Restored() {
      media::allowAllocationsForTests();
      media::setDecoderThreadsForTests(0);
    }
  } restored;
  media::setDecoderThreadsForTests(4);
  Built b;
  ASSERT_TRUE(b.build(path));
  ASSERT_EQ(b.seekPaused(40), 40);
  const int keptBefore = media::decodersSetAside();
  const std::uint64_t refusedBefore = media::refusedAllocations();
  media::failAllocationsForTests(1, 1, SIZE_MAX);
  void* refused = av_malloc(4096);
  media::allowAllocationsForTests();
  EXPECT_EQ(refused, nullptr);
  av_free(refused);
  ASSERT_EQ(media::refusedAllocations(), refusedBefore + 1);

  b.callback->clear();
  EXPECT_EQ(b.seekPaused(10), 10);
  const auto sums = b.callback->checksums();
  ASSERT_FALSE(sums.empty());
  EXPECT_EQ(sums.back(), oracle[10]);
  EXPECT_EQ(media::decodersSetAside(), keptBefore + 1);
}

}  // namespace
