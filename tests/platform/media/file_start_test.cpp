// What a decoding from a file's start makes no picture of, learnt within a
// budget of packets before the first keyframe.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/file_start.h"
#include "platform/media/picture_order.h"
#include "platform/media/random_access.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/stream_copy.h"
#include "tests/support/video_corpus.h"

namespace {

// Reads every video packet of `path` through a FileStart and returns what it
// learnt (and, where `made` is given, the FileStart's other findings);
// `garble`, where given, changes the packet at `place` in decode order
// before the FileStart sees it. False when the file cannot be read.
struct Findings {
  bool picturesBeforeKey = false;
  std::size_t madeUpPictureAfter = 0;
  int firstKeyPlace = -1;  // the first packet flagged as a keyframe, in decode order
};
bool learn(const std::string& path, std::vector<std::size_t>* places, Findings* made = nullptr,
           const std::function<bool(AVPacket*, std::size_t)>& garble = nullptr) {
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fc, nullptr) >= 0;
  const int video = ok ? av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  AVPacket* p = av_packet_alloc();
  ok = ok && video >= 0 && p;
  if (ok) {
    const AVCodecParameters* par = fc->streams[video]->codecpar;
    media::FileStart start(par->width, par->height);
    // The picture headers tell MPEG-1/2's B-pictures, as the index reads them.
    media::PictureParser pictures(par, 0, (fc->iformat->flags & AVFMT_TS_DISCONT) != 0);
    const bool mpeg12 = par->codec_id == AV_CODEC_ID_MPEG1VIDEO || par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    std::size_t place = 0;
    int firstKey = -1;
    while (ok && av_read_frame(fc, p) >= 0) {
      if (p->stream_index == video) {
        if (garble) ok = garble(p, place);
        if (firstKey < 0 && (p->flags & AV_PKT_FLAG_KEY)) firstKey = static_cast<int>(place);
        ++place;
        const int recovery = (p->flags & AV_PKT_FLAG_KEY) ? media::recoveryFrameCount(par, p->data, p->size) : 0;
        start.see(p, mpeg12 && pictures.read(p).bFrame, recovery,
                  media::holdsReferencePicture(par, p->data, p->size));
      }
      av_packet_unref(p);
    }
    *places = start.packetsWithoutPicture(par, avcodec_find_decoder(par->codec_id));
    if (made) *made = {start.picturesBeforeKey(), start.madeUpPictureAfter(), firstKey};
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return ok;
}

// H.264 copied from a frame that is no keyframe: the packets before the next
// keyframe make no picture, and are learnt up to the budget (600 packets,
// or as many pictures of 960x540 as 600 of 720x576 hold pixels: 480); one
// more spends it, and nothing is learnt. The whole video, which begins with
// its keyframe, teaches nothing either.
TEST(FileStart, LearnsThePacketsBeforeTheFirstKeyframeWithinItsBudget) {
  const struct Budget {
    int width, height;
    int gop;      // the keyframe after the cut
    int leading;  // the most packets learnt before it
  } budgets[] = {{64, 64, 1000, 600}, {960, 540, 500, 480}};
  for (const Budget& budget : budgets) {
    SCOPED_TRACE(testing::Message() << budget.width << "x" << budget.height);
    testvideo::VideoSpec spec;
    spec.container = "mkv";
    spec.codec = "libx264";
    spec.width = budget.width;
    spec.height = budget.height;
    spec.frames = budget.gop + 10;
    spec.gop = budget.gop;
    const std::string whole = mediatest::videoFor(spec);
    if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write H.264";
    std::vector<std::size_t> places;
    ASSERT_TRUE(learn(whole, &places));
    EXPECT_TRUE(places.empty());
    for (const int leading : {budget.leading, budget.leading + 1}) {
      SCOPED_TRACE(testing::Message() << leading << " packets before the keyframe");
      const std::string cut = mediatest::scratchDir() + "/file_start_" + std::to_string(budget.width) +
                              "_" + std::to_string(leading) + ".mkv";
      std::string error;
      ASSERT_TRUE(testvideo::copyFromStartTime(whole, cut, (budget.gop - leading) / 25.0,
                                               testvideo::CopyStart::AnyPacketAfter, &error))
          << error;
      ASSERT_TRUE(learn(cut, &places));
      std::vector<std::size_t> expected;
      if (leading <= budget.leading)
        for (std::size_t i = 0; i < static_cast<std::size_t>(leading); ++i) expected.push_back(i);
      EXPECT_EQ(places, expected);
    }
  }
}

// An MPEG-2 transport stream cut at a transport packet 59% in (63 frames of
// 352x288 in groups of 8 with 2 B-frames), then bits flipped: its first 6
// packets come before any sequence header and make no picture; one of the
// flipped bits moves a slice of the first keyframe below the picture, and
// FFmpeg's decoder hands out no picture of that keyframe, though it decodes
// the pictures after it. The 6 packets are learnt; the keyframe is a frame
// that brings no picture, not one of the start's. Nothing was learnt, as
// from a decoding that makes no picture at all: the 6 packets were numbered
// as frames, and every move to one of them showed a later frame's picture.
TEST(FileStart, LearnsTheStartWhenDamageLeavesItsKeyframeWithoutAPicture) {
  testvideo::CorpusVideo v;
  v.codec = "mpeg2video";
  v.container = "ts";
  v.width = 352;
  v.height = 288;
  v.frames = 63;
  v.gop = 8;
  v.bFrames = 2;
  v.recording = testvideo::Recording::TsCutAtPacket;
  v.recordedFrom = 59;
  v.damage = testvideo::Damage::FlippedBits;
  v.seed = 3421980740u;
  std::string path, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  std::vector<std::size_t> places;
  ASSERT_TRUE(learn(path, &places));
  EXPECT_EQ(places, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

// A DVD program stream (MPEG-2, 320x192 at 700 kbit/s, open groups of 15
// with 2 B-frames) cut at a pack half way: its first keyframe starts no
// PES, so it has no time, and the two B-pictures after it refer to the
// group before; FFmpeg's decoder makes no picture of them, nor of the
// packets before the keyframe. Both are learnt: the start once ended at a
// keyframe without a time, and the B-pictures were numbered as frames.
TEST(FileStart, LearnsTheLeadingBPicturesOfAKeyframeWithoutATime) {
  testvideo::CorpusVideo v;
  v.codec = "mpeg2video";
  v.container = "vob";
  v.width = 320;
  v.height = 192;
  v.frames = 100;
  v.gop = 15;
  v.bFrames = 2;
  v.bitRate = 700000;
  v.closedGop = false;
  v.recording = testvideo::Recording::PsCutAtPack;
  v.recordedFrom = 50;
  std::string path, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  std::vector<std::size_t> places;
  Findings found;
  ASSERT_TRUE(learn(path, &places, &found));
  const int key = found.firstKeyPlace;
  ASSERT_GT(key, 0);
  std::vector<std::size_t> expected;
  for (int i = 0; i < key; ++i) expected.push_back(static_cast<std::size_t>(i));
  expected.push_back(static_cast<std::size_t>(key) + 1);
  expected.push_back(static_cast<std::size_t>(key) + 2);
  EXPECT_EQ(places, expected);
}

// Turns the coding type of the first MPEG-1/2 picture header in `p` to
// that of a B-picture, and takes the packet's keyframe flag, as damage to
// that header does: the demuxer's parser flags I-pictures alone.
bool codeFirstPictureAsB(AVPacket* p) {
  if (av_packet_make_writable(p) < 0) return false;
  for (int i = 0; i + 5 < p->size; ++i) {
    if (p->data[i] != 0 || p->data[i + 1] != 0 || p->data[i + 2] != 1 || p->data[i + 3] != 0) continue;
    // Ten bits of temporal reference, then three of coding type (3: B).
    p->data[i + 5] = static_cast<std::uint8_t>((p->data[i + 5] & ~0x38) | (3 << 3));
    p->flags &= ~AV_PKT_FLAG_KEY;
    return true;
  }
  return false;
}

// An MPEG-2 video (96x64, 40 frames in groups of 15 with 2 B-frames) whose
// first I-picture's header reads as a B-picture: FFmpeg's decoder makes up
// both of its references and makes a picture of every packet before the
// next keyframe, and, when the first P-picture comes, hands out the later
// reference it made up (a blank picture, stamped as the first packet) as
// well. The start is learnt: every packet makes a picture, one more picture
// follows packet 0's. Nothing was learnt (two pictures of packet 0 tell
// nothing, as MPEG-4 Part 2's B-frames made without references): the
// frames before the next keyframe showed its picture. The clean video
// begins with its keyframe and teaches nothing.
TEST(FileStart, LearnsTheReferenceMadeUpForAFirstPictureCodedAsB) {
  testvideo::VideoSpec spec;
  spec.container = "mkv";
  spec.codec = "mpeg2video";
  spec.frames = 40;
  spec.gop = 15;
  spec.bFrames = 2;
  const std::string path = mediatest::videoFor(spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write MPEG-2";
  std::vector<std::size_t> places;
  Findings clean, garbled;
  ASSERT_TRUE(learn(path, &places, &clean));
  EXPECT_TRUE(places.empty());
  EXPECT_FALSE(clean.picturesBeforeKey);
  EXPECT_EQ(clean.madeUpPictureAfter, SIZE_MAX);
  ASSERT_TRUE(learn(path, &places, &garbled,
                    [](AVPacket* p, std::size_t place) { return place != 0 || codeFirstPictureAsB(p); }));
  EXPECT_TRUE(places.empty());
  EXPECT_TRUE(garbled.picturesBeforeKey);
  EXPECT_EQ(garbled.madeUpPictureAfter, 0u);
}

}  // namespace
