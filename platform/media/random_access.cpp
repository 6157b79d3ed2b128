#include "platform/media/random_access.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/bit_reader.h"

namespace media {

namespace {

// What the NAL units of a packet say so far.
struct Units {
  bool clean = true;            // every unit read whole, with a clean header
  bool picture = false;         // a unit of a picture that starts no decoding
  bool startsDecoding = false;  // a unit of a picture that does
};

// The payload of a NAL unit without the bytes that keep start codes out of
// it (a 3 after two zeros), up to `limit` bytes of it.
std::vector<std::uint8_t> payloadOf(const std::uint8_t* d, std::size_t size, std::size_t limit) {
  std::vector<std::uint8_t> out;
  int zeros = 0;
  for (std::size_t i = 0; i < size && out.size() < limit; ++i) {
    if (zeros >= 2 && d[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = d[i] == 0 ? zeros + 1 : 0;
    out.push_back(d[i]);
  }
  return out;
}

// Exp-Golomb codes read from the most significant bit on.
class GolombReader {
 public:
  explicit GolombReader(const std::vector<std::uint8_t>& bytes) : bits_(bytes.data(), bytes.size()) {}
  GolombReader(const std::uint8_t* data, std::size_t size) : bits_(data, size) {}
  std::optional<unsigned> unsignedCode() {
    int zeros = 0;
    while (true) {
      const std::optional<unsigned> b = bit();
      if (!b) return std::nullopt;
      if (*b) break;
      if (++zeros > 31) return std::nullopt;
    }
    unsigned v = 0;
    for (int i = 0; i < zeros; ++i) {
      const std::optional<unsigned> b = bit();
      if (!b) return std::nullopt;
      v = (v << 1) | *b;
    }
    return static_cast<unsigned>((1ull << zeros) - 1 + v);
  }
  // The bits read so far.
  std::size_t position() const { return bits_.position(); }

 private:
  // The next bit; none past the end, where a code is cut short.
  std::optional<unsigned> bit() {
    if (bits_.left() <= 0) return std::nullopt;
    return bits_.read(1);
  }
  BitReader bits_;
};

// Where the payload of the recovery point message among an SEI payload's
// messages (type 6 in both codecs) begins; SIZE_MAX where there is none,
// nullopt where the messages do not read whole.
std::optional<std::size_t> recoveryPointAt(const std::vector<std::uint8_t>& sei) {
  std::size_t i = 0;
  // The payload ends with its stop bit: a last byte of 0x80.
  while (i < sei.size() && !(i + 1 == sei.size() && sei[i] == 0x80)) {
    std::size_t type = 0, size = 0;
    while (i < sei.size() && sei[i] == 0xFF) type += sei[i++];
    if (i >= sei.size()) return std::nullopt;
    type += sei[i++];
    while (i < sei.size() && sei[i] == 0xFF) size += sei[i++];
    if (i >= sei.size()) return std::nullopt;
    size += sei[i++];
    if (type == 6) return i;
    if (size > sei.size() - i) return std::nullopt;
    i += size;
  }
  return SIZE_MAX;
}

// Whether the messages of an SEI payload include a recovery point; nullopt
// where they do not read whole.
std::optional<bool> holdsRecoveryPoint(const std::vector<std::uint8_t>& sei) {
  const std::optional<std::size_t> at = recoveryPointAt(sei);
  if (!at) return std::nullopt;
  return *at != SIZE_MAX;
}

// The type of an H.264 slice (0 to 9), from its unit's first `size` bytes
// (at least its header byte): first_mb_in_slice, then slice_type; nullopt
// where they do not read.
std::optional<unsigned> sliceTypeOf(const std::uint8_t* unit, std::size_t size) {
  const std::vector<std::uint8_t> header = payloadOf(unit + 1, size - 1, 16);
  GolombReader bits(header);
  const std::optional<unsigned> firstMb = bits.unsignedCode();
  const std::optional<unsigned> sliceType = bits.unsignedCode();
  if (!firstMb || !sliceType || *sliceType > 9) return std::nullopt;
  return sliceType;
}

// I and SI slices (2 and 4), which refer to no other picture.
bool isIntraSliceType(unsigned sliceType) { return sliceType % 5 == 2 || sliceType % 5 == 4; }

void readHevcUnit(const std::uint8_t* d, std::size_t size, Units* units) {
  if (size < 2 || (d[0] & 0x80) || (d[1] & 7) == 0) {
    units->clean = false;
    return;
  }
  const int type = (d[0] >> 1) & 0x3F;
  const int layer = ((d[0] & 1) << 5) | (d[1] >> 3);
  if (layer != 0) return;  // the base layer's pictures decide
  if (type >= 16 && type <= 23) {
    units->startsDecoding = true;  // IDR, CRA, BLA (and the kinds kept for them)
  } else if (type <= 9) {
    units->picture = true;
  } else if (type <= 31) {
    units->clean = false;  // a picture of a kind kept for later versions
  } else if (type == 39) {  // SEI before the picture
    const std::optional<bool> recovery = holdsRecoveryPoint(payloadOf(d + 2, size - 2, size));
    if (!recovery) units->clean = false;
    else if (*recovery) units->startsDecoding = true;
  }
}

void readH264Unit(const std::uint8_t* d, std::size_t size, Units* units) {
  if (size < 1 || (d[0] & 0x80)) {
    units->clean = false;
    return;
  }
  const int type = d[0] & 0x1F;
  if (type == 5) {
    units->startsDecoding = true;  // IDR
  } else if (type == 1 || type == 2) {
    // A slice (or its first partition).
    const std::optional<unsigned> sliceType = sliceTypeOf(d, size);
    if (!sliceType) {
      units->clean = false;
      return;
    }
    if (isIntraSliceType(*sliceType)) units->startsDecoding = true;
    else units->picture = true;
  } else if (type == 6) {
    const std::optional<bool> recovery = holdsRecoveryPoint(payloadOf(d + 1, size - 1, size));
    if (!recovery) units->clean = false;
    else if (*recovery) units->startsDecoding = true;
  }
}

// Whether a unit's header alone says it is of a picture that starts a
// decoding (HEVC's random-access pictures, H.264's IDR), so that a
// keyframe's slices need not be read through.
bool startsByHeader(bool hevc, const std::uint8_t* d, std::size_t size) {
  if (hevc)
    return size >= 2 && !(d[0] & 0x80) && (d[1] & 7) != 0 && (d[0] & 1) == 0 && (d[1] >> 3) == 0 &&
           ((d[0] >> 1) & 0x3F) >= 16 && ((d[0] >> 1) & 0x3F) <= 23;
  return size >= 1 && !(d[0] & 0x80) && (d[0] & 0x1F) == 5;
}

// The bytes before each NAL unit that give its length in MP4's and
// Matroska's framing (from the codec's configuration record), or 0 where
// units follow start codes.
int lengthSizeOf(const AVCodecParameters* par) {
  const std::uint8_t* e = par->extradata;
  const int n = par->extradata_size;
  if (!e || n < 1 || e[0] != 1) return 0;
  if (par->codec_id == AV_CODEC_ID_HEVC) return n >= 23 ? (e[21] & 3) + 1 : -1;
  return n >= 7 ? (e[4] & 3) + 1 : -1;
}

// Start-code framing: each NAL unit follows 0 0 1, with zeros allowed
// before it (and after a unit). Where the first unit starts; 0 where the
// packet does not begin with a start code.
std::size_t firstUnitStart(const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  while (i < n && data[i] == 0) ++i;
  return i < 2 || i >= n || data[i] != 1 ? 0 : i + 1;
}

// Where the unit that starts at `start` ends (the next start code, or the
// packet's end, its trailing zeros left out), and where the unit after it
// starts (n where none does). The next start code is looked for only up to
// `limit` bytes past `start`: a unit longer ends there as far as the caller
// cares, and no unit follows.
struct UnitEnd {
  std::size_t end;
  std::size_t next;
};

UnitEnd endOfUnit(const std::uint8_t* data, std::size_t n, std::size_t start, std::size_t limit) {
  const std::size_t stop = limit >= n - start ? n : start + limit;
  std::size_t end = stop, next = n;
  for (std::size_t one = start + 2; one < stop;) {
    const void* found = std::memchr(data + one, 1, stop - one);
    if (!found) break;
    one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[one - 1] == 0 && data[one - 2] == 0) {
      end = one - 2;
      next = one + 1;
      break;
    }
    ++one;
  }
  while (end > start && data[end - 1] == 0) --end;
  return {end, next};
}

// The NAL units of a packet one after another, in either framing: after
// a length of `lengthSize` bytes (MP4's and Matroska's) or after a start
// code (0 where units follow start codes). A unit's end after a start code
// is looked for only when asked, so that a reader of headers alone does
// not search a picture's slices through.
class NalUnits {
 public:
  NalUnits(const std::uint8_t* data, std::size_t n, int lengthSize) : data_(data), n_(n), lengthSize_(lengthSize) {}

  // Moves to the next unit: false at the packet's end, and where the
  // packet is not read whole into units (see broken()).
  bool next() {
    std::size_t at = 0;
    if (!started_) {
      started_ = true;
      if (lengthSize_ == 0) {
        at = firstUnitStart(data_, n_);
        if (at == 0) return fail();
      }
    } else {
      at = lengthSize_ > 0 ? end_ : nextAfterEnd();
    }
    if (at >= n_) return false;
    if (lengthSize_ == 0) {
      start_ = at;
      endKnown_ = false;
      return true;
    }
    if (n_ - at < static_cast<std::size_t>(lengthSize_)) return fail();
    std::size_t length = 0;
    for (int b = 0; b < lengthSize_; ++b) length = (length << 8) | data_[at++];
    if (length == 0 || length > n_ - at) return fail();
    start_ = at;
    end_ = at + length;
    return true;
  }
  bool broken() const { return broken_; }

  const std::uint8_t* unit() const { return data_ + start_; }
  // The bytes a unit's header may be read from: its own with lengths, the
  // rest of the packet after a start code.
  std::size_t headerBytes() const { return lengthSize_ > 0 ? end_ - start_ : n_ - start_; }
  // The unit's size, its trailing zeros left out after a start code.
  std::size_t size() {
    if (lengthSize_ == 0 && !endKnown_) {
      const UnitEnd end = endOfUnit(data_, n_, start_, n_);
      end_ = end.end;
      next_ = end.next;
      endKnown_ = true;
    }
    return end_ - start_;
  }
  // The unit's size as far as its first `limit` bytes show: after a start
  // code, the next start code is looked for only within them.
  std::size_t sizeWithin(std::size_t limit) {
    if (lengthSize_ > 0 || endKnown_) return size();
    return endOfUnit(data_, n_, start_, limit).end - start_;
  }

 private:
  std::size_t nextAfterEnd() {
    size();
    return next_;
  }
  bool fail() {
    broken_ = true;
    return false;
  }
  const std::uint8_t* data_;
  std::size_t n_;
  int lengthSize_;
  bool started_ = false, broken_ = false, endKnown_ = false;
  std::size_t start_ = 0, end_ = 0, next_ = 0;
};

// The bits of an H.264 slice before the stop bit that ends its payload
// below which it is one damage cut short, whatever its header says: the
// leanest header of a picture of skipped macroblocks takes more (about 20
// bits), and the smallest slice x264 writes (a 16x16 picture's one skipped
// macroblock) 34.
constexpr std::size_t kShortestSliceBits = 16;

// The fewest bits a slice's header takes after its first three fields, by
// slice_type (modulo 5: P, B, I, SP, SI), whatever its parameter sets say:
// frame_num (4 bits at the least), slice_qp_delta, and for P and B the
// flags of its reference lists (and B's direct prediction, SP's and SI's
// switching fields); then at least one bit of slice data.
constexpr std::size_t kFewestBitsAfterFields[5] = {7, 9, 5, 9, 6};

// The payload bytes of an H.264 slice within which its first fields and
// kShortestSliceBits lie whatever the picture's size, and the bytes of the
// unit that hold them (with the bytes that keep start codes out of it).
constexpr std::size_t kSliceHeadRead = 16;
constexpr std::size_t kSliceHeadBytes = 32;
// The most frames a recovery point is taken to count before its picture
// is whole: a count past it is garbled (the frame numbers it counts in
// wrap at 65536).
constexpr unsigned kRecoveryFramesAtMost = 65535;
// The picture parameter sets an H.264 stream may have.
constexpr unsigned kParameterSetsAtMost = 256;

// Whether an H.264 slice unit holds, before the stop bit that ends its
// payload, as much as the shortest slice of its type takes (see
// kFewestBitsAfterFields, kShortestSliceBits). Cut short before, it makes no
// picture: FFmpeg's decoder cannot read its header. Nor does it make one of
// a slice naming a picture parameter set past the 256 a stream may have (a
// parameter set whose unit header damage turned to a slice's).
bool sliceHeadWhole(const std::uint8_t* d, std::size_t size) {
  if (size < 2) return false;
  std::vector<std::uint8_t> payload = payloadOf(d + 1, size - 1, kSliceHeadRead);
  GolombReader fields(payload);
  const std::optional<unsigned> firstMb = fields.unsignedCode();
  const std::optional<unsigned> sliceType = fields.unsignedCode();
  const std::optional<unsigned> pps = fields.unsignedCode();
  if (!firstMb || !sliceType || *sliceType > 9 || !pps || *pps >= kParameterSetsAtMost) return false;
  if (payload.size() == kSliceHeadRead) return true;
  while (!payload.empty() && payload.back() == 0) payload.pop_back();
  if (payload.empty()) return false;
  // The stop bit: the last bit set.
  std::size_t stop = payload.size() * 8 - 1;
  for (unsigned last = payload.back(); !(last & 1u); last >>= 1) --stop;
  return stop >= fields.position() + kFewestBitsAfterFields[*sliceType % 5] && stop >= kShortestSliceBits;
}

// Whether a unit's header byte says it is an H.264 slice FFmpeg's decoder
// may make a picture of: its forbidden bit clear (it skips the unit
// otherwise), of a slice of a picture or of an IDR picture. Parameter
// sets, messages, delimiters, the partitions of a slice (which it does not
// decode) and kinds it does not know are of no picture.
bool isSlice(std::uint8_t header) {
  const int type = header & 0x1F;
  return !(header & 0x80) && (type == 1 || type == 5);
}

// The first slice unit of an H.264 packet's picture, walked to by `walk`;
// false where there is none.
bool toFirstSlice(NalUnits* walk) {
  while (walk->next())
    if (walk->headerBytes() >= 1 && isSlice(walk->unit()[0])) return true;
  return false;
}

// Whether the first slice of an H.264 packet is a B-slice.
bool firstSliceIsB(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return false;
  NalUnits walk(data, static_cast<std::size_t>(size), lengthSize);
  if (!toFirstSlice(&walk)) return false;
  const std::optional<unsigned> sliceType = sliceTypeOf(walk.unit(), walk.sizeWithin(kSliceHeadBytes));
  return sliceType && *sliceType % 5 == 1;
}

}  // namespace

bool startsRandomAccess(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || !data || size <= 0) return true;
  const bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
  if (!hevc && par->codec_id != AV_CODEC_ID_H264) return true;
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return true;
  Units units;
  NalUnits walk(data, static_cast<std::size_t>(size), lengthSize);
  while (units.clean && !units.startsDecoding && walk.next()) {
    if (startsByHeader(hevc, walk.unit(), walk.headerBytes())) return true;
    if (hevc) readHevcUnit(walk.unit(), walk.size(), &units);
    else readH264Unit(walk.unit(), walk.size(), &units);
  }
  if (walk.broken()) return true;
  return !units.clean || units.startsDecoding || !units.picture;
}

bool holdsNoSlice(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || par->codec_id != AV_CODEC_ID_H264 || !data || size <= 0 || lengthSizeOf(par) != 0) return false;
  NalUnits walk(data, static_cast<std::size_t>(size), 0);
  while (walk.next()) {
    // A slice is read first only as far as its head: the picture a whole
    // one holds need not be read through.
    if (isSlice(walk.unit()[0]) && sliceHeadWhole(walk.unit(), walk.sizeWithin(kSliceHeadBytes))) return false;
  }
  return !walk.broken();
}

