#include "platform/media/frame_converter.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace media {

FrameConverter::~FrameConverter() { sws_freeContext(sws_); }

bool FrameConverter::allocate(int width, int height) {
  width_ = width;
  height_ = height;
  rowBytes_ = (width * 3 + 3) & ~3;
  bufferBytes_ = static_cast<std::int64_t>(rowBytes_) * height;
  try {
    buffer_.assign(static_cast<std::size_t>(bufferBytes_), 0);
    scratchStride_ = ((width * 3 + 63) & ~63) + 64;
    scratch_.assign(static_cast<std::size_t>(scratchStride_) * (height + 1), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool FrameConverter::convert(const AVFrame* f) {
  sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                              width_, height_, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                              nullptr);
  if (!sws_) return false;
  std::uint8_t* dst[4] = {scratch_.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {scratchStride_, 0, 0, 0};
  if (sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) != height_) return false;
  if (buffer_.size() != static_cast<std::size_t>(bufferBytes_)) {
    try {
      buffer_.resize(static_cast<std::size_t>(bufferBytes_));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const std::size_t rowLength = static_cast<std::size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y)
    std::memcpy(buffer_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_,
                scratch_.data() + static_cast<std::size_t>(y) * scratchStride_, rowLength);
  return true;
}

}  // namespace media
