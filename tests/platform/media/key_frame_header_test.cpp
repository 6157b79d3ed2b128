// Whether a packet flagged as a keyframe holds a keyframe's header.
#include "platform/media/key_frame_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/platform/media/media_test_util.h"
#include "tests/support/test_video.h"

namespace {

// A picture header of coding type `type` (1: I, 2: P, 3: B) after its
// start code: a temporal reference of 5, the type, then the VBV delay.
std::vector<std::uint8_t> picture(int type) {
  const unsigned bits = (5u << 6) | (static_cast<unsigned>(type) << 3) | 0x7u;
  return {0, 0, 1, 0, static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFF), 0xFF, 0xF8};
}

std::vector<std::uint8_t> join(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::uint8_t> kSequence = {0, 0, 1, 0xB3, 0x0A, 0x00, 0x60, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const std::vector<std::uint8_t> kGroup = {0, 0, 1, 0xB8, 0x00, 0x08, 0x21, 0xC0};
const std::vector<std::uint8_t> kSlice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A};

struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool intact;
};

// MPEG-1/2: a keyframe starts with a header's start code (a sequence, group
// or picture header). The rest of a keyframe's picture that damage split
// off at a code of the system layer, or at a slice, is none; nor is a
// picture whose picture start code damage took (the parser flags its
// extension and slices as a keyframe), nor a B-picture first. Headers alone,
// without slices, are left as flagged.
TEST(KeyFrameHeader, Mpeg12KeyframeStartsWithAHeadersStartCode) {
  const Case cases[] = {
      {"SequenceGroupAndIPicture", join({kSequence, kGroup, picture(1), kSlice}), true},
      {"GroupAndIPicture", join({kGroup, picture(1), kSlice}), true},
      {"IPictureAlone", join({picture(1), kSlice}), true},
      // A picture header whose coding type damage changed still starts
      // its group.
      {"PPictureHeader", join({kSequence, kGroup, picture(2), kSlice}), true},
      {"SystemCodeFirst", join({{0, 0, 1, 0xE5, 0x13, 0xF9}, picture(1), kSlice}), false},
      {"SliceFirst", join({kSlice, picture(1)}), false},
      {"NoStartCode", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, false},
      {"SequenceAndGroupWithSlicesWithoutPicture", join({kSequence, kGroup, kSlice}), false},
      {"SequenceAndGroupAlone", join({kSequence, kGroup}), true},
      {"ExtensionAndSlicesWithoutPicture", join({{0, 0, 1, 0xB5, 0x81, 0x1F, 0xF3, 0x41, 0x80}, kSlice}), false},
      // A B-picture that a garbled pack merged with the keyframe after it:
      // the decoder decodes the B-picture, which has no reference where a
      // decoding begins. A B-type after the sequence and group headers is
      // a keyframe's type that damage changed, as above.
      {"BPictureFirstThenTheKeyframe", join({picture(3), kSlice, kSequence, kGroup, picture(1), kSlice}), false},
      {"BPictureHeaderAfterTheGroupHeader", join({kSequence, kGroup, picture(3), kSlice}), true},
  };
  for (const int codec : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(media::keyFrameHeaderIntact(codec, c.bytes.data(), static_cast<int>(c.bytes.size())), c.intact);
    }
  // Other codecs than those with a header to check are taken as flagged.
  const std::vector<std::uint8_t> rest = join({{0, 0, 1, 0xE5}, kSlice});
  EXPECT_TRUE(media::keyFrameHeaderIntact(AV_CODEC_ID_H264, rest.data(), static_cast<int>(rest.size())));
}

