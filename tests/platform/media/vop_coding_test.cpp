#include "platform/media/vop_coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/platform/media/media_test_util.h"
#include "tests/support/video_corpus.h"

using media::VopCodingReader;

namespace {

// Writes MPEG-4 Part 2 headers bit by bit.
class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (count_ % 8));
      ++count_;
    }
  }
  void startCode(std::uint8_t code) {
    align();
    put(0x000001, 24);
    put(code, 8);
  }
  // The packet: what was written, then a few bytes of picture data (none
  // where `bare`).
  std::vector<std::uint8_t> packet(bool bare = false) {
    align();
    if (!bare) bytes_.insert(bytes_.end(), {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A});
    return bytes_;
  }

 private:
  void align() {
    while (count_ % 8 != 0) put(0, 1);
  }
  std::vector<std::uint8_t> bytes_;
  int count_ = 0;
};

constexpr int kResolution = 25;  // ticks a second: times in 5 bits
constexpr int kBits = 5;

// A VOL header of a rectangular, progressive 160x96 layer.
void writeLayer(BitWriter& w, int resolution = kResolution) {
  w.startCode(0x20);
  w.put(0, 1);   // random accessible
  w.put(1, 8);   // simple object type
  w.put(0, 1);   // no object layer identifier
  w.put(1, 4);   // square pixels
  w.put(0, 1);   // no control parameters
  w.put(0, 2);   // rectangular
  w.put(1, 1);
  w.put(static_cast<std::uint32_t>(resolution), 16);
  w.put(1, 1);
  w.put(0, 1);  // no fixed rate
  w.put(1, 1);
  w.put(160, 13);
  w.put(1, 1);
  w.put(96, 13);
  w.put(1, 1);
  w.put(0, 1);  // progressive
  w.put(1, 1);  // no overlapped motion compensation
  w.put(0, 1);  // no sprites
  w.put(0, 1);  // 8 bits
  w.put(0, 1);  // H.263 quantisation
  w.put(1, 1);  // no complexity estimation
  w.put(1, 1);  // no resync markers
  w.put(0, 1);  // no data partitioning
  w.put(0, 1);  // no scalability
}

enum Type { I = 0, P = 1, B = 2, S = 3 };

// A VOP header as an encoder writes it, each field as given.
struct Vop {
  Type type;
  int seconds = 0;  // modulo time base
  int increment = 0;
  int bits = kBits;
  bool coded = true;
  int qscale = 4, fcode = 1, bcode = 1;
  bool cut = false;   // the packet ends after the coded flag
  bool bare = false;  // no picture data after the header: the bits past it read as zeros
};

void writeVop(BitWriter& w, const Vop& v) {
  w.startCode(0xB6);
  w.put(v.type, 2);
  for (int s = 0; s < v.seconds; ++s) w.put(1, 1);
  w.put(0, 1);
  w.put(1, 1);
  w.put(static_cast<std::uint32_t>(v.increment), v.bits);
  w.put(1, 1);
  w.put(v.coded ? 1 : 0, 1);
  if (!v.coded || v.cut) return;
  if (v.type == P) w.put(0, 1);  // rounding
  w.put(0, 3);                   // intra DC threshold
  w.put(static_cast<std::uint32_t>(v.qscale), 5);
  if (v.type != I) w.put(static_cast<std::uint32_t>(v.fcode), 3);
  if (v.type == B) w.put(static_cast<std::uint32_t>(v.bcode), 3);
}

std::vector<std::uint8_t> vopPacket(const Vop& v, bool withLayer = false) {
  BitWriter w;
  if (withLayer) writeLayer(w);
  writeVop(w, v);
  return w.packet(v.cut || v.bare);
}

bool makes(VopCodingReader& reader, const std::vector<std::uint8_t>& packet) {
  return reader.makesPicture(packet.data(), packet.size());
}

// A keyframe with its VOL at time 0 and a P-VOP at 3 ticks: a B-VOP read
// next lies between them at 1 or 2.
VopCodingReader afterTwoReferences() {
  VopCodingReader reader(nullptr, 0);
  EXPECT_TRUE(makes(reader, vopPacket({I, 0, 0}, true)));
  EXPECT_TRUE(makes(reader, vopPacket({P, 0, 3})));
  return reader;
}

