// A decoder that cannot be opened (memory, threads or processes ran out) at
// any point a move reaches: the move ends as a video that can no longer be
// read ends, with the lost-input event, and the graph refuses further
// moves; it never uses a decoder it does not have. A decoder that cannot
// allocate for a packet: once, the move still shows the picture it names;
// for good, it ends as a lost video, never as a wrong picture or the end.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "platform/media/decoder_set.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/video_damage.h"

namespace {

using mediatest::Built;
using mediatest::eventsNow;
using testvideo::VideoSpec;

// Lets every open, packet and allocation succeed again however the test
// ends.
struct OpensRestored {
  ~OpensRestored() {
    media::failDecoderOpensFrom(-1);
    media::failPacketSendsFrom(-1, 0);
    av_max_alloc(INT_MAX);
  }
};

std::string damagedVideo(const char* container, const char* codec, const char* name) {
  VideoSpec spec;
  spec.container = container;
  spec.codec = codec;
  spec.width = 320;
  spec.height = 192;
  spec.frames = 48;
  spec.gop = 12;
  spec.bFrames = 2;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) return "";
  const std::string path = mediatest::scratchDir() + "/open_failure_" + name + "." + container;
  std::string error;
  std::mt19937 flips(3);
  EXPECT_TRUE(testvideo::damageVideoPackets(
      whole, path, {4, 9, 17, 37},
      [&](AVPacket* p) {
        testvideo::zeroMiddleThird(p);
        p->data[p->size / 5] ^= static_cast<std::uint8_t>(1u << (flips() % 8));
      },
      &error))
      << error;
  return path;
}

class DecoderOpenFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(DecoderOpenFailure, EveryPointAMoveReachesEndsAsALostVideo) {
  const bool h264 = std::string(GetParam()) == "H264";
  const std::string path = h264 ? damagedVideo("mp4", "libx264", "h264")
                                 : damagedVideo("mkv", "mpeg2video", "mpeg2");
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write the video";
  OpensRestored restored;
  int lostRuns = 0;
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(testing::Message() << "opens fail from the " << n << "th on");
    media::failDecoderOpensFrom(n);
    Built b;
    if (!b.build(path)) continue;  // the codec did not open: the video is refused
    std::set<long> events;
    for (int target : {20, 37, 5, 45, 38, 39, 11}) {
      b.graph.Pause();
      b.graph.SetPositions(target);
      media::GraphState state;
      EXPECT_EQ(b.graph.GetState(10000, &state), media::kOk);
      events.merge(eventsNow(b));
    }
    if (!events.count(media::kEventErrorAbort)) {
      b.graph.SetRate(200.0);
      b.graph.Run();
      long code = 0;
      if (b.waitForEvent(&code)) events.insert(code);
    }
    if (events.count(media::kEventErrorAbort)) {
      ++lostRuns;
      EXPECT_GT(media::refusedDecoderOpens(), 0);
      EXPECT_EQ(b.graph.SetPositions(3), media::kFail);
    } else {
      EXPECT_EQ(events.count(media::kEventComplete), 1u);
    }
  }
  EXPECT_GT(lostRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderOpenFailure, ::testing::Values("Mpeg2", "H264"));

struct Video {
  const char* name;
  std::string (*make)();
};

const Video kAllocationVideos[] = {
    {"H264", [] { return mediatest::smallVideo("mp4", "libx264"); }},
    {"Vp9", [] { return mediatest::smallVideo("mkv", "libvpx-vp9"); }},
    {"DamagedMpeg2", [] { return damagedVideo("ts", "mpeg2video", "alloc_mpeg2"); }},
};

void PrintTo(const Video& v, std::ostream* os) { *os << v.name; }

class PacketRefusedForMemory : public ::testing::TestWithParam<Video> {};

// One packet refused for want of memory, at each point of a move to a frame
// deep in its group and of a playback: the move shows the picture a move
// without the failure shows, under its number, and playback shows every
// frame once, each with its picture.
TEST_P(PacketRefusedForMemory, OnceStillShowsEveryFrameWithItsPicture) {
  const std::string path = GetParam().make();
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write the video";
  OpensRestored restored;
  std::vector<std::uint64_t> played;
  {
    Built b;
    ASSERT_TRUE(b.build(path));
    ASSERT_TRUE(b.playToEnd(200.0));
    played = b.callback->checksums();
    ASSERT_EQ(played.size(), 48u);
  }
  constexpr int kTarget = 20;
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(testing::Message() << "packet " << n << " of the move refused");
    Built b;
    ASSERT_TRUE(b.build(path));
    media::failPacketSendsFrom(n, 1);
    b.seekPaused(kTarget);
    ASSERT_FALSE(b.callback->checksums().empty());
    EXPECT_EQ(b.callback->checksums().back(), played[kTarget]);
    std::int64_t position = -1;
    EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
    EXPECT_EQ(position, kTarget);
    media::failPacketSendsFrom(-1, 0);
  }
  for (int n : {1, 7, 13, 30, 46}) {
    SCOPED_TRACE(testing::Message() << "packet " << n << " of the playback refused");
    Built b;
    ASSERT_TRUE(b.build(path));
    media::failPacketSendsFrom(n, 1);
    EXPECT_TRUE(b.playToEnd(200.0));
    EXPECT_EQ(b.callback->checksums(), played);
    media::failPacketSendsFrom(-1, 0);
  }
}

