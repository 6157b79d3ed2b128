// The frame a position names is the frame shown: numbered test videos whose
// frame numbers are read back from the delivered pictures, in shapes where
// counting the decoder's pictures or the file's packets goes wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/stream_copy.h"
#include "tests/support/video_corpus.h"
#include "tests/support/video_damage.h"

using mediatest::Built;
using mediatest::FrameReached;
using testvideo::VideoSpec;

namespace {

// Rewrites a test video without decoding it.
using Rewrite = bool (*)(const std::string& in, const std::string& out, std::string* error);

struct NumberingCase {
  const char* name;
  VideoSpec spec;
  std::vector<int> targets;
  Rewrite rewrite = nullptr;
};

VideoSpec numbered(const char* container, const char* codec, int frames, int bFrames, int gop,
                   bool closedGop = true, std::vector<int> zeroed = {}) {
  VideoSpec s;
  s.container = container;
  s.codec = codec;
  s.width = 160;
  s.height = 128;
  s.frames = frames;
  s.bFrames = bFrames;
  s.gop = gop;
  s.closedGop = closedGop;
  s.zeroedFrames = std::move(zeroed);
  return s;
}

VideoSpec sized(VideoSpec s, int width, int height, const char* encoderParams = "") {
  s.width = width;
  s.height = height;
  s.encoderParams = encoderParams;
  return s;
}

// The frame a seek to `target` shows: the target, or where its packet does
// not decode, the next frame that does.
int frameShownFor(const VideoSpec& spec, int target) {
  while (std::find(spec.zeroedFrames.begin(), spec.zeroedFrames.end(), target) !=
         spec.zeroedFrames.end())
    ++target;
  return target;
}

// A stream copy whose times, from frame `kFrom` on, lie `kBy` frames'
// durations later: a camera that stalled there, or a splice.
template <int kFrom, int kBy>
bool framesMovedFrom(const std::string& in, const std::string& out, std::string* error) {
  return testvideo::moveVideoTimes(
      in, out, [](int frame, bool, int) { return frame >= kFrom ? kBy : 0; }, error);
}

// Frames `kFirst` and `kSecond` each alone between two pauses of `kBy` + 1
// frame durations (a screen recorder that writes a frame only when the
// picture changes).
template <int kFirst, int kSecond, int kBy>
bool twoLoneFrames(const std::string& in, const std::string& out, std::string* error) {
  return testvideo::moveVideoTimes(
      in, out,
      [](int frame, bool, int) {
        return kBy * ((frame >= kFirst) + (frame > kFirst) + (frame >= kSecond) + (frame > kSecond));
      },
      error);
}

VideoSpec atRate(VideoSpec s, int fps) {
  s.fps = fps;
  return s;
}

// The video at `path`, made from `spec`: it counts every frame, playing
// from the start shows every frame that decodes once, in order, and every
// seek to one of `targets` shows the asked frame and names it; a frame that
// does not decode leaves a gap: its seek shows the next frame, named as
// that one and not reported as the asked one.
void expectFramesNamedAsShown(const std::string& path, const VideoSpec& spec,
                              const std::vector<int>& targets) {
  Built b;
  ASSERT_TRUE(b.build(path));
  ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute | media::kCanGetDuration),
            media::kOk);
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  EXPECT_EQ(count, spec.frames);
  ASSERT_TRUE(b.playToEnd(100.0));
  std::vector<int> decodable;
  for (int i = 0; i < spec.frames; ++i)
    if (frameShownFor(spec, i) == i) decodable.push_back(i);
  EXPECT_EQ(b.callback->numbers(), decodable);
  for (int target : targets) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    const int shown = b.seekPaused(target);
    const int expected = frameShownFor(spec, target);
    EXPECT_EQ(shown, expected);
    std::int64_t position = -1;
    EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
    EXPECT_EQ(position, shown);
    EXPECT_EQ(b.graph.WaitForFrame(target, 5000), expected == target ? media::kOk : media::kFalse);
  }
}

void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class FrameNumbering : public ::testing::TestWithParam<NumberingCase> {};

