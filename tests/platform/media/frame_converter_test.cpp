// The converter's bottom-up rows against FFmpeg's own conversion on one
// thread, the one the frame oracle defines pictures by, row for row; and
// its colours against the matrix equations of the picture's tags, worked
// out here in double precision, on their own and through the graph.
#include "platform/media/frame_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/test_video.h"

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

// The formats decoders hand out, at full-HD (two bands) and 2160p (a band
// per core), at odd sizes whose rows the vector code overruns, at sizes
// converted on one thread, and scaled (a picture whose size changed within
// the video).
TEST(FrameConverter, GivesOneThreadsBytesBottomUp) {
  const ConversionCase cases[] = {
      {AV_PIX_FMT_YUV420P, 1920, 1080, 1920, 1080}, {AV_PIX_FMT_YUV420P, 321, 179, 321, 179},
      {AV_PIX_FMT_YUV420P, 2, 2, 2, 2},             {AV_PIX_FMT_YUV420P, 7, 3, 7, 3},
      {AV_PIX_FMT_YUVJ420P, 640, 360, 640, 360},    {AV_PIX_FMT_YUV422P, 720, 576, 720, 576},
      {AV_PIX_FMT_YUV444P, 333, 97, 333, 97},       {AV_PIX_FMT_YUV420P10LE, 1280, 721, 1280, 721},
      {AV_PIX_FMT_YUV422P10LE, 250, 130, 250, 130}, {AV_PIX_FMT_NV12, 640, 480, 640, 480},
      {AV_PIX_FMT_GRAY8, 101, 67, 101, 67},         {AV_PIX_FMT_YUV411P, 720, 480, 720, 480},
      {AV_PIX_FMT_YUV420P, 640, 360, 1280, 720},    {AV_PIX_FMT_YUV420P, 1280, 720, 853, 479},
      {AV_PIX_FMT_YUV420P, 3840, 2160, 3840, 2160},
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

// The colours of a picture: its luma and chroma matrix (the red and blue
// weights) and whether it uses the whole range of its samples.
struct Colours {
  double kr, kb;
  bool full;
};
constexpr Colours kBt601Limited{0.299, 0.114, false}, kBt601Full{0.299, 0.114, true},
    kBt709Limited{0.2126, 0.0722, false}, kBt709Full{0.2126, 0.0722, true},
    kBt2020Limited{0.2627, 0.0593, false}, kBt2020Full{0.2627, 0.0593, true};

// Blue, green and red of the samples `y`, `cb`, `cr` of `depth` bits in
// `c`, by the matrix equations in double precision, rounded to bytes.
void expectedBgr(Colours c, int depth, int y, int cb, int cr, int bgr[3]) {
  const double scale = 1 << (depth - 8), top = (1 << depth) - 1;
  const double luma = c.full ? y / top : (y - 16 * scale) / (219 * scale);
  const double chromaRange = c.full ? top : 224 * scale;
  const double pb = (cb - 128 * scale) / chromaRange, pr = (cr - 128 * scale) / chromaRange;
  const double r = luma + 2 * (1 - c.kr) * pr, b = luma + 2 * (1 - c.kb) * pb;
  const double g = (luma - c.kr * r - c.kb * b) / (1 - c.kr - c.kb);
  const double rgb[3] = {b, g, r};
  for (int i = 0; i < 3; ++i) bgr[i] = static_cast<int>(std::lround(std::clamp(rgb[i] * 255, 0.0, 255.0)));
}

constexpr int kBlock = 64;  // the side of each flat block of colour

// The samples of block `k` at `depth` bits: lumas and chromas spread over
// their whole ranges, dark to bright and each hue.
void blockSamples(int k, int depth, int* y, int* cb, int* cr) {
  const int s = depth - 8;
  *y = ((16 + (k * 37) % 220) << s) + k % (1 << s);
  *cb = ((16 + (k * 53) % 225) << s) + (k / 3) % (1 << s);
  *cr = ((16 + (k * 97) % 225) << s) + (k / 5) % (1 << s);
}

// Sets component `c` of pixel (x, y) (in the component's own plane, after
// subsampling) to `v`, whatever the plane layout.
void setSample(AVFrame* f, const AVPixFmtDescriptor* d, int c, int x, int y, int v) {
  const AVComponentDescriptor& comp = d->comp[c];
  std::uint8_t* p = f->data[comp.plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[comp.plane] +
                    static_cast<std::ptrdiff_t>(x) * comp.step + comp.offset;
  if (comp.depth > 8) {
    const std::uint16_t sample = static_cast<std::uint16_t>(v << comp.shift);
    std::memcpy(p, &sample, sizeof sample);
  } else {
    *p = static_cast<std::uint8_t>(v);
  }
}

// A picture of flat blocks, each of blockSamples' colour.
AVFrame* blockPicture(AVPixelFormat format, int width, int height) {
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const int depth = d->comp[0].depth, columns = (width + kBlock - 1) / kBlock;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int samples[3];
      blockSamples(y / kBlock * columns + x / kBlock, depth, &samples[0], &samples[1], &samples[2]);
      setSample(f, d, 0, x, y, samples[0]);
      const bool chromaSite = x % (1 << d->log2_chroma_w) == 0 && y % (1 << d->log2_chroma_h) == 0;
      if (chromaSite)
        for (int c = 1; c < 3; ++c)
          setSample(f, d, c, x >> d->log2_chroma_w, y >> d->log2_chroma_h, samples[c]);
    }
  return f;
}

// The largest difference of the converted rows from the equations of
// `colours`, over the inside of every whole block (away from the edges
// where chroma is interpolated), every third pixel.
int largestColourError(const media::FrameConverter& converter, AVPixelFormat format, int width,
                       int height, Colours colours) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const int depth = d->comp[0].depth, columns = (width + kBlock - 1) / kBlock;
  int largest = 0;
  for (int by = 0; by + kBlock <= height; by += kBlock)
    for (int bx = 0; bx + kBlock <= width; bx += kBlock) {
      int y, cb, cr, expected[3];
      blockSamples(by / kBlock * columns + bx / kBlock, depth, &y, &cb, &cr);
      expectedBgr(colours, depth, y, cb, cr, expected);
      for (int py = by + kBlock / 4; py < by + kBlock * 3 / 4; py += 3)
        for (int px = bx + kBlock / 4; px < bx + kBlock * 3 / 4; px += 3) {
          const std::uint8_t* got = converter.buffer() +
                                    static_cast<std::ptrdiff_t>(height - 1 - py) * converter.rowBytes() +
                                    3 * px;
          for (int i = 0; i < 3; ++i) largest = std::max(largest, std::abs(got[i] - expected[i]));
        }
    }
  return largest;
}

// The most a converted level may stand off the double-precision equations:
// the converter's fixed-point arithmetic. Measured: 3 where 4:2:0 and 4:2:2
// convert in limited range (as untagged pictures always did), 2 elsewhere.
constexpr int kColourTolerance = 3;

struct TagCase {
  AVColorSpace matrix;
  AVColorRange range;
  Colours colours;  // what the tags ask for
};

// Every format converts with the matrix and the range its tags name; an
// untagged picture gives the bytes it always gave (BT.601 in the format's
// own range: full for JPEG's formats), also after tagged ones on
// the same converter. At 1080p the conversion runs in bands: the tags reach
// every band.
TEST(FrameConverter, ConvertsInTheColoursTheTagsName) {
  constexpr AVColorSpace kUntagged = AVCOL_SPC_UNSPECIFIED;
  constexpr AVColorRange kNoRange = AVCOL_RANGE_UNSPECIFIED;
  const TagCase tags[] = {
      {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, kBt709Limited},
      {kUntagged, kNoRange, kBt601Limited},
      {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, kBt601Full},
      {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, kBt2020Limited},
      {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, kBt709Full},
      {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, kBt601Limited},
      {AVCOL_SPC_BT2020_CL, AVCOL_RANGE_JPEG, kBt2020Full},
      {AVCOL_SPC_BT709, kNoRange, kBt709Limited},
      {kUntagged, AVCOL_RANGE_JPEG, kBt601Full},
      {kUntagged, kNoRange, kBt601Limited},
  };
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                   AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12,    AV_PIX_FMT_YUVJ420P};
  constexpr int kWidth = 1920, kHeight = 1080;
  for (const AVPixelFormat format : formats) {
    const bool jpeg = format == AV_PIX_FMT_YUVJ420P;
    media::FrameConverter converter;
    ASSERT_TRUE(converter.allocate(kWidth, kHeight));
    AVFrame* picture = blockPicture(format, kWidth, kHeight);
    ASSERT_NE(picture, nullptr);
    for (const TagCase& tag : tags) {
      SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << " tagged "
                                      << av_color_space_name(tag.matrix) << " "
                                      << av_color_range_name(tag.range));
      picture->colorspace = tag.matrix;
      picture->color_range = tag.range;
      ASSERT_TRUE(converter.convert(picture));
      Colours wanted = tag.colours;
      if (tag.range == kNoRange) wanted.full = jpeg;  // the format's own range
      EXPECT_LE(largestColourError(converter, format, kWidth, kHeight, wanted), kColourTolerance);
      if (tag.matrix == kUntagged && tag.range == kNoRange) {
        const std::vector<std::uint8_t> before = referenceRows(picture, kWidth, kHeight);
        EXPECT_EQ(std::memcmp(converter.buffer(), before.data(), before.size()), 0)
            << "an untagged picture's bytes changed";
      }
    }
    av_frame_free(&picture);
  }
}