// Every packet refused, or every allocation larger than a few bytes
// failing inside FFmpeg: moves and playback end with the lost-input event,
// never as the end of the video, and no picture is delivered after the
// failure began.
TEST_P(PacketRefusedForMemory, ForGoodEndsAsALostVideo) {
  const std::string path = GetParam().make();
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write the video";
  OpensRestored restored;
  for (const bool insideFfmpeg : {false, true}) {
    for (const bool playing : {false, true}) {
      SCOPED_TRACE(testing::Message() << (insideFfmpeg ? "allocations" : "packets")
                                      << (playing ? " failing in playback" : " failing in a move"));
      Built b;
      ASSERT_TRUE(b.build(path));
      b.seekPaused(3);
      const std::size_t before = b.callback->checksums().size();
      if (insideFfmpeg)
        av_max_alloc(64);
      else
        media::failPacketSendsFrom(0, INT_MAX);
      if (playing) {
        b.graph.SetRate(200.0);
        b.graph.Run();
      } else {
        b.graph.Pause();
        b.graph.SetPositions(30);
      }
      long code = 0;
      const bool event = b.waitForEvent(&code);
      av_max_alloc(INT_MAX);
      media::failPacketSendsFrom(-1, 0);
      ASSERT_TRUE(event);
      EXPECT_EQ(code, media::kEventErrorAbort);
      EXPECT_EQ(b.callback->checksums().size(), before);
      EXPECT_EQ(b.graph.SetPositions(5), media::kFail);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Videos, PacketRefusedForMemory, ::testing::ValuesIn(kAllocationVideos),
                         [](const ::testing::TestParamInfo<Video>& info) {
                           return std::string(info.param.name);
                         });

// VP9 with alt-ref frames, every allocation above 100 kB refused from a move
// on until it settles: a decoder whose frame header could not allocate its
// tiles' buffers is left half-built, and is neither freed nor used again.
// The move ends on the frame asked or as a lost video, without a crash.
TEST(AllocationsRefusedDuringAMove, Vp9DecodersLeftHalfBuiltNeverCrash) {
  VideoSpec spec;
  spec.container = "webm";
  spec.codec = "libvpx-vp9";
  spec.width = 640;
  spec.height = 360;
  spec.frames = 60;
  spec.gop = 50;
  spec.encoderParams = "auto-alt-ref=1:lag-in-frames=25";
  const std::string path = mediatest::videoFor(spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write VP9";
  OpensRestored restored;
  for (const std::size_t limit : {std::size_t{100000}, std::size_t{400000}, std::size_t{1000000}}) {
    SCOPED_TRACE(testing::Message() << "allocations above " << limit << " bytes refused");
    Built b;
    ASSERT_TRUE(b.build(path));
    EXPECT_EQ(b.seekPaused(0), 0);
    av_max_alloc(limit);
    b.graph.Pause();
    const media::MediaStatus moved = b.graph.SetPositions(30);
    media::GraphState state;
    const media::MediaStatus settled = b.graph.GetState(10000, &state);
    const std::set<long> events = eventsNow(b);
    av_max_alloc(INT_MAX);
    EXPECT_EQ(moved, media::kOk);
    EXPECT_EQ(settled, media::kOk);
    if (!events.count(media::kEventErrorAbort)) {
      std::int64_t position = -1;
      EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
      EXPECT_EQ(position, 30);
    }
  }
}

// FFmpeg's own messages are printed at the level the environment asks for,
// by name or number, and otherwise only where it fails for good.
TEST(FfmpegLog, LevelFollowsTheEnvironment) {
  EXPECT_EQ(media::ffmpegLogLevel(nullptr), AV_LOG_FATAL);
  EXPECT_EQ(media::ffmpegLogLevel(""), AV_LOG_FATAL);
  EXPECT_EQ(media::ffmpegLogLevel("error"), AV_LOG_ERROR);
  EXPECT_EQ(media::ffmpegLogLevel("debug"), AV_LOG_DEBUG);
  EXPECT_EQ(media::ffmpegLogLevel("quiet"), AV_LOG_QUIET);
  EXPECT_EQ(media::ffmpegLogLevel("32"), 32);
  EXPECT_EQ(media::ffmpegLogLevel("loud"), AV_LOG_FATAL);
}

}  // namespace
