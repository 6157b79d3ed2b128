// One of the process's allocations refused at each point of a move and of a
// playback, inside the demuxer, the decoders, their picture pools and the
// converter alike, as memory running short leaves them: a move shows the
// picture of the frame it names, or the video ends as one that can no
// longer be read; playback shows every frame with its picture or ends the
// same way. Never a wrong picture, a frame passed over or the end of the
// video. (FFmpeg reports such failures as damage, as "invalid data", or not
// at all: a demuxer may pass over the packet.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/media/allocation_watch.h"
#include "platform/media/media_graph.h"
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

struct SweepCase {
  const char* name;
  const char* container;
  const char* codec;
  int bFrames;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

constexpr int kFrames = 60;
constexpr int kTarget = 40;  // deep in the second of three groups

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

// What the sweep saw: runs that ended the video, and runs that showed a
// wrong picture, a frame passed over or the end (with the allocation each
// refused).
struct Sweep {
  int tried = 0, lost = 0;
  std::string wrong;
};

class AllocationRefused : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    if (!media::allocationsWatched()) GTEST_SKIP() << "this build keeps FFmpeg's allocations to itself";
    const VideoSpec spec = specOf(GetParam());
    if (!testvideo::canWrite(spec)) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
    path_ = mediatest::videoFor(spec);
    ASSERT_FALSE(path_.empty());
    std::string error;
    ASSERT_TRUE(testvideo::decodeEveryPicture(path_, &oracle_, &error)) << error;
    ASSERT_EQ(oracle_.size(), static_cast<std::size_t>(kFrames));
  }

  // Runs `act` (from frame 0, paused) once counting the allocations it
  // makes, then once with each of about `runs` of them refused in turn.
  // `act` gives the event it waited for, if any. `shown` judges a run that
  // did not end the video: empty when it showed what it should.
  Sweep sweep(int runs, const std::function<long(Built&)>& act,
              const std::function<std::string(Built&)>& shown) {
    AllocationsRestored restored;
    Sweep s;
    auto b = std::make_unique<Built>();
    EXPECT_TRUE(b->build(path_));
    b->seekPaused(0);
    media::failAllocationsForTests(0, 1, SIZE_MAX);
    act(*b);
    media::allowAllocationsForTests();
    const std::uint64_t counted = media::allocationsCountedForTests();
    EXPECT_GT(counted, 0u);
    const std::uint64_t stride = std::max<std::uint64_t>(1, counted / runs);
    for (std::uint64_t k = 1; k <= counted; k += stride, ++s.tried) {
      b->seekPaused(0);
      eventsNow(*b);
      b->callback->clear();
      media::failAllocationsForTests(k, 1, SIZE_MAX);
      const long awaited = act(*b);
      media::allowAllocationsForTests();
      if (awaited == media::kEventErrorAbort || eventsNow(*b).count(media::kEventErrorAbort)) {
        ++s.lost;
        EXPECT_EQ(b->graph.SetPositions(3), media::kFail);
        b = std::make_unique<Built>();
        EXPECT_TRUE(b->build(path_));
        continue;
      }
      const std::string fault = shown(*b);
      if (!fault.empty()) s.wrong += " " + std::to_string(k) + ":" + fault;
    }
    return s;
  }

  std::string path_;
  std::vector<std::uint64_t> oracle_;
};

TEST_P(AllocationRefused, InAMoveShowsTheFramesPictureOrEndsTheVideo) {
  const Sweep s = sweep(
      80,
      [](Built& b) {
        b.graph.Pause();
        b.graph.SetPositions(kTarget);
        media::GraphState state;
        b.graph.GetState(20000, &state);
        return 0L;
      },
      [&](Built& b) -> std::string {
        std::int64_t position = -1;
        b.graph.GetCurrentPosition(&position);
        const auto sums = b.callback->checksums();
        if (sums.empty()) return "no picture at " + std::to_string(position);
        if (position != kTarget || sums.back() != oracle_[kTarget])
          return "another picture at " + std::to_string(position);
        return "";
      });
  EXPECT_EQ(s.wrong, "") << s.tried << " runs, " << s.lost << " ended the video";
}

TEST_P(AllocationRefused, InPlaybackShowsEveryFrameOrEndsTheVideo) {
  const Sweep s = sweep(
      30,
      [](Built& b) {
        b.graph.SetRate(200.0);
        b.graph.Run();
        long code = 0;
        return b.waitForEvent(&code) ? code : 0L;
      },
      [&](Built& b) -> std::string {
        const auto sums = b.callback->checksums();
        // Playback from frame 0 shows the frames after it.
        const std::vector<std::uint64_t> after(oracle_.begin() + 1, oracle_.end());
        if (sums == after) return "";
        return std::to_string(sums.size()) + " pictures of " + std::to_string(after.size());
      });
  EXPECT_EQ(s.wrong, "") << s.tried << " runs, " << s.lost << " ended the video";
}

const SweepCase kSweepCases[] = {
    {"H264Mp4", "mp4", "libx264", 2},     {"HevcMkv", "mkv", "libx265", 2},
    {"Vp9Mkv", "mkv", "libvpx-vp9", 0},   {"Av1Mkv", "mkv", "libaom-av1", 0},
    {"Mpeg2Ts", "ts", "mpeg2video", 2},   {"Mpeg4Avi", "avi", "mpeg4", 2},
};

INSTANTIATE_TEST_SUITE_P(Videos, AllocationRefused, ::testing::ValuesIn(kSweepCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
