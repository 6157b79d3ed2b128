#include "platform/media/frame_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {

// scratch_ belongs to the converter: the frame that lends it to the
// conversion frees nothing.
void keepBuffer(void*, std::uint8_t*) {}

// The pixels a band of rows holds at least. Every band is a thread the
// picture waits for: on a busy machine the last one to get a core sets the
// time, and below a million pixels (720p and smaller) one thread converts
// sooner than a wait for several does; 1080p takes two bands, 2160p eight.
constexpr std::int64_t kPixelsPerBand = 1'000'000;

// One thread per band of the larger of the two pictures, at most as many
// as the cores this thread may run on. One thread is asked for by name:
// asked to choose for itself, FFmpeg 5.1 gives up its threads on one core
// and keeps a pair of frames it never frees.
int convertThreads(int fromWidth, int fromHeight, int toWidth, int toHeight) {
  const std::int64_t pixels =
      std::max(static_cast<std::int64_t>(fromWidth) * fromHeight,
               static_cast<std::int64_t>(toWidth) * toHeight);
  const std::int64_t bands = std::max<std::int64_t>(1, pixels / kPixelsPerBand);
  return static_cast<int>(std::min<std::int64_t>(bands, std::max(1, av_cpu_count())));
}

// The matrix a picture tagged `colorspace` is converted with, as FFmpeg's
// scale filter chooses it: the tagged one where the converter has it
// (BT.601, BT.709, BT.2020, FCC, SMPTE 240M), BT.601 for an untagged
// picture or one whose matrix it has not.
const int* matrixFor(int colorspace) {
  if (colorspace < AVCOL_SPC_BT709 || colorspace > AVCOL_SPC_BT2020_CL) colorspace = SWS_CS_ITU601;
  return sws_getCoefficients(colorspace);
}

// Whether pictures of `format` carry a matrix and a range at all: luma and
// chroma or grey do; red-green-blue and palette pictures do not.
bool hasColourTags(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER));
}

}  // namespace

FrameConverter::~FrameConverter() {
  sws_freeContext(sws_);
  av_frame_free(&target_);
}

bool FrameConverter::allocate(int width, int height) {
  sws_freeContext(sws_);
  sws_ = nullptr;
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
  av_frame_free(&target_);
  target_ = av_frame_alloc();
  if (!target_) return false;
  target_->buf[0] = av_buffer_create(scratch_.data(), static_cast<int>(scratch_.size()), keepBuffer,
                                     nullptr, 0);
  if (!target_->buf[0]) return false;
  target_->data[0] = scratch_.data();
  target_->linesize[0] = scratchStride_;
  target_->width = width;
  target_->height = height;
  target_->format = AV_PIX_FMT_BGR24;
  return true;
}

// A converter for pictures of `f`'s size and format, kept while they stay
// the same; a large picture is converted in bands on several threads.
bool FrameConverter::prepareFor(const AVFrame* f) {
  if (sws_ && f->width == fromWidth_ && f->height == fromHeight_ && f->format == fromFormat_)
    return true;
  sws_freeContext(sws_);
  sws_ = sws_alloc_context();
  fromWidth_ = fromHeight_ = 0;
  fromFormat_ = -1;
  if (!sws_) return false;
  if (av_opt_set_int(sws_, "srcw", f->width, 0) < 0 ||
      av_opt_set_int(sws_, "srch", f->height, 0) < 0 ||
      av_opt_set_int(sws_, "src_format", f->format, 0) < 0 ||
      av_opt_set_int(sws_, "dstw", width_, 0) < 0 || av_opt_set_int(sws_, "dsth", height_, 0) < 0 ||
      av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_BGR24, 0) < 0 ||
      av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0) < 0 ||
      av_opt_set_int(sws_, "threads", convertThreads(f->width, f->height, width_, height_), 0) < 0 ||
      sws_init_context(sws_, nullptr, nullptr) < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return false;
  }
  // What the converter does for an untagged picture: BT.601 in the
  // format's own range (full for the JPEG formats and grey, limited for
  // the rest).
  int* fromTable = nullptr;
  int* toTable = nullptr;
  if (sws_getColorspaceDetails(sws_, &fromTable, &untaggedFullRange_, &toTable, &toFullRange_,
                               &brightness_, &contrast_, &saturation_) < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return false;
  }
  matrix_ = matrixFor(AVCOL_SPC_UNSPECIFIED);
  fullRange_ = untaggedFullRange_;
  fromWidth_ = f->width;
  fromHeight_ = f->height;
  fromFormat_ = f->format;
  return true;
}

// Converts as `f`'s tags say, as FFmpeg's scale filter does: the tagged
// matrix, and the tagged range or, untagged, the format's own. An untagged
// picture leaves the converter as it was made, so it gives the bytes it
// always gave.
bool FrameConverter::followTags(const AVFrame* f) {
  if (!hasColourTags(f->format)) return true;
  const int* matrix = matrixFor(f->colorspace);
  const int fullRange = f->color_range == AVCOL_RANGE_JPEG   ? 1
                        : f->color_range == AVCOL_RANGE_MPEG ? 0
                                                             : untaggedFullRange_;
  if (fullRange == fullRange_ && std::equal(matrix, matrix + 4, matrix_)) return true;
  if (sws_setColorspaceDetails(sws_, matrix, fullRange, matrix, toFullRange_, brightness_,
                               contrast_, saturation_) < 0)
    return false;
  matrix_ = matrix;
  fullRange_ = fullRange;
  return true;
}

bool FrameConverter::convert(const AVFrame* f) {
  if (!target_ || !prepareFor(f) || !followTags(f)) return false;
  if (sws_scale_frame(sws_, target_, f) < 0) return false;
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
