// Memory that stays short while a video is opened again and again: each
// opening's decoder runs short in a move and is set aside for good (one on
// frame threads, or a VP9 one, cannot be freed after a failed allocation).
// What the decoders set aside hold stays within the process's budget: past
// it, the fast decoder runs slice threads and is freed after a failure, and
// a VP9 video is refused as one that cannot be opened; a move ends on its
// frame's picture or as a lost video, never in a crash; once memory is
// back, the video shows FFmpeg's pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/allocation_watch.h"
#include "platform/media/media_graph.h"
#include "platform/media/set_aside_decoders.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"

namespace {

using mediatest::Built;
using mediatest::eventsNow;
using testvideo::VideoSpec;

// Lets every allocation through and gives back the program's budget
// however the test ends.
struct Restored {
  ~Restored() {
    media::allowAllocationsForTests();
    media::setSetAsideBudgetForTests(0);
  }
};

struct ShortCase {
  const char* name;
  const char* container;
  const char* codec;
  int bFrames;
  // Whether every decoder of the codec may be left half-built: past the
  // budget, its video is refused as it opens.
  bool refusedPastBudget;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class MemoryShortAtEveryOpening : public ::testing::TestWithParam<ShortCase> {};

constexpr int kTarget = 40;
constexpr int kOpenings = 6;
// A bound on a hang, far beyond what the move takes.
constexpr int kEndBoundMs = 20000;

TEST_P(MemoryShortAtEveryOpening, SetsAsideNoMoreThanTheBudget) {
  if (!media::allocationsWatched()) GTEST_SKIP() << "this build keeps FFmpeg's allocations to itself";
  const ShortCase& c = GetParam();
  VideoSpec spec;
  spec.container = c.container;
  spec.codec = c.codec;
  spec.width = 320;
  spec.height = 192;
  spec.frames = 60;
  spec.gop = 24;
  spec.bFrames = c.bFrames;
  const std::string path = mediatest::videoFor(spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.codec;
  std::vector<std::uint64_t> oracle;
  std::string error;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &oracle, &error)) << error;
  ASSERT_GT(oracle.size(), static_cast<std::size_t>(kTarget));

  Restored restored;
  // Room for the next decoder set aside and no more: the first opening
  // spends the budget.
  const int keptBefore = media::decodersSetAside();
  media::setSetAsideBudgetForTests(media::bytesSetAside() + 1);
  int refusedOpens = 0, lost = 0;
  for (int opening = 0; opening < kOpenings; ++opening) {
    SCOPED_TRACE(testing::Message() << "opening " << opening);
    auto b = std::make_unique<Built>();
    if (!b->build(path)) {
      // Refused while the budget is spent, and only where the codec's every
      // decoder may be left to be kept.
      EXPECT_TRUE(c.refusedPastBudget);
      EXPECT_FALSE(media::roomToSetAside());
      ++refusedOpens;
      continue;
    }
    b->seekPaused(0);
    eventsNow(*b);
    b->callback->clear();
    // Every large allocation of the move refused: the
    // pictures of the decoders' pools among them.
    media::failAllocationsForTests(1, 32 * 1024, SIZE_MAX, UINT64_MAX / 2);
    b->graph.Pause();
    const media::MediaStatus moved = b->graph.SetPositions(kTarget);
    const media::MediaStatus waited = b->graph.WaitForFrame(kTarget, kEndBoundMs);
    media::allowAllocationsForTests();
    ASSERT_NE(waited, media::kStateIntermediate) << "the move did not end";
    if (eventsNow(*b).count(media::kEventErrorAbort)) {
      ++lost;
      continue;
    }
    EXPECT_EQ(moved, media::kOk);
    std::int64_t position = -1;
    b->graph.GetCurrentPosition(&position);
    EXPECT_EQ(position, kTarget);
    const auto sums = b->callback->checksums();
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(sums.back(), oracle[kTarget]);
  }
  // The first opening may keep both its decoders; none after it.
  EXPECT_LE(media::decodersSetAside() - keptBefore, 2);
  if (c.refusedPastBudget) {
    EXPECT_GE(refusedOpens, kOpenings - 2);
  }

  // Memory back, the budget still spent: the video opens, or is refused as
  // one the budget keeps out, and shows FFmpeg's picture of the frame.
  {
    Built b;
    if (c.refusedPastBudget) {
      EXPECT_FALSE(b.build(path));
    } else {
      ASSERT_TRUE(b.build(path));
      EXPECT_EQ(b.seekPaused(kTarget), kTarget);
      ASSERT_FALSE(b.callback->checksums().empty());
      EXPECT_EQ(b.callback->checksums().back(), oracle[kTarget]);
    }
  }
  // Room again: it opens and shows it.
  media::setSetAsideBudgetForTests(media::bytesSetAside() + (std::uint64_t{1} << 30));
  Built b;
  ASSERT_TRUE(b.build(path));
  EXPECT_EQ(b.seekPaused(kTarget), kTarget);
  ASSERT_FALSE(b.callback->checksums().empty());
  EXPECT_EQ(b.callback->checksums().back(), oracle[kTarget]);
}

const ShortCase kShortCases[] = {
    {"H264Mp4", "mp4", "libx264", 2, false},
    {"HevcMkv", "mkv", "libx265", 2, false},
    {"Vp9Mkv", "mkv", "libvpx-vp9", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Videos, MemoryShortAtEveryOpening, ::testing::ValuesIn(kShortCases),
                         [](const ::testing::TestParamInfo<ShortCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
