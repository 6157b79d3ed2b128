// Rules of the reader each held by the behaviour a user sees: a time
// garbled far back alone is no join of two recordings, memory refused to
// three decodings in a row is retried past, the groups before a frame lost
// from the grid of times decode exactly, and damaged MPEG-4 decodes without
// frame threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/media/allocation_watch.h"
#include "platform/media/decoder_set.h"
#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/video_corpus.h"
#include "tests/support/video_damage.h"

namespace {

using mediatest::Built;
using mediatest::eventsNow;
using testvideo::CorpusVideo;
using testvideo::Damage;
using testvideo::VideoSpec;

// The transport packets of a transport stream, counted from 0, at which a
// video PES (a frame's packet) starts.
std::vector<std::uintmax_t> videoPesStarts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  std::vector<std::uintmax_t> starts;
  for (std::size_t at = 0; at + 188 <= file.size(); at += 188) {
    const std::uint8_t* p = file.data() + at;
    const int control = (p[3] >> 4) & 3;
    if (p[0] != 0x47 || !(p[1] & 0x40) || !(control & 1)) continue;
    const std::size_t payload = 4 + ((control & 2) ? 1 + static_cast<std::size_t>(p[4]) : 0);
    if (payload + 4 > 188) continue;
    const std::uint8_t* h = p + payload;
    if (h[0] == 0 && h[1] == 0 && h[2] == 1 && (h[3] & 0xf0) == 0xe0) starts.push_back(at / 188);
  }
  return starts;
}

// A transport stream of MPEG-2 in which one frame's packet carries both
// its times 100 frames (4 s) early, as a garbled header leaves them: the
// packets after it are not back with it, so no second recording starts
// there. The pictures after it are shown at their own times (a join taken
// there would show every later frame 4 s late).
TEST(RulesHeld, OneTimeGarbledFarBackIsNoJoin) {
  VideoSpec spec;
  spec.container = "ts";
  spec.codec = "mpeg2video";
  spec.width = 160;
  spec.height = 128;
  spec.frames = 150;
  spec.gop = 12;
  spec.bFrames = 2;
  const std::string clean = mediatest::videoFor(spec);
  if (clean.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  // Both times of the PES of frame packet 110 (in decode order) 100 frames
  // early: every time from its first transport packet on moved back, and
  // from the next PES's on moved forward again.
  const std::vector<std::uintmax_t> starts = videoPesStarts(clean);
  ASSERT_GT(starts.size(), 111u);
  constexpr std::int64_t kBack = 100 * 90000 / 25;
  const std::string back = mediatest::scratchDir() + "/rules_time_back_from.ts";
  const std::string path = mediatest::scratchDir() + "/rules_time_garbled_back.ts";
  std::string error;
  ASSERT_TRUE(testvideo::shiftTransportTimes(clean, back, starts[110], -kBack, &error)) << error;
  ASSERT_TRUE(testvideo::shiftTransportTimes(back, path, starts[111], kBack, &error)) << error;

  // The frame whose time was garbled may be set aside; each picture shown
  // after it is at its own time.
  Built b;
  ASSERT_TRUE(b.build(path));
  std::int64_t frames = 0;
  ASSERT_EQ(b.graph.GetDuration(&frames), media::kOk);
  ASSERT_GE(frames, 149);
  for (const std::int64_t target : {std::int64_t{100}, std::int64_t{120}, frames - 1}) {
    SCOPED_TRACE(testing::Message() << "move to " << target);
    b.callback->clear();
    const int shown = b.seekPaused(target);
    EXPECT_GE(shown, target);
    const std::vector<double> times = b.callback->times();
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.back(), shown / 25.0, 0.5 / 25.0);
  }
  // Playback from frame 120 shows the pictures after it at their times, up
  // to the last.
  b.seekPaused(120);
  b.callback->clear();
  ASSERT_TRUE(b.playToEnd(100.0));
  const std::vector<int> numbers = b.callback->numbers();
  const std::vector<double> times = b.callback->times();
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 149);
  for (std::size_t i = 0; i < numbers.size(); ++i)
    EXPECT_NEAR(times[i], numbers[i] / 25.0, 0.5 / 25.0) << "frame " << numbers[i];
}

// Keeps the decoder threads the test chose until the scope ends.
struct DecoderThreads {
  explicit DecoderThreads(int n) { media::setDecoderThreadsForTests(n); }
  ~DecoderThreads() { media::setDecoderThreadsForTests(0); }
};

// Lets every allocation through again however the test ends.
struct AllocationsRestored {
  ~AllocationsRestored() { media::allowAllocationsForTests(); }
};

struct RefusedInARow {
  int count;          // allocations refused one after the other
  bool shown;         // the move shows its frame's picture (else the video is given up)
};

void PrintTo(const RefusedInARow& c, std::ostream* os) { *os << c.count << " refused"; }

class AllocationsRefusedInARow : public ::testing::TestWithParam<RefusedInARow> {};

