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
  const auto groupOfPacket = [&](std::size_t i) {
    const auto after =
        std::upper_bound(keyPackets.begin(), keyPackets.end(), std::make_pair(i, keys.size()));
    return after == keyPackets.begin() ? 0 : std::prev(after)->second;
  };
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (!packets[i].corrupt) continue;
    damaged[groupOfPacket(i)] = true;
    if (index.timestampMode() && packets[i].shown && !packets[i].setAside &&
        packets[i].pts != AV_NOPTS_VALUE)
      shownAt(packets[i].pts);
  }
  if (!index.timestampMode()) {
    // Frames counted in decode order: a gap in the decode times is packets
    // lost in the group of the packet before it. Its pictures after the
    // gap draw on what the decoder held before: a decoding run on from the
    // group before makes other ones than a decoding begun at its keyframe.
    std::vector<std::int64_t> decodeTimes;
    std::vector<std::size_t> packetOfTime;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (packets[i].setAside || packets[i].dts == AV_NOPTS_VALUE) continue;
      decodeTimes.push_back(packets[i].dts);
      packetOfTime.push_back(i);
    }
    for (std::size_t place : framesBeforeALoss(decodeTimes)) damaged[groupOfPacket(packetOfTime[place])] = true;
    // Where the demuxer guessed the decode times, a loss leaves no gap in
    // them: an MPEG-1/2 group whose picture headers leave a place in
    // display order to no picture lost one.
    for (std::size_t k = 0; k < keyPackets.size(); ++k) {
      const std::size_t end = k + 1 < keyPackets.size() ? keyPackets[k + 1].first : packets.size();
      std::vector<int> references;
      for (std::size_t i = keyPackets[k].first; i < end; ++i)
        if (!packets[i].setAside) references.push_back(packets[i].temporalReference);
      if (groupLostAPicture(references)) damaged[keyPackets[k].second] = true;
    }
    return damaged;
  }
  std::vector<std::int64_t> times;
  for (const PacketInfo& p : packets)
    if (p.shown && !p.setAside && p.pts != AV_NOPTS_VALUE) times.push_back(p.pts);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (std::size_t place : framesBeforeALoss(times)) shownAt(times[place]);
  return damaged;
}

}  // namespace media