TEST(VopCoding, CodedVopsMakePictures) {
  VopCodingReader reader = afterTwoReferences();
  EXPECT_TRUE(makes(reader, vopPacket({B, 0, 1})));
  EXPECT_TRUE(makes(reader, vopPacket({B, 0, 2})));
  EXPECT_TRUE(makes(reader, vopPacket({P, 0, 6})));
  EXPECT_TRUE(makes(reader, vopPacket({S, 0, 9})));  // a sprite VOP without sprites reads as a P-VOP
}

struct RefusedCase {
  const char* name;
  Vop vop;
  bool made;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class VopCodingRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(VopCodingRefused, AsTheDecoderTakesIt) {
  VopCodingReader reader = afterTwoReferences();
  EXPECT_EQ(makes(reader, vopPacket(GetParam().vop)), GetParam().made);
}

const RefusedCase kRefusedCases[] = {
    {"AWholeP", {P, 0, 6}, true},
    {"APNotCoded", {.type = P, .increment = 6, .coded = false}, false},
    {"ABNotCoded", {.type = B, .increment = 1, .coded = false}, false},
    {"NoQuantiser", {.type = P, .increment = 6, .qscale = 0}, false},
    {"NoForwardRange", {.type = P, .increment = 6, .fcode = 0}, false},
    {"NoBackwardRange", {.type = B, .increment = 1, .bcode = 0}, false},
    // Its header ends at the quantiser: a range read after it would be 0.
    {"AnIHasNoRangesToRead", {.type = I, .increment = 6, .bare = true}, true},
    {"CutShortAfterTheCodedFlag", {.type = P, .seconds = 2, .increment = 6, .cut = true}, false},
    // The decoder takes a B-VOP outside its two references for one read
    // out of order (after a seek) and skips it.
    {"ABAfterItsReferences", {B, 0, 5}, false},
    {"ABOnItsLaterReference", {B, 0, 3}, false},
    {"ABASecondLate", {B, 1, 1}, false},
};

INSTANTIATE_TEST_SUITE_P(Fields, VopCodingRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VopCoding, APacketWithoutAVopMakesNone) {
  VopCodingReader reader = afterTwoReferences();
  const std::vector<std::uint8_t> slices = {0x5A, 0x00, 0x00, 0x01, 0xB2, 0x41, 0x42, 0x5A};
  EXPECT_FALSE(makes(reader, slices));
  const std::vector<std::uint8_t> empty;
  EXPECT_FALSE(makes(reader, empty));
  EXPECT_TRUE(makes(reader, vopPacket({B, 0, 1})));
}

// A reference VOP whose time damage set back: the decoder keeps the gap
// between the last two references in 16 bits, a negative one wraps to a
// long gap, and a B-VOP after the earlier reference is decoded.
TEST(VopCoding, AGapSetBackWrapsAsTheDecoderKeepsIt) {
  VopCodingReader reader(nullptr, 0);
  EXPECT_TRUE(makes(reader, vopPacket({I, 0, 10}, true)));
  EXPECT_TRUE(makes(reader, vopPacket({P, 0, 4})));
  EXPECT_TRUE(makes(reader, vopPacket({B, 0, 17})));
}

// Where the bits after a VOP's time do not fit the VOL's count, the decoder
// guesses the count from them and keeps it for the VOPs after, until they
// do not fit it either.
TEST(VopCoding, TheTimeBitsGuessedAreKept) {
  VopCodingReader reader(nullptr, 0);
  EXPECT_TRUE(makes(reader, vopPacket({I, 0, 0}, true)));
  EXPECT_TRUE(makes(reader, vopPacket({.type = P, .increment = 4, .bits = 3})));
  EXPECT_FALSE(makes(reader, vopPacket({.type = B, .increment = 2, .bits = 3, .coded = false})));
  EXPECT_TRUE(makes(reader, vopPacket({.type = B, .increment = 2, .bits = 3})));
}

// The VOL in the stream's global headers (MP4, Matroska, an AVI with a
// global header) sets the bits of the times in the packets.
TEST(VopCoding, TheGlobalHeadersVolSetsTheTimeBits) {
  BitWriter layer;
  writeLayer(layer, 30000);  // times in 15 bits
  const std::vector<std::uint8_t> extradata = layer.packet(true);
  VopCodingReader reader(extradata.data(), extradata.size());
  EXPECT_TRUE(makes(reader, vopPacket({.type = I, .increment = 1001, .bits = 15})));
  EXPECT_FALSE(makes(reader, vopPacket({.type = P, .increment = 3003, .bits = 15, .coded = false})));
  EXPECT_TRUE(makes(reader, vopPacket({.type = P, .increment = 3003, .bits = 15})));
}

TEST(VopCoding, AVolWithoutTimeResolutionIsRefused) {
  VopCodingReader reader(nullptr, 0);
  BitWriter w;
  writeLayer(w, 0);
  writeVop(w, {I, 0, 0});
  EXPECT_FALSE(makes(reader, w.packet()));
}

// The packets of which FFmpeg's decoder, given the file's packets in order
// on one thread, makes no picture: their places in decode order.
std::set<int> packetsWithoutPicture(const std::string& path, int* count) {
  std::set<int> without;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return without;
  avformat_find_stream_info(fc, nullptr);
  const int stream = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fc->streams[stream]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, fc->streams[stream]->codecpar);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  std::set<int> made;
  int n = 0;
  const auto receive = [&] {
    while (avcodec_receive_frame(ctx, f) >= 0) made.insert(static_cast<int>(f->pts));
  };
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == stream) {
      p->pts = p->dts = n++;
      avcodec_send_packet(ctx, p);
      receive();
    }
    av_packet_unref(p);
  }
  avcodec_send_packet(ctx, nullptr);
  receive();
  for (int i = 0; i < n; ++i)
    if (!made.count(i)) without.insert(i);
  *count = n;
  av_frame_free(&f);
  av_packet_free(&p);
  avcodec_free_context(&ctx);
  avformat_close_input(&fc);
  return without;
}

