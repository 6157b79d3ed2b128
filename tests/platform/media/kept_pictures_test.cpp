// The pictures a decoding keeps for later frames of the group wanted: four
// at least however large, and more while those kept take less than 64 MB.
#include "platform/media/kept_pictures.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// A grey picture of `width` x `height` with buffers of its own.
Frame picture(int width, int height) {
  Frame f(av_frame_alloc());
  if (!f) return f;
  f->format = AV_PIX_FMT_GRAY8;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), 0) < 0) f.reset();
  return f;
}

// A decoder that holds a picture back past nine later ones (HEVC after a
// lost reference): small pictures are all kept, many more than four.
TEST(KeptPictures, KeepsManySmallPictures) {
  media::KeptPictures kept;
  for (int i = 1; i <= 40; ++i) {
    Frame f = picture(96, 64);
    ASSERT_TRUE(f);
    kept.keep(f.get(), i);
    // A decoding that leaves the group lands on the first kept only past
    // four, where it once stopped keeping.
    EXPECT_EQ(kept.pastFew(), i > 4) << i;
  }
  EXPECT_FALSE(kept.full());
  for (int i = 1; i <= 40; ++i) EXPECT_TRUE(kept.holds(i)) << i;
  Frame into(av_frame_alloc());
  ASSERT_TRUE(into);
  EXPECT_TRUE(kept.take(23, into.get()));
  EXPECT_EQ(into->width, 96);
  EXPECT_EQ(kept.first(), 24);
}

// Large pictures are kept up to the budget, and four however large.
TEST(KeptPictures, KeepsLargePicturesUpToTheBudgetAndFourAtLeast) {
  media::KeptPictures large;
  int count = 0;
  std::size_t bytes = 0, last = 0;
  while (!large.full() && count < 100) {
    Frame f = picture(2048, 2048);
    ASSERT_TRUE(f);
    last = f->buf[0]->size;
    bytes += last;
    large.keep(f.get(), ++count);
  }
  EXPECT_TRUE(large.full());
  EXPECT_GE(bytes, std::size_t{64} << 20);
  EXPECT_LT(bytes - last, std::size_t{64} << 20);  // the last one crossed it
  EXPECT_GT(count, 4);
  Frame more = picture(2048, 2048);
  ASSERT_TRUE(more);
  large.keep(more.get(), count + 1);
  EXPECT_FALSE(large.holds(count + 1));

  media::KeptPictures huge;
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(huge.full()) << i;
    Frame f = picture(8192, 4096);
    ASSERT_TRUE(f);
    huge.keep(f.get(), i);
    EXPECT_TRUE(huge.holds(i)) << i;
  }
  EXPECT_TRUE(huge.full());
}

}  // namespace
