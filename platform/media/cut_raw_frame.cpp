#include "platform/media/cut_raw_frame.h"

#include <climits>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace media {

namespace {

// The bytes of a whole paletted uncompressed frame of the stream `par`
// describes, its rows packed; 0 for any other video, or one whose size is
// unknown or too large for a packet.
std::int64_t palettedRawFrameBytes(const AVCodecParameters* par) {
  if (!par || par->codec_id != AV_CODEC_ID_RAWVIDEO || par->format != AV_PIX_FMT_PAL8) return 0;
  const int bits = par->bits_per_coded_sample;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return 0;
  // The decoder reads pixels from the packet bit by bit only for these
  // tags (none, as AVI has, or QuickTime's "raw ").
  if (par->codec_tag != 0 && par->codec_tag != MKTAG('r', 'a', 'w', ' ')) return 0;
  if (par->width <= 0 || par->height <= 0 || par->width > (1 << 16) || par->height > (1 << 16)) return 0;
  const std::int64_t rowBytes = (std::int64_t{par->width} * bits + 7) / 8;
  const std::int64_t bytes = rowBytes * par->height;
  // A packet holds no more than an int counts, its padding included.
  return bytes <= INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE ? bytes : 0;
}

}  // namespace

bool completeCutRawFrame(const AVCodecParameters* par, AVPacket* packet) {
  const std::int64_t whole = palettedRawFrameBytes(par);
  if (packet->size <= 0 || packet->size >= whole) return true;
  const int had = packet->size;
  if (av_grow_packet(packet, static_cast<int>(whole - had)) < 0) return false;
  std::memset(packet->data + had, 0, static_cast<std::size_t>(packet->size - had));
  return true;
}

}  // namespace media
