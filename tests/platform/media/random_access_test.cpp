// Whether an H.264 or HEVC packet flagged as a keyframe holds a picture a
// decoding can start at, and whether an H.264 packet holds a slice at all.
#include "platform/media/random_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/platform/media/media_test_util.h"
#include "tests/support/video_corpus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// How the NAL units of a packet are framed: lengths of `lengthSize` bytes
// before each (the configuration record says how many), or start codes
// (lengthSize 0, no configuration record).
struct Framing {
  const char* name;
  int lengthSize;
};
const Framing kFramings[] = {{"Lengths4", 4}, {"Lengths2", 2}, {"StartCodes", 0}};

// A configuration record (hvcC for HEVC, avcC for H.264) giving the size
// of the lengths; nothing for start codes.
Bytes recordFor(int codec, int lengthSize) {
  if (lengthSize == 0) return {};
  Bytes record(codec == AV_CODEC_ID_HEVC ? 23 : 7, 0);
  record[0] = 1;
  record[codec == AV_CODEC_ID_HEVC ? 21 : 4] = static_cast<std::uint8_t>(0xFC | (lengthSize - 1));
  return record;
}

Bytes frame(const std::vector<Bytes>& units, int lengthSize) {
  Bytes out;
  for (const Bytes& u : units) {
    if (lengthSize == 0) {
      out.insert(out.end(), {0, 0, 0, 1});
    } else {
      for (int b = lengthSize - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(u.size() >> (8 * b)));
    }
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// An HEVC NAL unit of `type` in the base layer, then its payload.
Bytes hevc(int type, Bytes payload = {0xAF, 0x12, 0x80}) {
  payload.insert(payload.begin(), {static_cast<std::uint8_t>(type << 1), 1});
  return payload;
}

// H.264 slices after their NAL header (nal_ref_idc 2, type 1): first_mb_in_slice 0,
// slice_type, pic_parameter_set_id 0, then more of the header.
const Bytes kH264P = {0x41, 0x9A, 0x12, 0x34};  // slice_type 5: P
const Bytes kH264B = {0x01, 0x9E, 0x12, 0x34};  // slice_type 6: B, not a reference
const Bytes kH264I = {0x41, 0x88, 0x92, 0x34};  // slice_type 7: I, not an IDR
const Bytes kH264Idr = {0x65, 0x88, 0x84, 0x21};
const Bytes kH264Sps = {0x67, 0x64, 0x00, 0x0A, 0xAC};
// SEI messages: a recovery point (payload type 6); user data (type 5) whose
// three bytes 0 0 1 are written 0 0 3 1, followed by another of type 5.
const Bytes kH264Recovery = {0x06, 0x06, 0x01, 0x84, 0x80};
const Bytes kH264UserData = {0x06, 0x05, 0x03, 0x00, 0x00, 0x03, 0x01, 0x05, 0x01, 0xAA, 0x80};
const Bytes kH264SeiPastItsEnd = {0x06, 0x05, 0x09, 0xAA, 0x80};

struct Case {
  const char* name;
  std::vector<Bytes> units;
  bool expected;  // what the function under test answers
};

// Each case framed every way kFramings names, as `codec`'s packets, answered
// by `check` (one of the functions under test).
template <std::size_t N>
void expectInEveryFraming(AVCodecID codec, const Case (&cases)[N],
                          bool (*check)(const AVCodecParameters*, const std::uint8_t*, int)) {
  for (const Framing& f : kFramings) {
    const mediatest::CodecParameters p(codec, recordFor(codec, f.lengthSize));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " " + c.name);
      const Bytes packet = frame(c.units, f.lengthSize);
      EXPECT_EQ(check(p.par, packet.data(), static_cast<int>(packet.size())), c.expected);
    }
  }
}

