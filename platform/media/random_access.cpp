#include "platform/media/random_access.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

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
  explicit GolombReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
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
  std::size_t position() const { return pos_; }

 private:
  std::optional<unsigned> bit() {
    if (pos_ >= bytes_.size() * 8) return std::nullopt;
    const unsigned b = (bytes_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return b;
  }
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

// Whether the messages of an SEI payload include a recovery point (payload
// type 6 in both codecs); nullopt where they do not read whole.
std::optional<bool> holdsRecoveryPoint(const std::vector<std::uint8_t>& sei) {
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
    if (type == 6) return true;
    if (size > sei.size() - i) return std::nullopt;
    i += size;
  }
  return false;
}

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
    // A slice (or its first partition): first_mb_in_slice, then slice_type.
    const std::vector<std::uint8_t> header = payloadOf(d + 1, size - 1, 16);
    GolombReader bits(header);
    const std::optional<unsigned> firstMb = bits.unsignedCode();
    const std::optional<unsigned> sliceType = bits.unsignedCode();
    if (!firstMb || !sliceType || *sliceType > 9) {
      units->clean = false;
      return;
    }
    // 2 and 4: I and SI slices, which refer to no other picture.
    if (*sliceType % 5 == 2 || *sliceType % 5 == 4) units->startsDecoding = true;
    else units->picture = true;
  } else if (type == 6) {
    const std::optional<bool> recovery = holdsRecoveryPoint(payloadOf(d + 1, size - 1, size));
    if (!recovery) units->clean = false;
    else if (*recovery) units->startsDecoding = true;
  }
}

// The bytes of an H.264 slice unit (its NAL header byte included) within
// which the first fields of its header lie, whatever the picture's size:
// first_mb_in_slice, slice_type and pic_parameter_set_id, then frame_num.
constexpr std::size_t kSliceHeadBytes = 16;

// Whether an H.264 slice unit of `size` bytes (at most kSliceHeadBytes)
// holds the first fields of its header before the stop bit that ends its
// payload: first_mb_in_slice, slice_type, pic_parameter_set_id and the 4
// bits frame_num takes at the least. Cut short before them, it makes no
// picture.
bool sliceHeadWhole(const std::uint8_t* d, std::size_t size) {
  if (size < 2) return false;
  std::vector<std::uint8_t> payload = payloadOf(d + 1, size - 1, size);
  while (!payload.empty() && payload.back() == 0) payload.pop_back();
  if (payload.empty()) return false;
  // The stop bit: the last bit set.
  std::size_t stop = payload.size() * 8 - 1;
  for (unsigned last = payload.back(); !(last & 1u); last >>= 1) --stop;
  GolombReader bits(payload);
  for (int field = 0; field < 3; ++field)
    if (!bits.unsignedCode()) return false;
  return bits.position() + 4 <= stop;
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

// Where a NAL unit that starts at `start` ends in start-code framing (the
// next start code, or the packet's end, its trailing zeros left out), and
// where the unit after it starts (n where none does). The next start code
// is looked for only up to `limit` bytes past `start`: a unit found longer
// ends there as far as the caller cares, and no unit follows.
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
  if (stop == n || next < n)
    while (end > start && data[end - 1] == 0) --end;
  return {end, next};
}

// H.264's slices and the first partition of one, whose units begin with
// the slice's header.
bool isSlice(int type) { return type == 1 || type == 2 || type == 5; }

// Whether an H.264 unit (of a slice read only as far as kSliceHeadBytes) is
// of no picture: parameter sets, messages, delimiters, ends and fillers (6
// to 15) and slices cut short before their header's first fields. A slice
// or partition, a unit of another kind, or one whose header is not clean
// may be of a picture.
bool unitOfNoPicture(const std::uint8_t* unit, std::size_t size) {
  if (size < 1 || (unit[0] & 0x80)) return false;
  const int type = unit[0] & 0x1F;
  if (type >= 6 && type <= 15) return true;
  if (!isSlice(type)) return false;
  return size < kSliceHeadBytes && !sliceHeadWhole(unit, size);
}

