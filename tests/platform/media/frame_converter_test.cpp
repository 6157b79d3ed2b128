// The converter's bottom-up rows against FFmpeg's own conversion on one
// thread, the one the frame oracle defines pictures by, row for row.
#include "platform/media/frame_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "tests/platform/media/media_test_util.h"

namespace {

// A picture of `format` whose samples are drawn from `seed`, each within the
// format's depth.
AVFrame* randomPicture(AVPixelFormat format, int width, int height, unsigned seed) {
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  std::mt19937 random(seed);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  for (int plane = 0; plane < 4 && f->data[plane]; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int rows = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* row = f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
      if (d->comp[0].depth > 8) {
        auto* samples = reinterpret_cast<std::uint16_t*>(row);
        for (int x = 0; x < f->linesize[plane] / 2; ++x)
          samples[x] = static_cast<std::uint16_t>(random() % (1u << d->comp[0].depth));
      } else {
        for (int x = 0; x < f->linesize[plane]; ++x) row[x] = static_cast<std::uint8_t>(random());
      }
    }
  }
  return f;
}

// FFmpeg's conversion on one thread, turned bottom-up with rows padded to
// 4 bytes.
std::vector<std::uint8_t> referenceRows(const AVFrame* f, int width, int height) {
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                   height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  const int stride = ((width * 3 + 63) & ~63) + 64;
  std::vector<std::uint8_t> topDown(static_cast<std::size_t>(stride) * (height + 1));
  std::uint8_t* dst[4] = {topDown.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {stride, 0, 0, 0};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  sws_freeContext(sws);
  const int rowBytes = (width * 3 + 3) & ~3;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y)
    std::memcpy(rows.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                topDown.data() + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 3);
  return rows;
}

struct ConversionCase {
  AVPixelFormat format;
  int width, height;      // the picture's
  int toWidth, toHeight;  // the converter's
};

// The formats decoders hand out, at full-HD, at odd sizes whose rows the
// vector code overruns, at sizes smaller than the bands the threads take,
// and scaled (a picture whose size changed within the video).
TEST(FrameConverter, GivesOneThreadsBytesBottomUp) {
  const ConversionCase cases[] = {
      {AV_PIX_FMT_YUV420P, 1920, 1080, 1920, 1080}, {AV_PIX_FMT_YUV420P, 321, 179, 321, 179},
      {AV_PIX_FMT_YUV420P, 2, 2, 2, 2},             {AV_PIX_FMT_YUV420P, 7, 3, 7, 3},
      {AV_PIX_FMT_YUVJ420P, 640, 360, 640, 360},    {AV_PIX_FMT_YUV422P, 720, 576, 720, 576},
      {AV_PIX_FMT_YUV444P, 333, 97, 333, 97},       {AV_PIX_FMT_YUV420P10LE, 1280, 721, 1280, 721},
      {AV_PIX_FMT_YUV422P10LE, 250, 130, 250, 130}, {AV_PIX_FMT_NV12, 640, 480, 640, 480},
      {AV_PIX_FMT_GRAY8, 101, 67, 101, 67},         {AV_PIX_FMT_YUV411P, 720, 480, 720, 480},
      {AV_PIX_FMT_YUV420P, 640, 360, 1280, 720},    {AV_PIX_FMT_YUV420P, 1280, 720, 853, 479},
  };
  // On one core as well, where the converter runs one thread (and, under
  // the sanitizers, must free all it took).
  for (const bool oneCore : {false, true}) {
    const mediatest::OnOneCore pinned(oneCore);
    for (const ConversionCase& c : cases) {
      SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.format) << " " << c.width << "x"
                                      << c.height << " to " << c.toWidth << "x" << c.toHeight
                                      << (oneCore ? " on one core" : ""));
      media::FrameConverter converter;
      ASSERT_TRUE(converter.allocate(c.toWidth, c.toHeight));
      for (unsigned seed : {1u, 2u}) {
        AVFrame* picture = randomPicture(c.format, c.width, c.height, seed);
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(converter.convert(picture));
        const std::vector<std::uint8_t> expected = referenceRows(picture, c.toWidth, c.toHeight);
        av_frame_free(&picture);
        ASSERT_EQ(converter.bufferBytes(), static_cast<std::int64_t>(expected.size()));
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
          differing += converter.buffer()[i] != expected[i];
        EXPECT_EQ(differing, 0u) << "bytes differ of " << expected.size();
      }
    }
  }
}

}  // namespace
