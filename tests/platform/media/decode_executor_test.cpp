// Where a decoding starts after the demuxer was sought to a keyframe, on
// files FFmpeg's own muxers wrote.
#include <gtest/gtest.h>

#include <string>

#include "platform/media/decode_executor.h"
#include "platform/media/frame_index.h"
#include "platform/media/video_input.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/test_video.h"

namespace {

using testvideo::VideoSpec;

VideoSpec programStream(const char* container, const char* codec, int width, int height, int bitRate, int gop) {
  VideoSpec s;
  s.container = container;
  s.codec = codec;
  s.width = width;
  s.height = height;
  s.frames = 100;
  s.bFrames = 2;
  s.gop = gop;
  s.bitRate = bitRate;
  s.closedGop = false;
  s.scene = testvideo::Scene::NoisyNumbered;  // pictures that span many packs, as on a disc
  return s;
}

// Sought to a keyframe's time, an MPEG program stream's demuxer lands on
// the pack where the keyframe's picture begins, after the tail of the
// picture before it: it hands out that tail first, with the times the
// pack's header gives the keyframe, then the keyframe whole, without a
// presentation time. Where frames are counted by decode times (the 320x192
// stream, whose keyframe of frame 75 starts no packet header), a keyframe
// that starts none is read with the decode time of the picture before it.
// A start at each keyframe begins at that keyframe, by one of the ways the
// reader tries; taken for one the demuxer cannot start at, a group whose
// damage sends its decoding back to its keyframe had nowhere to be decoded
// again from, and showed the fast decoder's pictures.
TEST(DecodeStarts, EveryKeyframeOfAProgramStreamStartsADecodingAtIt) {
  const VideoSpec streams[] = {programStream("vob", "mpeg2video", 160, 96, 4000000, 12),
                               programStream("svcd", "mpeg2video", 160, 96, 2500000, 12),
                               programStream("vcd", "mpeg1video", 160, 96, 1150000, 15),
                               programStream("vob", "mpeg2video", 320, 192, 2000000, 15)};
  for (const VideoSpec& spec : streams) {
    SCOPED_TRACE(mediatest::specName(spec));
    const std::string path = mediatest::videoFor(spec);
    if (path.empty()) continue;  // this FFmpeg build cannot write it
    media::VideoInput input;
    media::FrameIndex index;
    ASSERT_NO_FATAL_FAILURE(mediatest::scanned(path, &index, &input));
    ASSERT_GE(index.keys().size(), 3u);
    media::DecodeExecutor exec(input, index, true, true);
    ASSERT_TRUE(exec.allocated());
    for (std::size_t k = 0; k < index.keys().size(); ++k) {
      const std::int64_t key = index.keys()[k].display;
      // The ways the reader tries, in turn, up to one that starts there;
      // the way that did is kept for the file, as the reader keeps it.
      std::int64_t found = -1;
      for (int pass = 0; pass < exec.seekWays(media::Origin{false, k}) && found < 0; ++pass) {
        ASSERT_TRUE(exec.reach(media::Origin{false, k}, pass)) << "keyframe " << key;
        found = exec.findStartKey(key, key).display;
        if (found >= 0) exec.keepSeekWay(pass);
      }
      EXPECT_EQ(found, key);
    }
  }
}

}  // namespace
