// Whether a packet of an animated PNG starts a decoding. FFmpeg's demuxer
// flags a frame a keyframe where it covers the whole canvas and either
// replaces it or clears it after being shown. A frame that replaces the
// canvas but hands the next frame the canvas from before it ("dispose to
// previous") draws its own picture from nothing, but the frames after it
// are drawn over a canvas a decoding begun at it never saw; and a frame
// blended over the canvas draws its own picture from what was there. Such
// a frame starts no decoding.
#pragma once

#include <cstdint>

struct AVCodecParameters;

namespace media {

// False only where the packet of an animated PNG begins with its frame
// control chunk, read whole, and that frame is not the animation's first
// and either leaves part of the canvas to the frames before it (smaller
// than the canvas or placed off its corner), blends over the canvas, or
// gives the next frame the canvas from before it. True for any other
// packet or codec, so a packet read otherwise keeps its flag.
bool apngFrameStartsDecoding(const AVCodecParameters* par, const std::uint8_t* data, int size);

}  // namespace media
