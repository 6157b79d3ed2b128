/*
 * Keeps decoded pictures by frame index, adding each one's buffer bytes into bytes_. keep moves a
 * picture's reference into a new frame; take hands out one picture and frees every one at or
 * before it; clear, also run by the destructor, frees them all.
 */
#include "platform/media/kept_pictures.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

namespace media {

KeptPictures::~KeptPictures() { clear(); }

void KeptPictures::keep(AVFrame* picture, std::int64_t index) {
  if (full() || holds(index)) return;
  AVFrame* kept = av_frame_alloc();
  if (!kept) return;
  // Leaves `picture` reset, so the caller can decode into it again.
  av_frame_move_ref(kept, picture);
  std::size_t bytes = 0;
  for (const AVBufferRef* b : kept->buf)
    if (b) bytes += b->size;
  kept_.push_back({index, kept, bytes});
  bytes_ += bytes;
}

bool KeptPictures::holds(std::int64_t index) const {
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.index == index; });
}

std::int64_t KeptPictures::first() const {
  std::int64_t first = -1;
  for (const Kept& k : kept_)
    if (first < 0 || k.index < first) first = k.index;
  return first;
}

bool KeptPictures::take(std::int64_t wanted, AVFrame* into) {
  bool taken = false;
  for (Kept& k : kept_) {
    if (k.index > wanted) continue;
    if (k.index == wanted) {
      av_frame_unref(into);
      av_frame_move_ref(into, k.picture);
      taken = true;
    }
    // Frees each picture up to `wanted`, including the empty shell of the one moved out; the null
    // pointer this leaves marks the entry for the erase below.
    av_frame_free(&k.picture);
    bytes_ -= k.bytes;
  }
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [](const Kept& k) { return !k.picture; }),
              kept_.end());
  return taken;
}

void KeptPictures::clear() {
  for (Kept& k : kept_) av_frame_free(&k.picture);
  kept_.clear();
  bytes_ = 0;
}

}  // namespace media
