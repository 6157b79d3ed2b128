#include "platform/media/palette_carrier.h"

#include <algorithm>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/packet.h>
}

namespace media {

const std::vector<std::uint8_t>* PaletteCarrier::inEffectAt(std::int64_t pos) const {
  if (palettes_.empty()) return nullptr;
  const auto after = pos < 0 ? palettes_.begin() : palettes_.upper_bound(pos);
  return &(after == palettes_.begin() ? after : std::prev(after))->second;
}

bool PaletteCarrier::carry(AVPacket* packet) {
  std::size_t size = 0;
  if (const std::uint8_t* own = av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size)) {
    // Kept only where it changes the palette in effect there: a demuxer
    // hands the same palette again after a seek, and some files repeat it.
    const std::vector<std::uint8_t>* current = inEffectAt(packet->pos);
    if (!current || packet->pos < 0 || !std::equal(own, own + size, current->begin(), current->end()))
      palettes_.insert_or_assign(packet->pos, std::vector<std::uint8_t>(own, own + size));
    return true;
  }
  const std::vector<std::uint8_t>* inEffect = inEffectAt(packet->pos);
  if (!inEffect) return true;
  const std::vector<std::uint8_t>& palette = *inEffect;
  std::uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, palette.size());
  if (!side) return false;
  std::memcpy(side, palette.data(), palette.size());
  return true;
}

}  // namespace media
