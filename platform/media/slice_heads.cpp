#include "platform/media/slice_heads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {

// HEVC unit types below this one hold slices of a picture.
constexpr int kFirstNonSliceUnit = 32;

// Writes the short copy of `size` bytes of units to `out` (nothing where it
// is null) and returns its bytes: counted first, the copy is allocated no
// larger than it is, where the whole packet may be large.
std::size_t writeSliceHeads(const std::uint8_t* data, std::size_t size, std::size_t lengthBytes,
                            std::uint8_t* out) {
  std::size_t at = 0, written = 0;
  const auto put = [&](const std::uint8_t* from, std::size_t bytes) {
    if (out) std::memcpy(out + written, from, bytes);
    written += bytes;
  };
  while (at < size) {
    const std::size_t start = at + lengthBytes;
    std::size_t length = 0;
    if (start < size)
      for (std::size_t b = at; b < start; ++b) length = (length << 8) | data[b];
    if (start >= size || length > size - start) {  // damaged: the rest as it stands
      put(data + at, size - at);
      break;
    }
    const bool slice = length > 0 && ((data[start] >> 1) & 0x3F) < kFirstNonSliceUnit;
    const std::size_t keep = slice ? std::min(length, kSliceHeadBytes) : length;
    std::uint8_t keptLength[4];
    for (std::size_t b = 0; b < lengthBytes; ++b)
      keptLength[b] = static_cast<std::uint8_t>(keep >> (8 * (lengthBytes - 1 - b)));
    put(keptLength, lengthBytes);
    put(data + start, keep);
    at = start + length;
  }
  return written;
}

}  // namespace

AVPacket* sliceHeadsOf(const AVPacket* p, int lengthSize) {
  const auto size = static_cast<std::size_t>(std::max(p->size, 0));
  const auto lengthBytes = static_cast<std::size_t>(std::clamp(lengthSize, 1, 4));
  AVPacket* copy = av_packet_alloc();
  if (!copy) return nullptr;
  const std::size_t bytes = writeSliceHeads(p->data, size, lengthBytes, nullptr);
  if (av_new_packet(copy, static_cast<int>(bytes)) < 0 || av_packet_copy_props(copy, p) < 0) {
    av_packet_free(&copy);
    return nullptr;
  }
  writeSliceHeads(p->data, size, lengthBytes, copy->data);
  return copy;
}

}  // namespace media