// Hands each NAL unit of an H.264 packet in turn to `unit` (its bytes, a
// slice's only as far as kSliceHeadBytes where it is longer), while it
// returns true. False where the packet is of another codec, or does not
// read whole into units (a length past its end, no start code first).
template <class Unit>
bool eachH264Unit(const AVCodecParameters* par, const std::uint8_t* data, int size, Unit unit) {
  if (!par || par->codec_id != AV_CODEC_ID_H264 || !data || size <= 0) return false;
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return false;
  const std::size_t n = static_cast<std::size_t>(size);
  if (lengthSize > 0) {
    std::size_t i = 0;
    while (i < n) {
      if (n - i < static_cast<std::size_t>(lengthSize)) return false;
      std::size_t length = 0;
      for (int b = 0; b < lengthSize; ++b) length = (length << 8) | data[i++];
      if (length == 0 || length > n - i) return false;
      if (!unit(data + i, length)) return true;
      i += length;
    }
    return true;
  }
  std::size_t i = 0;
  while (i < n && data[i] == 0) ++i;
  if (i < 2 || i >= n || data[i] != 1) return false;
  for (std::size_t start = i + 1; start < n;) {
    const UnitEnd end = endOfUnit(data, n, start, isSlice(data[start] & 0x1F) ? kSliceHeadBytes : n);
    if (!unit(data + start, end.end - start)) return true;
    start = end.next;
  }
  return true;
}

}  // namespace

bool startsRandomAccess(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || !data || size <= 0) return true;
  const bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
  if (!hevc && par->codec_id != AV_CODEC_ID_H264) return true;
  const int lengthSize = lengthSizeOf(par);
  if (lengthSize < 0) return true;
  const std::size_t n = static_cast<std::size_t>(size);
  Units units;
  const auto read = [&](const std::uint8_t* unit, std::size_t unitSize) {
    if (hevc) readHevcUnit(unit, unitSize, &units);
    else readH264Unit(unit, unitSize, &units);
  };
  if (lengthSize > 0) {
    std::size_t i = 0;
    while (units.clean && !units.startsDecoding && i < n) {
      if (n - i < static_cast<std::size_t>(lengthSize)) return true;
      std::size_t length = 0;
      for (int b = 0; b < lengthSize; ++b) length = (length << 8) | data[i++];
      if (length == 0 || length > n - i) return true;
      read(data + i, length);
      i += length;
    }
  } else {
    // Start codes: 0 0 1, with zeros before it (and after a unit) allowed.
    std::size_t i = 0;
    while (i < n && data[i] == 0) ++i;
    if (i < 2 || i >= n || data[i] != 1) return true;
    std::size_t start = i + 1;
    while (units.clean && !units.startsDecoding && start < n) {
      if (startsByHeader(hevc, data + start, n - start)) return true;
      const UnitEnd end = endOfUnit(data, n, start, n);
      read(data + start, end.end - start);
      start = end.next;
    }
  }
  return !units.clean || units.startsDecoding || !units.picture;
}

bool holdsNoPicture(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  bool any = false, picture = false;
  const bool read = eachH264Unit(par, data, size, [&](const std::uint8_t* unit, std::size_t unitSize) {
    any = true;
    picture = !unitOfNoPicture(unit, unitSize);
    return !picture;
  });
  return read && any && !picture;
}

bool followsAPictureWithoutSlices(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  int delimiters = 0;
  bool picture = false;
  eachH264Unit(par, data, size, [&](const std::uint8_t* unit, std::size_t unitSize) {
    if (unitOfNoPicture(unit, unitSize)) {
      if ((unit[0] & 0x1F) == 9) ++delimiters;
      return true;
    }
    picture = unitSize > 0 && (unit[0] & 0x80) == 0 && isSlice(unit[0] & 0x1F);
    return false;
  });
  return picture && delimiters >= 2;
}

}  // namespace media
