// Damaged videos in the shapes a broadcast, a failing disk or a lossy copy
// leaves them: packets left out, bits flipped, transport packets garbled,
// frame headers zeroed. Every frame keeps one number and one picture however
// it is reached, a seek that brings no picture leaves the one shown and
// names it, and damage to some frames costs no more than those frames.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/decoder_set.h"
#include "platform/media/frame_index.h"
#include "platform/media/media_graph.h"
#include "platform/media/video_input.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/heap_memory.h"
#include "tests/support/stream_copy.h"
#include "tests/support/video_corpus.h"
#include "tests/support/video_damage.h"

using mediatest::Built;
using mediatest::FastDecoderThreads;
using mediatest::FrameReached;
using mediatest::OnOneCore;
using testvideo::VideoSpec;

namespace {

VideoSpec shape(const char* container, const char* codec, testvideo::Scene scene, int frames,
                int bFrames, int gop, bool closedGop = true) {
  VideoSpec s;
  s.container = container;
  s.codec = codec;
  s.scene = scene;
  s.width = 320;
  s.height = 192;
  s.frames = frames;
  s.bFrames = bFrames;
  s.gop = gop;
  s.closedGop = closedGop;
  return s;
}

std::string scratchPath(const std::string& name) { return mediatest::scratchDir() + "/" + name; }

// The display index of each video packet of `path`, in the order the file
// holds them: counted from the earliest presentation time at `fps`.
std::vector<int> framesOfPackets(const std::string& path, int fps) {
  std::vector<std::int64_t> times;
  AVRational base{1, 1};
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return {};
  if (avformat_find_stream_info(fc, nullptr) >= 0) {
    const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    base = fc->streams[video]->time_base;
    AVPacket* p = av_packet_alloc();
    while (p && av_read_frame(fc, p) >= 0) {
      if (p->stream_index == video) times.push_back(p->pts);
      av_packet_unref(p);
    }
    av_packet_free(&p);
  }
  avformat_close_input(&fc);
  if (times.empty()) return {};
  const std::int64_t first = *std::min_element(times.begin(), times.end());
  std::vector<int> frames;
  for (std::int64_t t : times)
    frames.push_back(static_cast<int>(std::lround(static_cast<double>(t - first) * base.num / base.den * fps)));
  return frames;
}

// Each frame's picture in a playback from the start, by its index.
std::map<int, std::uint64_t> playedPictures(Built& b, int fps) {
  b.callback->clear();
  b.seekPaused(0);
  EXPECT_TRUE(b.playToEnd(100.0));
  std::map<int, std::uint64_t> played;
  const std::vector<double> times = b.callback->times();
  const std::vector<std::uint64_t> sums = b.callback->checksums();
  for (std::size_t i = 0; i < times.size(); ++i)
    played[static_cast<int>(std::lround(times[i] * fps))] = sums[i];
  return played;
}

// The frames of `later` whose picture differs from the one `first` showed
// for them, as a list of numbers (empty when none does).
std::string framesWhosePictureChanged(const std::map<int, std::uint64_t>& first,
                                      const std::map<int, std::uint64_t>& later) {
  std::string changed;
  for (const auto& [frame, sum] : later)
    if (first.count(frame) && first.at(frame) != sum) changed += " " + std::to_string(frame);
  return changed;
}

std::int64_t positionOf(Built& b) {
  std::int64_t position = -1;
  EXPECT_EQ(b.graph.GetCurrentPosition(&position), media::kOk);
  return position;
}

// The video packets (in file order, of a video whose frames lie at
// `frames` as framesOfPackets gives them) of the first P-frame shown after
// each of `after`: a frame shown after every packet before it, other than a
// keyframe of closed groups of `gop` frames. Lost, it takes the reference
// picture of the frames around it with it.
std::vector<int> pFramesAfter(const std::vector<int>& frames, int gop, const std::vector<int>& after) {
  std::vector<int> packets;
  for (int from : after) {
    int latest = -1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const bool forward = frames[i] > latest;
      latest = std::max(latest, frames[i]);
      if (forward && frames[i] > from && frames[i] % gop != 0) {
        packets.push_back(static_cast<int>(i));
        break;
      }
    }
  }
  return packets;
}

struct LostPacketsCase {
  int bFrames;
  int gop;
};

// HEVC from x265 in Matroska, 64 frames of fresh noise over the numbers in
// closed groups of pictures, four of whose P-frames were lost in a copy: the
// decoder reports nothing (it only misses the reference pictures, which it
// makes up in their place from what it holds), and the frames after the
// loss are built from them. Every frame still
// shows one picture however it is reached, in the groups of 50 frames with
// three B-frames and of 40 with four that lost video showed this in.
TEST(DamagedShapes, HevcWithLostPacketsShowsOnePicturePerFrame) {
  for (const LostPacketsCase c : {LostPacketsCase{3, 50}, LostPacketsCase{4, 40}}) {
    SCOPED_TRACE(testing::Message() << c.bFrames << " B-frames, a keyframe every " << c.gop);
    VideoSpec spec = shape("mkv", "libx265", testvideo::Scene::NoisyNumbered, 64, c.bFrames, c.gop);
    spec.encoderParams = "open-gop=0:scenecut=0";
    const std::string whole = mediatest::videoFor(spec);
    if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
    const std::vector<int> lost = pFramesAfter(framesOfPackets(whole, spec.fps), c.gop, {4, 14, 30, 50});
    ASSERT_EQ(lost.size(), 4u);
    const std::string path = scratchPath("hevc_lost_packets_b" + std::to_string(c.bFrames) + ".mkv");
    std::string error;
    ASSERT_TRUE(testvideo::dropVideoPackets(whole, path, lost, &error)) << error;
    Built b;
    ASSERT_TRUE(b.build(path));
    FrameReached reached(b);
    for (int target : {10, 16, 20, 24, 31, 36, 45, 52, 58}) reached.byEveryWay(target, spec.frames);
    reached.byPlayback();
    EXPECT_EQ(reached.framesWithTwoPictures(), "");
  }
}

