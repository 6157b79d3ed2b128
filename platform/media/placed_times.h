// Gives the pictures of a video stream that carry no presentation time one
// from their place in the file. In an MPEG program stream a PES header
// carries a time only for the first picture that starts in it, a transport
// stream needs one only every 0.7 seconds, and a raw H.264 or HEVC stream
// carries none: such pictures are ordinary frames. Their place is the one
// order the file cannot garble, the order of its packets, which the
// display order leaves only within the codec's reordering of pictures (as
// the picture headers tell it); a picture is placed one frame's duration
// per place in display order from the nearest picture in the file that
// carries a time, on either side, where the two agree. Where the one after
// it gives a later time than the one before (slots of the grid hold no
// picture between them: a picture damage took, a pause) and the next
// picture with a time beyond each of the two agrees with it or leaves
// slots empty too (a time garbled into the empty slots' look does
// neither), it is placed
// from the picture with a time last before it in display order (first
// after it, where none comes before it: the file's first pictures): the
// pictures keep their order, and so their numbers, wherever between the
// two the empty slots lie. Past the file's last time (before its first),
// that time places every picture, as the first picture shown is placed at
// 0 where a file carries none. A picture whose time damage garbled out of its
// place is placed the same way, its time left out.
// A packet whose decode time falls out of order with its neighbours' (the
// second fragment of a packet that damage split at bytes that read as the
// start of a picture) is no picture of its own and is not placed.
// Plain functions over plain numbers, without FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/stray_packets.h"

namespace media {

// How far in the file the picture with a time that places an untimed one
// may lie: a program stream's PES header starts only every few pictures at
// low bit rates, where pictures are small (past the file's last time or
// before its first, which nothing else confirms, any distance).
constexpr std::size_t kAnchorWindow = 32;

struct PlacingPacket {
  std::int64_t pts = kNoTime;  // kNoTime: the packet carries none
  std::int64_t dts = kNoTime;
  bool shown = true;           // not hidden by an edit list
  std::int64_t display = -1;   // its place in display order from the headers; -1 unknown
};

// Whether packet i's decode time (`dtsOf(i)`, kNoTime where it has none)
// lies strictly between those of the nearest packets before and after it
// among `count` that carry one; true where it has none.
template <typename DtsOf>
bool decodeTimeInOrder(std::size_t count, std::size_t i, DtsOf dtsOf) {
  const std::int64_t dts = dtsOf(i);
  if (dts == kNoTime) return true;
  for (std::size_t j = i; j-- > 0;) {
    if (dtsOf(j) == kNoTime) continue;
    if (dtsOf(j) >= dts) return false;
    break;
  }
  for (std::size_t j = i + 1; j < count; ++j) {
    if (dtsOf(j) == kNoTime) continue;
    return dtsOf(j) > dts;
  }
  return true;
}

// The presentation time each shown packet without one takes from its place
// (kNoTime for the packets that carry one, and for those that cannot be
// placed: no display place, a decode time out of order, no picture with a
// time near enough, the nearest ones on its two sides disagreeing other
// than by slots left empty (a time garbled among them), or a place another
// picture's time already holds).
// `step`: one frame's duration in time-base units. Where no packet of the
// stream carries a time, the first picture shown is placed at 0.
std::vector<std::int64_t> placeUntimedPictures(const std::vector<PlacingPacket>& packets, double step);

// The one slot of the grid of frames (`step`) that no packet's time holds
// between the times of packet i's neighbours in the file, where a picture
// whose time and header damage garbled together (a transport packet
// garbled across its PES header and the slice header after it) has no
// place to be placed from: its own slot is the only one left free near it
// in the file. kNoTime where none or more than one lies free there (a
// picture lost beside it, a pause), where the neighbours' times are off
// the grid, or where another picture near it wants a time too.
std::int64_t onlyFreeSlotNear(const std::vector<PlacingPacket>& packets, std::size_t i, double step);

// Gives each packet `wanting` one that `placed` (placeUntimedPictures'
// times) leaves without a time its one free slot (onlyFreeSlotNear), where
// neither a packet's time nor a time placed before holds it.
void takeFreeSlots(const std::vector<PlacingPacket>& packets, const std::vector<bool>& wanting, double step,
                   std::vector<std::int64_t>* placed);

// The places in display order of the pictures left where some packets
// make no picture (`gone`: pieces damage split off a picture, which the
// headers give a place as a B-picture would take): each place counted
// among the others' only, -1 for those gone and for places unknown. A
// picture is placed one frame's duration per place from a picture with a
// time, so a piece's place would put every picture after it a frame late.
std::vector<std::int64_t> placesWithout(const std::vector<std::int64_t>& display, const std::vector<bool>& gone);

// Two pictures in a row to which an MPEG program stream's demuxer gave one
// PES header's times and byte position: the first ends in that PES, the
// second starts in it, and the header's time is that of the first picture
// starting in the PES, which at a low bit rate can be the second. Given each
// such two with the time at the first (`firstOfTwo`: their places in
// `packets`, the second without a time), moves the time to the second where
// the second's place gives it and the first's does not (each placed as above
// from the other pictures with a time), the first then without one. Returns
// the places of the firsts whose times moved.
std::vector<std::size_t> giveSharedTimesTheirPictures(std::vector<PlacingPacket>& packets,
                                                      const std::vector<std::size_t>& firstOfTwo, double step);

}  // namespace media
