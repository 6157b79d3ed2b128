// Names the pictures a decoder makes by the index's frame numbers: stamps
// each packet on its way into the decoder where the container keeps no
// presentation times, or where the index's times are not the file's (after
// a jump back of the times, or for a packet set aside), and reads the number
// back off each decoded picture.
// Owned by the decoding of a move, on the streaming thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVFrame;
struct AVPacket;

namespace media {

class FrameIndex;

class FrameNamer {
 public:
  explicit FrameNamer(const FrameIndex& index) : index_(index) {}

  // A decoding starts at the keyframe shown as `display`: pictures counted
  // without a display order are counted from it.
  void startAt(std::int64_t display) {
    countBase_ = display;
    countOut_ = 0;
  }
  void restartCount() { countOut_ = 0; }
  std::int64_t countBase() const { return countBase_; }

  // Count mode with a display order: stamps a packet with its decode index
  // as its presentation time, which the decoder hands on to the picture
  // made from it, so that a picture is named by its own packet. Timestamp
  // mode, where the index restamps times: gives the packet the index's
  // times (none for one set aside).
  void stamp(AVPacket* p);

  // The display index of a decoded picture; -1 for one not to be shown.
  std::int64_t name(const AVFrame* f);

 private:
  const FrameIndex& index_;
  std::size_t nextDecode_ = 0;  // the decode index the next packet most likely has
  std::int64_t countBase_ = 0, countOut_ = 0;
};

}  // namespace media