// Playing from the start shows every frame that decodes once, in order.
// Every seek shows the asked frame and names it; a frame that does not
// decode leaves a gap: its seek shows the next frame, named as that one and
// not reported as the asked one.
TEST_P(FrameNumbering, SeeksAndPlaybackShowTheNamedFrames) {
  const VideoSpec& spec = GetParam().spec;
  std::string path = mediatest::videoFor(spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  if (GetParam().rewrite) {
    const std::string rewritten =
        mediatest::scratchDir() + "/" + GetParam().name + "." + spec.container;
    std::string error;
    ASSERT_TRUE(GetParam().rewrite(path, rewritten, &error)) << error;
    path = rewritten;
  }
  expectFramesNamedAsShown(path, spec, GetParam().targets);
}

const NumberingCase kNumberingCases[] = {
    // A frame that does not decode, among B-frames in AVI.
    {"AviH264ZeroedFrame", numbered("avi", "libx264", 300, 3, 250, true, {100}),
     {99, 100, 101, 102, 260, 299, 0, 150}},
    {"AviMpeg4ZeroedFrame", numbered("avi", "mpeg4", 60, 2, 15, true, {40}),
     {39, 40, 41, 42, 43, 59, 12, 0}},
    // Open groups of pictures in H.264: each keyframe after the first is
    // followed in decode order by B-frames shown before it.
    {"AviH264OpenGop", numbered("avi", "libx264", 300, 3, 30, false),
     {59, 60, 61, 119, 120, 121, 122, 298, 299, 29, 30, 0, 89, 90}},
    // A program stream without B-frames whose demuxer gives one keyframe
    // the timestamps of the next frame and counts on from there: one decode
    // time repeats where the file's timestamps resume.
    {"MpgMpeg2NoBFrames", numbered("mpg", "mpeg2video", 150, 0, 15),
     {104, 105, 106, 112, 113, 114, 149, 0, 60}},
    // Packed B-frames: a B-frame shares its packet with the reference
    // picture decoded before it and comes out of the decoder with the
    // nearly empty packet after, so pictures are counted as they come.
    {"AviMpeg4PackedBFrames", numbered("avi", "mpeg4", 30, 1, 12),
     {0, 1, 2, 3, 4, 11, 12, 13, 14, 29, 28, 27, 5}, testvideo::packBFrames},
    // The same in open groups of pictures, as DivX and Xvid write them: a
    // keyframe's packet also carries the B-frame shown before it, which a
    // decoding started there drops. Several groups, quantiser 4.
    {"AviMpeg4PackedBFramesOpenGop",
     sized(numbered("avi", "mpeg4", 40, 1, 12, false), 320, 192, "global_quality=472"),
     {20, 11, 0, 39, 21, 20, 19, 12, 13, 24, 23, 36, 35, 38}, testvideo::packBFrames},
    // After the last keyframe of an open group of pictures, in three
    // containers: the frames after it come only from a decoding begun in the
    // group before, typed or stepped to.
    {"MkvH264OpenGopEnd", numbered("mkv", "libx264", 75, 3, 24, false),
     {72, 73, 74, 20, 74, 73, 71, 48, 47, 73}},
    {"Mp4H264OpenGopEnd", numbered("mp4", "libx264", 75, 3, 24, false),
     {72, 73, 74, 20, 74, 73, 71, 48, 47, 73}},
    {"TsH264OpenGopEnd", numbered("ts", "libx264", 75, 3, 24, false),
     {72, 73, 74, 20, 74, 73, 71, 48, 47, 73}},
    // The last keyframe four frames before the end, two B-frames: the
    // second-to-last frame comes only from a decoding begun in the group
    // before, and frame threads hand out the last frame in its place.
    {"MkvH264OpenGopEndTwoB", numbered("mkv", "libx264", 28, 2, 12, false),
     {26, 27, 26, 25, 27, 26, 20, 26, 24}},
    {"Mp4H264OpenGopEndTwoB", numbered("mp4", "libx264", 28, 2, 12, false),
     {26, 27, 26, 25, 27, 26, 20, 26, 24}},
    {"TsH264OpenGopEndTwoB", numbered("ts", "libx264", 28, 2, 12, false),
     {26, 27, 26, 25, 27, 26, 20, 26, 24}},
    // Three B-frames: the last two frames come only from a decoding begun
    // in the group before, and that decoding meets the errors of the
    // pictures that lead the last keyframe's group.
    {"TsH264OpenGopEndThreeB", sized(numbered("ts", "libx264", 66, 3, 15, false), 96, 64),
     {65, 64, 65, 63, 64, 0, 64, 62, 61, 60, 59}},
    // One gap in the times, of more frames than a time garbled far off
    // lies from its neighbours: the frames on both sides of it are frames,
    // the first keyframe and the last frames among them.
    {"TsMpeg2Spliced", numbered("ts", "mpeg2video", 300, 2, 12), {149, 150, 148, 151, 0, 299, 147},
     framesMovedFrom<150, 45>},
    {"Mp4H264StalledNoB", numbered("mp4", "libx264", 300, 0, 30), {199, 200, 198, 201, 0, 299},
     framesMovedFrom<200, 50>},
    {"Mp4H264StalledThreeB", numbered("mp4", "libx264", 300, 3, 30),
     {199, 202, 200, 198, 201, 203, 0, 299}, framesMovedFrom<200, 60>},
    {"Mp4H264StalledAfterFrame4", numbered("mp4", "libx264", 120, 2, 30),
     {0, 1, 4, 5, 29, 30, 2, 119}, framesMovedFrom<5, 40>},
    // The first frame, or the last, alone on its side of the gap.
    {"MkvMpeg2StalledAfterFrame0", numbered("mkv", "mpeg2video", 63, 2, 30, false),
     {0, 1, 2, 29, 30, 62, 0}, framesMovedFrom<1, 40>},
    {"Mp4H264StalledBeforeTheLastFrame", numbered("mp4", "libx264", 120, 2, 30),
     {119, 118, 0, 119, 117}, framesMovedFrom<119, 40>},
    // Times that pass 2^33 ticks of the 90 kHz clock between frames 218
    // and 219 and start again from 0, as the demuxer hands them on.
    {"TsMpeg2TimesWrap", numbered("ts", "mpeg2video", 300, 2, 12),
     {218, 219, 217, 220, 0, 299, 210, 230}, framesMovedFrom<0, 2385873>},
    {"TsMpeg2StalledBeforeTheLast5", numbered("ts", "mpeg2video", 300, 2, 12),
     {295, 294, 299, 296, 0, 293, 298}, framesMovedFrom<295, 50>},
    // A screen recording of 30 seconds at 30 frames a second with two
    // frames each alone between pauses of 1.8 seconds.
    {"Mp4H264ScreenRecordingTwoLoneFrames", atRate(numbered("mp4", "libx264", 900, 0, 300), 30),
     {299, 300, 301, 600, 601, 599, 0, 899, 300, 600}, twoLoneFrames<300, 600, 53>},
};

INSTANTIATE_TEST_SUITE_P(Shapes, FrameNumbering, ::testing::ValuesIn(kNumberingCases),
                         [](const ::testing::TestParamInfo<NumberingCase>& info) {
                           return std::string(info.param.name);
                         });

// The frame each video packet of `path` shows (from its presentation time,
// counted from the stream's first at `fps`; -1 for a packet without one, as
// a program stream's pictures that share a PES) and whether it is a
// keyframe, in file order.
std::vector<std::pair<int, bool>> videoPackets(const std::string& path, int fps) {
  std::vector<std::pair<int, bool>> out;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(fc, nullptr) >= 0) {
    const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* st = fc->streams[video];
    const std::int64_t step = av_rescale_q(1, AVRational{1, fps}, st->time_base);
    AVPacket* p = av_packet_alloc();
    while (p && av_read_frame(fc, p) >= 0) {
      if (p->stream_index == video) {
        const std::int64_t first = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        const int frame =
            p->pts == AV_NOPTS_VALUE ? -1 : static_cast<int>((p->pts - first + step / 2) / step);
        out.push_back({frame, (p->flags & AV_PKT_FLAG_KEY) != 0});
      }
      av_packet_unref(p);
    }
    av_packet_free(&p);
  }
  avformat_close_input(&fc);
  return out;
}