// H.264 allocates scratch rows for its bi-prediction (96 rows of the
// picture's stride: 42464 bytes at 320x192) once in each decoder, on the
// first picture it decodes; nothing else it or the demuxer allocates in a
// move lies between 40000 bytes and one picture's luma plane. Refused there
// `count` times in a row, each decoding of the move fails on a decoder
// opened afresh: up to three such failures are retried past and the move
// shows its frame's picture; a fourth gives the video up as one that can
// no longer be read, never a wrong picture.
TEST_P(AllocationsRefusedInARow, AreRetriedThreeTimes) {
  if (!media::allocationsWatched()) GTEST_SKIP() << "this build keeps FFmpeg's allocations to itself";
  VideoSpec spec;
  spec.container = "mp4";
  spec.codec = "libx264";
  spec.width = 320;
  spec.height = 192;
  spec.frames = 60;
  spec.gop = 24;
  spec.bFrames = 2;
  if (!testvideo::canWrite(spec)) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = mediatest::videoFor(spec);
  ASSERT_FALSE(path.empty());
  std::vector<std::uint64_t> oracle;
  std::string error;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &oracle, &error)) << error;
  constexpr int kTarget = 40;
  constexpr std::size_t kLeast = 40000, kMost = 320 * 192 - 1;

  AllocationsRestored restored;
  DecoderThreads chosen(1);
  Built b;
  ASSERT_TRUE(b.build(path));
  b.seekPaused(0);
  eventsNow(b);
  b.callback->clear();
  const std::uint64_t refusedBefore = media::refusedAllocations();
  const auto count = static_cast<std::uint64_t>(GetParam().count);
  media::failAllocationsForTests(1, kLeast, kMost, count);
  b.graph.Pause();
  b.graph.SetPositions(kTarget);
  media::GraphState state;
  b.graph.GetState(20000, &state);
  media::allowAllocationsForTests();
  const std::uint64_t refused = media::refusedAllocations() - refusedBefore;
  ASSERT_GE(refused, 1u) << "the scratch rows are no longer allocated in this range";
  // Every decoding the move began was refused once, up to the last.
  EXPECT_EQ(refused, count) << "decodings begun for the move";
  const bool givenUp = eventsNow(b).count(media::kEventErrorAbort) > 0;
  EXPECT_EQ(givenUp, !GetParam().shown);
  if (!GetParam().shown) return;
  std::int64_t position = -1;
  EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
  EXPECT_EQ(position, kTarget);
  const std::vector<std::uint64_t> sums = b.callback->checksums();
  ASSERT_FALSE(sums.empty());
  EXPECT_EQ(sums.back(), oracle[kTarget]);
}

INSTANTIATE_TEST_SUITE_P(Counts, AllocationsRefusedInARow,
                         ::testing::Values(RefusedInARow{1, true}, RefusedInARow{3, true},
                                           RefusedInARow{4, false}),
                         [](const ::testing::TestParamInfo<RefusedInARow>& info) {
                           return std::to_string(info.param.count) + "Refused";
                         });

std::string writtenCorpusVideo(const CorpusVideo& v) {
  std::string path, error;
  EXPECT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  return path;
}

CorpusVideo corpusVideo(const char* codec, const char* container, int width, int height, int frames,
                        int gop, int bFrames, Damage damage, std::uint32_t seed) {
  CorpusVideo v;
  v.codec = codec;
  v.container = container;
  v.width = width;
  v.height = height;
  v.frames = frames;
  v.gop = gop;
  v.bFrames = bFrames;
  v.damage = damage;
  v.seed = seed;
  return v;
}

// MPEG-2 in MP4 with three packets lost (the draw of seed 97): the frames
// lost leave gaps in the grid of times that no decoder reports, and the
// fast decoder's pictures before a gap are not those of an exact decoding.
// The groups before each gap decode exactly, so frames 20 and 41 show one
// picture whichever way they are reached.
TEST(RulesHeld, GroupsBeforeAFrameLostFromTheGridShowOnePicturePerFrame) {
  const std::string path = writtenCorpusVideo(
      corpusVideo("mpeg2video", "mp4", 160, 96, 53, 8, 2, Damage::LostPackets, 2585028561u));
  ASSERT_FALSE(path.empty());
  DecoderThreads chosen(1);
  Built b;
  ASSERT_TRUE(b.build(path));
  std::int64_t frames = 0;
  ASSERT_EQ(b.graph.GetDuration(&frames), media::kOk);
  mediatest::FrameReached reached(b);
  for (const int target : {20, 41}) reached.byEveryWay(target, static_cast<int>(frames));
  reached.byPlayback();
  EXPECT_EQ(reached.framesWithTwoPictures(), "");
}

// MPEG-4 in MP4 with two packets' first bytes damaged (the draw of seed
// 55): FFmpeg's frame threads abort the program on such damage (a picture
// handed out without its buffer), so MPEG-4 decodes on one thread whatever
// the machine. Playback, and a step back onto frame 48 from a video just
// opened on two decoder threads (where frame threads abort most often),
// each end on a frame.
TEST(RulesHeld, DamagedMpeg4PlaysAndStepsBackWithoutAborting) {
  const std::string path = writtenCorpusVideo(
      corpusVideo("mpeg4", "mp4", 640, 360, 69, 24, 0, Damage::DamagedHeader, 3639024880u));
  ASSERT_FALSE(path.empty());
  DecoderThreads chosen(2);
  {
    Built b;
    ASSERT_TRUE(b.build(path));
    b.seekPaused(0);
    EXPECT_TRUE(b.playToEnd(100.0));
  }
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    Built b;
    ASSERT_TRUE(b.build(path));
    b.seekPaused(49);
    b.seekPaused(48);
    std::int64_t position = -1;
    EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
    EXPECT_EQ(position, 48);
  }
}

}  // namespace
