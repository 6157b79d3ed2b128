#include "platform/media/palette_carrier.h"

#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
}

namespace media {

bool PaletteCarrier::carry(AVPacket* packet) {
  std::size_t size = 0;
  if (const std::uint8_t* own = av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size)) {
    palettes_.insert_or_assign(packet->pos, std::vector<std::uint8_t>(own, own + size));
    return true;
  }
  if (palettes_.empty()) return true;
  const auto after = packet->pos < 0 ? palettes_.begin() : palettes_.upper_bound(packet->pos);
  const std::vector<std::uint8_t>& palette = (after == palettes_.begin() ? after : std::prev(after))->second;
  std::uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, palette.size());
  if (!side) return false;
  std::memcpy(side, palette.data(), palette.size());
  return true;
}

}  // namespace media