TEST(RandomAccess, HevcPacketsStartADecodingOnlyAtARandomAccessPicture) {
  const Case cases[] = {
      {"IdrWithParameterSets", {hevc(35), hevc(32), hevc(33), hevc(34), hevc(19)}, true},
      {"IdrWithoutLeadingPictures", {hevc(20)}, true},
      {"Cra", {hevc(21)}, true},
      {"Bla", {hevc(16)}, true},
      {"Trailing", {hevc(35), hevc(1)}, false},
      {"TrailingNotAReference", {hevc(0)}, false},
      {"SkippedLeading", {hevc(8)}, false},
      {"TwoSlicesOfATrailingPicture", {hevc(1), hevc(1)}, false},
      {"TrailingWithARecoveryPoint", {hevc(39, {0x06, 0x01, 0x84, 0x80}), hevc(1)}, true},
      {"TrailingWithOtherMessages", {hevc(39, {0x05, 0x02, 0xAA, 0xBB, 0x80}), hevc(1)}, false},
      // A packet read otherwise than whole keeps its flag.
      {"ForbiddenBitSet", {{0x82, 0x01, 0xAF}}, true},
      {"NoTemporalId", {{0x02, 0x00, 0xAF}}, true},
      {"KindKeptForLaterVersions", {hevc(12)}, true},
      {"NoPicture", {hevc(32), hevc(33), hevc(34)}, true},
  };
  expectInEveryFraming(AV_CODEC_ID_HEVC, cases, media::startsRandomAccess);
}

// A packet whose first picture of the base layer is RASL (a CRA's leading
// picture that refers across it) is skipped where a decoding starts at
// that CRA; any other is not.
TEST(RandomAccess, HevcRaslPicturesAreSkippedWhereADecodingStarts) {
  // An enhancement layer's unit: the layer id in the header's second byte.
  const Bytes enhancementRasl = {8 << 1, (1 << 3) | 1, 0xAF, 0x12, 0x80};
  const Case cases[] = {
      {"RaslNotAReference", {hevc(8)}, true},
      {"RaslAReference", {hevc(35), hevc(9)}, true},
      {"RaslAfterParameterSetsAndAMessage",
       {hevc(32), hevc(33), hevc(34), hevc(39, {0x05, 0x01, 0xAA, 0x80}), hevc(8)},
       true},
      {"Radl", {hevc(7)}, false},
      {"Trailing", {hevc(1)}, false},
      {"Cra", {hevc(21)}, false},
      {"EnhancementLayerRaslBeforeABaseTrailing", {enhancementRasl, hevc(1)}, false},
      {"NoPicture", {hevc(32), hevc(33), hevc(34)}, false},
      {"ForbiddenBitSet", {{0x90, 0x01, 0xAF}}, false},
  };
  expectInEveryFraming(AV_CODEC_ID_HEVC, cases, media::skippedWhereDecodingStarts);
}

// An H.264 packet whose first slice is a B-slice may be a leading picture
// of the keyframe before it (which decoding then learns); one of another
// slice type, or without a slice, is not.
TEST(RandomAccess, H264BSlicesMayLeadTheKeyframeBefore) {
  const Case cases[] = {
      {"B", {kH264B}, true},
      {"BAfterMessages", {kH264UserData, kH264B}, true},
      {"P", {kH264P}, false},
      {"IntraSlice", {kH264I}, false},
      {"IdrWithSps", {kH264Sps, kH264Idr}, false},
      {"NoSlice", {kH264Sps, kH264UserData}, false},
      {"ForbiddenBitSet", {{0x81, 0x9E, 0x12}}, false},
  };
  expectInEveryFraming(AV_CODEC_ID_H264, cases, media::skippedWhereDecodingStarts);
}

TEST(RandomAccess, H264PacketsStartADecodingAtAnIdrAnIntraSliceOrARecoveryPoint) {
  const Case cases[] = {
      {"IdrWithSps", {kH264Sps, kH264Idr}, true},
      {"IntraSlice", {kH264I}, true},
      {"P", {kH264P}, false},
      {"B", {kH264B}, false},
      {"PWithARecoveryPoint", {kH264Recovery, kH264P}, true},
      {"PWithOtherMessages", {kH264UserData, kH264P}, false},
      {"MessagesPastTheirEnd", {kH264SeiPastItsEnd, kH264P}, true},
      {"ForbiddenBitSet", {{0xC1, 0x9A, 0x12}}, true},
  };
  expectInEveryFraming(AV_CODEC_ID_H264, cases, media::startsRandomAccess);
}

