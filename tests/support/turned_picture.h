// A picture turned by quarter turns, pixel by pixel from the definition of
// a turn: what the media layer's turning of pictures is checked against.
#pragma once

#include <cstdint>
#include <vector>

namespace testvideo {

// `from` holds a `width` x `height` picture as bottom-up 24-bit rows
// `stride` bytes apart. Returns it turned clockwise by `quarterTurns`
// (0 to 3), as bottom-up rows of its new width * 3 bytes padded with zeros
// to a multiple of 4. Turned a quarter clockwise, the pixel at (x, y)
// (counted from the top left) moves to (height - 1 - y, x).
std::vector<std::uint8_t> turnedByDefinition(const std::uint8_t* from, int width, int height,
                                             int stride, int quarterTurns);

}  // namespace testvideo
