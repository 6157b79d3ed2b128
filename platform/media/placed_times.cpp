#include "platform/media/placed_times.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <iterator>
#include <set>

namespace media {

namespace {

// How far the time on a side of a picture is read where none lies within
// kAnchorWindow, and how far the time confirming a side: a packet header may
// be lost with its time, leaving the next twice as far.
constexpr std::size_t kFarAnchorWindow = 2 * kAnchorWindow;


// The nearest packet before `from` (`direction` -1) or after it (+1) in the
// file with a time and a display place, at most `reach` away;
// packets.size() where there is none.
std::size_t nearestTimed(const std::vector<PlacingPacket>& packets, std::size_t from, int direction,
                         std::size_t reach = kAnchorWindow) {
  for (std::size_t d = 1; d <= reach; ++d) {
    if (direction < 0 && d > from) break;
    const std::size_t j = direction < 0 ? from - d : from + d;
    if (j >= packets.size()) break;
    if (packets[j].pts == kNoTime || packets[j].display < 0) continue;
    return j;
  }
  return packets.size();
}

// The time packet i takes from packet j's, one frame's duration (`step`)
// per place between them in display order.
std::int64_t timeFrom(const std::vector<PlacingPacket>& packets, std::size_t i, std::size_t j, double step) {
  return packets[j].pts + std::llround(static_cast<double>(packets[i].display - packets[j].display) * step);
}

// Whether packet j, with a time on one side of packet i, is borne out by
// the nearest packet with a time beyond it (up to kFarAnchorWindow away):
// the two give packet i one time, or none lies beyond (the file's first or
// last time), or slots between the two lie empty too (the one beyond gives
// a time farther out than j's: damage took another picture there, or a
// pause). A time garbled alone among others past the empty slots it seems
// to leave lies closer to the one beyond than their places.
bool sideAgrees(const std::vector<PlacingPacket>& packets, std::size_t i, std::size_t j, int direction,
                double step) {
  const std::size_t k = nearestTimed(packets, j, direction, kFarAnchorWindow);
  if (k >= packets.size()) return true;
  const std::int64_t fromSide = timeFrom(packets, i, j, step), fromBeyond = timeFrom(packets, i, k, step);
  if (static_cast<double>(std::llabs(fromSide - fromBeyond)) <= step / 4) return true;
  return direction < 0 ? fromBeyond < fromSide : fromBeyond > fromSide;
}

// The time packet i takes from the picture that comes last before it in
// display order among those with a time and a display place from packet
// `from` to packet `to` in the file; where none comes before it (the
// file's first pictures), from the one that comes first after it. kNoTime
// where there is none.
std::int64_t timeFromNeighbourInDisplay(const std::vector<PlacingPacket>& packets, std::size_t i,
                                        std::size_t from, std::size_t to, double step) {
  std::size_t before = packets.size(), after = packets.size();
  for (std::size_t j = from; j <= to && j < packets.size(); ++j) {
    const PlacingPacket& p = packets[j];
    if (j == i || p.pts == kNoTime || p.display < 0 || p.display == packets[i].display) continue;
    if (p.display < packets[i].display) {
      if (before == packets.size() || p.display > packets[before].display) before = j;
    } else if (after == packets.size() || p.display < packets[after].display) {
      after = j;
    }
  }
  const std::size_t best = before < packets.size() ? before : after;
  return best < packets.size() ? timeFrom(packets, i, best, step) : kNoTime;
}

// The first and the last packet in the file with a time and a display
// place (packets.size() for none).
struct TimedEnds {
  std::size_t first, last;
};

// The time packet i (without one) takes from the pictures with a time on
// its two sides in the file (see placed_times.h); kNoTime where none.
std::int64_t timeBetween(const std::vector<PlacingPacket>& packets, std::size_t i, double step, TimedEnds ends) {
  const std::size_t none = packets.size();
  const std::size_t before = nearestTimed(packets, i, -1), after = nearestTimed(packets, i, 1);
  // Where one side has none near, the nearest one beyond, where a packet
  // header was lost with its time, still tells whether slots lie empty.
  const std::size_t farBefore = before < none ? before : nearestTimed(packets, i, -1, kFarAnchorWindow);
  const std::size_t farAfter = after < none ? after : nearestTimed(packets, i, 1, kFarAnchorWindow);
  if (before == none && after == none) {
    // Past the file's last time (or before its first), where nothing else
    // could confirm or contradict it, the last (first) one places the
    // pictures however far, as the first picture shown is placed at 0
    // where a file carries no time: at a low bit rate one PES header may
    // start more of them than kAnchorWindow, and a program stream's PES
    // headers may carry no time from some point on.
    if (ends.last != none && i > ends.last) return timeFrom(packets, i, ends.last, step);
    if (ends.first != none && i < ends.first) return timeFrom(packets, i, ends.first, step);
    return kNoTime;
  }
  const std::int64_t near = before < none ? timeFrom(packets, i, before, step) : timeFrom(packets, i, after, step);
  if (farBefore == none || farAfter == none) return near;
  const std::int64_t fromBefore = timeFrom(packets, i, farBefore, step);
  const std::int64_t fromAfter = timeFrom(packets, i, farAfter, step);
  if (static_cast<double>(std::llabs(fromBefore - fromAfter)) <= step / 4) return near;
  if (fromAfter > fromBefore && sideAgrees(packets, i, farBefore, -1, step) &&
      sideAgrees(packets, i, farAfter, 1, step)) {
    const std::size_t from = std::min(farBefore, i >= kAnchorWindow ? i - kAnchorWindow : 0);
    return timeFromNeighbourInDisplay(packets, i, from, std::max(farAfter, i + kAnchorWindow), step);
  }
  // A time garbled among them: nothing where both are near, else the
  // near one's.
  return before < none && after < none ? kNoTime : near;
}

}  // namespace

std::vector<std::int64_t> placeUntimedPictures(const std::vector<PlacingPacket>& packets, double step) {
  std::vector<std::int64_t> placed(packets.size(), kNoTime);
  if (!(step > 0)) return placed;
  std::set<std::int64_t> taken;
  bool anyTimed = false;
  std::int64_t firstDisplay = -1;
  TimedEnds ends{packets.size(), packets.size()};
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const PlacingPacket& p = packets[i];
    if (p.pts != kNoTime) {
      anyTimed = true;
      taken.insert(p.pts);
      if (p.display < 0) continue;
      if (ends.first == packets.size()) ends.first = i;
      ends.last = i;
    } else if (p.shown && p.display >= 0 && (firstDisplay < 0 || p.display < firstDisplay)) {
      firstDisplay = p.display;
    }
  }
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const PlacingPacket& p = packets[i];
    const auto dtsOf = [&](std::size_t j) { return packets[j].dts; };
    if (p.pts != kNoTime || !p.shown || p.display < 0 || !decodeTimeInOrder(packets.size(), i, dtsOf)) continue;
    std::int64_t at = kNoTime;
    if (!anyTimed) {
      at = std::llround(static_cast<double>(p.display - firstDisplay) * step);
    } else {
      at = timeBetween(packets, i, step, ends);
      if (at == kNoTime) continue;
    }
    if (!taken.insert(at).second) continue;
    placed[i] = at;
  }
  return placed;
}