// An H.263 picture header: the picture start code, a temporal reference of
// 5, then PTYPE's two fixed bits, three flags and the source format (2:
// QCIF), followed by `rest`, each part `bits` wide, most significant first.
std::vector<std::uint8_t> h263Picture(unsigned format, std::vector<std::pair<unsigned, int>> rest) {
  std::vector<std::pair<unsigned, int>> parts = {{0x20, 22}, {5, 8}, {2, 2}, {0, 3}, {format, 3}};
  parts.insert(parts.end(), rest.begin(), rest.end());
  std::vector<std::uint8_t> out;
  int used = 8;
  for (const auto& [value, bits] : parts)
    for (int b = bits - 1; b >= 0; --b) {
      if (used == 8) out.push_back(0), used = 0;
      out.back() |= static_cast<std::uint8_t>(((value >> b) & 1u) << (7 - used++));
    }
  out.insert(out.end(), {0x12, 0x34, 0x56});  // the picture's data
  return out;
}

// H.263: only an intra picture's header starts a decoding. A plain PTYPE's
// coding type bit, or in an extended PTYPE (H.263+, source format 7) the
// picture type code, after the optional part where the update flag says
// it is there, tells it.
TEST(KeyFrameHeader, H263KeyframeIsAnIntraPicture) {
  const Case cases[] = {
      {"IntraPicture", h263Picture(2, {{0, 1}, {0, 4}}), true},
      {"InterPicture", h263Picture(2, {{1, 1}, {0, 4}}), false},
      {"ExtendedIntraWithItsOptionalPart", h263Picture(7, {{1, 3}, {0x8000, 18}, {0, 3}, {0, 6}}), true},
      {"ExtendedInterWithItsOptionalPart", h263Picture(7, {{1, 3}, {0x8000, 18}, {1, 3}, {0, 6}}), false},
      {"ExtendedIntraWithoutItsOptionalPart", h263Picture(7, {{0, 3}, {0, 3}, {0, 6}}), true},
      {"ExtendedInterWithoutItsOptionalPart", h263Picture(7, {{0, 3}, {1, 3}, {0, 6}}), false},
      {"ExtendedWithAReservedUpdateFlag", h263Picture(7, {{2, 3}, {0, 3}, {0, 6}}), false},
      {"NoPictureStartCode", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, false},
      {"CutShort", {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media::keyFrameHeaderIntact(AV_CODEC_ID_H263, c.bytes.data(), static_cast<int>(c.bytes.size())),
              c.intact);
  }
}

// The codecs of AVI files whose picture headers tell an intra picture: in a
// video FFmpeg writes with its index, the header tells a keyframe in
// exactly the packets the index flags.
TEST(KeyFrameHeader, AviCodecsHeadersTellTheIndexedKeyframes) {
  for (const char* encoder : mediatest::kAviCodecsWithIntraHeaders) {
    SCOPED_TRACE(encoder);
    testvideo::VideoSpec spec;
    spec.codec = encoder;
    spec.frames = 12;
    spec.gop = 5;
    spec.closedGop = false;
    const std::string path = mediatest::videoFor(spec);
    ASSERT_FALSE(path.empty());
    AVFormatContext* f = nullptr;
    ASSERT_GE(avformat_open_input(&f, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(f, nullptr), 0);
    AVPacket* p = av_packet_alloc();
    ASSERT_NE(p, nullptr);
    int keys = 0, others = 0;
    while (av_read_frame(f, p) >= 0) {
      const bool flagged = (p->flags & AV_PKT_FLAG_KEY) != 0;
      (flagged ? keys : others)++;
      EXPECT_EQ(media::keyFrameHeaderIntact(f->streams[p->stream_index]->codecpar->codec_id, p->data, p->size),
                flagged)
          << "packet at " << p->pos;
      av_packet_unref(p);
    }
    EXPECT_EQ(keys, 3);
    EXPECT_EQ(others, 9);
    av_packet_free(&p);
    avformat_close_input(&f);
  }
}

// A Cinepak frame header (flags, the coded size, the picture's size and the
// number of strips), then strips of ids `strips`, each of 12 header bytes
// and 4 of data; `extra` bytes between the frame header and the first strip
// (as some Sega FILM files have), and a coded size that says none.
std::vector<std::uint8_t> cinepakFrame(std::vector<std::uint8_t> strips, int extra = 0) {
  const int size = 10 + extra + 16 * static_cast<int>(strips.size());
  const int coded = size - extra;
  std::vector<std::uint8_t> out = {0,    static_cast<std::uint8_t>(coded >> 16), static_cast<std::uint8_t>(coded >> 8),
                                   static_cast<std::uint8_t>(coded), 0, 160, 0, 96, 0,
                                   static_cast<std::uint8_t>(strips.size())};
  out.insert(out.end(), static_cast<std::size_t>(extra), 0);
  if (extra == 6) std::copy_n(std::vector<std::uint8_t>{0xFE, 0, 0, 6, 0, 0}.begin(), 6, out.end() - 6);
  for (const std::uint8_t id : strips)
    out.insert(out.end(), {id, 0, 0, 16, 0, 0, 0, 0, 0, 48, 0, 160, 0x30, 0, 0, 4});
  return out;
}

// What a header tells where no video the tests write has it: MS-MPEG-4
// version 1's start code before the picture type; Cinepak frames with an
// inter strip among intra ones, with a Sega FILM file's extra bytes, or
// without strips; headers cut short.
TEST(KeyFrameHeader, HeadersNoWrittenVideoHas) {
  struct CodecCase {
    const char* name;
    int codec;
    std::vector<std::uint8_t> bytes;
    bool intact;
  };
  const CodecCase cases[] = {
      // Start code, frame number 3, then picture type 0 (intra) or 1.
      {"MsMpeg4V1Intra", AV_CODEC_ID_MSMPEG4V1, {0, 0, 1, 0, 0x18, 0x3F}, true},
      {"MsMpeg4V1Inter", AV_CODEC_ID_MSMPEG4V1, {0, 0, 1, 0, 0x1A, 0x3F}, false},
      {"MsMpeg4V1WithoutStartCode", AV_CODEC_ID_MSMPEG4V1, {0, 0, 2, 0, 0x18, 0x3F}, false},
      {"MsMpeg4V3CutShort", AV_CODEC_ID_MSMPEG4V3, {0x00}, false},
      {"Wmv2Intra", AV_CODEC_ID_WMV2, {0x7F, 0xFF}, true},
      {"Wmv2Inter", AV_CODEC_ID_WMV2, {0x80, 0x00}, false},
      {"CinepakIntraStrips", AV_CODEC_ID_CINEPAK, cinepakFrame({0x10, 0x10}), true},
      {"CinepakAnInterStrip", AV_CODEC_ID_CINEPAK, cinepakFrame({0x10, 0x11}), false},
      {"CinepakSegaFilmTwoBytes", AV_CODEC_ID_CINEPAK, cinepakFrame({0x10}, 2), true},
      {"CinepakSegaFilmSixBytes", AV_CODEC_ID_CINEPAK, cinepakFrame({0x10, 0x10}, 6), true},
      {"CinepakNoStrips", AV_CODEC_ID_CINEPAK, cinepakFrame({}), false},
      {"CinepakStripCutShort", AV_CODEC_ID_CINEPAK, {0, 0, 0, 26, 0, 160, 0, 96, 0, 1, 0x10, 0, 0, 16}, false},
      {"ZmbvKeyWithoutItsFormat", AV_CODEC_ID_ZMBV, {0x01, 0, 1}, false},
      {"Ffv1FlagJustSet", AV_CODEC_ID_FFV1, {0x7F, 0x80}, true},
      {"Ffv1FlagJustClear", AV_CODEC_ID_FFV1, {0x7F, 0x7F}, false},
      {"SnowCutShort", AV_CODEC_ID_SNOW, {0xFF}, false},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media::keyFrameHeaderIntact(c.codec, c.bytes.data(), static_cast<int>(c.bytes.size())), c.intact);
  }
}

}  // namespace