// H.264 in a transport stream with open groups of 60 frames at 640x360, a
// few bits flipped in each of eight packets as a noisy line leaves them,
// among them both references of frame 13 (a B-frame shown before them) and
// the P-frame before it. Writes it and gives its path and the undamaged
// video's, or an empty path where this FFmpeg build cannot write H.264.
VideoSpec h264TsWithFlippedBits(std::string* whole, std::string* path) {
  VideoSpec video = shape("ts", "libx264", testvideo::Scene::NoisyNumbered, 72, 3, 60, false);
  video.width = 640;
  video.height = 360;
  *whole = mediatest::videoFor(video);
  path->clear();
  if (whole->empty()) return video;
  const std::vector<int> frames = framesOfPackets(*whole, video.fps);
  EXPECT_GT(frames.size(), 17u);
  if (frames.size() <= 17) return video;
  EXPECT_EQ((std::vector<int>{frames[9], frames[13], frames[14], frames[17]}),
            (std::vector<int>{12, 16, 14, 20}));
  *path = scratchPath("h264_flipped_bits.ts");
  std::string error;
  std::mt19937 flips(11);
  EXPECT_TRUE(testvideo::damageVideoPackets(
      *whole, *path, {9, 13, 14, 17, 33, 45, 52, 70},
      [&](AVPacket* p) {
        for (int k = 0; k < 4; ++k) {
          const auto at = p->size / 4 + flips() % (p->size / 2 + 1);
          p->data[at] ^= 1u << (flips() % 8);
        }
      },
      &error))
      << error;
  return video;
}

// The damage the fast decoder has counted (DecoderSet::damage) when it hands
// out each picture of `path`, by the place of the picture's packet in the
// file; every picture's flag of damage noted as the frame reader notes it.
std::map<int, std::uint64_t> damageCountedAtEachPicture(const std::string& path) {
  std::map<int, std::uint64_t> counted;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return counted;
  media::DecoderSet decoders;
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  const int video = avformat_find_stream_info(fc, nullptr) >= 0
                        ? av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  const AVCodec* codec =
      video >= 0 ? avcodec_find_decoder(fc->streams[video]->codecpar->codec_id) : nullptr;
  if (p && f && codec && !media::Failed(decoders.configure(fc->streams[video], codec, true)) &&
      decoders.start(media::DecoderKind::Fast)) {
    auto take = [&] {
      int r;
      while ((r = decoders.receive(f)) != AVERROR(EAGAIN) && r != AVERROR_EOF) {
        if (r < 0) {
          decoders.noteDamage();
          continue;
        }
        if (media::DecoderSet::showsDamage(f)) decoders.noteDamage();
        counted[static_cast<int>(f->pts)] = decoders.damage();
        av_frame_unref(f);
      }
    };
    int place = 0;
    while (av_read_frame(fc, p) >= 0) {
      if (p->stream_index == video) {
        p->pts = place++;
        if (decoders.send(p) < 0) decoders.noteDamage();
        take();
      }
      av_packet_unref(p);
    }
    decoders.send(nullptr);
    take();
  }
  av_frame_free(&f);
  av_packet_free(&p);
  avformat_close_input(&fc);
  return counted;
}

// The video above, decoded by the fast decoder alone on one to four frame
// threads and on the machine's. Packet 9's picture is concealed without an
// error, and on frame threads its flag may come too late, with a picture
// handed out after later ones, or not at all; the first error comes with
// packet 17. By the time any picture of a packet after packet 9 is handed
// out, the decoder has counted damage; the undamaged video counts none.
TEST(DamagedShapes, FastDecoderCountsConcealmentBeforeHandingOutLaterPictures) {
  std::string whole, path;
  h264TsWithFlippedBits(&whole, &path);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write libx264";
  ASSERT_FALSE(path.empty());
  for (int threads : {1, 2, 3, 4, 0}) {
    SCOPED_TRACE(testing::Message() << threads << " frame threads (0: the machine's)");
    const FastDecoderThreads forced(threads);
    for (int round = 0; round < 3; ++round) {
      const std::map<int, std::uint64_t> damaged = damageCountedAtEachPicture(path);
      ASSERT_GT(damaged.size(), 60u);
      std::string uncounted;
      for (const auto& [packet, count] : damaged)
        if (packet > 9 && count == 0) uncounted += " " + std::to_string(packet);
      EXPECT_EQ(uncounted, "") << "pictures of these packets came before any damage was counted";
      const std::map<int, std::uint64_t> clean = damageCountedAtEachPicture(whole);
      ASSERT_EQ(clean.size(), 72u);
      EXPECT_EQ(clean.rbegin()->second, 0u);
    }
  }
}

// The video above, through the player. On frame threads the decoder
// conceals the broken slices without an error, and its flag on a concealed
// picture may come after the picture has been handed out; the first error
// comes from a packet decoded after frame 13's. Every frame still shows one
// picture however it is reached, each way taken twice, on two frame threads,
// on four and on the machine's; a move there decodes on the one thread that
// gives the pictures, and says so.
TEST(DamagedShapes, H264TsWithFlippedBitsShowsOnePicturePerFrame) {
  std::string whole, path;
  const VideoSpec video = h264TsWithFlippedBits(&whole, &path);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << video.codec;
  ASSERT_FALSE(path.empty());
  for (int threads : {2, 4, 0}) {
    SCOPED_TRACE(testing::Message() << threads << " frame threads (0: the machine's)");
    const FastDecoderThreads forced(threads);
    Built b;
    ASSERT_TRUE(b.build(path));
    FrameReached reached(b);
    for (int round = 0; round < 2; ++round)
      for (int target : {13, 30, 50}) reached.byEveryWay(target, video.frames);
    reached.byPlayback();
    EXPECT_EQ(reached.framesWithTwoPictures(), "");
    b.seekPaused(13);
    media::DecodeStart start;
    ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
    EXPECT_EQ(start.decoderThreads, 1);
  }
}

