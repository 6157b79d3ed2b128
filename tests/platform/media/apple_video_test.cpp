// Which Apple Video (RPZA) frames start a decoding, as their opcodes tell.
#include "platform/media/apple_video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/platform/media/media_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame of a 16x8 picture (8 blocks): the marker, the chunk's size, then
// the opcodes given.
Bytes frame(const Bytes& opcodes) {
  // The size counts the four header bytes too and is stored big-endian in three bytes after the
  // 0xE1 marker: three opcodes make size 7, giving E1 00 00 07.
  const auto size = static_cast<std::uint32_t>(opcodes.size() + 4);
  Bytes f = {0xE1, static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
             static_cast<std::uint8_t>(size)};
  f.insert(f.end(), opcodes.begin(), opcodes.end());
  return f;
}

// Thirty-two bytes, read as sixteen two-byte colours, draw one block.
Bytes sixteenColours() {
  Bytes b(32, 0x11);
  b[0] = 0x12;  // top bit clear: the first colour's high byte
  return b;
}

// Concatenation, so the cases read as sequences of opcodes.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* what;
  Bytes packet;
  bool startsDecoding;
};

TEST(AppleVideo, AFrameStartsADecodingOnlyWhereItDrawsEveryBlock) {
  // 16x8 pixels in 4x4 blocks make 4 x 2 = 8 blocks, the count a frame must draw.
  const mediatest::CodecParameters rpza(AV_CODEC_ID_RPZA, {}, 16, 8);
  AVCodecParameters* par = rpza.par;
  const Bytes oneColourRun = {0xA7, 0x7C, 0x00};                      // 8 blocks of one colour
  // 0xC3 draws 3 + 1 = 4 blocks from the two colours that follow, and each block then takes 4
  // index bytes, 16 in all.
  const Bytes fourColourRun = Bytes{0xC3, 0x7C, 0x00, 0x03, 0xE0} + Bytes(16, 0x1B);  // 4 blocks
  const Bytes fourColourBlock = Bytes{0x7C, 0x00, 0x83, 0xE0} + Bytes(4, 0xE4);      // 1 block
  // "Every kind" draws 4 + 1 + 1 + 2 = 8 blocks. 0x83 and 0x80 skip blocks, leaving them from the
  // frame before, while a skip after all 8 are drawn changes nothing. A frame cut short, or one
  // holding an unknown opcode, is reported as starting a decoding.
  const std::vector<Case> cases = {
      {"one run of one colour", frame(oneColourRun), true},
      {"every kind of block", frame(fourColourRun + fourColourBlock + sixteenColours() + Bytes{0xA1, 0, 0}), true},
      {"blocks kept from the frame before", frame(Bytes{0xA3, 0x7C, 0x00, 0x83}), false},
      {"a skip after drawn blocks", frame(fourColourRun + Bytes{0x80} + Bytes{0xA2, 0, 0}), false},
      {"a skip past the last block", frame(oneColourRun + Bytes{0x80}), true},
      {"cut short", frame(Bytes{0xA3, 0x7C, 0x00}), true},
      {"an opcode no frame holds", frame(Bytes{0xE3, 0x7C, 0x00, 0x83}), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::rpzaFrameStartsDecoding(par, c.packet.data(), static_cast<int>(c.packet.size())),
              c.startsDecoding)
        << c.what;
  const Bytes keeps = frame(Bytes{0x87});
  // A frame that only skips, false under RPZA, gives true once the codec is SMC, so the check
  // applies only to RPZA.
  par->codec_id = AV_CODEC_ID_SMC;
  EXPECT_TRUE(media::rpzaFrameStartsDecoding(par, keeps.data(), static_cast<int>(keeps.size()))) << "another codec";
}

}  // namespace