bool skippedWhereDecodingStarts(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || !data || size <= 0) return false;
  if (par->codec_id == AV_CODEC_ID_H264) return firstSliceIsB(par, data, size);
  if (par->codec_id != AV_CODEC_ID_HEVC) return false;
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return false;
  // The kind of the first unit of a picture of the base layer; -1 for none.
  const auto pictureKind = [](const std::uint8_t* d, std::size_t unitSize) {
    if (unitSize < 2 || (d[0] & 0x80) || (d[0] & 1) || (d[1] >> 3) != 0) return -1;
    const int type = (d[0] >> 1) & 0x3F;
    return type <= 31 ? type : -1;
  };
  constexpr int kRaslN = 8, kRaslR = 9;
  // Only a unit's header is read.
  NalUnits walk(data, static_cast<std::size_t>(size), lengthSize);
  while (walk.next()) {
    const int kind = pictureKind(walk.unit(), walk.headerBytes());
    if (kind >= 0) return kind == kRaslN || kind == kRaslR;
  }
  return false;
}

int recoveryFrameCount(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || par->codec_id != AV_CODEC_ID_H264 || !data || size <= 0) return 0;
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return 0;
  int count = 0;
  NalUnits walk(data, static_cast<std::size_t>(size), lengthSize);
  while (walk.next()) {
    if (walk.headerBytes() < 1 || (walk.unit()[0] & 0x80)) return 0;
    const int type = walk.unit()[0] & 0x1F;
    if (type == 5) return 0;  // an IDR picture
    if (type == 6) {
      const std::size_t unitSize = walk.size();
      const std::vector<std::uint8_t> sei = payloadOf(walk.unit() + 1, unitSize - 1, unitSize);
      const std::optional<std::size_t> at = recoveryPointAt(sei);
      if (!at) return 0;
      if (*at == SIZE_MAX) continue;
      GolombReader fields(sei.data() + *at, sei.size() - *at);
      const std::optional<unsigned> frames = fields.unsignedCode();
      if (!frames || *frames > kRecoveryFramesAtMost) return 0;
      count = static_cast<int>(*frames);
    } else if (type == 1) {
      // An intra picture is taken as whole where it stands.
      const std::optional<unsigned> sliceType = sliceTypeOf(walk.unit(), walk.sizeWithin(kSliceHeadBytes));
      return sliceType && !isIntraSliceType(*sliceType) ? count : 0;
    }
  }
  return 0;
}

bool holdsReferencePicture(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || par->codec_id != AV_CODEC_ID_H264 || !data || size <= 0) return true;
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return true;
  NalUnits walk(data, static_cast<std::size_t>(size), lengthSize);
  return !toFirstSlice(&walk) || (walk.unit()[0] & 0x60) != 0;
}

}  // namespace media