// Lengths that do not add up to the packet, and bytes without a start code,
// keep the flag; so does any packet of another codec.
TEST(RandomAccess, PacketsNotReadWholeKeepTheirFlag) {
  const mediatest::CodecParameters hevcLengths(AV_CODEC_ID_HEVC, recordFor(AV_CODEC_ID_HEVC, 4));
  Bytes pastTheEnd = frame({hevc(1)}, 4);
  pastTheEnd[3] += 1;
  Bytes shortOfTheEnd = frame({hevc(1)}, 4);
  shortOfTheEnd.push_back(0);
  for (const Bytes& b : {pastTheEnd, shortOfTheEnd})
    EXPECT_TRUE(media::startsRandomAccess(hevcLengths.par, b.data(), static_cast<int>(b.size())));
  const mediatest::CodecParameters hevcCodes(AV_CODEC_ID_HEVC, {});
  const Bytes noStartCode = hevc(1);
  EXPECT_TRUE(media::startsRandomAccess(hevcCodes.par, noStartCode.data(), static_cast<int>(noStartCode.size())));
  const mediatest::CodecParameters mpeg4(AV_CODEC_ID_MPEG4, {});
  const Bytes p = frame({kH264P}, 0);
  EXPECT_TRUE(media::startsRandomAccess(mpeg4.par, p.data(), static_cast<int>(p.size())));
}

// What damage that split an H.264 access unit in a transport stream leaves
// before its slices: a delimiter, parameter sets, a slice cut short before
// the first fields of its header, a slice naming a parameter set no stream
// has, a unit whose forbidden bit is set (the bytes of such recordings),
// none of which FFmpeg's decoder makes a picture of. A slice whose header
// fields are whole, another framing or codec hold (or may hold) a picture.
TEST(RandomAccess, H264PacketsWithoutASliceAreToldInStartCodeFraming) {
  const Bytes delimiter = {0x09, 0xF0};
  const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
  const Bytes sliceCutShort = {0x01, 0x09, 0xF0};  // cut inside its first fields
  const Bytes sliceHeadCutShort = {0x01, 0xF8, 0x08};  // its first fields whole, 12 bits in all
  const Bytes pHeadCutShort = {0x01, 0x09, 0xF0, 0x40};  // a P-slice's first fields and 6 bits
  // The smallest slice x264 writes: a P-picture of one skipped macroblock.
  const Bytes smallestP = {0x41, 0x9A, 0x3B, 0x01, 0x9E, 0xA0};
  // A long slice whose first field does not read (40 zero bits).
  Bytes unreadable = {0x41, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x80};
  unreadable.resize(unreadable.size() + 40, 0xAA);
  // IDR slices naming picture parameter set 256, past the last a stream may
  // have (as a sequence parameter set whose unit header damage turned to an
  // IDR slice's reads), and 255.
  Bytes pastTheLastSet = {0x65, 0x88, 0x00, 0x80, 0xD5};
  pastTheLastSet.resize(pastTheLastSet.size() + 40, 0xAA);
  Bytes theLastSet = {0x65, 0x88, 0x00, 0x80, 0x55};
  theLastSet.resize(theLastSet.size() + 40, 0xAA);
  const struct {
    const char* name;
    std::vector<Bytes> units;
    bool noSlice;
  } cases[] = {
      {"ADelimiterAlone", {delimiter}, true},
      {"ADelimiterAndParameterSets", {delimiter, kH264Sps, pps}, true},
      {"ADelimiterAndASliceCutShort", {delimiter, sliceCutShort}, true},
      {"ADelimiterAndASliceWhoseHeaderIsCutShort", {delimiter, sliceHeadCutShort}, true},
      {"ADelimiterAndAPWhoseHeaderIsCutShort", {delimiter, pHeadCutShort}, true},
      {"ADelimiterAndTheSmallestP", {delimiter, smallestP}, false},
      {"TheSmallestPAfterASliceCutShort", {sliceCutShort, smallestP}, false},
      {"APAfterALongSliceThatDoesNotRead", {delimiter, unreadable, smallestP}, false},
      {"ALongSliceThatDoesNotRead", {delimiter, unreadable}, true},
      {"ASliceNamingAParameterSetPastTheLast", {delimiter, pastTheLastSet}, true},
      {"ASliceNamingTheLastParameterSet", {delimiter, theLastSet}, false},
      {"ADelimiterAndAUnitWithItsForbiddenBitSet", {{0x09, 0xF0, 0x88}, {0x81, 0xF0}}, true},
      {"ASliceAndAUnitWithItsForbiddenBitSet", {smallestP, {0xC1, 0x9A, 0x12}}, false},
  };
  const mediatest::CodecParameters codes(AV_CODEC_ID_H264, {});
  const mediatest::CodecParameters lengths(AV_CODEC_ID_H264, recordFor(AV_CODEC_ID_H264, 4));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packet = frame(c.units, 0);
    EXPECT_EQ(media::holdsNoSlice(codes.par, packet.data(), static_cast<int>(packet.size())), c.noSlice);
    const Bytes framed = frame(c.units, 4);
    EXPECT_FALSE(media::holdsNoSlice(lengths.par, framed.data(), static_cast<int>(framed.size())));
  }
  const mediatest::CodecParameters hevcCodes(AV_CODEC_ID_HEVC, {});
  const Bytes parameterSets = frame({hevc(32), hevc(33), hevc(34)}, 0);
  EXPECT_FALSE(media::holdsNoSlice(hevcCodes.par, parameterSets.data(), static_cast<int>(parameterSets.size())));
  EXPECT_FALSE(media::holdsNoSlice(codes.par, delimiter.data(), static_cast<int>(delimiter.size())));
}

