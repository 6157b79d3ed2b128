// Damage met on frame threads, placed: a frame thread logs what it meets in
// the packet it decodes, while pictures of earlier packets are still on
// their way out of the other threads. Those pictures are the video's; only
// pictures of the damaged packet and later ones are decoded again, on the
// exact decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "platform/media/decoder_set.h"
#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/video_damage.h"

namespace {

using mediatest::Built;
using testvideo::VideoSpec;

// Keeps the decoder threads the test chose until the scope ends.
struct DecoderThreads {
  explicit DecoderThreads(int n) { media::setDecoderThreadsForTests(n); }
  ~DecoderThreads() { media::setDecoderThreadsForTests(0); }
};

// The middle third of a packet's bytes overwritten with garbage (the same
// for every run), as a bad sector read back leaves it: H.264 logs errors
// decoding it and conceals the rest of the group.
void garbleMiddleThird(AVPacket* packet) {
  std::mt19937 random(static_cast<std::uint32_t>(packet->size));
  for (int i = packet->size / 3; i < 2 * packet->size / 3; ++i)
    packet->data[i] = static_cast<std::uint8_t>(random());
}

// A 640x360 H.264 video (the panning scene at 2 Mbit/s) of three groups of
// 50 frames, whose first P-frame after the second keyframe (packet 51 in
// file order) is garbled, played from its first frame to its last with the
// fast decoder on nine frame threads (what FFmpeg picks on eight cores), as
// the first playback after opening is (nothing known of the damage yet).
// A frame thread logs the damage while the last pictures of the group
// before are still on their way out of the other threads: they are taken
// as FFmpeg's own decode makes them, and that group is not decoded a second
// time from its keyframe on the one-thread exact decoder, which doubled
// what each damaged group cost (a minute of 720p with ten damaged groups
// then played past a minute on a busy machine).
constexpr int kThreads = 9, kGop = 50, kFrames = 3 * kGop;

TEST(FrameThreadDamage, GroupBeforeTheDamageIsDecodedOnce) {
  VideoSpec spec;
  spec.container = "mp4";
  spec.codec = "libx264";
  spec.width = 640;
  spec.height = 360;
  spec.frames = kFrames;
  spec.gop = kGop;
  spec.bFrames = 2;
  spec.scene = testvideo::Scene::Panning;
  spec.encoderParams = "bitrate=2000";
  if (!testvideo::canWrite(spec)) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec;
  const std::string clean = mediatest::videoFor(spec);
  ASSERT_FALSE(clean.empty());
  const std::string path = mediatest::scratchDir() + "/frame_thread_damage.mp4";
  std::string error;
  ASSERT_TRUE(testvideo::damageVideoPackets(clean, path, {kGop + 1}, garbleMiddleThird, &error)) << error;
  std::vector<std::uint64_t> oracle;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &oracle, &error)) << error;
  ASSERT_EQ(oracle.size(), static_cast<std::size_t>(kFrames));

  DecoderThreads chosen(kThreads);
  Built b;
  ASSERT_TRUE(b.build(path));
  const std::uint64_t sentBefore = media::packetsSentForTests();
  b.seekPaused(0);
  ASSERT_TRUE(b.playToEnd(1000.0));
  const std::uint64_t sent = media::packetsSentForTests() - sentBefore;

  const std::vector<int> numbers = b.callback->numbers();
  const std::vector<std::uint64_t> sums = b.callback->checksums();
  ASSERT_EQ(sums.size(), static_cast<std::size_t>(kFrames)) << "one picture for every frame";
  // The groups around the damaged one, clean, as FFmpeg decodes them; the
  // damaged group's concealed pictures depend on where a decoding began.
  for (int frame = 0; frame < kFrames; ++frame) {
    if (frame >= kGop && frame < 2 * kGop) continue;
    EXPECT_EQ(sums[frame], oracle[frame]) << "frame " << frame;
  }
  // Every packet once, and the damaged group's first packets again on the
  // exact decoder (the fast one showed the damage some fifteen packets in:
  // 165 in all); the group before decoded again as well made 223 to 227.
  EXPECT_LT(sent, static_cast<std::uint64_t>(kFrames + kGop / 2)) << "packets handed to decoders";
}

}  // namespace
