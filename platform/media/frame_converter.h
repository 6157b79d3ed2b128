// Converts decoded pictures into the rows the graph hands out: bottom-up
// 24-bit blue-green-red, each row padded to a multiple of 4 bytes, in the
// colours the picture's tags name (its matrix and range; untagged, BT.601
// in the format's own range), as FFmpeg's scale filter gives them. Sized on
// the controlling thread (Render), used on the streaming thread. A large
// picture (1080p and up) is converted in bands of rows on several cores,
// which gives the bytes one thread gives: playback waits for the conversion
// on every frame, and a step waits for the slowest band.
#pragma once

#include <cstdint>
#include <vector>

struct AVBufferRef;
struct AVFrame;
struct SwsContext;

namespace media {

class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // False when the buffers cannot be had.
  bool allocate(int width, int height);
  // Converts `f` into buffer(); false when the converter cannot.
  bool convert(const AVFrame* f);

  const std::uint8_t* buffer() const { return buffer_.data(); }
  // The buffer itself, for a surface that takes the picture by swapping
  // buffers; the next convert sizes whatever it was given back.
  std::vector<std::uint8_t>* bufferStorage() { return &buffer_; }
  std::int64_t bufferBytes() const { return bufferBytes_; }
  int rowBytes() const { return rowBytes_; }

 private:
  bool prepareFor(const AVFrame* f);
  bool followTags(const AVFrame* f);

  SwsContext* sws_ = nullptr;
  int fromWidth_ = 0, fromHeight_ = 0, fromFormat_ = -1;  // what sws_ converts
  // The colours sws_ converts with (a matrix of swscale's and the range of
  // its input, 1 full), the range an untagged picture of the format has,
  // and what the rest of sws_'s colour details were made with.
  const int* matrix_ = nullptr;
  int fullRange_ = 0, untaggedFullRange_ = 0;
  int toFullRange_ = 0, brightness_ = 0, contrast_ = 0, saturation_ = 0;
  int width_ = 0, height_ = 0, rowBytes_ = 0;
  std::int64_t bufferBytes_ = 0;
  std::vector<std::uint8_t> buffer_;
  // The converter's own output, top-down: its vector code writes whole
  // blocks of pixels and so runs past the end of a row whose length is not
  // a multiple of the block, so its rows get a generous margin of their own.
  int scratchStride_ = 0;
  std::vector<std::uint8_t> scratch_;
  AVFrame* target_ = nullptr;  // scratch_ as the converter's output frame
};

}  // namespace media
