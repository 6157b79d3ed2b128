#include "platform/media/known_damage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

extern "C" {
#include <libavutil/avutil.h>
}

#include "platform/media/damage_rules.h"
#include "platform/media/frame_index.h"

namespace media {

std::vector<bool> groupsKnownDamaged(const FrameIndex& index) {
  const std::vector<KeyFrame>& keys = index.keys();
  std::vector<bool> damaged(keys.size(), false);
  if (keys.empty()) return damaged;
  const std::vector<PacketInfo>& packets = index.packets();
  const auto shownAt = [&](std::int64_t pts) {
    const std::int64_t display = index.displayOfPts(pts);
    if (display >= 0) damaged[index.keyBefore(display)] = true;
  };
  std::vector<std::pair<std::size_t, std::size_t>> keyPackets;  // (packet, place in keys())
  for (std::size_t place = 0; place < keys.size(); ++place)
    keyPackets.emplace_back(keys[place].packet, place);
  std::sort(keyPackets.begin(), keyPackets.end());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (!packets[i].corrupt) continue;
    const auto after =
        std::upper_bound(keyPackets.begin(), keyPackets.end(), std::make_pair(i, keys.size()));
    damaged[after == keyPackets.begin() ? 0 : std::prev(after)->second] = true;
    if (index.timestampMode() && packets[i].shown && !packets[i].setAside &&
        packets[i].pts != AV_NOPTS_VALUE)
      shownAt(packets[i].pts);
  }
  if (!index.timestampMode()) return damaged;
  std::vector<std::int64_t> times;
  for (const PacketInfo& p : packets)
    if (p.shown && !p.setAside && p.pts != AV_NOPTS_VALUE) times.push_back(p.pts);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (std::size_t place : framesBeforeALoss(times)) shownAt(times[place]);
  return damaged;
}

}  // namespace media