// Splits a recording of closed groups of pictures at its first keyframe
// shown at `half` or later into two recordings, `first` and `second`, the
// second's times moved to start `secondStart` frames after the first's.
bool splitRecording(const std::string& in, int half, int secondStart, int fps,
                    const std::string& first, const std::string& second, std::string* error) {
  const std::vector<std::pair<int, bool>> packets = videoPackets(in, fps);
  std::size_t split = 0;
  while (split < packets.size() && !(packets[split].second && packets[split].first >= half))
    ++split;
  if (split == packets.size()) return false;
  int from = packets[split].first;
  for (std::size_t i = split; i < packets.size(); ++i) from = std::min(from, packets[i].first);
  for (const bool later : {false, true}) {
    std::size_t number = 0;
    const bool copied = testvideo::copyStreams(
        in, later ? second : first,
        [&](AVFormatContext* ic, AVPacket* p) {
          const AVStream* st = ic->streams[p->stream_index];
          if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
          if ((number++ >= split) != later) return false;
          const std::int64_t by =
              (secondStart - from) * av_rescale_q(1, AVRational{1, fps}, st->time_base);
          if (later && p->pts != AV_NOPTS_VALUE) p->pts += by;
          if (later && p->dts != AV_NOPTS_VALUE) p->dts += by;
          return true;
        },
        error);
    if (!copied) return false;
  }
  return true;
}

bool joinFiles(const std::vector<std::string>& parts, const std::string& out) {
  std::ofstream joined(out, std::ios::binary);
  for (const std::string& part : parts) {
    std::ifstream in(part, std::ios::binary);
    joined << in.rdbuf();
  }
  return static_cast<bool>(joined);
}

struct JoinedCase {
  const char* name;
  VideoSpec spec;  // of the two recordings as one: each has about half its frames
  std::vector<int> targets;
  int secondStart = 0;  // frames after the first recording's start
};

void PrintTo(const JoinedCase& c, std::ostream* os) { *os << c.name; }

class JoinedRecordings : public ::testing::TestWithParam<JoinedCase> {};

