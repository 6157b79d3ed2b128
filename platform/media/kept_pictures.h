// Pictures a decoding brought before the frame it wants, kept until they
// are wanted: a keyframe whose header damage changed brings its group's
// pictures out of order (see judgePicture). A few at most, by display
// index; the first picture of a frame is the one kept. Used on the
// streaming thread by the frame reader.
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
  bool full() const { return kept_.size() >= kMost; }
  // The earliest frame kept; -1 when none is.
  std::int64_t first() const;
  // Moves the kept picture of frame `wanted` into `into` (true), letting go
  // of those of earlier frames.
  bool take(std::int64_t wanted, AVFrame* into);
  void clear();

 private:
  static constexpr std::size_t kMost = 4;
  struct Kept {
    std::int64_t index;
    AVFrame* picture;
  };
  std::vector<Kept> kept_;
};

}  // namespace media