// What the encoders write, as the containers frame it: a packet starts a
// decoding exactly where the encoder flagged a keyframe (HEVC's IDR and,
// in open groups, CRA pictures; x264's IDR and, in open groups, intra
// pictures with a recovery point), and every packet holds a slice.
TEST(RandomAccess, EncodedPacketsStartADecodingWhereTheEncoderFlaggedAKeyframe) {
  const struct {
    const char* codec;
    const char* container;
    bool closedGop;
  } videos[] = {{"libx265", "mp4", true},  {"libx265", "mkv", false}, {"libx265", "ts", false},
                {"libx264", "mp4", false}, {"libx264", "mkv", true},  {"libx264", "ts", false}};
  for (const auto& v : videos) {
    testvideo::CorpusVideo corpus;
    corpus.codec = v.codec;
    corpus.container = v.container;
    corpus.width = 160;
    corpus.height = 128;
    corpus.frames = 60;
    corpus.gop = 12;
    corpus.bFrames = 3;
    corpus.closedGop = v.closedGop;
    SCOPED_TRACE(corpus.name());
    std::string path, error;
    ASSERT_TRUE(testvideo::writeCorpusVideo(corpus, mediatest::scratchDir(), &path, &error)) << error;
    AVFormatContext* fc = nullptr;
    ASSERT_GE(avformat_open_input(&fc, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fc, nullptr), 0);
    const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    const AVCodecParameters* par = fc->streams[video]->codecpar;
    AVPacket* p = av_packet_alloc();
    int keys = 0, others = 0;
    while (av_read_frame(fc, p) >= 0) {
      if (p->stream_index == video) {
        const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        EXPECT_EQ(media::startsRandomAccess(par, p->data, p->size), key) << "packet " << keys + others;
        // Every packet an encoder writes holds a picture's slices.
        EXPECT_FALSE(media::holdsNoSlice(par, p->data, p->size)) << "packet " << keys + others;
        ++(key ? keys : others);
      }
      av_packet_unref(p);
    }
    EXPECT_GE(keys, 5);
    EXPECT_GE(others, 40);
    av_packet_free(&p);
    avformat_close_input(&fc);
  }
}

}  // namespace