// Copies `whole` to `path` with about `perMille` of its video's 188-byte
// transport packets, drawn from `seed`, given 1 to `maxBytes` garbled bytes
// after their header (and the transport error flag when `markError`).
void garbleStream(const std::string& whole, const std::string& path, unsigned seed, int perMille,
                  int maxBytes, bool markError) {
  std::mt19937 random(seed);
  std::string error;
  EXPECT_TRUE(testvideo::garbleTransportPackets(
      whole, path,
      [&](int, std::uint8_t* packet) {
        if (static_cast<int>(random() % 1000) >= perMille) return;
        testvideo::garbleTransportPacket(packet, random, 1 + static_cast<int>(random() % maxBytes),
                                         markError);
      },
      &error))
      << error;
}

struct GarbleCase {
  const char* name;
  unsigned seed;
  int perMille;
  int maxBytes;
};

void PrintTo(const GarbleCase& c, std::ostream* os) { *os << c.name; }

// MPEG-2 in a transport stream of 300 frames (groups of 12, two B-frames)
// whose video transport packets were garbled as given. A picture the damage
// did not reach is the picture of the undamaged video's frame it shows.
class GarbledTransportStream : public ::testing::TestWithParam<GarbleCase> {
 protected:
  static constexpr int kFrames = 300;

  VideoSpec spec() const {
    return shape("ts", "mpeg2video", testvideo::Scene::Numbered, kFrames, 2, 12);
  }

  // Writes the garbled copy, named after `kind` and the case, and builds
  // `b` on it.
  void buildGarbled(const std::string& kind, bool markError, Built& b) {
    whole_ = mediatest::videoFor(spec());
    ASSERT_FALSE(whole_.empty());
    const std::string path = scratchPath(kind + "_" + GetParam().name + ".ts");
    garbleStream(whole_, path, GetParam().seed, GetParam().perMille, GetParam().maxBytes,
                 markError);
    ASSERT_TRUE(b.build(path));
  }

  // Types every third frame in turn. Where the picture shown is one of the
  // undamaged video's, the frame it shows is in its place: named where it
  // is typed or at the next frame that has a picture, later than the one
  // before, and neither earlier than its number (a fragment of a frame counts
  // no frame) nor later than the frames missing from the count allow. A
  // damaged frame may be concealed with an exact copy of an earlier one,
  // so a few are let pass.
  void expectShownAndNamed(Built& b) {
    Built clean;
    ASSERT_TRUE(clean.build(whole_));
    ASSERT_TRUE(clean.playToEnd(100.0));
    std::map<std::uint64_t, int> frameOf;
    const std::vector<std::uint64_t> sums = clean.callback->checksums();
    const std::vector<int> numbers = clean.callback->numbers();
    for (std::size_t i = 0; i < sums.size(); ++i) frameOf[sums[i]] = numbers[i];

    std::int64_t duration = 0;
    ASSERT_EQ(b.graph.GetDuration(&duration), media::kOk);
    const int missing = kFrames - static_cast<int>(duration);
    int previous = -1, undamaged = 0, inPlace = 0, typed = 0;
    std::string outOfPlace;
    for (int target = 0; target < duration; target += 3, ++typed) {
      b.seekPaused(target);
      ASSERT_FALSE(b.callback->checksums().empty());
      const auto frame = frameOf.find(b.callback->checksums().back());
      if (frame == frameOf.end()) continue;  // a picture the damage reached
      ++undamaged;
      const int position = static_cast<int>(positionOf(b));
      if (position >= target && frame->second >= position &&
          frame->second <= position + missing && frame->second > previous) {
        ++inPlace;
        previous = frame->second;
      } else {
        outOfPlace += " " + std::to_string(target) + "->" + std::to_string(position) + ":" +
                      std::to_string(frame->second);
      }
    }
    EXPECT_GE(undamaged, typed / 2);
    EXPECT_GE(inPlace * 10, undamaged * 9) << "typed->named:shown" << outOfPlace;
  }

  std::string whole_;
};

// Transport packets a receiver marked as received with errors: the video
// still seeks, and every frame that the damage did not reach is shown and
// named where it is typed.
TEST_P(GarbledTransportStream, ReceptionErrorsLeaveTheVideoSeekable) {
  if (!testvideo::canWrite(spec())) GTEST_SKIP() << "this FFmpeg build cannot write MPEG-2";
  Built b;
  ASSERT_NO_FATAL_FAILURE(buildGarbled("reception_errors", true, b));
  ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute), media::kOk);
  expectShownAndNamed(b);
}

// Garbled bytes, unmarked, in about one transport packet of a hundred, some
// of them in the headers that carry the frames' times: the video counts no
// more frames than it has (a fragment split off a frame, a time garbled far off
// is no frame), and every frame the damage did not reach is shown under its
// number, however far after the damage it lies; a frame whose data the
// damage took whole is counted no more, and the frames after it move up one.
TEST_P(GarbledTransportStream, GarbledBytesKeepTheFrameCountAndNumbers) {
  if (!testvideo::canWrite(spec())) GTEST_SKIP() << "this FFmpeg build cannot write MPEG-2";
  Built b;
  ASSERT_NO_FATAL_FAILURE(buildGarbled("garbled_bytes", false, b));
  ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute | media::kCanGetDuration), media::kOk);
  std::int64_t duration = 0;
  ASSERT_EQ(b.graph.GetDuration(&duration), media::kOk);
  EXPECT_LE(duration, kFrames);
  EXPECT_GE(duration, kFrames - 12);
  expectShownAndNamed(b);
}

// Seeds that showed the faults: 18, 21 and 1019 opened unseekable with the
// error flag set; every seed here showed frames under their neighbours'
// numbers.
const GarbleCase kGarbleCases[] = {
    {"Seed1", 1, 10, 16},
    {"Seed5", 5, 10, 16},
    {"Seed18", 18, 10, 16},
    {"Seed21", 21, 10, 16},
    {"Seed1019", 1019, 30, 16},
};

