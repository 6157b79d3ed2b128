// The turn a display matrix asks for, and the turning of bottom-up padded
// rows against the turn's definition pixel by pixel.
#include "platform/media/picture_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/display.h>
}

#include "tests/support/turned_picture.h"

namespace {

struct Size {
  int width, height;
};

// Odd sizes leave padding on the rows before and after the turn; sizes past
// 32 pixels cross the tiles the turn works in.
const Size kSizes[] = {{3, 5}, {5, 3}, {1, 1}, {1, 4}, {7, 1}, {2, 2}, {33, 35}, {65, 31}};

TEST(PictureRotation, TurnsAsTheDefinitionWithZeroPaddingAndNothingPastTheEnd) {
  constexpr std::uint8_t kUnwritten = 0xA5;
  constexpr std::size_t kGuard = 64;
  std::mt19937 random(7);
  for (const Size s : kSizes)
    for (int turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " turned " << turns);
      const std::int64_t stride = media::paddedRowBytes(s.width);
      // Random pixels, and random padding that must not show in the turn.
      std::vector<std::uint8_t> from(static_cast<std::size_t>(stride * s.height));
      for (std::uint8_t& b : from) b = static_cast<std::uint8_t>(random());
      const std::vector<std::uint8_t> want =
          testvideo::turnedByDefinition(from.data(), s.width, s.height, static_cast<int>(stride), turns);
      std::vector<std::uint8_t> to(want.size() + kGuard, kUnwritten);
      media::turnPicture(from.data(), s.width, s.height, turns, to.data());
      EXPECT_EQ(std::vector<std::uint8_t>(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(want.size())),
                want);
      for (std::size_t i = want.size(); i < to.size(); ++i) ASSERT_EQ(to[i], kUnwritten) << "byte " << i;
      const int toWidth = turns % 2 ? s.height : s.width;
      EXPECT_EQ(static_cast<std::int64_t>(want.size()),
                media::paddedRowBytes(toWidth) * (turns % 2 ? s.width : s.height));
    }
}

// The oracle itself on a picture small enough to check by eye: 2 x 3, the
// pixels numbered 1 to 6 from the top left (one byte each, rows padded).
TEST(PictureRotation, TheOracleTurnsClockwise) {
  // Top down: 1 2 / 3 4 / 5 6. Stored bottom-up, each row 8 bytes.
  std::vector<std::uint8_t> from(24, 0);
  const int topDown[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) from[static_cast<std::size_t>(2 - y) * 8 + 3 * x] = static_cast<std::uint8_t>(topDown[y][x]);
  // A quarter clockwise, top down: 5 3 1 / 6 4 2 (rows of 12 bytes).
  const std::vector<std::uint8_t> turned = testvideo::turnedByDefinition(from.data(), 2, 3, 8, 1);
  ASSERT_EQ(turned.size(), 24u);
  const int want[2][3] = {{5, 3, 1}, {6, 4, 2}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(turned[static_cast<std::size_t>(1 - y) * 12 + 3 * x], want[y][x]);
}

// A matrix whose angle FFmpeg reads back (counter-clockwise) as `angle`:
// it is set by its clockwise angle.
void counterClockwise(double angle, std::int32_t matrix[9]) {
  av_display_rotation_set(matrix, -angle);
  const double back = av_display_rotation_get(matrix);
  EXPECT_NEAR(std::remainder(back - angle, 360.0), 0.0, 1e-3) << "read back as " << back;
}

// The angle FFmpeg reads from the matrix is counter-clockwise; the turn that
// stands the picture up is clockwise. Angles within half a degree of a
// quarter count as that quarter, as FFmpeg rounds them; a mirrored or a
// flat matrix turns nothing.
TEST(PictureRotation, QuarterTurnsOfADisplayMatrix) {
  struct Case {
    double angle;
    bool mirrored;
    int turns;
  } cases[] = {{0, false, 0},     {-90, false, 1},    {90, false, 3},     {180, false, 2},
               {-180, false, 2},  {270, false, 1},    {-270, false, 3},   {360, false, 0},
               {-89.6, false, 1}, {-89.4, false, 0},  {90.49, false, 3},  {90.51, false, 0},
               {45, false, 0},    {0.4, false, 0},    {-90, true, 0},     {180, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << (c.mirrored ? " mirrored" : ""));
    std::int32_t matrix[9];
    counterClockwise(c.angle, matrix);
    if (c.mirrored) av_display_matrix_flip(matrix, 1, 0);
    EXPECT_EQ(media::quarterTurnsOf(matrix), c.turns);
  }
  std::int32_t flat[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1 << 30};
  EXPECT_EQ(media::quarterTurnsOf(flat), 0);
  // A matrix that also scales the picture turns it the same.
  std::int32_t scaled[9];
  counterClockwise(-90, scaled);
  for (int i : {0, 1, 3, 4}) scaled[i] *= 2;
  EXPECT_EQ(media::quarterTurnsOf(scaled), 1);
}

}  // namespace
