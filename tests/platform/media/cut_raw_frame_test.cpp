// A paletted uncompressed frame cut short by the file's end, handed on whole.
#include "platform/media/cut_raw_frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "tests/platform/media/media_test_util.h"

namespace {

// Owns one AVPacket and frees it when it leaves scope. Copying is deleted so the packet is never
// freed twice.
struct Packet {
  explicit Packet(int size, std::uint8_t fill) : p(av_packet_alloc()) {
    EXPECT_EQ(av_new_packet(p, size), 0);
    // Every byte gets the fill value, so the test can tell the packet's own bytes from the zeros
    // added.
    for (int i = 0; i < size; ++i) p->data[i] = fill;
  }
  ~Packet() { av_packet_free(&p); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  AVPacket* p;
};

struct Case {
  const char* name;
  int format;  // AVPixelFormat
  int bits;    // bits a pixel as coded
  unsigned tag;
  int width, height;
  int packetBytes;
  int expectedBytes;  // after completing; the rest zeros
};

TEST(CutRawFrame, AShortPalettedFrameIsCompletedWithZeros) {
  // The size expected is rows of whole bytes times the height: 5 pixels of 4 bits are 20 bits,
  // rounded up to 3 bytes, times 4 rows gives 12; 20 pixels of 1 bit likewise give 3 x 8 = 24.
  // These keep their size: a packet already that long, an empty one, a 24-bit format, another tag,
  // a zero size, and a frame whose bytes exceed what a packet's int size holds.
  const Case cases[] = {
      {"8 bits, a third of the frame", AV_PIX_FMT_PAL8, 8, 0, 96, 64, 2048, 96 * 64},
      {"8 bits, one byte short", AV_PIX_FMT_PAL8, 8, 0, 96, 64, 96 * 64 - 1, 96 * 64},
      {"QuickTime's raw tag", AV_PIX_FMT_PAL8, 8, MKTAG('r', 'a', 'w', ' '), 96, 64, 100, 96 * 64},
      {"4 bits, odd width: rows of whole bytes", AV_PIX_FMT_PAL8, 4, 0, 5, 4, 7, 3 * 4},
      {"1 bit", AV_PIX_FMT_PAL8, 1, 0, 20, 8, 10, 3 * 8},
      {"a whole frame", AV_PIX_FMT_PAL8, 8, 0, 96, 64, 96 * 64, 96 * 64},
      {"rows padded past the width", AV_PIX_FMT_PAL8, 8, 0, 94, 64, 96 * 64, 96 * 64},
      {"empty: repeats the frame before", AV_PIX_FMT_PAL8, 8, 0, 96, 64, 0, 0},
      {"24 bits: the decoder refuses it short", AV_PIX_FMT_BGR24, 24, 0, 96, 64, 2048, 2048},
      {"another tag", AV_PIX_FMT_PAL8, 8, MKTAG('P', 'A', 'L', '8'), 96, 64, 2048, 2048},
      {"no size", AV_PIX_FMT_PAL8, 8, 0, 0, 0, 2048, 2048},
      {"a frame larger than a packet holds", AV_PIX_FMT_PAL8, 8, 0, 65536, 65536, 2048, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh parameters for each case, with format, bits and tag set afterwards.
    mediatest::CodecParameters codec(AV_CODEC_ID_RAWVIDEO, {}, c.width, c.height);
    codec.par->format = c.format;
    codec.par->bits_per_coded_sample = c.bits;
    codec.par->codec_tag = c.tag;
    Packet packet(c.packetBytes, 0x5a);
    // The call succeeds in every case here, including those it leaves unchanged; only a failed
    // growth returns false.
    ASSERT_TRUE(media::completeCutRawFrame(codec.par, packet.p));
    ASSERT_EQ(packet.p->size, c.expectedBytes);
    const std::vector<std::uint8_t> bytes(packet.p->data, packet.p->data + packet.p->size);
    for (int i = 0; i < packet.p->size; ++i)
      ASSERT_EQ(bytes[static_cast<std::size_t>(i)], i < c.packetBytes ? 0x5a : 0) << "byte " << i;
  }
}

TEST(CutRawFrame, AFrameThatCannotBeGrownIsAFailure) {
  mediatest::CodecParameters codec(AV_CODEC_ID_RAWVIDEO, {}, 96, 64);
  codec.par->format = AV_PIX_FMT_PAL8;
  codec.par->bits_per_coded_sample = 8;
  Packet packet(2048, 1);
  // Caps FFmpeg allocations at 4096 bytes, below the 96 x 64 = 6144 bytes the completed frame
  // needs, so growing the packet fails.
  av_max_alloc(4096);
  const bool completed = media::completeCutRawFrame(codec.par, packet.p);
  // Restores the limit before checking, so the cap does not carry over into later tests.
  av_max_alloc(INT_MAX);
  EXPECT_FALSE(completed);
}

}  // namespace
