/*
 * Keeps the last presented picture behind one mutex. Present checks a buffer, swaps it in and
 * copies the listener. Snapshot copies out the picture and its size. Clear frees it, so Snapshot
 * reports false until the next Present.
 */
#include "platform/media/video_surface.h"

#include <cstring>
#include <utility>

namespace media {

void VideoSurface::SetListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

bool VideoSurface::Snapshot(std::vector<std::uint8_t>* pixels, int* width, int* height,
                            int* stride) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pixels_.empty()) return false;
  if (pixels) *pixels = pixels_;
  if (width) *width = width_;
  if (height) *height = height_;
  if (stride) *stride = stride_;
  return true;
}

void VideoSurface::Present(std::vector<std::uint8_t>* pixels, int width, int height, int stride) {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A rejected picture leaves both the shown one and the caller's buffer untouched. For example,
    // width 100 needs a stride of at least 300 and at least 300 times height bytes.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 3 ||
        pixels->size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
      return;
    pixels_.swap(*pixels);
    width_ = width;
    height_ = height;
    stride_ = stride;
    listener = listener_;
  }
  // Called after the lock is released, so a listener that calls Snapshot does not block on the
  // mutex.
  if (listener) listener();
}

void VideoSurface::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = stride_ = 0;
}

}  // namespace media
