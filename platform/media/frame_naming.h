// Names the pictures a decoder makes by the index's frame numbers: stamps
// each packet on its way into the decoder where the container keeps no
// presentation times, or where the index's times are not the file's (after
// a jump back of the times, or for a packet set aside), and reads the number
// back off each decoded picture.
// Owned by the decoding of a move, on the streaming thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

struct AVFrame;
struct AVPacket;

namespace media {

class FrameIndex;

class FrameNamer {
 public:
  explicit FrameNamer(const FrameIndex& index) : index_(index) {}

  // A decoding starts at the keyframe shown as `display`: pictures counted
  // without a display order are counted from it; `place`, where given, is
  // the keyframe's place in decode order, where the packets are found from
  // (a keyframe without a time of its own is found only so).
  void startAt(std::int64_t display, std::size_t place = SIZE_MAX) {
    if (place != SIZE_MAX) nextDecode_ = place;
    countBase_ = display;
    countOut_ = 0;
    keysSent_.clear();
    madeUpDue_ = false;
  }
  void restartCount() {
    countOut_ = 0;
    keysSent_.clear();
    madeUpDue_ = false;
  }
  std::int64_t countBase() const { return countBase_; }

  // Count mode with a display order: stamps a packet with its decode index
  // as its presentation time, which the decoder hands on to the picture
  // made from it, so that a picture is named by its own packet. Count mode
  // without one: notes a keyframe of the index handed to the decoder, from
  // whose picture on the count starts again at its number. Timestamp mode,
  // where the index restamps times: gives the packet the index's times
  // (none for one set aside).
  void stamp(AVPacket* p);

  // The display index of a decoded picture; -1 for one not to be shown.
  std::int64_t name(const AVFrame* f);

 private:
  const FrameIndex& index_;
  std::size_t nextDecode_ = 0;  // the decode index the next packet most likely has
  std::int64_t countBase_ = 0, countOut_ = 0;
  // Counting without a display order: the numbers of the keyframes handed
  // to the decoder whose pictures have not come yet, in order. A decoding
  // running on from one group into the next counts that group from its
  // keyframe's number, as one started there does: a packet of the group
  // before that made no picture (lost, or damaged) does not shift it.
  std::deque<std::int64_t> keysSent_;
  // A picture of FrameIndex::madeUpAfter() came: the next one with its
  // stamp is frame FrameIndex::madeUpFrame().
  bool madeUpDue_ = false;
};

}  // namespace media
