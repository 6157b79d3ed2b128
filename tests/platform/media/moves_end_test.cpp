// Every move ends: on damage that sends the decoding back to start again,
// the starts a move may make are bounded, and a move that spends them ends
// on a frame it names or as a video that can no longer be read, never in a
// decoding begun again and again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/media/frame_reader.h"
#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/video_damage.h"

namespace {

using mediatest::Built;
using mediatest::eventsNow;
using testvideo::VideoSpec;

std::string scratchPath(const std::string& name) { return mediatest::scratchDir() + "/" + name; }

// Overwrites `count` bytes of the file at `offset` with values drawn from
// `random`, as a bad read of one sector leaves them.
bool garbleBytes(const std::string& path, std::uint64_t offset, int count, std::mt19937& random) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekp(static_cast<std::streamoff>(offset));
  for (int i = 0; i < count; ++i) f.put(static_cast<char>(random() & 0xff));
  return static_cast<bool>(f);
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return static_cast<bool>(in) && static_cast<bool>(out);
}

// An MPEG-2 program stream (DVD packs of 2048 bytes; a keyframe every 12
// frames, two B-frames between references) with 12 bytes garbled inside one
// pack: a move from the first frame to 174 settles, on a frame, or as a
// lost video; and the graph takes the next move.
TEST(MovesEnd, Mpeg2ProgramStreamWithAGarbledPack) {
  VideoSpec spec;
  spec.container = "mpg";
  spec.codec = "mpeg2video";
  spec.width = 640;
  spec.height = 360;
  spec.frames = 200;
  spec.gop = 12;
  spec.bFrames = 2;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write MPEG-2";
  std::ifstream sized(whole, std::ios::binary | std::ios::ate);
  const std::uint64_t packs = static_cast<std::uint64_t>(sized.tellg()) / 2048;
  ASSERT_GT(packs, 40u);
  std::mt19937 random(7);
  for (std::uint64_t pack = 8; pack < packs; pack += packs / 12) {
    SCOPED_TRACE(testing::Message() << "pack " << pack << " of " << packs << " garbled");
    const std::string path = scratchPath("ps_garbled_" + std::to_string(pack) + ".mpg");
    ASSERT_TRUE(copyFile(whole, path));
    ASSERT_TRUE(garbleBytes(path, pack * 2048 + 700 + random() % 600, 12, random));
    Built b;
    if (!b.build(path)) continue;  // refused as unreadable: nothing to move in
    b.seekPaused(0);
    b.graph.Pause();
    EXPECT_EQ(b.graph.SetPositions(174), media::kOk);
    media::GraphState state;
    ASSERT_EQ(b.graph.GetState(10000, &state), media::kOk) << "the move does not end";
    if (eventsNow(b).count(media::kEventErrorAbort)) continue;
    std::int64_t position = -1;
    EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
    EXPECT_EQ(b.seekPaused(20), 20);
  }
}

// Lets the demuxer start at every keyframe again however the test ends.
struct StartsRestored {
  ~StartsRestored() { media::refuseStartsAtKey(-1); }
};

// MPEG-2 in Matroska (a keyframe every 12 frames, two B-frames) with the
// middle third of packets 4, 9, 17 and 37 zeroed, and the demuxer unable to
// start at the keyframe of one damaged group: damage met there cannot send
// the decoding back to that group, and a move into it ends, on the frame
// asked or one near it, whatever the decoder reports. Every move of the
// list ends, and so does playback.
class DamagedGroupNoStart : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedGroupNoStart, EveryMoveEnds) {
  const std::string codec = GetParam();
  VideoSpec spec;
  spec.container = "mkv";
  spec.codec = codec;
  spec.width = 320;
  spec.height = 192;
  spec.frames = 48;
  spec.gop = 12;
  spec.bFrames = 2;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write MPEG-2";
  const std::string path = scratchPath("refused_start_" + codec + ".mkv");
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(whole, path, {4, 9, 17, 37}, testvideo::zeroMiddleThird,
                                            &error))
      << error;
  StartsRestored restored;
  for (const int refused : {12, 36, 0}) {
    SCOPED_TRACE(testing::Message() << "no start at the keyframe of frame " << refused);
    Built b;
    ASSERT_TRUE(b.build(path));
    media::refuseStartsAtKey(refused);
    for (const int target : {17, 40, 13, 23, 38, 2, 47, 20}) {
      SCOPED_TRACE(testing::Message() << "move to " << target);
      b.graph.Pause();
      EXPECT_EQ(b.graph.SetPositions(target), media::kOk);
      media::GraphState state;
      ASSERT_EQ(b.graph.GetState(10000, &state), media::kOk) << "the move does not end";
      ASSERT_FALSE(eventsNow(b).count(media::kEventErrorAbort));
      std::int64_t position = -1;
      EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
      EXPECT_LE(std::abs(position - target), 12);
    }
    b.seekPaused(0);
    EXPECT_TRUE(b.playToEnd(200.0));
    media::refuseStartsAtKey(-1);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedGroupNoStart,
                         ::testing::Values("mpeg2video", "libx264", "mpeg4", "libx265"));

struct CutCase {
  const char* name;
  const char* container;
  const char* codec;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShortWhileOpen : public ::testing::TestWithParam<CutCase> {};

// A video of 200 frames (a keyframe every 25, one B-frame) whose file is cut
// to 30% of its bytes while it is open: a move past the cut (to the last
// frame, whose bytes lie at the file's end), or playback running into it,
// ends with the message of a video that can no longer be
// read, whatever the codec, never in a decoding that waits for packets
// that do not come, nor as the end of the video.
TEST_P(CutShortWhileOpen, SaysTheVideoCanNoLongerBeRead) {
  VideoSpec spec;
  spec.container = GetParam().container;
  spec.codec = GetParam().codec;
  spec.width = 640;
  spec.height = 360;
  spec.frames = 200;
  spec.gop = 25;
  spec.bFrames = 1;
  if (!testvideo::canWrite(spec)) GTEST_SKIP() << "this FFmpeg build cannot write the video";
  const std::string whole = mediatest::videoFor(spec);
  ASSERT_FALSE(whole.empty());
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "playback past the cut" : "a move past the cut");
    const std::string path = scratchPath(std::string("cut_") + GetParam().name + "." + spec.container);
    std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
    Built b;
    ASSERT_TRUE(b.build(path));
    EXPECT_EQ(b.seekPaused(10), 10);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 10);
    if (playing) {
      b.graph.SetRate(200.0);
      b.graph.Run();
    } else {
      b.graph.Pause();
      EXPECT_EQ(b.graph.SetPositions(199), media::kOk);
    }
    long code = 0;
    ASSERT_TRUE(b.waitForEvent(&code)) << "no word from the graph";
    EXPECT_EQ(code, media::kEventErrorAbort);
    EXPECT_EQ(b.graph.SetPositions(5), media::kFail);
  }
}

const CutCase kCutCases[] = {
    {"AviMpeg4", "avi", "mpeg4"},
    {"AviH264", "avi", "libx264"},
    {"MkvMpeg4", "mkv", "mpeg4"},
    {"TsMpeg2", "ts", "mpeg2video"},
};

INSTANTIATE_TEST_SUITE_P(Videos, CutShortWhileOpen, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