// Two transport stream recordings joined byte for byte, the second's times
// starting again where the first's did (or, as two parts of one broadcast,
// a minute after): every frame of both is counted in file order, played,
// and shown and named where it is asked for, on both sides of the join.
TEST_P(JoinedRecordings, EveryFrameOfBothIsShownUnderItsNumber) {
  const VideoSpec& spec = GetParam().spec;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string base = mediatest::scratchDir() + "/joined_" + GetParam().name;
  const int half = spec.frames / 2;
  std::string error;
  ASSERT_TRUE(splitRecording(whole, half, GetParam().secondStart, spec.fps, base + "_1.ts",
                             base + "_2.ts", &error))
      << error;
  ASSERT_TRUE(joinFiles({base + "_1.ts", base + "_2.ts"}, base + ".ts"));

  expectFramesNamedAsShown(base + ".ts", spec, GetParam().targets);
}

VideoSpec joinedSpec(const char* codec, int frames, int width, int height) {
  VideoSpec s = numbered("ts", codec, frames, 2, 12);
  s.width = width;
  s.height = height;
  return s;
}

// Recordings in groups of eight B-frames: a reference picture's packet
// comes nine packets before the frames shown just before it, so the times
// on each side of a join are compared over more than eight packets.
VideoSpec withEightBFrames(VideoSpec s) {
  s.bFrames = 8;
  s.gop = 18;
  s.adaptiveBFrames = false;
  return s;
}

