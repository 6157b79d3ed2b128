/*
 * Builds a turned copy of a bottom-up 24-bit picture by mapping each destination pixel back to its
 * source pixel.
 */
#include "tests/support/turned_picture.h"

#include <cstddef>

namespace testvideo {

std::vector<std::uint8_t> turnedByDefinition(const std::uint8_t* from, int width, int height,
                                             int stride, int quarterTurns) {
  // Masking reduces any turn count to 0..3, so -1 becomes 3 and 5 becomes 1.
  const int q = quarterTurns & 3;
  const int toWidth = q % 2 ? height : width, toHeight = q % 2 ? width : height;
  // Rounds each row up to a multiple of four bytes: a width of 5 gives 15 bytes, padded to 16.
  const std::size_t toStride = (static_cast<std::size_t>(toWidth) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> to(toStride * static_cast<std::size_t>(toHeight), 0);
  for (int ty = 0; ty < toHeight; ++ty)
    for (int tx = 0; tx < toWidth; ++tx) {
      // The source pixel of the turned picture's (tx, ty), both from the
      // top left.
      int x = tx, y = ty;
      if (q == 1) {
        x = ty;
        y = height - 1 - tx;
      } else if (q == 2) {
        x = width - 1 - tx;
        y = height - 1 - ty;
      } else if (q == 3) {
        x = width - 1 - ty;
        y = tx;
      }
      // Rows are stored bottom-up, so a top-down y sits at stored row height - 1 - y.
      const std::uint8_t* in = from + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x;
      std::uint8_t* out = to.data() + static_cast<std::size_t>(toHeight - 1 - ty) * toStride + 3 * tx;
      for (int c = 0; c < 3; ++c) out[c] = in[c];
    }
  return to;
}

}  // namespace testvideo
