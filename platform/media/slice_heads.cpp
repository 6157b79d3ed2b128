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

// Walks the packet's units: `copy(from, bytes, keep)` for each, where
// `keep` is the bytes of the unit kept (its length rewritten to it), or for
// the rest of a packet whose next length runs past its end (damaged), kept
// as it stands with `keep` negative. Returns the bytes of the copy.
template <typename Copy>
std::size_t walkUnits(const std::uint8_t* data, std::size_t size, std::size_t lengthBytes, Copy copy) {
  std::size_t at = 0, total = 0;
  while (at < size) {
    std::size_t length = 0;
    if (size - at > lengthBytes)
      for (std::size_t b = 0; b < lengthBytes; ++b) length = (length << 8) | data[at + b];
    const std::size_t start = at + lengthBytes;
    if (size - at <= lengthBytes || length > size - start) {
      copy(at, size - at, std::ptrdiff_t{-1});
      return total + (size - at);
    }
    const bool slice = length > 0 && ((data[start] >> 1) & 0x3F) < kFirstNonSliceUnit;
    const std::size_t keep = slice ? std::min(length, kSliceHeadBytes) : length;
    copy(at, lengthBytes + keep, static_cast<std::ptrdiff_t>(keep));
    total += lengthBytes + keep;
    at = start + length;
  }
  return total;
}

}  // namespace

AVPacket* sliceHeadsOf(const AVPacket* p, int lengthSize) {
  const auto size = static_cast<std::size_t>(std::max(p->size, 0));
  const auto lengthBytes = static_cast<std::size_t>(lengthSize);
  const std::size_t total = walkUnits(p->data, size, lengthBytes, [](std::size_t, std::size_t, std::ptrdiff_t) {});
  AVPacket* copy = av_packet_alloc();
  if (!copy) return nullptr;
  if (av_new_packet(copy, static_cast<int>(total)) < 0 || av_packet_copy_props(copy, p) < 0) {
    av_packet_free(&copy);
    return nullptr;
  }
  std::uint8_t* out = copy->data;
  walkUnits(p->data, size, lengthBytes, [&](std::size_t from, std::size_t bytes, std::ptrdiff_t keep) {
    if (keep >= 0) {
      for (std::size_t b = lengthBytes; b-- > 0;) *out++ = static_cast<std::uint8_t>(static_cast<std::size_t>(keep) >> (8 * b));
      std::memcpy(out, p->data + from + lengthBytes, bytes - lengthBytes);
    } else {
      std::memcpy(out, p->data + from, bytes);
    }
    out += bytes - (keep >= 0 ? lengthBytes : 0);
  });
  return copy;
}

}  // namespace media