namespace {

// onlyFreeSlotNear, with every time the file's packets hold (`held`,
// sorted, each once).
std::int64_t freeSlotAmong(const std::vector<PlacingPacket>& packets, std::size_t i, double step,
                           const std::vector<std::int64_t>& held) {
  if (!(step > 0) || i >= packets.size()) return kNoTime;
  // The neighbours give the times whose one free slot it takes: a picture
  // lost elsewhere leaves a slot of its own outside them.
  const auto [from, to] = neighboursOf(i, packets.size());
  std::int64_t low = kNoTime, high = kNoTime;
  bool before = false, after = false;
  for (std::size_t j = from; j < to; ++j) {
    if (j == i) continue;
    const PlacingPacket& p = packets[j];
    if (p.pts == kNoTime) {
      if (p.shown) return kNoTime;
      continue;
    }
    low = low == kNoTime ? p.pts : std::min(low, p.pts);
    high = high == kNoTime ? p.pts : std::max(high, p.pts);
    (j < i ? before : after) = true;
  }
  if (!before || !after) return kNoTime;
  // Every time between theirs, whichever packet of the file holds it.
  const auto first = std::lower_bound(held.begin(), held.end(), low);
  const auto last = std::upper_bound(first, held.end(), high);
  std::int64_t slot = kNoTime;
  std::int64_t free = 0;
  for (auto t = first; t != last && std::next(t) != last; ++t) {
    const double gap = static_cast<double>(*std::next(t) - *t);
    const std::int64_t slots = std::llround(gap / step);
    if (slots < 1 || std::abs(gap - static_cast<double>(slots) * step) > step / 4) return kNoTime;
    if (slots >= 2) slot = *t + std::llround(step);
    free += slots - 1;
  }
  if (free != 1) return kNoTime;
  // A picture is shown no earlier than it is decoded.
  if (packets[i].dts != kNoTime && slot < packets[i].dts) return kNoTime;
  return slot;
}

std::vector<std::int64_t> heldTimes(const std::vector<PlacingPacket>& packets,
                                    const std::vector<std::int64_t>& placed) {
  std::vector<std::int64_t> held;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].pts != kNoTime) held.push_back(packets[i].pts);
    if (i < placed.size() && placed[i] != kNoTime) held.push_back(placed[i]);
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

}  // namespace

