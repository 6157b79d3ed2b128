// The palette each packet of a paletted video is handed out with.
#include "platform/media/palette_carrier.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace {

constexpr std::size_t kPaletteBytes = AVPALETTE_SIZE;

struct Packet {
  explicit Packet(std::int64_t pos) : p(av_packet_alloc()) { p->pos = pos; }
  ~Packet() { av_packet_free(&p); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  AVPacket* p;
};

// Gives the packet a palette whose every byte is `shade`.
void givePalette(AVPacket* p, std::uint8_t shade) {
  std::uint8_t* side = av_packet_new_side_data(p, AV_PKT_DATA_PALETTE, kPaletteBytes);
  ASSERT_NE(side, nullptr);
  std::memset(side, shade, kPaletteBytes);
}

// The shade of the palette the packet carries; -1 for none.
int shadeOf(const AVPacket* p) {
  std::size_t size = 0;
  const std::uint8_t* side = av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, &size);
  return side && size == kPaletteBytes ? side[0] : -1;
}

TEST(PaletteCarrier, APacketGetsThePaletteInEffectAtItsPlace) {
  media::PaletteCarrier carrier;
  Packet before(10);
  EXPECT_TRUE(carrier.carry(before.p));
  EXPECT_EQ(shadeOf(before.p), -1) << "a video without a palette is left as it is";

  // The file read through once: a palette with the first packet, a change
  // at byte 5000.
  for (const auto& [pos, shade] : std::vector<std::pair<std::int64_t, std::uint8_t>>{{1000, 7}, {5000, 9}}) {
    Packet p(pos);
    givePalette(p.p, shade);
    EXPECT_TRUE(carrier.carry(p.p));
    EXPECT_EQ(shadeOf(p.p), shade) << "a packet's own palette is kept";
  }
  const struct {
    std::int64_t pos;
    int shade;
  } cases[] = {{1000, 7}, {3000, 7}, {5000, 9}, {90000, 9}, {500, 7}, {-1, 7}};
  for (const auto& c : cases) {
    Packet p(c.pos);
    EXPECT_TRUE(carrier.carry(p.p));
    EXPECT_EQ(shadeOf(p.p), c.shade) << "packet at byte " << c.pos;
  }
}

TEST(PaletteCarrier, APaletteThatCannotBeAddedIsAFailure) {
  media::PaletteCarrier carrier;
  Packet first(0);
  givePalette(first.p, 3);
  ASSERT_TRUE(carrier.carry(first.p));
  Packet next(100);
  av_max_alloc(kPaletteBytes / 2);
  const bool carried = carrier.carry(next.p);
  av_max_alloc(INT_MAX);
  EXPECT_FALSE(carried);
  EXPECT_EQ(shadeOf(next.p), -1);
}

}  // namespace