INSTANTIATE_TEST_SUITE_P(Seeds, GarbledTransportStream, ::testing::ValuesIn(kGarbleCases),
                         [](const ::testing::TestParamInfo<GarbleCase>& info) {
                           return std::string(info.param.name);
                         });

enum class Loss { kZeroedInPlace, kZeroedInCopy, kLeftOut };

struct EndCase {
  const char* name;
  VideoSpec spec;
  std::vector<int> lost;  // video packets, in file order
  Loss loss;
  std::vector<int> targets;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LostFrameNearTheEnd : public ::testing::TestWithParam<EndCase> {};

// Frames near the end whose data was lost: a typed frame that brings no
// picture of its own leaves the picture shown, or shows a frame next to it,
// and the position names the frame whose picture is shown (the picture that
// frame shows when it is typed itself); never the first frame of the video.
TEST_P(LostFrameNearTheEnd, ATypedFrameShowsAPictureNearItUnderItsNumber) {
  const EndCase& c = GetParam();
  const std::string whole = mediatest::videoFor(c.spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.spec.codec;
  const std::string path = scratchPath(std::string("lost_near_end_") + c.name + "." + c.spec.container);
  std::string error;
  switch (c.loss) {
    case Loss::kZeroedInPlace:
      std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
      for (int packet : c.lost) ASSERT_TRUE(testvideo::zeroVideoPacket(path, packet, &error)) << error;
      break;
    case Loss::kZeroedInCopy:
      ASSERT_TRUE(testvideo::damageVideoPackets(
          whole, path, c.lost, [](AVPacket* p) { std::fill(p->data, p->data + p->size, 0); }, &error))
          << error;
      break;
    case Loss::kLeftOut:
      ASSERT_TRUE(testvideo::dropVideoPackets(whole, path, c.lost, &error)) << error;
      break;
  }
  Built b;
  ASSERT_TRUE(b.build(path));
  b.seekPaused(c.targets.front() - 12);
  for (int target : c.targets) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    const std::int64_t before = positionOf(b);
    const int shown = b.seekPaused(target);
    const std::int64_t position = positionOf(b);
    ASSERT_FALSE(b.callback->checksums().empty());
    const std::uint64_t picture = b.callback->checksums().back();
    EXPECT_NE(shown, 0);
    EXPECT_TRUE(position == before || std::abs(position - target) <= 2)
        << "position " << position << " after " << before;
    // The frame named shows that picture when it is typed itself.
    b.seekPaused(0);
    b.seekPaused(position);
    EXPECT_EQ(positionOf(b), position);
    EXPECT_EQ(b.callback->checksums().back(), picture) << "position " << position;
  }
}

// VP9 with a keyframe every 12 frames whose keyframe at 168 and frame 173
// were zeroed (and frame 8): nothing after 167 decodes.
VideoSpec vp9NearTheEnd() {
  VideoSpec s = shape("mkv", "libvpx-vp9", testvideo::Scene::Numbered, 180, 0, 12);
  s.width = 640;
  s.height = 360;
  return s;
}

const EndCase kEndCases[] = {
    {"MkvVp9", vp9NearTheEnd(), {8, 168, 173}, Loss::kZeroedInPlace, {172, 173, 174, 175, 176}},
    {"TsMpeg2Zeroed", shape("ts", "mpeg2video", testvideo::Scene::Numbered, 150, 2, 12),
     {140, 146}, Loss::kZeroedInCopy, {138, 139, 140, 141, 145, 146, 147, 148, 149}},
    {"TsMpeg2LeftOut", shape("ts", "mpeg2video", testvideo::Scene::Numbered, 150, 2, 12),
     {140, 146}, Loss::kLeftOut, {138, 139, 140, 141, 145, 146, 147, 148, 149}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, LostFrameNearTheEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

// Clean videos with open groups of pictures: a move into a group decodes
// the frames shown before its keyframe from pictures it does not have, and
// the decoder flags them; they lie before the decoding's start and are no
// damage, so the moves stay on the fast decoder and its threads.
TEST(DamagedShapes, MovesIntoOpenGroupsOfACleanVideoKeepTheirThreads) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a machine of one core";
  for (const char* codec : {"mpeg2video", "libx264", "mpeg4"}) {
    SCOPED_TRACE(codec);
    const VideoSpec spec = shape("mkv", codec, testvideo::Scene::Numbered, 60, 2, 12, false);
    const std::string path = mediatest::videoFor(spec);
    if (path.empty()) continue;
    Built b;
    ASSERT_TRUE(b.build(path));
    media::DecodeStart opened;
    ASSERT_EQ(b.graph.GetDecodeStart(&opened), media::kOk);
    for (int target : {13, 26, 38, 25, 14}) {
      SCOPED_TRACE(target);
      EXPECT_EQ(b.seekPaused(target), target);
      media::DecodeStart start;
      ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
      EXPECT_EQ(start.decoderThreads, opened.decoderThreads);
    }
  }
}

// VP9 encoded for real time at 1 Mbit/s (a keyframe every 40 frames) whose
// frame 5 lost 300 bytes from the fourth byte of its packet on, its frame
// header with them: that frame does not decode, the frames after it decode
// from the pictures before it (some too broken to read their numbers). A
// playback shows every frame but 5, and each frame moved to is named as
// asked and shows the picture the playback showed for it, on the machine's
// cores and on one (where FFmpeg would run no slice threads and one thread
// rejects the frames after 5).
TEST(DamagedShapes, Vp9AfterADamagedFrameHeaderShowsTheTypedFrames) {
  VideoSpec spec = shape("mkv", "libvpx-vp9", testvideo::Scene::Numbered, 60, 0, 40);
  spec.width = 640;
  spec.height = 360;
  spec.encoderParams = "deadline=realtime:cpu-used=8:crf=-1:b=1000000";
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = scratchPath("vp9_damaged_header.mkv");
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {5},
      [](AVPacket* p) { std::fill(p->data + std::min(4, p->size), p->data + std::min(304, p->size), 0); },
      &error))
      << error;
  for (const bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "on one core" : "on the machine's cores");
    const OnOneCore pinned(oneCore);
    Built b;
    ASSERT_TRUE(b.build(path));
    const std::map<int, std::uint64_t> played = playedPictures(b, spec.fps);
    std::vector<int> playedFrames, expected;
    for (const auto& [frame, sum] : played) playedFrames.push_back(frame);
    for (int f = 0; f < spec.frames; ++f)
      if (f != 5) expected.push_back(f);
    EXPECT_EQ(playedFrames, expected);
    for (int target : {9, 30, 20, 39}) {
      SCOPED_TRACE(testing::Message() << "seek to " << target);
      b.seekPaused(target);
      EXPECT_EQ(positionOf(b), target);
      ASSERT_FALSE(b.callback->checksums().empty());
      ASSERT_EQ(played.count(target), 1u);
      EXPECT_EQ(b.callback->checksums().back(), played.at(target));
    }
  }
}

