// Finds the packets of a video stream that are no frame of it, from the
// presentation times of every packet in decode order: where the times lie on
// a grid of one frame's duration (the frame rate is constant), a packet
// without a time, a time garbled far off (far from the time of every one of
// its neighbours in decode order, so that the frames at the edges of a gap
// in the times stay frames, and out of its place among them by more than
// the stream reorders its pictures, or against the display order the
// picture headers give them, so that a frame alone between two gaps stays
// one too), and a time given twice (a fragment split off a frame
// carries the next frame's time) are stray packets, set aside so that they
// cost no more than themselves. Of two packets with one time whose places
// in display order the picture headers give, the one whose place does not
// give that time (a demuxer may hand a program stream's keyframe the time
// of the picture after it) is a frame whose time is garbled; of a packet
// that makes a picture and one that makes none, the picture is the frame.
// Plain functions over plain numbers, without FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace media {

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// A time further than this many frames from every one of its neighbours'
// in decode order (which a decoder puts at most a few frames apart, to
// reorder B-frames) is either a frame alone between two gaps in the times
// or garbled.
constexpr double kFarOffFrames = 32.0;

// The packets on each side of one whose times are read about it: more than
// a decoder reorders pictures over, few enough that damage elsewhere in the
// file stays outside.
constexpr std::size_t kNeighbours = 8;

// The places [from, to) of packet i's neighbours in decode order among
// `count` packets, kNeighbours on each side (i itself included).
struct NeighbourPlaces {
  std::size_t from = 0;
  std::size_t to = 0;
};
constexpr NeighbourPlaces neighboursOf(std::size_t i, std::size_t count) {
  return {i >= kNeighbours ? i - kNeighbours : 0, count < i + kNeighbours + 1 ? count : i + kNeighbours + 1};
}

struct TimedPacket {
  std::int64_t pts = kNoTime;  // kNoTime: the packet carries none
  bool shown = true;           // not hidden by an edit list
  // Its place in display order from the picture headers; -1 unknown.
  std::int64_t display = -1;
  // False for a packet the decoder makes no picture of (no picture header).
  bool picture = true;
};

struct StrayPackets {
  // Whether the times lie on a grid; where they do not (a variable frame
  // rate, times shared by many frames, too few times), nothing is set aside.
  bool onGrid = false;
  std::vector<bool> setAside;  // per packet in decode order
  // Of those, the packets set aside for a time garbled out of their place
  // (far off, or onto another frame's): a frame whose time is lost, which
  // its place in the file may still give one (see placed_times.h).
  std::vector<bool> garbled;
};

// The packets whose times are garbled far off, by the rule above alone: far
// from every neighbour's time and out of their place among them (in the
// file, or in display order). For times
// that need lie on no grid (only some of a stream's pictures carry one).
// `step`: one frame's duration in time-base units.
std::vector<bool> findTimesGarbledFarOff(const std::vector<TimedPacket>& packets, double step);

// The packets whose times lie off the places in display order of the
// pictures around them: further than a quarter of a frame from the time
// those give, where the ones before and the ones after it agree on it, or
// outside the times the two sides give, where the side after gives a later
// one (slots without a picture lie between them: a picture lost, a pause).
// A program stream's demuxer hands a PES header's time to the picture that
// ends in that PES where the picture after it, which starts there, is the
// one it belongs to. Times at a gap (a splice, a frame alone between two
// pauses) lie within the times their two sides give, and stand; so do all
// where the side after gives an earlier time (the times jump back).
// `step`: one frame's duration in time-base units.
std::vector<bool> findTimesOffTheirPlaces(const std::vector<TimedPacket>& packets, double step);

// `stepHint`: one frame's duration from the frame rate the container
// states, in time-base units (0 when unknown).
StrayPackets findStrayPackets(const std::vector<TimedPacket>& packets, double stepHint);

}  // namespace media