// The packets the reader says the decoder makes no picture of.
std::set<int> packetsTheReaderRefuses(const std::string& path) {
  std::set<int> refused;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return refused;
  avformat_find_stream_info(fc, nullptr);
  const int stream = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = fc->streams[stream]->codecpar;
  VopCodingReader reader(par->extradata, par->extradata_size > 0 ? static_cast<std::size_t>(par->extradata_size) : 0);
  AVPacket* p = av_packet_alloc();
  int n = 0;
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == stream) {
      if (!reader.makesPicture(p->data, static_cast<std::size_t>(p->size))) refused.insert(n);
      ++n;
    }
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return refused;
}

// DivX-style AVIs (MPEG-4 Part 2 with 0-3 B-frames) with bits flipped in
// their packets or their first bytes: the reader names, packet for packet,
// those FFmpeg's decoder makes no picture of (keyframes among them).
TEST(VopCoding, NamesThePacketsTheDecoderMakesNoPictureOf) {
  using testvideo::CorpusVideo;
  using testvideo::Damage;
  int refusedSeen = 0, videos = 0;
  for (int s = 1; s <= 5; ++s)
    for (const Damage damage : {Damage::FlippedBits, Damage::DamagedHeader})
      for (int b = 0; b <= 3; ++b) {
        CorpusVideo v;
        v.codec = "mpeg4";
        v.container = "avi";
        v.width = 160;
        v.height = 96;
        v.frames = 60 + 7 * s + b;
        v.gop = 12 + 6 * b;
        v.bFrames = b;
        v.damage = damage;
        v.seed = static_cast<std::uint32_t>(6607 * s + 31 * static_cast<int>(damage) + b);
        std::string path, error;
        if (!testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) GTEST_SKIP() << error;
        int count = 0;
        const std::set<int> without = packetsWithoutPicture(path, &count);
        ASSERT_GT(count, 0) << v.name();
        EXPECT_EQ(packetsTheReaderRefuses(path), without) << v.name();
        refusedSeen += static_cast<int>(without.size());
        ++videos;
      }
  EXPECT_EQ(videos, 40);
  EXPECT_GT(refusedSeen, 20);  // the damage reaches the headers
}

}  // namespace
