#include "platform/media/key_frame_header.h"

#include "platform/media/bit_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {

// A VP8 frame tag whose type bit says keyframe, then the start code.
bool vp8KeyFrame(const std::uint8_t* d, int size) {
  return size >= 10 && (d[0] & 1) == 0 && d[3] == 0x9D && d[4] == 0x01 && d[5] == 0x2A;
}

// A VP9 uncompressed header: the frame marker, the profile, a frame that is
// decoded (not one shown again), of the keyframe type, then the sync code.
bool vp9FrameIsKey(const std::uint8_t* d, int size) {
  BitReader bits(d, size > 0 ? static_cast<std::size_t>(size) : 0);
  if (bits.read(2) != 2) return false;
  unsigned profile = bits.read(1);
  profile |= bits.read(1) << 1;
  if (profile == 3 && bits.read(1) != 0) return false;
  if (bits.read(1) != 0) return false;  // shows an earlier frame again
  if (bits.read(1) != 0) return false;  // not a keyframe
  bits.read(2);                         // show_frame, error_resilient_mode
  return bits.read(24) == 0x498342;
}

// A VP9 packet may pack several frames (a superframe, its frame sizes listed
// in an index at its end, marked by the same byte on both ends); decoding
// can start at one that holds a keyframe among them.
bool vp9KeyFrame(const std::uint8_t* d, int size) {
  if (size <= 0) return false;
  const std::uint8_t marker = d[size - 1];
  const int frames = (marker & 7) + 1;
  const int bytesPerSize = ((marker >> 3) & 3) + 1;
  const int indexSize = 2 + bytesPerSize * frames;
  if ((marker & 0xE0) != 0xC0 || size < indexSize || d[size - indexSize] != marker)
    return vp9FrameIsKey(d, size);
  const std::uint8_t* sizes = d + size - indexSize + 1;
  std::int64_t offset = 0;
  for (int f = 0; f < frames; ++f) {
    std::int64_t frameSize = 0;  // little-endian
    for (int b = 0; b < bytesPerSize; ++b)
      frameSize |= static_cast<std::int64_t>(sizes[f * bytesPerSize + b]) << (8 * b);
    if (frameSize > size - indexSize - offset) return false;
    if (vp9FrameIsKey(d + offset, static_cast<int>(frameSize))) return true;
    offset += frameSize;
  }
  return false;
}

// An MPEG-1/2 video packet that starts with a start code of the video
// stream's headers: a sequence, group or picture header, an extension or
// user data; never a slice's, nor a code of the system layer that damage
// left in the stream. Nor one whose slices come without a picture header:
// where damage took a picture's start code, the parser flags the rest of
// that picture (its coding extension and slices) as a keyframe, of which
// the decoder makes no picture. Nor one that starts with a B-picture's
// header. (A picture header whose coding type damage changed still starts
// its group: its decoding from there makes its pictures.)
bool mpeg12KeyFrame(const std::uint8_t* d, int size) {
  int i = 0;
  while (i < size && d[i] == 0) ++i;
  if (i < 2 || i >= size - 1 || d[i] != 1) return false;
  const std::uint8_t first = d[i + 1];
  if (first != 0x00 && first != 0xB2 && first != 0xB3 && first != 0xB5 && first != 0xB8) return false;
  // A B-picture first: one that damage merged with the keyframe after it (a
  // garbled pack took the start of the keyframe's packet), flagged as that
  // keyframe was. The decoder decodes the packet as that B-picture, and a
  // decoding begun there has no reference for it.
  if (first == 0x00 && i + 3 < size && ((d[i + 3] >> 3) & 7) == 3) return false;
  for (int k = i - 2; k + 3 < size; ++k) {
    if (d[k] != 0 || d[k + 1] != 0 || d[k + 2] != 1) continue;
    if (d[k + 3] == 0x00) return true;                       // a picture header
    if (d[k + 3] >= 0x01 && d[k + 3] <= 0xAF) return false;  // a slice before any
  }
  return true;
}

// An H.263 picture header (the picture start code, the temporal reference,
// then PTYPE) whose coding type says intra: in a plain PTYPE its ninth bit,
// in an extended one (source format 7) the picture type code of MPPTYPE,
// after OPPTYPE where the update flag says it follows.
bool h263KeyFrame(const std::uint8_t* d, int size) {
  BitReader bits(d, size > 0 ? static_cast<std::size_t>(size) : 0);
  if (bits.read(22) != 0x20) return false;
  bits.skip(8);
  if (bits.read(2) != 2) return false;
  bits.skip(3);
  if (bits.read(3) != 7) return bits.read(1) == 0;
  const std::uint32_t ufep = bits.read(3);
  if (ufep == 1) bits.skip(18);
  else if (ufep != 0) return false;
  return bits.read(3) == 0;
}

