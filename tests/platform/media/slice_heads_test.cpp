// The short copy of an HEVC packet framed by unit lengths: units other
// than slices whole, slices cut to their first bytes.
#include "platform/media/slice_heads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// One unit of `type` and `size` bytes (its two header bytes included),
// after its length in `lengthSize` bytes; the payload counts up.
Bytes unit(int type, std::size_t size, int lengthSize) {
  Bytes out;
  for (int b = lengthSize; b-- > 0;) out.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
  out.push_back(static_cast<std::uint8_t>(type << 1));
  out.push_back(1);
  for (std::size_t i = 2; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes copyOf(const Bytes& in, int lengthSize) {
  AVPacket* p = av_packet_alloc();
  EXPECT_EQ(av_new_packet(p, static_cast<int>(in.size())), 0);
  std::copy(in.begin(), in.end(), p->data);
  p->pts = 1234;
  p->flags = AV_PKT_FLAG_KEY;
  AVPacket* c = media::sliceHeadsOf(p, lengthSize);
  EXPECT_NE(c, nullptr);
  Bytes out(c->data, c->data + c->size);
  EXPECT_EQ(c->pts, 1234);
  EXPECT_EQ(c->flags, AV_PKT_FLAG_KEY);
  av_packet_free(&c);
  av_packet_free(&p);
  return out;
}

constexpr int kVps = 32, kSei = 39, kIdrSlice = 19, kTrailSlice = 1;
constexpr std::size_t kHead = media::kSliceHeadBytes;

TEST(SliceHeads, SlicesAreCutToTheirHeadsAndOtherUnitsKeptWhole) {
  struct Case {
    const char* name;
    Bytes in, expected;
    int lengthSize;
  };
  const Case cases[] = {
      {"ParameterSetAndLongSlice", join({unit(kVps, 24, 4), unit(kIdrSlice, 300, 4)}),
       join({unit(kVps, 24, 4), unit(kIdrSlice, kHead, 4)}), 4},
      {"ShortSliceWhole", join({unit(kSei, 40, 4), unit(kTrailSlice, 20, 4)}),
       join({unit(kSei, 40, 4), unit(kTrailSlice, 20, 4)}), 4},
      {"TwoSlicesBothCut", join({unit(kTrailSlice, 100, 4), unit(kTrailSlice, 90, 4)}),
       join({unit(kTrailSlice, kHead, 4), unit(kTrailSlice, kHead, 4)}), 4},
      {"TwoByteLengths", join({unit(kVps, 10, 2), unit(kIdrSlice, 500, 2)}),
       join({unit(kVps, 10, 2), unit(kIdrSlice, kHead, 2)}), 2},
      {"OneByteLengths", join({unit(kTrailSlice, 200, 1)}), join({unit(kTrailSlice, kHead, 1)}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copyOf(c.in, c.lengthSize), c.expected);
  }
}

// A length that runs past the packet's end (damage), or a packet ending
// inside a length, leaves the rest as it stands: the parser reads what it
// would have read of the whole packet.
TEST(SliceHeads, ALengthPastTheEndKeepsTheRestAsItStands) {
  Bytes cutShort = join({unit(kVps, 12, 4), unit(kTrailSlice, 200, 4)});
  cutShort.resize(cutShort.size() - 50);
  EXPECT_EQ(copyOf(cutShort, 4), cutShort);
  Bytes endsInLength = join({unit(kTrailSlice, 100, 4), Bytes{0, 0}});
  EXPECT_EQ(copyOf(endsInLength, 4), join({unit(kTrailSlice, kHead, 4), Bytes{0, 0}}));
  EXPECT_EQ(copyOf(Bytes{}, 4), Bytes{});
}

}  // namespace