// H.264 in closed groups of 50 frames, the middle third of the packet after
// the keyframe of group 4 (frame 200) overwritten with noise, as the damaged
// playback benchmark makes it. On eight frame threads the damage comes out
// while frames of group 3 are still to be handed out: that group is decoded
// again on one thread that once, but is not the damaged one. After a
// playback, a move into group 3 still runs on the fast decoder's threads and
// one into group 4 on one; a second playback shows the pictures the first
// showed, and every frame reached every way shows one picture.
TEST(DamagedShapes, DamageMetBeforeItsGroupLeavesTheGroupBeforeFast) {
  VideoSpec spec = shape("mp4", "libx264", testvideo::Scene::Panning, 250, 2, 50);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = scratchPath("damage_after_a_group.mp4");
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {201},
      [](AVPacket* p) {
        std::mt19937 noise(7);
        for (int i = p->size / 3; i < 2 * p->size / 3; ++i) p->data[i] = static_cast<std::uint8_t>(noise());
      },
      &error))
      << error;
  const FastDecoderThreads forced(8);
  Built b;
  ASSERT_TRUE(b.build(path));
  const std::map<int, std::uint64_t> first = playedPictures(b, spec.fps);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(spec.frames));
  media::DecodeStart start;
  b.seekPaused(175);
  ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
  EXPECT_EQ(start.decoderThreads, 8) << "the group before the damaged one";
  b.seekPaused(210);
  ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
  EXPECT_EQ(start.decoderThreads, 1) << "the damaged group";
  EXPECT_EQ(framesWhosePictureChanged(first, playedPictures(b, spec.fps)), "");
  FrameReached reached(b);
  for (int target : {150, 199, 200, 201, 249}) reached.byEveryWay(target, spec.frames);
  reached.byPlayback();
  EXPECT_EQ(reached.framesWithTwoPictures(), "");
}

struct FlippedVp8Case {
  const char* name;
  testvideo::Scene scene;
  unsigned seed;  // where the bits fall
};

void PrintTo(const FlippedVp8Case& c, std::ostream* os) { *os << c.name; }

// VP8 from libvpx, 60 frames at 320x192 in groups of 30, with 8 bits flipped
// in each of packets 20 and 44. On slice threads FFmpeg rejects some of the
// frames after a damaged one (on these, 2 or 17 of them) that one thread
// and frame threads decode. A playback shows every frame, and each frame
// moved to from before and from after is named as asked and shows the
// picture the playback showed for it.
class FlippedVp8 : public ::testing::TestWithParam<FlippedVp8Case> {};

TEST_P(FlippedVp8, ShowsEveryFrameOneThreadDecodes) {
  const VideoSpec video = shape("webm", "libvpx", GetParam().scene, 60, 0, 30);
  const std::string whole = mediatest::videoFor(video);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << video.codec;
  const std::string path = scratchPath(std::string("vp8_flipped_") + GetParam().name + ".webm");
  std::string error;
  std::mt19937 flips(GetParam().seed);
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {20, 44},
      [&](AVPacket* p) {
        for (int k = 0; k < 8; ++k) p->data[flips() % p->size] ^= 1u << (flips() % 8);
      },
      &error))
      << error;
  Built b;
  ASSERT_TRUE(b.build(path));
  const std::map<int, std::uint64_t> played = playedPictures(b, video.fps);
  EXPECT_EQ(played.size(), 60u);
  for (int target : {20, 21, 22, 44, 45, 46, 30, 44, 21}) {
    SCOPED_TRACE(testing::Message() << "moved to " << target);
    b.seekPaused(target);
    EXPECT_EQ(positionOf(b), target);
    ASSERT_FALSE(b.callback->checksums().empty());
    ASSERT_EQ(played.count(target), 1u);
    EXPECT_EQ(b.callback->checksums().back(), played.at(target));
  }
}

const FlippedVp8Case kFlippedVp8Cases[] = {
    {"TwoFramesRejected", testvideo::Scene::Numbered, 10},
    {"SeventeenFramesRejected", testvideo::Scene::Numbered, 11},
};

