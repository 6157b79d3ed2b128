// Recordings that begin in the middle of a group of pictures: a transport
// stream cut at a transport packet, as a broadcast recording begins, and
// stream copies begun at a start time. The packets before the first
// keyframe, and B-frames decoded after it that refer to the group before,
// make no picture in FFmpeg's own decoding of H.264 and MPEG-2; of HEVC
// the packets before the first keyframe do, the references they miss drawn
// grey, and those frames come from a decoding of the file's start. The
// frames are FFmpeg's pictures,
// numbered from the first it shows, each reached by every move showing its
// picture (tests/support/frame_oracle.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/stream_copy.h"

using mediatest::Built;
using testvideo::CopyStart;
using testvideo::VideoSpec;

namespace {

// Makes the recording from a whole video.
using Cut = bool (*)(const std::string& in, const std::string& out, std::string* error);

struct StartCase {
  const char* name;
  VideoSpec spec;
  const char* container;  // of the recording
  Cut cut;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

VideoSpec whole(const char* container, const char* codec, int frames, int bFrames, int gop,
                bool closedGop = true, const char* encoderParams = "") {
  VideoSpec s;
  s.container = container;
  s.codec = codec;
  s.width = 160;
  s.height = 128;
  s.frames = frames;
  s.bFrames = bFrames;
  s.gop = gop;
  s.closedGop = closedGop;
  s.encoderParams = encoderParams;
  return s;
}

// Moves to `frame` and returns the picture shown, checking that the
// position names it.
std::uint64_t pictureAt(Built& b, int frame) {
  b.seekPaused(frame);
  EXPECT_EQ(b.graph.WaitForFrame(frame, 5000), media::kOk) << "frame " << frame;
  std::int64_t position = -1;
  EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
  EXPECT_EQ(position, frame);
  const std::vector<std::uint64_t> sums = b.callback->checksums();
  return sums.empty() ? 0 : sums.back();
}

class RecordingStart : public ::testing::TestWithParam<StartCase> {};

// As many frames as FFmpeg's decoding makes pictures; every frame, stepped
// onto forward from the first and back from the last, moved to from the
// other end, and played, shows FFmpeg's picture of that rank: with the fast
// decoder on the threads FFmpeg picks, on one and on two.
TEST_P(RecordingStart, EveryFrameIsAPictureFFmpegShowsFromTheFirst) {
  const StartCase& c = GetParam();
  const std::string source = mediatest::videoFor(c.spec);
  if (source.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.spec.codec;
  const std::string path = mediatest::scratchDir() + "/start_" + c.name + "." + c.container;
  std::string error;
  ASSERT_TRUE(c.cut(source, path, &error)) << error;
  std::vector<std::uint64_t> pictures;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &pictures, &error)) << error;
  const int n = static_cast<int>(pictures.size());
  ASSERT_GT(n, 8);

  for (const int threads : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "fast decoder threads " << threads);
    const mediatest::FastDecoderThreads forced(threads);
    Built b;
    ASSERT_TRUE(b.build(path));
    ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute | media::kCanGetDuration),
              media::kOk);
    std::int64_t count = 0;
    ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
    EXPECT_EQ(count, n);

    for (int f = 0; f < n; ++f) EXPECT_EQ(pictureAt(b, f), pictures[f]) << "stepped forward to " << f;
    for (int f = n - 2; f >= 0; --f) EXPECT_EQ(pictureAt(b, f), pictures[f]) << "stepped back to " << f;
    for (int f : {1, n / 2, 0, n - 1, 2}) {
      pictureAt(b, f < n / 2 ? n - 1 : 0);
      EXPECT_EQ(pictureAt(b, f), pictures[f]) << "moved from the other end to " << f;
    }

    pictureAt(b, 0);
    b.callback->clear();
    ASSERT_TRUE(b.playToEnd(100.0));
    EXPECT_EQ(b.callback->checksums(),
              std::vector<std::uint64_t>(pictures.begin() + 1, pictures.end()));
  }
}

const StartCase kStartCases[] = {
    // Broadcast recordings: cut at a transport packet 23% into the file.
    {"TsH264CutAtAPacket", whole("ts", "libx264", 100, 3, 50), "ts",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::cutRecordingAt(in, out, 0.23, testvideo::kTransportPacketBytes, error);
     }},
    {"TsMpeg2CutAtAPacket", whole("ts", "mpeg2video", 100, 3, 50), "ts",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::cutRecordingAt(in, out, 0.23, testvideo::kTransportPacketBytes, error);
     }},
    {"TsHevcCutAtAPacket", whole("ts", "libx265", 100, 3, 50), "ts",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::cutRecordingAt(in, out, 0.23, testvideo::kTransportPacketBytes, error);
     }},
    // Copied from 0.8 s on, the frames before the next keyframe with them.
    {"MkvH264CopiedWithoutAKeyframe", whole("mkv", "libx264", 100, 3, 50), "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 0.8, CopyStart::AnyPacketAfter, error);
     }},
    {"Mp4H264CopiedWithoutAKeyframe", whole("mkv", "libx264", 100, 3, 50), "mp4",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 0.8, CopyStart::AnyPacketAfter, error);
     }},
    {"TsH264CopiedWithoutAKeyframe", whole("mkv", "libx264", 100, 3, 50), "ts",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 0.8, CopyStart::AnyPacketAfter, error);
     }},
    {"MkvMpeg2CopiedWithoutAKeyframe", whole("mkv", "mpeg2video", 100, 3, 50), "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 0.8, CopyStart::AnyPacketAfter, error);
     }},
    // Open groups of MPEG-2 copied from 1.3 s on: the two B-frames after the
    // first keyframe refer to the group before, which the copy left out.
    {"TsMpeg2OpenCopied", whole("ts", "mpeg2video", 100, 2, 15, false, "global_quality=472"), "ts",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 1.3, CopyStart::KeyframeAfter, error);
     }},
    // The same in H.264 and HEVC, whose decoders make no picture of those
    // B-frames either.
    {"MkvH264OpenCopied", whole("mkv", "libx264", 100, 2, 15, false), "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 1.3, CopyStart::KeyframeAfter, error);
     }},
    {"MkvHevcOpenCopied", whole("mkv", "libx265", 100, 2, 15, false), "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 1.3, CopyStart::KeyframeAfter, error);
     }},
    // Into Matroska, where they share the keyframe's time 0.
    {"MkvMpeg2OpenCopied", whole("mkv", "mpeg2video", 100, 2, 15, false, "global_quality=472"), "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 1.3, CopyStart::KeyframeBeforeAtZero, error);
     }},
    {"MkvMpeg2OpenCopiedShort", whole("mkv", "mpeg2video", 40, 2, 15, false, "global_quality=472"),
     "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 1.3, CopyStart::KeyframeBeforeAtZero, error);
     }},
    // H.264 with three B-frames in open groups of 8: after the seek the
    // demuxer gives the first packets no decode time and the third one
    // earlier than the muxer made up for them.
    {"MkvH264OpenShortGroupsCopied", whole("mkv", "libx264", 117, 3, 8, false), "mkv",
     [](const std::string& in, const std::string& out, std::string* error) {
       return testvideo::copyFromStartTime(in, out, 1.68, CopyStart::KeyframeBeforeAtZero, error);
     }},
};

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
