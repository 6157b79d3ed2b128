// The turn a video's display matrix asks for, and the turning of pictures
// in the rows the graph hands out (bottom-up 24-bit blue-green-red, each row
// padded to a multiple of 4 bytes). A phone writes a portrait recording as
// a landscape picture with a matrix that turns it upright; FFmpeg's players
// turn it before showing it, and so does the graph.
#pragma once

#include <cstdint>

struct AVStream;

namespace media {

// Clockwise quarter turns, 0 to 3, that stand the picture of a video with
// display `matrix` (nine 16.16 and 2.30 fixed-point values, as FFmpeg keeps
// it) the way players show it. The matrix's angle, rounded to whole degrees
// as FFmpeg rounds it, must be an exact multiple of 90; any other angle, a
// mirroring matrix or a degenerate one gives 0: the picture as decoded.
int quarterTurnsOf(const std::int32_t matrix[9]);

// The quarter turns of `stream`'s display matrix; 0 without one.
int quarterTurnsOf(const AVStream* stream);

// The bytes of one row of a `width`-pixel picture: width*3 rounded up to 4.
std::int64_t paddedRowBytes(std::int64_t width);

// Writes `from` (`width` x `height`, rows paddedRowBytes(width) apart) into
// `to`, turned clockwise by `quarterTurns` (0 to 3): a picture of height x
// width after an odd number of turns. `to` holds that picture's rows,
// paddedRowBytes of its own width apart, with zero padding; it must not
// overlap `from`.
void turnPicture(const std::uint8_t* from, int width, int height, int quarterTurns,
                 std::uint8_t* to);

}  // namespace media
