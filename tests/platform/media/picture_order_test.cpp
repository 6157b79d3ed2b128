#include "platform/media/picture_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/platform/media/media_test_util.h"

using media::PictureHeader;
using media::PictureOrdering;

namespace {

// One packet in decode order: 'I' a keyframe, 'P' a reference picture, 'B'
// a B-picture, '?' a packet whose header could not be read ('K' such a
// keyframe), '-' a packet that makes no picture (a piece split off the
// picture before it), or a picture order count given as a number.
struct Packet {
  char type;
  int count = 0;
};

struct OrderCase {
  const char* name;
  PictureOrdering ordering;
  std::vector<Packet> packets;
  std::vector<std::int64_t> display;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class DisplayOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DisplayOrder, FollowsTheHeaders) {
  std::vector<PictureHeader> headers;
  std::vector<bool> keys;
  for (const Packet& p : GetParam().packets) {
    PictureHeader h;
    h.known = p.type != '?' && p.type != 'K' && p.type != '-';
    h.noPicture = p.type == '-';
    h.bFrame = p.type == 'B';
    h.orderCount = p.count;
    headers.push_back(h);
    keys.push_back(p.type == 'I' || p.type == 'K');
  }
  EXPECT_EQ(media::displayOrder(GetParam().ordering, headers, keys), GetParam().display);
}

constexpr auto kTypes = PictureOrdering::PictureTypes;
constexpr auto kCounts = PictureOrdering::OrderCount;

const OrderCase kOrderCases[] = {
    {"ReferencesWaitForTheirBFrames", kTypes,
     {{'I'}, {'P'}, {'B'}, {'B'}, {'P'}, {'B'}, {'B'}}, {0, 3, 1, 2, 6, 4, 5}},
    // An unreadable packet that fits in the run of B-frames around it is
    // one of them; one that would make the run longer than any other is a
    // reference picture.
    {"UnreadableBFrame", kTypes,
     {{'I'}, {'P'}, {'?'}, {'B'}, {'P'}, {'B'}, {'B'}}, {0, 3, 1, 2, 6, 4, 5}},
    {"UnreadableReference", kTypes,
     {{'I'}, {'P'}, {'B'}, {'B'}, {'?'}, {'B'}, {'B'}, {'P'}, {'B'}, {'B'}},
     {0, 3, 1, 2, 6, 4, 5, 9, 7, 8}},
    // A piece of a picture without a header of its own (damage split it off
    // the B-picture before) holds no reference picture back: the P-frame
    // held is shown after the B-picture that follows the piece, as the
    // decoder shows it. Taken for a reference picture (it would make the
    // run of B-pictures longer than any other), it put the P-frame before.
    {"PieceWithoutPictureHoldsNothingBack", kTypes,
     {{'I'}, {'P'}, {'B'}, {'B'}, {'P'}, {'B'}, {'-'}, {'B'}, {'P'}, {'B'}, {'B'}},
     {0, 3, 1, 2, 7, 4, 5, 6, 10, 8, 9}},
    // Counts restart at each IDR picture; a missing count takes the place
    // the others leave free in their step.
    {"CountsRestartAtKeyframes", kCounts,
     {{'I', 0}, {'P', 4}, {'B', 2}, {'I', 0}, {'P', 4}, {'B', 2}}, {0, 2, 1, 3, 5, 4}},
    {"UnreadableCount", kCounts,
     {{'I', 0}, {'P', 8}, {'B', 4}, {'B', 2}, {'?'}, {'P', 16}, {'B', 12}, {'B', 10}, {'B', 14}},
     {0, 4, 2, 1, 3, 8, 6, 5, 7}},
    {"UnreadableIdrPicture", kCounts,
     {{'I', 0}, {'P', 4}, {'B', 2}, {'K'}, {'P', 4}, {'B', 2}, {'P', 8}, {'B', 6}},
     {0, 2, 1, 3, 5, 4, 7, 6}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return std::string(info.param.name);
                         });

// An MPEG-1 or MPEG-2 picture in decode order: 'I', 'P' or 'B', its
// picture header's coding type; in lower case the same picture with that
// type garbled to `garbled` (none of I, P and B). With `codingExtension`
// (MPEG-2), its picture coding extension names the motion codes the
// encoder writes: 15 (none) for every direction the picture does not
// predict from; without (MPEG-1, or MPEG-2 whose extension was lost), the
// slice follows the picture header. `extensionCode`: the start code damage
// made of the coding extension's (0xB5 where it left it whole).
std::vector<std::uint8_t> mpegPicture(char type, int garbled, bool codingExtension,
                                      std::uint8_t extensionCode = 0xB5) {
  const char upper = static_cast<char>(type & ~0x20);
  const int coded = type != upper ? garbled : upper == 'I' ? 1 : upper == 'P' ? 2 : 3;
  const unsigned header = (static_cast<unsigned>(coded) << 3) | 0x7u;
  const std::uint8_t forward = upper == 'I' ? 0xF : 0x1;
  const std::uint8_t backward = upper == 'B' ? 0x1 : 0xF;
  std::vector<std::uint8_t> bytes = {0, 0, 1, 0x00, 0x00, static_cast<std::uint8_t>(header), 0xFF, 0xF8};
  if (codingExtension)
    bytes.insert(bytes.end(), {0, 0, 1, extensionCode, static_cast<std::uint8_t>(0x80 | forward),
                               static_cast<std::uint8_t>(forward << 4 | backward),
                               static_cast<std::uint8_t>(backward << 4 | 0x3), 0x41, 0x80});
  bytes.insert(bytes.end(), {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
  return bytes;
}

// Hands `bytes` to `parser` as one packet, flagged as a keyframe where
// `key` says; what the parser reads of it.
PictureHeader readPacket(media::PictureParser& parser, AVPacket* packet, const std::vector<std::uint8_t>& bytes,
                         bool key) {
  av_packet_unref(packet);
  EXPECT_EQ(av_new_packet(packet, static_cast<int>(bytes.size())), 0);
  std::copy(bytes.begin(), bytes.end(), packet->data);
  packet->flags = key ? AV_PKT_FLAG_KEY : 0;
  const PictureHeader header = parser.read(packet);
  av_packet_unref(packet);
  return header;
}

struct GarbledTypeCase {
  const char* name;
  const char* pictures;
  int garbled;
  std::vector<std::int64_t> display;
  AVCodecID codec = AV_CODEC_ID_MPEG2VIDEO;
  bool codingExtension = true;
};

// The start codes of slices of a 96-line picture (six rows of macroblocks):
// the last row's, and the first row below the picture.
constexpr std::uint8_t kLastRowSlice = 0x06;
constexpr std::uint8_t kSliceBelow = 0x07;

// FFmpeg's MPEG-2 decoder takes a picture whose coding type damage garbled
// to none of I, P and B for the type its coding extension's motion codes
// tell (a B-picture where it predicts backward), and shows it in that
// type's place; the display order read from the headers holds it there.
// Taken for a reference picture, such a B-picture held the P-picture
// before it back past itself, the two frames' pictures swapped. Without a
// coding extension (MPEG-1, or one that was lost) the decoder makes no
// picture of it and keeps its reference pictures as they were: it holds
// nothing back and takes its place as a B-picture would. Taken for a
// reference picture, a garbled P-picture was shown after the B-pictures
// decoded after it, which the decoder shows before the P-picture held, and
// a garbled B-picture held back the P-picture before it. In the pictures
// a digit marks one whose coding extension's start code damage made that
// of a slice: '1' of the last row of macroblocks, '2' of the first row
// below the picture, where the decoder gives the packet up and makes no
// picture of it (the P-picture taken for a reference picture held the one
// before past the two B-pictures after it, which the decoder shows first).
TEST(DisplayOrderFromHeaders, GarbledPictureTypeIsTheOneTheDecoderTakes) {
  const GarbledTypeCase cases[] = {
      {"BPicture", "IPBBPBb", 4, {0, 3, 1, 2, 6, 4, 5}},
      {"BPictureTypeZero", "IPBbPBB", 0, {0, 3, 1, 2, 6, 4, 5}},
      {"PPicture", "IPBBpBB", 7, {0, 3, 1, 2, 6, 4, 5}},
      {"IPicture", "iPBBPBB", 5, {0, 3, 1, 2, 6, 4, 5}},
      {"MpegOneWithoutExtension", "IPBBpBBPbB", 4, {0, 6, 1, 2, 3, 4, 5, 9, 7, 8},
       AV_CODEC_ID_MPEG1VIDEO, false},
      {"MpegOneTypeZero", "IPBBpBBPbB", 0, {0, 6, 1, 2, 3, 4, 5, 9, 7, 8}, AV_CODEC_ID_MPEG1VIDEO,
       false},
      {"MpegTwoExtensionLost", "IPBBpBBPbB", 7, {0, 6, 1, 2, 3, 4, 5, 9, 7, 8},
       AV_CODEC_ID_MPEG2VIDEO, false},
      {"SliceOfTheLastRowForExtension", "IPBBP1BBPBB", 0, {0, 3, 1, 2, 6, 4, 5, 9, 7, 8}},
      {"SliceBelowThePictureForExtension", "IPBBP2BBPBB", 0, {0, 6, 1, 2, 3, 4, 5, 9, 7, 8}},
  };
  const mediatest::CodecParameters params(AV_CODEC_ID_NONE, {}, 160, 96);
  AVCodecParameters* par = params.par;
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  for (const GarbledTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    par->codec_id = c.codec;
    media::PictureParser parser(par, 3600, true);
    for (const char* type = c.pictures; *type; ++type) {
      const char mark = type[1];
      const std::uint8_t code = mark == '1' ? kLastRowSlice : mark == '2' ? kSliceBelow : 0xB5;
      readPacket(parser, packet, mpegPicture(*type, c.garbled, c.codingExtension, code), (*type & ~0x20) == 'I');
      if (code != 0xB5) ++type;
    }
    ASSERT_EQ(parser.ordering(), PictureOrdering::PictureTypes);
    EXPECT_EQ(parser.displayOrder(), c.display);
  }
  av_packet_free(&packet);
}

// MPEG-2 packets cut as a program stream's demuxer cuts them: headers and
// slices after their start codes.
const std::vector<std::uint8_t> kSequence = {0, 0, 1, 0xB3, 0x0A, 0x00, 0x60, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const std::vector<std::uint8_t> kGroup = {0, 0, 1, 0xB8, 0x00, 0x08, 0x64, 0xC0};
const std::vector<std::uint8_t> kIPicture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
const std::vector<std::uint8_t> kCodingExtension = {0, 0, 1, 0xB5, 0x83, 0x31, 0x13, 0x41, 0x80};
const std::vector<std::uint8_t> kSlice = {0, 0, 1, 0x01, 0x13, 0xF9, 0x05, 0x29, 0x48, 0x8B};
// A code of the system layer (a private stream's PES start) that damage
// left inside a picture's slices.
const std::vector<std::uint8_t> kSystemCode = {0, 0, 1, 0xE5, 0x13, 0xF9, 0x05, 0x29};

std::vector<std::uint8_t> join(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A packet holding two picture headers, as FFmpeg's parser cuts one where
// damage broke the first picture's slices and it read on into the next
// picture: the decoder ignores the second header and decodes its slices
// into the first picture. A B-picture's first (the next a P-picture's) is
// a B-picture shown as it is decoded, not a reference picture held back,
// also where the packet is flagged as a keyframe (the next picture an
// I-picture, whose slices the decoder ignores: no decoding starts there).
// One whose first header is a reference picture's and the second a
// B-picture's keeps the type the parser gives it. A first header whose type damage
// garbled gives the type the decoder takes for it (MPEG-2: guessed from its
// coding extension, a B-picture's here; MPEG-1: none, so no picture, which
// holds nothing back), not the second's.
TEST(DisplayOrderFromHeaders, TwoPictureHeadersInAPacketTakeTheFirstsType) {
  const std::vector<std::int64_t> asReference = {0, 2, 1, 4, 3, 6, 5, 8, 7};
  const std::vector<std::int64_t> asB = {0, 2, 1, 6, 3, 4, 5, 8, 7};
  const struct {
    const char* name;
    char first, second;
    bool key;
    bool bFrame;
  } cases[] = {
      {"BPictureThenAPPicture", 'B', 'P', false, true},
      {"BPictureThenAKeyframe", 'B', 'I', true, true},
      {"PPictureThenABPicture", 'P', 'B', false, true},
      {"GarbledBPictureThenAPPicture", 'b', 'P', false, true},
  };
  const mediatest::CodecParameters params(AV_CODEC_ID_NONE, {}, 160, 96);
  AVCodecParameters* par = params.par;
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  for (const auto& c : cases) {
    for (const AVCodecID codec : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO}) {
      SCOPED_TRACE(codec == AV_CODEC_ID_MPEG1VIDEO ? "MPEG-1" : "MPEG-2");
      SCOPED_TRACE(c.name);
      const bool extension = codec == AV_CODEC_ID_MPEG2VIDEO;
      par->codec_id = codec;
      media::PictureParser parser(par, 3600, true);
      std::vector<std::uint8_t> broken = mpegPicture(c.first, 0, extension);
      broken.resize(broken.size() - 8);  // its slice's start code lost
      broken.insert(broken.end(), {0x12, 0x34, 0x56});
      const std::vector<std::uint8_t> merged = join({broken, mpegPicture(c.second, 0, extension)});
      const std::vector<std::vector<std::uint8_t>> packets = {
          mpegPicture('I', 0, extension), mpegPicture('P', 0, extension), mpegPicture('B', 0, extension),
          mpegPicture('P', 0, extension), mpegPicture('B', 0, extension), merged,
          mpegPicture('B', 0, extension), mpegPicture('P', 0, extension), mpegPicture('B', 0, extension)};
      for (std::size_t i = 0; i < packets.size(); ++i) readPacket(parser, packet, packets[i], i == 0 || (c.key && i == 5));
      EXPECT_EQ(parser.headers()[5].bFrame, c.bFrame);
      EXPECT_EQ(parser.displayOrder(), c.bFrame ? asB : asReference);
    }
  }
  av_packet_free(&packet);
}

struct PieceCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool key;                   // flagged as a keyframe by the demuxer
  bool timesInPacketHeaders;  // from a transport or program stream
  bool noPicture;
};

// Read after an intact keyframe, a packet without a picture header of its
// own is a piece of the picture before it, which FFmpeg's decoder makes no
// picture of, whatever its keyframe flag says, unless it starts with a
// header of the video stream (decodings start there). The rest of a
// keyframe that damage split at a code of the system layer is flagged as a
// keyframe too, and is such a piece; so is a picture whose header damage
// garbled, from its coding extension on. Elsewhere than in a transport or
// program stream the packets are the muxer's own, and left as read.
TEST(PictureParser, Mpeg2PacketWithoutPictureHeaderMakesNoPictureUnlessItStartsAGroup) {
  const PieceCase cases[] = {
      {"Keyframe", join({kSequence, kGroup, kIPicture, kSlice}), true, true, false},
      {"PieceOfAPicture", join({kSlice, kSlice}), false, true, true},
      {"PictureFromItsCodingExtension", join({kCodingExtension, kSlice}), false, true, true},
      {"KeyframesRestAtASystemCode", join({kSystemCode, kSlice}), true, true, true},
      {"KeyframesRestAtASlice", join({kSlice, kSlice}), true, true, true},
      {"KeyframeHeadersWithoutPicture", join({kSequence, kGroup}), true, true, false},
      {"KeyframesRestOutsideProgramStreams", join({kSystemCode, kSlice}), true, false, false},
  };
  const mediatest::CodecParameters params(AV_CODEC_ID_MPEG2VIDEO, {}, 160, 96);
  AVCodecParameters* par = params.par;
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  const auto read = [&](media::PictureParser& parser, const std::vector<std::uint8_t>& bytes, bool key) {
    return readPacket(parser, packet, bytes, key);
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    media::PictureParser parser(par, 3600, c.timesInPacketHeaders);
    EXPECT_TRUE(read(parser, join({kSequence, kGroup, kIPicture, kSlice}), true).known);
    const PictureHeader h = read(parser, c.bytes, c.key);
    EXPECT_EQ(h.noPicture, c.noPicture);
    EXPECT_EQ(parser.headers().back().noPicture, c.noPicture);
  }
  av_packet_free(&packet);
}

// The frame rate MPEG-1/2's sequence header states (its frame rate code;
// 3 is 25 frames a second), read from the first one: FFmpeg's guess from
// the decode times doubles where damage leaves two of them half a frame
// apart. None before a sequence header is read, nor for other codecs.
TEST(PictureParser, StatesTheSequenceHeadersFrameRate) {
  const mediatest::CodecParameters params(AV_CODEC_ID_NONE, {}, 160, 96);
  AVCodecParameters* par = params.par;
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  const auto read = [&](media::PictureParser& parser, const std::vector<std::uint8_t>& bytes) {
    readPacket(parser, packet, bytes, false);
  };
  std::vector<std::uint8_t> thirty = kSequence;
  thirty[7] = 0x15;  // frame rate code 5: 30 frames a second
  for (const AVCodecID codec : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO}) {
    par->codec_id = codec;
    media::PictureParser parser(par, 3600, true);
    read(parser, join({kIPicture, kSlice}));
    EXPECT_EQ(parser.statedRate(), (std::pair<int, int>{0, 0}));
    read(parser, join({kSequence, kGroup, kIPicture, kSlice}));
    EXPECT_EQ(parser.statedRate(), (std::pair<int, int>{25, 1}));
    // A later sequence header, damaged or not, changes nothing.
    read(parser, join({thirty, kGroup, kIPicture, kSlice}));
    EXPECT_EQ(parser.statedRate(), (std::pair<int, int>{25, 1}));
  }
  par->codec_id = AV_CODEC_ID_MPEG4;
  media::PictureParser mpeg4(par, 3600, false);
  read(mpeg4, join({kSequence, kGroup, kIPicture, kSlice}));
  EXPECT_EQ(mpeg4.statedRate(), (std::pair<int, int>{0, 0}));
  av_packet_free(&packet);
}

}  // namespace