// Red, green and blue pictures have no matrix and no range to read: their
// tags change nothing.
TEST(FrameConverter, RedGreenBluePicturesIgnoreColourTags) {
  for (const AVPixelFormat format : {AV_PIX_FMT_GBRP, AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB24}) {
    SCOPED_TRACE(av_get_pix_fmt_name(format));
    media::FrameConverter converter;
    ASSERT_TRUE(converter.allocate(640, 360));
    AVFrame* picture = randomPicture(format, 640, 360, 3);
    ASSERT_NE(picture, nullptr);
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_range = AVCOL_RANGE_JPEG;
    ASSERT_TRUE(converter.convert(picture));
    const std::vector<std::uint8_t> expected = referenceRows(picture, 640, 360);
    av_frame_free(&picture);
    EXPECT_EQ(std::memcmp(converter.buffer(), expected.data(), expected.size()), 0);
  }
}

struct TaggedVideo {
  const char* container;
  const char* codec;
  const char* matrix;  // FFmpeg's names; empty: untagged
  const char* range;
  const char* params;
  int width, height;
};

// A tagged video opened and shown through the graph: its colour bars come
// back as they were drawn (within what lossy coding and 4:2:0 leave), where
// converted as BT.601 limited range they come back tens of levels off.
TEST(FrameConverter, TaggedVideosShowTheirColoursThroughTheGraph) {
  const TaggedVideo videos[] = {
      {"mp4", "libx264", "bt709", "tv", "", 96, 64},
      {"webm", "libvpx-vp9", "", "pc", "", 96, 64},
      {"mkv", "libx264", "bt2020nc", "pc", "", 96, 64},
      {"mov", "dnxhd", "bt709", "", "profile=dnxhr_lb", 256, 144},
      {"mp4", "libx264", "", "", "", 96, 64},
  };
  // Measured: 3 levels at most (x264 and DNxHR), where converted as BT.601
  // limited range each video has a bar 15 (VP9 full range) to 31 levels off.
  constexpr int kCodingTolerance = 6;
  for (const TaggedVideo& v : videos) {
    testvideo::VideoSpec spec;
    spec.container = v.container;
    spec.codec = v.codec;
    spec.colourMatrix = v.matrix;
    spec.colourRange = v.range;
    spec.encoderParams = v.params;
    spec.width = v.width;
    spec.height = v.height;
    spec.frames = 6;
    SCOPED_TRACE(mediatest::specName(spec));
    const std::string path = mediatest::videoFor(spec);
    if (path.empty()) {
      ADD_FAILURE() << "cannot write the video";
      continue;
    }
    mediatest::Built b;
    ASSERT_TRUE(b.build(path));
    ASSERT_EQ(b.seekPaused(3), 3);
    const std::vector<std::uint8_t> shown = b.callback->lastBuffer();
    const int rowBytes = (v.width * 3 + 3) & ~3;
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(rowBytes) * v.height);
    // The middle of each bar, away from the edges chroma blurs: bottom-up,
    // the lower half's rows are the first ones.
    for (int bar = 0; bar < 3; ++bar) {
      const testvideo::Rgb drawn = testvideo::kBarColours[bar];
      const int expected[3] = {drawn.b, drawn.g, drawn.r};
      int largest = 0;
      for (int y = v.height / 8; y < v.height * 3 / 8; ++y)
        for (int x = v.width * bar / 3 + v.width / 12; x < v.width * (bar + 1) / 3 - v.width / 12; ++x)
          for (int i = 0; i < 3; ++i)
            largest = std::max(largest, std::abs(shown[static_cast<std::size_t>(y) * rowBytes + 3 * x + i] -
                                                 expected[i]));
      EXPECT_LE(largest, kCodingTolerance) << "bar " << bar;
    }
  }
}

}  // namespace
