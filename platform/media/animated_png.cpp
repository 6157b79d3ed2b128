#include "platform/media/animated_png.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {

// The frame control chunk: its 4-byte length, "fcTL", then these fields.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kControlBytes = 26;
constexpr std::uint8_t kDisposeToPrevious = 2;
constexpr std::uint8_t kBlendSource = 0;

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool apngFrameStartsDecoding(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || par->codec_id != AV_CODEC_ID_APNG || !data || size <= 0) return true;
  if (static_cast<std::size_t>(size) < kChunkHead + kControlBytes) return true;
  if (bigEndian32(data) != kControlBytes || std::memcmp(data + 4, "fcTL", 4) != 0) return true;
  const std::uint8_t* c = data + kChunkHead;
  const std::uint32_t sequence = bigEndian32(c);
  // The first frame is drawn on an empty canvas however the decoding got
  // there: FFmpeg's decoder starts every decoding that way.
  if (sequence == 0) return true;
  const bool wholeCanvas = bigEndian32(c + 4) == static_cast<std::uint32_t>(par->width) &&
                           bigEndian32(c + 8) == static_cast<std::uint32_t>(par->height) &&
                           bigEndian32(c + 12) == 0 && bigEndian32(c + 16) == 0;
  const std::uint8_t dispose = c[24];
  const std::uint8_t blend = c[25];
  return wholeCanvas && blend == kBlendSource && dispose != kDisposeToPrevious;
}

}  // namespace media
