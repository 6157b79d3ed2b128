// Which frames of an animated PNG start a decoding, as their frame control
// chunks tell.
#include "platform/media/animated_png.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/platform/media/media_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The canvas size handed to the codec parameters; a frame of exactly this size placed at 0,0
// covers the whole canvas.
constexpr int kWidth = 160;
constexpr int kHeight = 96;

// Writes v big-endian, as PNG chunk lengths and fields are stored: 26 becomes 00 00 00 1A.
void put32(Bytes* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

// A packet as FFmpeg's demuxer gives it: the frame control chunk, then the
// frame's data chunk (its contents do not matter here).
Bytes framePacket(std::uint32_t sequence, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                  std::uint8_t dispose, std::uint8_t blend) {
  Bytes p;
  // The frame control chunk's data is 26 bytes: five 32-bit fields (sequence, width, height, x,
  // y), a 16-bit delay numerator and denominator, then one byte each for dispose and blend.
  put32(&p, 26);
  p.insert(p.end(), {'f', 'c', 'T', 'L'});
  for (std::uint32_t v : {sequence, w, h, x, y}) put32(&p, v);
  // A delay of 1/25 second, then the dispose and blend bytes that the cases vary.
  p.insert(p.end(), {0, 1, 0, 25, dispose, blend});
  put32(&p, 0);  // the chunk's CRC, not checked
  // A frame data chunk of 4 bytes holding only its sequence number, 1, followed by a zero CRC.
  put32(&p, 4);
  p.insert(p.end(), {'f', 'd', 'A', 'T', 0, 0, 0, 1});
  put32(&p, 0);
  return p;
}

// Keeps the first size bytes. Taking 30 bytes of a frame packet leaves the 8 header bytes and 22
// of the 26 data bytes, so the delay denominator, dispose and blend bytes are gone.
Bytes cutTo(Bytes packet, std::size_t size) {
  packet.resize(size);
  return packet;
}

struct Case {
  const char* what;
  Bytes packet;
  bool startsDecoding;
};

TEST(AnimatedPng, AFrameStartsADecodingOnlyWhereItAndTheNextFrameNeedNothingBefore) {
  const mediatest::CodecParameters apng(AV_CODEC_ID_APNG, {}, kWidth, kHeight);
  AVCodecParameters* par = apng.par;
  // The values of APNG's dispose and blend operations as the frame control chunk carries them.
  enum : std::uint8_t { None = 0, Background = 1, Previous = 2 };
  enum : std::uint8_t { Source = 0, Over = 1 };
  // A frame covering the whole canvas from 0,0 with Source blending and a disposal other than
  // Previous gives true. So does a first frame (sequence 0), whatever it holds. A packet whose
  // control chunk is missing or cut short is also reported as starting a decoding.
  const std::vector<Case> cases = {
      {"whole canvas replaced, kept", framePacket(7, kWidth, kHeight, 0, 0, None, Source), true},
      {"whole canvas replaced, then cleared", framePacket(7, kWidth, kHeight, 0, 0, Background, Source), true},
      {"whole canvas replaced, then the older canvas handed on",
       framePacket(7, kWidth, kHeight, 0, 0, Previous, Source), false},
      {"whole canvas blended over, then cleared", framePacket(7, kWidth, kHeight, 0, 0, Background, Over), false},
      {"part of the canvas", framePacket(7, kWidth, kHeight - 2, 0, 0, None, Source), false},
      {"the canvas's size placed off its corner", framePacket(7, kWidth, kHeight, 0, 2, None, Source), false},
      {"the first frame, whatever it hands on", framePacket(0, kWidth, kHeight, 0, 0, Previous, Over), true},
      {"no frame control chunk first", Bytes{0, 0, 0, 4, 'f', 'd', 'A', 'T', 0, 0, 0, 1, 0, 0, 0, 0}, true},
      {"a frame control chunk cut short", cutTo(framePacket(7, kWidth, 8, 0, 0, Previous, Source), 30), true},
  };
  // Each mismatch is reported with the case's description.
  for (const Case& c : cases)
    EXPECT_EQ(media::apngFrameStartsDecoding(par, c.packet.data(), static_cast<int>(c.packet.size())),
              c.startsDecoding)
        << c.what;
  const Bytes handsOn = framePacket(7, kWidth, kHeight, 0, 0, Previous, Source);
  // The packet that gives false as APNG gives true once the codec is plain PNG, so the check
  // applies only to APNG.
  par->codec_id = AV_CODEC_ID_PNG;
  EXPECT_TRUE(media::apngFrameStartsDecoding(par, handsOn.data(), static_cast<int>(handsOn.size())))
      << "another codec";
}

}  // namespace