INSTANTIATE_TEST_SUITE_P(Seeds, FlippedVp8, ::testing::ValuesIn(kFlippedVp8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The video at `path`, of `frames` frames at `fps`, opened twice, with the
// memory handed to the decoders filled with one byte and then another:
// each of `targets`, reached every way, and every frame played, shows one
// picture, and the same picture both times. Returns the frames the last
// playback showed.
std::size_t expectOnePictureWhateverTheHeapHolds(const std::string& path,
                                                 const std::vector<int>& targets, int frames,
                                                 int fps) {
  std::map<int, std::uint64_t> first, played;
  for (const std::uint8_t fill : {0xa5, 0x3c}) {
    SCOPED_TRACE(testing::Message() << "memory filled with " << int{fill});
    {
      const testsupport::HeapFilledWith filled(fill, true);
      Built b;
      EXPECT_TRUE(b.build(path));
      FrameReached reached(b);
      for (int target : targets) reached.byEveryWay(target, frames);
      reached.byPlayback();
      EXPECT_EQ(reached.framesWithTwoPictures(), "");
      played = playedPictures(b, fps);
    }
    if (first.empty()) first = played;
    else EXPECT_EQ(framesWhosePictureChanged(first, played), "");
  }
  return played.size();
}

struct ZeroedH264Case {
  const char* name;
  int width, height, frames, gop;
  bool closedGop;
};

void PrintTo(const ZeroedH264Case& c, std::ostream* os) { *os << c.name; }

// H.264 in MP4 at 320x192 with the middle third of four packets zeroed: the exact
// decoder conceals what the zeroed bytes hid, and the concealment reads
// parts of picture buffers that this picture's decoding did not write,
// which hold what an earlier picture of the decoding (or the heap) left
// there. Every frame shows one picture however it is reached, and the same
// with the memory the decoders are handed filled with another byte.
class ZeroedH264 : public ::testing::TestWithParam<ZeroedH264Case> {};

TEST_P(ZeroedH264, ConcealsTheSameWhateverCameBefore) {
  const ZeroedH264Case& c = GetParam();
  VideoSpec video =
      shape("mp4", "libx264", testvideo::Scene::NoisyNumbered, c.frames, 2, c.gop, c.closedGop);
  video.width = c.width;
  video.height = c.height;
  const std::string whole = mediatest::videoFor(video);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << video.codec;
  const std::string path = scratchPath(std::string("h264_zeroed_") + c.name + ".mp4");
  std::string error;
  const int third = c.frames / 3;
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {third - 5, third + 2, 2 * third - 3, 2 * third + 4}, testvideo::zeroMiddleThird,
      &error))
      << error;
  const std::size_t played = expectOnePictureWhateverTheHeapHolds(
      path, {third - 2, third + 4, third + 9, 2 * third, 2 * third + 5, 2 * third + 9}, c.frames,
      video.fps);
  EXPECT_GT(played, static_cast<std::size_t>(c.frames) * 9 / 10);
}

const ZeroedH264Case kZeroedH264Cases[] = {
    {"Small", 320, 192, 96, 24, true},
    {"SmallOpenGroups", 320, 192, 96, 24, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ZeroedH264, ::testing::ValuesIn(kZeroedH264Cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostVp8Case {
  const char* name;
  int width, height, frames, gop;
  std::uint32_t seed;  // which three packets are left out
  std::vector<int> targets;  // the frames reached
};

void PrintTo(const LostVp8Case& c, std::ostream* os) { *os << c.name; }

// VP8 from libvpx whose copy left out three packets, a keyframe among them:
// no decoder reports anything, the frames after the loss decode on slice
// threads to other pictures from one decoding to the next, and the decoder
// reads parts of picture buffers that no decoding wrote. The index sees the
// frames missing from the grid of the times, their group decodes on the
// exact decoder, whose buffers come cleared: every frame shows one picture
// however it is reached, and the same with the memory the decoders are
// handed filled with another byte.
class LostVp8 : public ::testing::TestWithParam<LostVp8Case> {};

TEST_P(LostVp8, ShowsOnePicturePerFrame) {
  const LostVp8Case& c = GetParam();
  testvideo::CorpusVideo v;
  v.codec = "libvpx";
  v.container = "webm";
  v.width = c.width;
  v.height = c.height;
  v.frames = c.frames;
  v.gop = c.gop;
  v.damage = testvideo::Damage::LostPackets;
  v.seed = c.seed;
  std::string path, error;
  if (!testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error))
    GTEST_SKIP() << v.name() << " cannot be written: " << error;
  expectOnePictureWhateverTheHeapHolds(path, c.targets, c.frames - 3, 25);
}

const LostVp8Case kLostVp8Cases[] = {
    {"At360p", 640, 360, 150, 50, 1, {105, 125, 140, 145}},
    {"Small", 320, 192, 80, 25, 1, {30, 45, 60, 70}},
};

INSTANTIATE_TEST_SUITE_P(Sizes, LostVp8, ::testing::ValuesIn(kLostVp8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The transport stream of DamagedTransportStream's split packet (its packet
// 37 zeroed in its middle third up to a picture start code), asked for the
// frames next to the split: each shows its own number, and where the damage
// leaves a frame without a picture of its own, the position names the frame
// whose picture is shown.
TEST(DamagedShapes, TheFramesNextToASplitTransportPacketAreNamedAsShown) {
  const VideoSpec spec = shape("ts", "mpeg2video", testvideo::Scene::Numbered, 48, 2, 12, false);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = scratchPath("split_fragment_neighbours.ts");
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {37},
      testvideo::zeroMiddleThirdUpToAPictureStart,
      &error))
      << error;
  Built b;
  ASSERT_TRUE(b.build(path));
  ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute), media::kOk);
  const std::vector<int> split = framesOfPackets(whole, spec.fps);
  ASSERT_GT(split.size(), 37u);
  RecordProperty("split_frame", split[37]);
  const std::map<int, std::uint64_t> played = playedPictures(b, spec.fps);
  for (int target : {34, 35, 36, 37, 38, 39, 40, 41, 38, 37, 36}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target << " (split frame " << split[37] << ")");
    const int shown = b.seekPaused(target);
    const std::int64_t position = positionOf(b);
    // A picture whose number reads is named by it (one the damage garbled
    // reads as none); a frame without a picture of its own shows a
    // neighbour's.
    if (shown >= 0) {
      EXPECT_EQ(position, shown);
    }
    EXPECT_LE(std::abs(position - target), 1);
    ASSERT_FALSE(b.callback->checksums().empty());
    if (played.count(static_cast<int>(position))) {
      EXPECT_EQ(b.callback->checksums().back(), played.at(static_cast<int>(position)))
          << "position " << position << " shows " << shown;
    }
  }
}

