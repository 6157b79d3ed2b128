#include "platform/media/stray_packets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

namespace media {

namespace {

// A time given twice further than this many frames from the middle time of
// its neighbours in decode order is no fragment's (which carries the time of
// the next frame, within the stream's reordering of pictures, a few frames
// from its neighbours'), but garbled onto the other's.
constexpr double kGarbledOntoFrames = 8.0;
// At least this share of the frames' times must lie on the grid, within a
// quarter of a frame.
constexpr double kOnGridShare = 0.9;
// A grid with more slots than the frames it holds plus this share of them
// (and a small margin) is no grid of the video: gaps of lost frames are few.
constexpr double kMaxGapShare = 0.25;
constexpr std::int64_t kGapMargin = 16;
// At most one packet in this many may lack a time, and as many may be set
// aside: where more are, the times mean something else than damage.
constexpr std::size_t kMaxStrayShare = 16;

// Whether packet i's time lies further than `distance` from the time of
// each of its neighbours in decode order that carry one (and has some). A
// time at the edge of a gap in the times (a splice, a camera that stalled)
// has close neighbours on its own side of the gap, and stays a frame.
bool farFromEveryNeighbour(const std::vector<TimedPacket>& packets, std::size_t i, double distance) {
  bool any = false;
  const auto [from, to] = neighboursOf(i, packets.size());
  for (std::size_t j = from; j < to; ++j) {
    if (j == i || packets[j].pts == kNoTime) continue;
    if (static_cast<double>(std::llabs(packets[i].pts - packets[j].pts)) <= distance) return false;
    any = true;
  }
  return any;
}

// How many of packet i's neighbours in decode order that carry a time stand
// on the wrong side of it: later in the file with an earlier time, or
// earlier with a later one, whichever are more. Only the neighbours
// `counted` are looked at.
std::size_t outOfOrder(const std::vector<TimedPacket>& packets, std::size_t i,
                       const std::vector<bool>& counted) {
  std::size_t before = 0, after = 0;
  const auto [from, to] = neighboursOf(i, packets.size());
  for (std::size_t j = from; j < to; ++j) {
    if (j == i || !counted[j]) continue;
    if (j < i && packets[j].pts > packets[i].pts) ++before;
    if (j > i && packets[j].pts < packets[i].pts) ++after;
  }
  return std::max(before, after);
}

// Whether packet i's time stands in another order among its neighbours'
// in decode order than its place in display order gives it: one the
// picture headers show after it carries an earlier time, or one shown
// before it a later time. Times rise in display order; a frame alone
// between two pauses keeps that order however far its time lies from its
// neighbours', where fewer packets follow it in the file than the stream
// reorders over (the last few) as anywhere. Only the neighbours `counted`
// are looked at.
bool againstDisplayOrder(const std::vector<TimedPacket>& packets, std::size_t i,
                         const std::vector<bool>& counted) {
  const TimedPacket& p = packets[i];
  if (p.display < 0) return false;
  const auto [from, to] = neighboursOf(i, packets.size());
  for (std::size_t j = from; j < to; ++j) {
    const TimedPacket& q = packets[j];
    if (j == i || !counted[j] || q.display < 0) continue;
    if ((q.display > p.display && q.pts < p.pts) || (q.display < p.display && q.pts > p.pts)) return true;
  }
  return false;
}

// The middle time of packet i's neighbours in decode order that carry one.
bool neighbourMedian(const std::vector<TimedPacket>& packets, std::size_t i, std::int64_t* median) {
  std::array<std::int64_t, 2 * kNeighbours> near;
  std::size_t count = 0;
  const auto [from, to] = neighboursOf(i, packets.size());
  for (std::size_t j = from; j < to; ++j)
    if (j != i && packets[j].pts != kNoTime) near[count++] = packets[j].pts;
  if (count == 0) return false;
  const auto middle = near.begin() + static_cast<std::ptrdiff_t>(count / 2);
  std::nth_element(near.begin(), middle, near.begin() + static_cast<std::ptrdiff_t>(count));
  *median = *middle;
  return true;
}

// How far packet i's time lies from the time its place in display order
// gives it, as its neighbours in decode order with a display place and a
// time no other packet on the grid shares give it (the middle of theirs); -1 where its
// place or theirs is unknown.
std::int64_t offItsPlace(const std::vector<TimedPacket>& packets, std::size_t i,
                         const std::map<std::int64_t, int>& holders, double step) {
  if (packets[i].display < 0 || packets[i].pts == kNoTime) return -1;
  std::vector<std::int64_t> given;
  const auto [from, to] = neighboursOf(i, packets.size());
  for (std::size_t j = from; j < to; ++j) {
    const TimedPacket& p = packets[j];
    if (j == i || p.display < 0 || p.pts == kNoTime) continue;
    const auto held = holders.find(p.pts);
    if (held == holders.end() || held->second != 1) continue;
    given.push_back(p.pts + std::llround(static_cast<double>(packets[i].display - p.display) * step));
  }
  if (given.empty()) return -1;
  const auto middle = given.begin() + static_cast<std::ptrdiff_t>(given.size() / 2);
  std::nth_element(given.begin(), middle, given.end());
  return std::llabs(packets[i].pts - *middle);
}

// The time the display places of packet i's neighbours in decode order on
// one side of it (`direction` -1 before, +1 after) give it: the middle of
// those their own times and places give, from up to kNeighbours with both.
// kNoTime where none has both.
std::int64_t givenFromOneSide(const std::vector<TimedPacket>& packets, std::size_t i, int direction,
                              double step) {
  std::array<std::int64_t, kNeighbours> given;
  std::size_t count = 0;
  for (std::size_t d = 1; count < kNeighbours; ++d) {
    if (direction < 0 && d > i) break;
    const std::size_t j = direction < 0 ? i - d : i + d;
    if (j >= packets.size()) break;
    const TimedPacket& p = packets[j];
    if (p.display < 0 || p.pts == kNoTime) continue;
    given[count++] = p.pts + std::llround(static_cast<double>(packets[i].display - p.display) * step);
  }
  if (count == 0) return kNoTime;
  const auto end = given.begin() + static_cast<std::ptrdiff_t>(count);
  const auto middle = given.begin() + static_cast<std::ptrdiff_t>(count / 2);
  std::nth_element(given.begin(), middle, end);
  return *middle;
}

// The most common gap between consecutive distinct times: one frame's
// duration where frames are seldom lost.
std::int64_t commonStep(std::vector<std::int64_t> times) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::map<std::int64_t, int> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) ++gaps[times[i] - times[i - 1]];
  std::int64_t best = 0;
  int count = 0;
  for (const auto& [gap, n] : gaps)
    if (n > count) best = gap, count = n;
  return best;
}