const JoinedCase kJoinedCases[] = {
    {"Mpeg2", joinedSpec("mpeg2video", 96, 160, 128), {47, 48, 49, 95, 0, 60, 12, 50, 59, 36}},
    {"H264", joinedSpec("libx264", 96, 160, 128), {47, 48, 49, 95, 0, 60, 12, 50, 59, 36}},
    {"H264At640x360", joinedSpec("libx264", 240, 640, 360),
     {119, 120, 121, 239, 0, 130, 200, 131, 150, 100}},
    {"Mpeg2AMinuteApart", joinedSpec("mpeg2video", 96, 160, 128),
     {47, 48, 49, 95, 0, 60, 12, 50, 59, 36}, 60 * 25},
    // Parts of half a second: the times fall back by only twelve frames.
    {"H264ShortParts", joinedSpec("libx264", 24, 160, 128), {11, 12, 13, 23, 0, 5, 18, 12, 11}},
    {"Mpeg2EightBFrames", withEightBFrames(joinedSpec("mpeg2video", 96, 160, 128)),
     {47, 48, 49, 95, 0, 60, 12, 50, 59, 36}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, JoinedRecordings, ::testing::ValuesIn(kJoinedCases),
                         [](const ::testing::TestParamInfo<JoinedCase>& info) {
                           return std::string(info.param.name);
                         });

class ZeroedPacketInAGroup : public ::testing::TestWithParam<const char*> {};

// A packet whose bytes were lost (zeroed) inside a group of pictures, VP8 or
// VP9 in Matroska: its frame does not decode, and the frames after it up to
// the next keyframe are the decoder's concealed pictures, named as a
// sequential decode names them. The zeroed packet reads as a keyframe to the
// demuxer, yet a seek past it still decodes from the keyframe before it.
TEST_P(ZeroedPacketInAGroup, SeeksPastItShowThePicturesAPlaybackShows) {
  const VideoSpec spec = numbered("mkv", GetParam(), 60, 0, 30);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = mediatest::scratchDir() + "/zeroed_in_group_" + GetParam() + ".mkv";
  std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
  std::string error;
  constexpr int kZeroed = 8;
  ASSERT_TRUE(testvideo::zeroVideoPacket(path, kZeroed, &error)) << error;

  Built b;
  ASSERT_TRUE(b.build(path));
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  EXPECT_EQ(count, 60);
  ASSERT_TRUE(b.playToEnd(100.0));
  // Every frame but the zeroed one, each picture kept by its index.
  const std::vector<double> times = b.callback->times();
  const std::vector<std::uint64_t> sums = b.callback->checksums();
  std::map<int, std::uint64_t> played;
  for (std::size_t i = 0; i < times.size(); ++i)
    played[static_cast<int>(std::lround(times[i] * spec.fps))] = sums[i];
  ASSERT_EQ(played.size(), 59u);
  EXPECT_EQ(played.count(kZeroed), 0u);
  const std::vector<int> numbers = b.callback->numbers();
  EXPECT_EQ(numbers[kZeroed - 1], kZeroed - 1);
  EXPECT_EQ(numbers[29], 30);  // the keyframe after the concealed pictures

  for (int target : {1, 25, kZeroed, 29, 12, 30}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    const int expected = target == kZeroed ? kZeroed + 1 : target;
    b.seekPaused(target);
    ASSERT_FALSE(b.callback->checksums().empty());
    EXPECT_EQ(b.callback->checksums().back(), played[expected]);
    std::int64_t position = -1;
    EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
    EXPECT_EQ(position, expected);
    EXPECT_EQ(b.graph.WaitForFrame(target, 5000), target == expected ? media::kOk : media::kFalse);
    media::DecodeStart start;
    ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
    EXPECT_EQ(start.keyFrame, target < 30 ? 0 : 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ZeroedPacketInAGroup, ::testing::Values("libvpx", "libvpx-vp9"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "libvpx" ? "Vp8" : "Vp9";
                         });

// VP9 in Matroska whose two frames before the keyframe at 30 were zeroed as
// they were written: the muxer takes them for frames not shown and packs them
// with the keyframe into one packet (listed as frame 28), which the decoder
// takes apart, so the second one's error comes when a frame is asked for.
// Neither error ends the video: playback, decoding on from an earlier frame
// and a seek from that packet all go on to the keyframe's frame and after.
TEST(FrameNumbering, AnErrorInsideAPacketOfSeveralFramesIsPassedOver) {
  const VideoSpec spec = numbered("mkv", "libvpx-vp9", 60, 0, 30, true, {28, 29});
  const std::string path = mediatest::videoFor(spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  Built b;
  ASSERT_TRUE(b.build(path));
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  ASSERT_EQ(count, 58);
  // Listed frame i shows picture i below 28 and picture i + 2 from there on.
  const auto picture = [](int listed) { return listed < 28 ? listed : listed + 2; };
  ASSERT_TRUE(b.playToEnd(100.0));
  std::vector<int> all;
  for (int i = 0; i < count; ++i) all.push_back(picture(i));
  EXPECT_EQ(b.callback->numbers(), all);
  for (int target : {1, 28, 40, 27, 29, 57}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    EXPECT_EQ(b.seekPaused(target), picture(target));
    std::int64_t position = -1;
    EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
    EXPECT_EQ(position, target);
    EXPECT_EQ(b.graph.WaitForFrame(target, 5000), media::kOk);
  }
  // The packet holds a keyframe among its frames: seeks after it start there.
  EXPECT_EQ(b.seekPaused(45), picture(45));
  media::DecodeStart start;
  ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
  EXPECT_EQ(start.keyFrame, 28);
}

// A move back to the frame after each of `keys` (last first) lands there
// and starts its decoding at that keyframe.
void expectMovesBackStartAtTheirKeyframes(Built& b, const std::vector<int>& keys) {
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    SCOPED_TRACE(testing::Message() << "move back to " << *key + 1);
    EXPECT_EQ(b.seekPaused(*key + 1), *key + 1);
    media::DecodeStart start;
    ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
    EXPECT_EQ(start.keyFrame, *key);
  }
}

// An MPEG program stream's pictures share PES packets: the demuxer gives
// times only to the first picture starting in one and guesses the others',
// and guesses otherwise right after a seek. Every keyframe still starts the
// decoding of its own group: a move back to the frame after it decodes from
// it, not from a keyframe before it. At 160x128 most keyframes start no PES
// of their own; at 720x576 some do, after the end of the picture before.
class ProgramStreamKeyframes : public ::testing::TestWithParam<VideoSpec> {};

TEST_P(ProgramStreamKeyframes, EachStartsItsGroup) {
  const VideoSpec spec = GetParam();
  const std::string path = mediatest::videoFor(spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  // In closed groups each keyframe is shown as the frame its place in the
  // file names.
  std::vector<int> keys;
  const std::vector<std::pair<int, bool>> packets = videoPackets(path, spec.fps);
  for (std::size_t i = 0; i < packets.size(); ++i)
    if (packets[i].second) keys.push_back(static_cast<int>(i));
  ASSERT_GE(keys.size(), 5u);
  Built b;
  ASSERT_TRUE(b.build(path));
  ASSERT_EQ(b.seekPaused(spec.frames - 1), spec.frames - 1);
  expectMovesBackStartAtTheirKeyframes(b, keys);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramStreamKeyframes,
                         ::testing::Values(numbered("mpg", "mpeg2video", 80, 2, 12),
                                           sized(numbered("mpg", "mpeg2video", 100, 2, 15), 720, 576)),
                         [](const ::testing::TestParamInfo<VideoSpec>& info) {
                           return "At" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A program stream whose garbled pack cost two pictures (its PES header
// read as another stream's): the decode times run back there, and the
// frames are numbered by presentation times, the pictures without one
// placed. Its keyframes before the loss still start their groups.
TEST(FrameNumbering, KeyframesOfAProgramStreamNumberedByItsTimesStartTheirGroups) {
  testvideo::CorpusVideo v;
  v.codec = "mpeg2video";
  v.container = "vob";
  v.width = 720;
  v.height = 576;
  v.frames = 100;
  v.gop = 15;
  v.bFrames = 2;
  v.damage = testvideo::Damage::PackGarbled;
  v.seed = 55;
  std::string path, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  std::vector<int> keys;  // before the pictures lost, shown as their places in the file name them
  const std::vector<std::pair<int, bool>> packets = videoPackets(path, 25);
  for (std::size_t i = 1; i < packets.size() && i < 70; ++i)
    if (packets[i].second) keys.push_back(static_cast<int>(i));
  ASSERT_GE(keys.size(), 4u);
  Built b;
  ASSERT_TRUE(b.build(path));
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  ASSERT_EQ(count, 98);
  // Every frame stepped to first: the demuxer's seeks then go by what it
  // read, as they do once a video has been watched a while.
  for (int frame = 0; frame < count; ++frame) b.seekPaused(frame);
  expectMovesBackStartAtTheirKeyframes(b, keys);
}

// Program streams whose garbled pack split a picture: the tail of its
// slices came as a packet of its own, without a picture header, which
// FFmpeg's decoder makes no picture of. Counted as a frame and taken for a
// reference picture, it listed one frame more than FFmpeg decodes, put the
// P-frame the decoder held before the B-frame after the piece (two
// pictures out of order), and every later frame showed the picture of the
// frame before it. It is no frame: the frames are FFmpeg's pictures, and
// those of the groups after the damage show their own numbers. So too
// where the garbled pack garbled the times around it and the frames are
// numbered by the times their places give them (seed 3158555248: a
// B-picture whose header the damage garbled, its coding extension and
// slices a packet of their own, which took a place and a time of its own
// and was listed as a frame without a picture).
struct SplitPictureCase {
  int width, height, frames, gop;
  std::uint32_t seed;
  std::vector<int> laterFrames;  // frames of groups after the damaged one
  // Pictures whose header the damage garbled, which FFmpeg makes none of:
  // the later frames' pictures read numbers this many above their own.
  int lost = 0;
};

void PrintTo(const SplitPictureCase& c, std::ostream* os) { *os << "seed " << c.seed; }

class ProgramStreamWithASplitPicture : public ::testing::TestWithParam<SplitPictureCase> {};

TEST_P(ProgramStreamWithASplitPicture, CountsFFmpegsPicturesAndNamesEachItsOwn) {
  const SplitPictureCase& c = GetParam();
  testvideo::CorpusVideo v;
  v.codec = "mpeg2video";
  v.container = "vob";
  v.width = c.width;
  v.height = c.height;
  v.frames = c.frames;
  v.gop = c.gop;
  v.bFrames = 2;
  v.damage = testvideo::Damage::PackGarbled;
  v.seed = c.seed;
  std::string path, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  std::vector<std::uint64_t> pictures;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &pictures, &error)) << error;
  ASSERT_EQ(pictures.size(), static_cast<std::size_t>(c.frames - c.lost));
  Built b;
  ASSERT_TRUE(b.build(path));
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  EXPECT_EQ(count, c.frames - c.lost);
  for (int frame : c.laterFrames) EXPECT_EQ(b.seekPaused(frame), frame + c.lost);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProgramStreamWithASplitPicture,
                         ::testing::Values(SplitPictureCase{640, 360, 113, 15, 1262208875u, {95, 104, 112}},
                                           SplitPictureCase{640, 360, 165, 50, 494621670u, {100, 140, 164}},
                                           SplitPictureCase{160, 96, 153, 12, 3158555248u, {30, 100, 151}, 1}),
                         [](const ::testing::TestParamInfo<SplitPictureCase>& info) {
                           return "Seed" + std::to_string(info.param.seed);
                         });

struct DamagedCase {
  const char* name;
  VideoSpec spec;
  std::vector<int> targets;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedVideo : public ::testing::TestWithParam<DamagedCase> {};

// Moves to frame `target` of a built video, alternately from its first
// frame and as a step back from the frame after it, and counts the
// pictures shown for it by their checksums.
std::map<std::uint64_t, int> picturesOfMoves(Built& b, int target, int moves) {
  std::map<std::uint64_t, int> pictures;
  for (int move = 0; move < moves; ++move) {
    b.seekPaused(move % 2 ? target + 1 : 0);
    b.seekPaused(target);
    EXPECT_EQ(b.graph.WaitForFrame(target, 5000), media::kOk);
    ++pictures[b.callback->checksums().back()];
  }
  return pictures;
}

// A video whose packets 4, 9, 17 and 37 lost the middle third of their
// bytes, as bad sectors leave them: the decoder conceals what it lost, and
// the frames after the damage predict from its concealed pictures. The first
// move to a frame, playback, and every later move to it, from before it or
// a step back from after it, show one picture of it. The same video
// undamaged keeps its decoder threads.
TEST_P(DamagedVideo, EveryMoveToAFrameShowsOnePicture) {
  const VideoSpec& spec = GetParam().spec;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path =
      mediatest::scratchDir() + "/damaged_" + GetParam().name + "." + spec.container;
  std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
  for (int packet : {4, 9, 17, 37}) {
    std::string error;
    ASSERT_TRUE(testvideo::zeroVideoPacket(path, packet, &error, 1.0 / 3, 2.0 / 3)) << error;
  }
  Built b;
  ASSERT_TRUE(b.build(path));
  std::map<int, std::uint64_t> first;  // the picture of each target's first move
  for (int target : GetParam().targets) {
    b.seekPaused(target);
    ASSERT_EQ(b.graph.WaitForFrame(target, 5000), media::kOk);
    first[target] = b.callback->checksums().back();
  }
  b.seekPaused(0);
  b.callback->clear();
  ASSERT_TRUE(b.playToEnd(100.0));
  std::map<int, std::uint64_t> played;  // each frame's picture, by its index
  const std::vector<double> times = b.callback->times();
  const std::vector<std::uint64_t> sums = b.callback->checksums();
  for (std::size_t i = 0; i < times.size(); ++i)
    played[static_cast<int>(std::lround(times[i] * spec.fps))] = sums[i];
  // Enough moves that frame threads showed several pictures every time.
  constexpr int kMoves = 20;
  for (int target : GetParam().targets) {
    SCOPED_TRACE(testing::Message() << "moves to " << target);
    ASSERT_EQ(played.count(target), 1u);
    EXPECT_EQ(played[target], first[target]);
    const std::map<std::uint64_t, int> pictures = picturesOfMoves(b, target, kMoves);
    EXPECT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures.count(first[target]), 1u);
  }

  Built clean;
  ASSERT_TRUE(clean.build(whole));
  media::DecodeStart opened;
  ASSERT_EQ(clean.graph.GetDecodeStart(&opened), media::kOk);
  for (int target : GetParam().targets) EXPECT_EQ(picturesOfMoves(clean, target, 4).size(), 1u);
  clean.seekPaused(8);
  media::DecodeStart after;
  ASSERT_EQ(clean.graph.GetDecodeStart(&after), media::kOk);
  EXPECT_EQ(after.decoderThreads, opened.decoderThreads);
}

VideoSpec damageable(const char* container, const char* codec, testvideo::Scene scene,
                     int frames = 40, int bFrames = 2, bool closedGop = true) {
  VideoSpec s = numbered(container, codec, frames, bFrames, 12, closedGop);
  s.scene = scene;
  s.width = 320;
  s.height = 192;
  return s;
}

const DamagedCase kDamagedCases[] = {
    {"AviMpeg4", damageable("avi", "mpeg4", testvideo::Scene::Numbered), {8, 38}},
    {"MkvH264", damageable("mkv", "libx264", testvideo::Scene::NoisyNumbered), {8, 38}},
    {"Mp4H264", damageable("mp4", "libx264", testvideo::Scene::NoisyNumbered), {8, 38}},
    {"MkvHevc", damageable("mkv", "libx265", testvideo::Scene::NoisyNumbered), {8, 38}},
};

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedVideo, ::testing::ValuesIn(kDamagedCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.name);
                         });

// Packets of the video stream that the demuxer marks to be discarded.
int discardedPackets(const std::string& path) {
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return -1;
  int discarded = 0;
  if (avformat_find_stream_info(fc, nullptr) >= 0) {
    const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* p = av_packet_alloc();
    while (p && av_read_frame(fc, p) >= 0) {
      if (p->stream_index == video && (p->flags & AV_PKT_FLAG_DISCARD)) ++discarded;
      av_packet_unref(p);
    }
    av_packet_free(&p);
  }
  avformat_close_input(&fc);
  return discarded;
}

class TrimmedCopy : public ::testing::TestWithParam<const char*> {};

// An MP4 or MOV cut by a stream copy at 5 seconds (frame 125) keeps the
// packets from the keyframe before, hidden by an edit list: only the frames
// it shows are counted and played, and frame 0 is the first of them.
TEST_P(TrimmedCopy, CountsOnlyTheFramesItShows) {
  const VideoSpec spec = numbered(GetParam(), "libx264", 300, 3, 250);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string trimmed = mediatest::scratchDir() + "/trimmed." + GetParam();
  std::string error;
  ASSERT_TRUE(testvideo::trimByStreamCopy(whole, trimmed, 5.0, &error)) << error;
  ASSERT_EQ(discardedPackets(trimmed), 125);

  Built b;
  ASSERT_TRUE(b.build(trimmed));
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  EXPECT_EQ(count, 175);
  ASSERT_TRUE(b.playToEnd(100.0));
  std::vector<int> shown(175);
  for (int i = 0; i < 175; ++i) shown[i] = 125 + i;
  EXPECT_EQ(b.callback->numbers(), shown);
  for (int target : {0, 1, 2, 100, 174, 0, 50}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    EXPECT_EQ(b.seekPaused(target), 125 + target);
    EXPECT_EQ(b.graph.WaitForFrame(target, 5000), media::kOk);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, TrimmedCopy, ::testing::Values("mp4", "mov"));

enum class Damage {
  kMiddleThirdZeroed,
  kHalved,      // the packets lost their second half
  kBitsFlipped  // six bits of each packet flipped, as a noisy line leaves them
};

struct PathCase {
  const char* name;
  VideoSpec spec;
  Damage damage;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class DamagedVideoPaths : public ::testing::TestWithParam<PathCase> {};

// Packets 4, 9, 17 and 37 of a video of 48 frames (a keyframe every 12)
// damaged: the decoder conceals the lost parts from the pictures decoded
// before (or from what its recycled buffers hold), also across a keyframe,
// and where it splits a frame among threads, differently at each decoding.
// Every frame after the damage shows one picture however it is reached:
// moved to from before or after it, stepped onto, or played; the capture's
// run of neighbours reaches frames as the steps do. A frame that does not
// decode (a halved packet) shows the next frame, with the picture a move to
// that one shows.
TEST_P(DamagedVideoPaths, EveryWayToAFrameShowsOnePicture) {
  const PathCase& c = GetParam();
  const std::string whole = mediatest::videoFor(c.spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.spec.codec;
  const std::string path = mediatest::scratchDir() + "/paths_" + c.name + "." + c.spec.container;
  std::string error;
  std::mt19937 flips(7);
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {4, 9, 17, 37},
      [&](AVPacket* p) {
        switch (c.damage) {
          case Damage::kMiddleThirdZeroed:
            testvideo::zeroMiddleThird(p);
            break;
          case Damage::kHalved:
            av_shrink_packet(p, p->size / 2);
            break;
          case Damage::kBitsFlipped:
            for (int k = 0; k < 6; ++k) {
              const auto at = p->size / 4 + flips() % (p->size / 2 + 1);
              p->data[at] ^= 1u << (flips() % 8);
            }
            break;
        }
      },
      &error))
      << error;
  Built b;
  ASSERT_TRUE(b.build(path));
  FrameReached reached(b);
  for (int target : {20, 37, 38, 39, 40, 45}) reached.byEveryWay(target, c.spec.frames);
  reached.byPlayback();
  EXPECT_EQ(reached.framesWithTwoPictures(), "");
}

const PathCase kPathCases[] = {
    {"Mp4H264ClosedThreeB", damageable("mp4", "libx264", testvideo::Scene::Panning, 48, 3),
     Damage::kMiddleThirdZeroed},
    {"MkvHevcNoB", damageable("mkv", "libx265", testvideo::Scene::Numbered, 48, 0),
     Damage::kMiddleThirdZeroed},
    {"MkvH264OpenFixedBHalved",
     [] {
       VideoSpec s = damageable("mkv", "libx264", testvideo::Scene::Panning, 48, 2, false);
       s.adaptiveBFrames = false;
       return s;
     }(),
     Damage::kHalved},
    // One thread throughout: the buffers it recycles carry the older
    // pictures' motion into the concealment.
    {"MkvMpeg4Open", damageable("mkv", "mpeg4", testvideo::Scene::Numbered, 48, 2, false),
     Damage::kMiddleThirdZeroed},
    // Slice threads, which conceal differently at each decoding.
    {"MkvMpeg2ThreeBFlipped", damageable("mkv", "mpeg2video", testvideo::Scene::Numbered, 48, 3),
     Damage::kBitsFlipped},
};

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedVideoPaths, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.name);
                         });

// A transport stream whose damaged packet ends its zeroed stretch in the
// start code of a picture: the demuxer splits the packet there, and the
// second fragment has no presentation time and a decode time past the next
// packet's. The fragment costs no more than its own frame: the video still
// seeks, counts its 48 frames, and every other frame is shown and named
// where it is asked for.
TEST(DamagedTransportStream, APacketSplitInTwoLeavesTheVideoSeekable) {
  const VideoSpec spec = damageable("ts", "mpeg2video", testvideo::Scene::Numbered, 48, 2, false);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = mediatest::scratchDir() + "/split_fragment.ts";
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {37},
      testvideo::zeroMiddleThirdUpToAPictureStart,
      &error))
      << error;
  Built b;
  ASSERT_TRUE(b.build(path));
  ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute), media::kOk);
  std::int64_t duration = 0;
  ASSERT_EQ(b.graph.GetDuration(&duration), media::kOk);
  EXPECT_EQ(duration, 48);
  for (int target : {30, 5, 35, 41, 47, 12}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    EXPECT_EQ(b.seekPaused(target), target);
    EXPECT_EQ(b.graph.WaitForFrame(target, 5000), media::kOk);
  }
}

}  // namespace