std::int64_t onlyFreeSlotNear(const std::vector<PlacingPacket>& packets, std::size_t i, double step) {
  return freeSlotAmong(packets, i, step, heldTimes(packets, {}));
}

void takeFreeSlots(const std::vector<PlacingPacket>& packets, const std::vector<bool>& wanting, double step,
                   std::vector<std::int64_t>* placed) {
  std::vector<std::int64_t> held = heldTimes(packets, *placed);
  for (std::size_t i = 0; i < packets.size() && i < wanting.size() && i < placed->size(); ++i) {
    if (!wanting[i] || (*placed)[i] != kNoTime) continue;
    const std::int64_t slot = freeSlotAmong(packets, i, step, held);
    if (slot == kNoTime) continue;
    const auto at = std::lower_bound(held.begin(), held.end(), slot);
    if (at != held.end() && *at == slot) continue;
    held.insert(at, slot);
    (*placed)[i] = slot;
  }
}

std::vector<std::int64_t> placesWithout(const std::vector<std::int64_t>& display, const std::vector<bool>& gone) {
  std::vector<std::int64_t> goneAt;
  for (std::size_t i = 0; i < display.size() && i < gone.size(); ++i)
    if (gone[i] && display[i] >= 0) goneAt.push_back(display[i]);
  std::sort(goneAt.begin(), goneAt.end());
  std::vector<std::int64_t> left(display.size(), -1);
  for (std::size_t i = 0; i < display.size(); ++i) {
    if (display[i] < 0 || (i < gone.size() && gone[i])) continue;
    left[i] = display[i] - (std::lower_bound(goneAt.begin(), goneAt.end(), display[i]) - goneAt.begin());
  }
  return left;
}

std::vector<std::size_t> giveSharedTimesTheirPictures(std::vector<PlacingPacket>& packets,
                                                      const std::vector<std::size_t>& firstOfTwo, double step) {
  std::vector<std::size_t> moved;
  if (firstOfTwo.empty() || !(step > 0)) return moved;
  // Each of the two placed by the other pictures' times alone.
  std::vector<PlacingPacket> without = packets;
  for (const std::size_t a : firstOfTwo)
    if (a < without.size()) without[a].pts = without[a].dts = kNoTime;
  const std::vector<std::int64_t> at = placeUntimedPictures(without, step);
  for (const std::size_t a : firstOfTwo) {
    if (a + 1 >= packets.size() || packets[a].pts == kNoTime || packets[a + 1].pts != kNoTime) continue;
    const std::int64_t time = packets[a].pts;
    const auto givesIt = [&](std::size_t i) {
      return at[i] != kNoTime && static_cast<double>(std::llabs(at[i] - time)) <= step / 4;
    };
    if (givesIt(a) || !givesIt(a + 1)) continue;
    packets[a + 1].pts = time;
    packets[a + 1].dts = packets[a].dts;
    packets[a].pts = packets[a].dts = kNoTime;
    moved.push_back(a);
  }
  return moved;
}

}  // namespace media