// Where a time is garbled far off: further than kFarOffFrames from every
// one of its neighbours' (`step`: one frame's duration), and out of its
// place among them: more of them stand on its wrong side (later in the file
// with an earlier time, or earlier with a later one) than the stream
// reorders its pictures, as deep as the times close to their neighbours'
// that no other packet carries show it (`depth`), or, where the picture
// headers give places in display order, against the order of those places.
// Packets not shown are left out.
std::vector<bool> garbledFarOff(const std::vector<TimedPacket>& packets, double step, std::size_t* depth) {
  std::vector<bool> farOff(packets.size(), false), near(packets.size(), false), timed(packets.size(), false);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const TimedPacket& p = packets[i];
    if (p.pts == kNoTime) continue;
    timed[i] = true;
    farOff[i] = farFromEveryNeighbour(packets, i, kFarOffFrames * step);
    near[i] = !farOff[i];
  }
  // The depth is shown by the packets whose times no other packet shares: of
  // two with one time, one may be garbled onto the other's.
  std::map<std::int64_t, int> holders;
  for (const TimedPacket& p : packets)
    if (p.pts != kNoTime) ++holders[p.pts];
  std::size_t reorderDepth = 0;
  for (std::size_t i = 0; i < packets.size(); ++i)
    if (near[i] && holders[packets[i].pts] == 1)
      reorderDepth = std::max(reorderDepth, outOfOrder(packets, i, near));
  std::vector<bool> garbled(packets.size(), false);
  for (std::size_t i = 0; i < packets.size(); ++i)
    garbled[i] = packets[i].shown && farOff[i] &&
                 (outOfOrder(packets, i, timed) > reorderDepth || againstDisplayOrder(packets, i, near));
  *depth = reorderDepth;
  return garbled;
}

}  // namespace