// The picture headers of Microsoft's MPEG-4 variants (DivX 3 among them)
// and WMV 1 start with the picture type in two bits, 0 for intra; version
// 1 puts a start code and a frame number before it. WMV 2 gives the type in
// one bit.
bool msmpeg4KeyFrame(int codecId, const std::uint8_t* d, int size) {
  if (size < 2) return false;
  BitReader bits(d, static_cast<std::size_t>(size));
  if (codecId == AV_CODEC_ID_WMV2) return bits.read(1) == 0;
  if (codecId == AV_CODEC_ID_MSMPEG4V1) {
    if (bits.read(32) != 0x100) return false;
    bits.skip(5);
  }
  return bits.read(2) == 0;
}

// A Sorenson H.263 (Flash video) picture header: the start code, the
// format, the temporal reference and the size (written out in 8 or 16 bits
// where its code is 0 or 1), then the picture type, 0 for intra.
bool flv1KeyFrame(const std::uint8_t* d, int size) {
  BitReader bits(d, size > 0 ? static_cast<std::size_t>(size) : 0);
  if (bits.read(17) != 1 || bits.read(5) > 1) return false;
  bits.skip(8);
  const std::uint32_t sizeCode = bits.read(3);
  if (sizeCode == 0) bits.skip(16);
  else if (sizeCode == 1) bits.skip(32);
  return bits.read(2) == 0;
}

// A Cinepak frame all of whose strips are intra strips (id 0x10; an inter
// strip, 0x11, keeps blocks of the frame before). Some Sega FILM files put
// 2 or 6 bytes between the frame header and the first strip, where the
// size the frame header gives is not the packet's.
bool cinepakKeyFrame(const std::uint8_t* d, int size) {
  if (size < 10) return false;
  const int coded = (d[1] << 16) | (d[2] << 8) | d[3];
  int at = 10;
  if (coded != size && (coded == 0 || size % coded != 0))
    at += size >= 16 && d[10] == 0xFE && d[11] == 0 && d[12] == 0 && d[13] == 6 && d[14] == 0 && d[15] == 0 ? 6 : 2;
  const int strips = (d[8] << 8) | d[9];
  if (strips == 0) return false;
  for (int i = 0; i < strips; ++i) {
    if (at + 12 > size || d[at] != 0x10) return false;
    const int stripSize = (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
    if (stripSize < 12) return false;
    at += stripSize;
  }
  return true;
}

// A ZMBV (DOSBox capture) frame whose flags byte marks a keyframe, which
// carries the format header after it.
bool zmbvKeyFrame(const std::uint8_t* d, int size) { return size >= 7 && (d[0] & 1) != 0; }

// FFV1 and Snow code the keyframe flag first, with a range coder whose
// state starts at one half: the flag is set where the first two bytes, read
// as a number, reach the upper half of the coder's first range (0xFF00).
bool rangeCodedKeyFrame(const std::uint8_t* d, int size) {
  return size >= 2 && ((d[0] << 8) | d[1]) >= 0x7F80;
}

}  // namespace

bool keyFrameHeaderIntact(int codecId, const std::uint8_t* data, int size) {
  if (codecId == AV_CODEC_ID_VP8) return data && vp8KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_VP9) return data && vp9KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO)
    return data && mpeg12KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_H263 || codecId == AV_CODEC_ID_H263P) return data && h263KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_MSMPEG4V1 || codecId == AV_CODEC_ID_MSMPEG4V2 || codecId == AV_CODEC_ID_MSMPEG4V3 ||
      codecId == AV_CODEC_ID_WMV1 || codecId == AV_CODEC_ID_WMV2)
    return data && msmpeg4KeyFrame(codecId, data, size);
  if (codecId == AV_CODEC_ID_FLV1) return data && flv1KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_CINEPAK) return data && cinepakKeyFrame(data, size);
  if (codecId == AV_CODEC_ID_ZMBV) return data && zmbvKeyFrame(data, size);
  if (codecId == AV_CODEC_ID_FFV1 || codecId == AV_CODEC_ID_SNOW) return data && rangeCodedKeyFrame(data, size);
  return true;
}

}  // namespace media
