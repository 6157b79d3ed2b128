// A paletted uncompressed frame (1, 2, 4 or 8 bits a pixel, as AVI and
// QuickTime keep it) that the file's end cuts short. FFmpeg's decoder reads
// the row length from the packet's size and leaves the part of the picture
// the packet does not reach as whatever the memory held: the frame showed
// another picture each time it was decoded. Such a packet is handed on
// whole, the bytes the file lost read as zeros.
#pragma once

#include <cstdint>

struct AVCodecParameters;
struct AVPacket;

namespace media {

// The bytes of a whole paletted uncompressed frame of the stream `par`
// describes, its rows packed; 0 for any other video, or one whose size is
// unknown or too large for a packet.
std::int64_t palettedRawFrameBytes(const AVCodecParameters* par);

// Zeros appended to a packet of such a stream that holds some bytes but
// fewer than a whole frame's (an empty packet repeats the frame before and
// is left alone). False only where the packet cannot be grown for want of
// memory.
bool completeCutRawFrame(const AVCodecParameters* par, AVPacket* packet);

}  // namespace media