std::vector<bool> findTimesGarbledFarOff(const std::vector<TimedPacket>& packets, double step) {
  if (!(step > 0)) return std::vector<bool>(packets.size(), false);
  std::size_t depth = 0;
  return garbledFarOff(packets, step, &depth);
}

std::vector<bool> findTimesOffTheirPlaces(const std::vector<TimedPacket>& packets, double step) {
  std::vector<bool> off(packets.size(), false);
  if (!(step > 0)) return off;
  const double close = step / 4;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const TimedPacket& p = packets[i];
    if (!p.shown || p.pts == kNoTime || p.display < 0) continue;
    const std::int64_t before = givenFromOneSide(packets, i, -1, step);
    const std::int64_t after = givenFromOneSide(packets, i, 1, step);
    if (before == kNoTime || after == kNoTime) continue;
    if (static_cast<double>(std::llabs(before - after)) <= close) {
      off[i] = static_cast<double>(std::llabs(p.pts - before)) > close;
    } else if (after > before) {
      // Slots without a picture between the two sides (one lost, a pause):
      // a time of its own lies within them.
      off[i] = static_cast<double>(before - p.pts) > close || static_cast<double>(p.pts - after) > close;
    }
  }
  return off;
}

StrayPackets findStrayPackets(const std::vector<TimedPacket>& packets, double stepHint) {
  StrayPackets out;
  out.setAside.assign(packets.size(), false);
  std::vector<std::int64_t> number(packets.size(), -1);
  // Fragments without a time cost only themselves, where they are few: a
  // container that gives times to only some of its frames is no grid.
  std::size_t untimed = 0;
  std::vector<std::int64_t> all;
  for (const TimedPacket& p : packets) {
    if (p.pts == kNoTime) ++untimed;
    else if (p.shown) all.push_back(p.pts);
  }
  if (all.size() < 2 || untimed > packets.size() / kMaxStrayShare) return out;
  // The times of the frames shown, without those garbled far off (measured
  // in frames of the stated duration, or of the most common gap). A time
  // far off from every neighbour's is garbled only where it also stands out
  // of its place in the file: the file's order of packets is one that
  // neither damage nor a muxer reorders, and display order leaves it only
  // by the stream's reordering of pictures, as deep as the times close to
  // their neighbours' show it. A frame alone between two pauses in the
  // times (a recorder that writes a frame only when the picture changes),
  // and the first or last frame alone on its side of a gap, stand in their
  // places, and stay frames.
  const double roughStep = stepHint > 0 ? stepHint : static_cast<double>(commonStep(all));
  if (!(roughStep > 0)) return out;
  std::size_t reorderDepth = 0;
  std::vector<bool> garbled = garbledFarOff(packets, roughStep, &reorderDepth);
  std::vector<bool> timed(packets.size(), false);
  for (std::size_t i = 0; i < packets.size(); ++i) timed[i] = packets[i].pts != kNoTime;
  std::vector<bool> candidate(packets.size(), false);
  std::vector<std::int64_t> times;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const TimedPacket& p = packets[i];
    if (!p.shown || p.pts == kNoTime || garbled[i]) continue;
    candidate[i] = true;
    times.push_back(p.pts);
  }
  if (times.size() < 2) return out;

  // One frame's duration: the stated one where the times' most common gap
  // agrees with it (it keeps its fraction, which times rounded to the
  // container's units lose), else that gap.
  const std::int64_t common = commonStep(times);
  if (common <= 0) return out;
  double step = static_cast<double>(common);
  if (stepHint > 0 && std::abs(stepHint - static_cast<double>(common)) <= 1.0 + 0.02 * stepHint)
    step = stepHint;
  const std::int64_t base = *std::min_element(times.begin(), times.end());

  // Each time's slot; the times off the grid.
  std::size_t onGrid = 0;
  std::int64_t last = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (!candidate[i]) continue;
    const double at = static_cast<double>(packets[i].pts - base) / step;
    const double slot = std::round(at);
    if (std::abs(at - slot) <= 0.25) ++onGrid;
    number[i] = static_cast<std::int64_t>(slot);
    last = std::max(last, number[i]);
  }
  if (static_cast<double>(onGrid) < kOnGridShare * static_cast<double>(times.size())) return out;
  if (last + 1 > static_cast<std::int64_t>(static_cast<double>(times.size()) * (1.0 + kMaxGapShare)) +
                     kGapMargin)
    return out;

  // A time given twice (a fragment split off a frame carries the next frame's
  // time): the packet that sits farther from its neighbours' times is set
  // aside, the earlier one of two alike; where it lies further from the
  // middle of their times than a fragment's next frame can (kGarbledOnto)
  // and stands out of its place among them, its time was garbled onto the
  // other's. Times merely close to each other (a stretch of a higher frame
  // rate) are frames of their own.
  // Where the picture headers give both packets' places in display order,
  // and one's place gives the time (within a quarter of a frame) while the
  // other's lies a frame or more from it, the other is a frame whose time
  // is garbled onto the first's (placed by its place in the file, see
  // placed_times.h): a fragment's place, shifting the places after it,
  // gives no such clear answer.
  std::map<std::int64_t, int> holders;
  for (std::size_t i = 0; i < packets.size(); ++i)
    if (number[i] >= 0) ++holders[packets[i].pts];
  std::map<std::int64_t, std::size_t> owner;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (number[i] < 0) continue;
    auto [it, fresh] = owner.emplace(packets[i].pts, i);
    if (fresh) continue;
    const auto misfit = [&](std::size_t j) {
      std::int64_t median = 0;
      return neighbourMedian(packets, j, &median) ? std::llabs(packets[j].pts - median) : 0;
    };
    const std::int64_t offNew = offItsPlace(packets, i, holders, step);
    const std::int64_t offOld = offItsPlace(packets, it->second, holders, step);
    const auto fits = [&](std::int64_t off) { return off >= 0 && static_cast<double>(off) <= step / 4; };
    const auto misplaced = [&](std::int64_t off) { return static_cast<double>(off) >= step; };
    const bool byPlace = (fits(offNew) && misplaced(offOld)) || (fits(offOld) && misplaced(offNew));
    // Of a packet that makes a picture and one that makes none (the tail
    // damage split off a picture, without a picture header), the picture is
    // the frame, wherever the tail's place puts its own.
    const bool onePicture = packets[i].picture != packets[it->second].picture;
    const std::size_t keep = onePicture ? (packets[i].picture ? i : it->second)
                             : byPlace  ? (fits(offNew) ? i : it->second)
                             : misfit(i) <= misfit(it->second) ? i
                                                                : it->second;
    const std::size_t gone = keep == i ? it->second : i;
    number[gone] = -1;
    garbled[gone] = !onePicture && (byPlace || (static_cast<double>(misfit(gone)) > kGarbledOntoFrames * roughStep &&
                                                outOfOrder(packets, gone, timed) > reorderDepth));
    it->second = keep;
  }
  // Fragments are few in a video whose times lie on a grid; times shared by
  // many frames tell them apart no better than their rank would.
  const std::size_t setAside = static_cast<std::size_t>(
      std::count_if(packets.begin(), packets.end(), [](const TimedPacket& p) { return p.shown; }) -
      static_cast<std::ptrdiff_t>(owner.size()));
  if (setAside > packets.size() / kMaxStrayShare) return out;
  out.onGrid = true;
  for (std::size_t i = 0; i < packets.size(); ++i)
    out.setAside[i] = packets[i].shown && number[i] < 0;
  out.garbled = std::move(garbled);
  return out;
}

}  // namespace media
