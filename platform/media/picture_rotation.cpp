#include "platform/media/picture_rotation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace media {

int quarterTurnsOf(const std::int32_t matrix[9]) {
  // A mirroring matrix (negative determinant) or a flat one turns nothing:
  // its angle alone does not say how the picture stands.
  const double determinant = static_cast<double>(matrix[0]) * matrix[4] -
                             static_cast<double>(matrix[1]) * matrix[3];
  if (!(determinant > 0.0)) return 0;
  const double counterClockwise = av_display_rotation_get(matrix);
  if (!std::isfinite(counterClockwise)) return 0;
  // Whole degrees clockwise in [0, 360), rounded and folded as FFmpeg's
  // own player does before it turns a picture.
  double clockwise = -std::round(counterClockwise);
  clockwise -= 360.0 * std::floor(clockwise / 360.0 + 0.9 / 360.0);
  if (clockwise == 90.0) return 1;
  if (clockwise == 180.0) return 2;
  if (clockwise == 270.0) return 3;
  return 0;
}

int quarterTurnsOf(const AVStream* stream) {
  if (!stream) return 0;
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  std::int32_t matrix[9];
  if (!data || size < sizeof matrix) return 0;
  std::memcpy(matrix, data, sizeof matrix);
  return quarterTurnsOf(matrix);
}

std::int64_t paddedRowBytes(std::int64_t width) { return (width * 3 + 3) & ~std::int64_t{3}; }

void turnPicture(const std::uint8_t* from, int width, int height, int quarterTurns,
                 std::uint8_t* to) {
  const std::int64_t w = width, h = height;
  const std::int64_t fromRow = paddedRowBytes(w);
  const bool across = quarterTurns % 2 != 0;
  const std::int64_t toWidth = across ? h : w, toHeight = across ? w : h;
  const std::int64_t toRow = paddedRowBytes(toWidth);
  // The source byte of the turned picture's pixel x of its row r (rows
  // counted from the bottom, as stored) is origin + x*stepX + r*stepRow.
  std::int64_t origin = 0, stepX = 3, stepRow = fromRow;
  switch (quarterTurns & 3) {
    case 1:  // the left column, read upwards, becomes the top row
      origin = 3 * (w - 1);
      stepX = fromRow;
      stepRow = -3;
      break;
    case 2:
      origin = (h - 1) * fromRow + 3 * (w - 1);
      stepX = -3;
      stepRow = -fromRow;
      break;
    case 3:  // the right column, read downwards, becomes the top row
      origin = (h - 1) * fromRow;
      stepX = -fromRow;
      stepRow = 3;
      break;
    default:
      break;
  }
  // A quarter turn goes in square tiles, so that reading the source down
  // its columns finds the rows it reads still in the cache; a half turn
  // reads whole rows, backwards.
  constexpr std::int64_t kTile = 32;
  for (std::int64_t r0 = 0; r0 < toHeight; r0 += kTile) {
    const std::int64_t r1 = std::min(r0 + kTile, toHeight);
    for (std::int64_t x0 = 0, x1 = 0; x0 < toWidth; x0 = x1) {
      x1 = across ? std::min(x0 + kTile, toWidth) : toWidth;
      for (std::int64_t r = r0; r < r1; ++r) {
        std::uint8_t* out = to + r * toRow + 3 * x0;
        const std::uint8_t* in = from + origin + x0 * stepX + r * stepRow;
        for (std::int64_t x = x0; x < x1; ++x, out += 3, in += stepX) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
        }
      }
    }
    for (std::int64_t r = r0; r < r1; ++r)
      std::memset(to + r * toRow + 3 * toWidth, 0, static_cast<std::size_t>(toRow - 3 * toWidth));
  }
}

}  // namespace media
