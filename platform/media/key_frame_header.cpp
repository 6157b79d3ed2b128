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

}  // namespace

bool keyFrameHeaderIntact(int codecId, const std::uint8_t* data, int size) {
  if (codecId == AV_CODEC_ID_VP8) return data && vp8KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_VP9) return data && vp9KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO)
    return data && mpeg12KeyFrame(data, size);
  if (codecId == AV_CODEC_ID_H263 || codecId == AV_CODEC_ID_H263P) return data && h263KeyFrame(data, size);
  return true;
}

}  // namespace media