struct GarbledTimeCase {
  const char* name;
  VideoSpec spec;
  int garbled;  // the frame whose presentation time lies 168 frames later
};

void PrintTo(const GarbledTimeCase& c, std::ostream* os) { *os << c.name; }

class GarbledTime : public ::testing::TestWithParam<GarbledTimeCase> {
 protected:
  // A copy of the case's video whose garbled frame's presentation time was
  // moved 168 frames later, as a garbled header leaves it.
  std::string garbledCopy() {
    const GarbledTimeCase& c = GetParam();
    const std::string whole = mediatest::videoFor(c.spec);
    if (whole.empty()) return {};
    const std::string path = scratchPath(std::string("garbled_time_") + c.name + ".ts");
    std::string error;
    EXPECT_TRUE(testvideo::moveVideoTimes(
        whole, path,
        [&](int frame, bool decodeTime, int) { return !decodeTime && frame == c.garbled ? 168 : 0; },
        &error))
        << error;
    return path;
  }
};

// A transport stream one of whose frames carries a time garbled 168 frames
// later: that frame keeps the place its file position gives it (its time
// tells nothing of its place), and every frame shows its own picture under
// its own number, however it is reached: moved to from the start and from
// the end, stepped onto and past the garbled one, and played.
TEST_P(GarbledTime, TheOtherFramesKeepTheirNumbers) {
  const GarbledTimeCase& c = GetParam();
  const std::string path = garbledCopy();
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.spec.codec;
  Built b;
  ASSERT_TRUE(b.build(path));
  ASSERT_EQ(b.graph.CheckCapabilities(media::kCanSeekAbsolute), media::kOk);
  std::int64_t count = 0;
  ASSERT_EQ(b.graph.GetDuration(&count), media::kOk);
  ASSERT_EQ(count, c.spec.frames);
  const auto picture = [](int i) { return i; };
  ASSERT_TRUE(b.playToEnd(100.0));
  std::vector<int> all;
  for (int i = 0; i < count; ++i) all.push_back(picture(i));
  EXPECT_EQ(b.callback->numbers(), all);
  const int last = static_cast<int>(count) - 1;
  std::vector<std::pair<int, int>> moves = {{0, 40}, {last, 40}, {0, c.garbled + 9}, {last, 10}};
  for (int step = c.garbled - 2; step < c.garbled + 12; ++step) moves.push_back({step, step + 1});
  for (const auto& [from, to] : moves) {
    SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
    b.seekPaused(from);
    EXPECT_EQ(b.seekPaused(to), picture(to));
    EXPECT_EQ(positionOf(b), to);
  }
}

const GarbledTimeCase kGarbledTimeCases[] = {
    {"H264", shape("ts", "libx264", testvideo::Scene::Numbered, 250, 3, 50), 31},
    {"Mpeg2", shape("ts", "mpeg2video", testvideo::Scene::Numbered, 250, 2, 12), 31},
    // A keyframe: the frames of its group decode from the keyframe before.
    {"H264Keyframe", shape("ts", "libx264", testvideo::Scene::Numbered, 250, 3, 50), 50},
};

INSTANTIATE_TEST_SUITE_P(Shapes, GarbledTime, ::testing::ValuesIn(kGarbledTimeCases),
                         [](const ::testing::TestParamInfo<GarbledTimeCase>& info) {
                           return std::string(info.param.name);
                         });

// A keyframe whose time is garbled far off, out of its place in the file,
// keeps the place its file position gives it: the index lists every frame
// and every keyframe, that one under the frame it shows, found again by its
// byte position (its time is none of the file's), whether the garbled time
// lies past the end or on another keyframe's.
TEST(GarbledKeyframe, KeepsItsPlaceAndStartsADecoding) {
  const VideoSpec spec = shape("ts", "mpeg2video", testvideo::Scene::Numbered, 120, 2, 12);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  media::FrameIndex clean;
  ASSERT_NO_FATAL_FAILURE(mediatest::scanned(whole, &clean));
  ASSERT_GE(clean.keys().size(), 6u);
  const std::int64_t garbled = clean.keys()[3].display;
  const std::int64_t apart = clean.keys()[5].display - garbled;
  for (const std::int64_t by : {std::int64_t{5000}, apart}) {
    SCOPED_TRACE(testing::Message() << "moved by " << by);
    const std::string path = scratchPath("garbled_keyframe_" + std::to_string(by) + ".ts");
    std::string error;
    ASSERT_TRUE(testvideo::moveVideoTimes(
        whole, path,
        [&](int, bool decodeTime, int packet) {
          return !decodeTime && packet == static_cast<int>(clean.keys()[3].packet)
                     ? static_cast<int>(by)
                     : 0;
        },
        &error))
        << error;
    media::FrameIndex index;
    ASSERT_NO_FATAL_FAILURE(mediatest::scanned(path, &index));
    EXPECT_EQ(index.frameCount(), spec.frames);
    std::vector<std::int64_t> keys, expected;
    for (const media::KeyFrame& k : index.keys()) {
      keys.push_back(k.display);
      EXPECT_FALSE(index.packets()[k.packet].setAside) << "packet " << k.packet;
      EXPECT_EQ(k.byBytePosition, k.display == garbled) << "keyframe " << k.display;
    }
    for (const media::KeyFrame& k : clean.keys()) expected.push_back(k.display);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(index.packets()[clean.keys()[3].packet].pts, clean.packets()[clean.keys()[3].packet].pts);
  }
}

