// Pictures a decoding brought before the frame it wants, kept until they
// are wanted: a keyframe whose header damage changed brings its group's
// pictures out of order (see judgePicture), and a picture whose reference
// was lost may be held back in the decoder past many later ones (HEVC
// hands it out only at the next keyframe). Four at least, and more while
// those kept hold less than 64 MB; by display index, the first picture of
// a frame is the one kept. Used on the streaming thread by the frame
// reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;

namespace media {

class KeptPictures {
 public:
  KeptPictures() = default;
  ~KeptPictures();
  KeptPictures(const KeptPictures&) = delete;
  KeptPictures& operator=(const KeptPictures&) = delete;

  // Takes `picture`'s reference as frame `index`, unless a picture of that
  // frame is kept already or as many as are kept; then it is left alone.
  void keep(AVFrame* picture, std::int64_t index);
  bool holds(std::int64_t index) const;
  // Whether no more pictures can be kept.
  bool full() const { return kept_.size() >= kFew && bytes_ >= kMostBytes; }
  // Whether more than a few are kept: a decoding that leaves the group
  // without the frame wanted lands on the first of them.
  bool pastFew() const { return kept_.size() > kFew; }
  // The earliest frame kept; -1 when none is.
  std::int64_t first() const;
  // Moves the kept picture of frame `wanted` into `into` (true), letting go
  // of those of earlier frames.
  bool take(std::int64_t wanted, AVFrame* into);
  void clear();

 private:
  static constexpr std::size_t kFew = 4;
  static constexpr std::size_t kMostBytes = std::size_t{64} << 20;
  struct Kept {
    std::int64_t index;
    AVFrame* picture;
    std::size_t bytes;
  };
  std::vector<Kept> kept_;
  std::size_t bytes_ = 0;  // of the pictures kept
};

}  // namespace media