// A transport packet of the video marked as an error by the transport,
// its bytes left as they were: the demuxer marks the video packet it lies
// in, and no decoder says a word. The index keeps the mark, and a move into
// the marked packet's group decodes it on the one thread that gives its
// pictures, where a move into a clean group runs on the fast decoder's
// threads.
TEST(TransportErrorMarks, SendTheirGroupToTheExactDecoder) {
  const VideoSpec spec = shape("ts", "libx264", testvideo::Scene::Numbered, 120, 2, 30);
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  media::FrameIndex clean;
  ASSERT_NO_FATAL_FAILURE(mediatest::scanned(whole, &clean));
  for (const media::PacketInfo& p : clean.packets()) ASSERT_FALSE(p.corrupt);
  ASSERT_GE(clean.keys().size(), 4u);
  const std::string path = scratchPath("transport_error_mark.ts");
  std::string error;
  int videoTransportPackets = 0;
  ASSERT_TRUE(testvideo::garbleTransportPackets(
      whole, path, [&](int, std::uint8_t*) { ++videoTransportPackets; }, &error))
      << error;
  ASSERT_TRUE(testvideo::garbleTransportPackets(
      whole, path,
      [&](int number, std::uint8_t* packet) {
        if (number == videoTransportPackets * 5 / 8) packet[1] |= 0x80;
      },
      &error))
      << error;
  media::FrameIndex index;
  ASSERT_NO_FATAL_FAILURE(mediatest::scanned(path, &index));
  ASSERT_EQ(index.frameCount(), spec.frames);
  std::int64_t marked = -1;
  for (const media::PacketInfo& p : index.packets())
    if (p.corrupt) marked = index.displayOfPts(p.pts);
  ASSERT_GE(marked, 0) << "the demuxer marked no packet";
  const std::size_t markedGroup = index.keyBefore(marked);
  const std::size_t cleanGroup = markedGroup > 1 ? markedGroup - 2 : markedGroup + 2;
  ASSERT_LT(cleanGroup, index.keys().size() - 1);

  const FastDecoderThreads forced(4);
  Built b;
  ASSERT_TRUE(b.build(path));
  media::DecodeStart start;
  b.seekPaused(index.keys()[cleanGroup].display + 3);
  ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
  EXPECT_EQ(start.decoderThreads, 4);
  b.seekPaused(marked);
  ASSERT_EQ(b.graph.GetDecodeStart(&start), media::kOk);
  EXPECT_EQ(start.decoderThreads, 1);
  EXPECT_EQ(start.keyFrame, index.keys()[markedGroup].display);
}

// H.264 of real-looking footage at an ordinary bit rate (600 kbit/s at
// 320x192), the middle third of two P-frames overwritten with noise: on
// three or more frame threads the decoder conceals them with no error and
// no flag, and what it conceals them from depends on its threads' timing.
// Every playback shows the same pictures, on as many frame threads as a
// machine of eight cores runs.
TEST(DamagedShapes, H264WithNoiseInTwoFramesPlaysTheSamePicturesEachTime) {
  VideoSpec spec = shape("mp4", "libx264", testvideo::Scene::Panning, 150, 2, 50);
  spec.encoderParams = "bitrate=600";
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write libx264";
  const std::string path = mediatest::scratchDir() + "/h264_noise_in_two_frames.mp4";
  std::mt19937 noise(5);
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(
      whole, path, {51, 101},
      [&](AVPacket* p) {
        for (int i = p->size / 3; i < 2 * p->size / 3; ++i)
          p->data[i] = static_cast<std::uint8_t>(noise());
      },
      &error))
      << error;
  const FastDecoderThreads forced(9);
  std::map<int, std::uint64_t> first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(testing::Message() << "playback " << run);
    Built b;
    ASSERT_TRUE(b.build(path));
    const std::map<int, std::uint64_t> played = playedPictures(b, spec.fps);
    ASSERT_EQ(played.size(), 150u);
    if (run == 0) first = played;
    else EXPECT_EQ(framesWhosePictureChanged(first, played), "");
  }
}

}  // namespace

namespace {

// MPEG-4 Part 2 in an AVI, B-frames, a keyframe every 50 frames, whose
// fourth packet (a P-frame) a copy lost: the B-frame decoded after it lost
// its reference and makes no picture, so its frame (2) has none. Every other
// frame shows the picture FFmpeg's own decoding makes for its place, reached
// by a move or in playback; the move to frame 2 shows frame 3. The decoding
// kept waiting for frame 2 through the whole group, so playback showed two
// pictures and then the next group's, and a move to 2 landed on 48.
TEST(DamagedShapes, AviWithALostPFrameShowsEveryPictureThatDecodes) {
  VideoSpec spec = shape("avi", "mpeg4", testvideo::Scene::Numbered, 56, 1, 50);
  spec.width = 160;
  spec.height = 96;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string path = scratchPath("avi_mpeg4_lost_p_frame.avi");
  std::string error;
  ASSERT_TRUE(testvideo::dropVideoPackets(whole, path, {3}, &error)) << error;
  std::vector<std::uint64_t> oracle;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &oracle, &error)) << error;
  ASSERT_EQ(oracle.size(), 54u);
  // Frames 0 and 1, then frames 3 to 54 (55 packets, one for each frame).
  auto pictureOf = [&](int frame) { return oracle[static_cast<std::size_t>(frame < 2 ? frame : frame - 1)]; };

  Built b;
  ASSERT_TRUE(b.build(path));
  for (int target = 0; target <= 54; ++target) {
    SCOPED_TRACE(testing::Message() << "a move to frame " << target);
    b.seekPaused(target == 0 ? 54 : 0);
    b.callback->clear();
    b.seekPaused(target);
    const int landing = target == 2 ? 3 : target;
    EXPECT_EQ(positionOf(b), landing);
    ASSERT_FALSE(b.callback->checksums().empty());
    EXPECT_EQ(b.callback->checksums().back(), pictureOf(landing));
  }
  b.seekPaused(54);
  b.callback->clear();
  b.seekPaused(0);
  ASSERT_TRUE(b.playToEnd(100.0));
  EXPECT_EQ(b.callback->checksums(), oracle);
}

}  // namespace
