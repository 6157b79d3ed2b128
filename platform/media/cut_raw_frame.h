// A paletted uncompressed frame (1, 2, 4 or 8 bits a pixel, as AVI and
// QuickTime keep it) that the file's end cuts short. FFmpeg's decoder reads
// the row length from the packet's size and leaves the part of the picture
// the packet does not reach as whatever the memory held: the frame showed
// another picture each time it was decoded. Such a packet is handed on
// whole, the bytes the file lost read as zeros.
#pragma once

struct AVCodecParameters;
struct AVPacket;

namespace media {

// Zeros appended to a packet of such a stream (`par`) that holds some
// bytes but fewer than a whole frame of packed rows (an empty packet
// repeats the frame before and is left alone; a frame too large for a
// packet is left as it is). False only where the packet cannot be grown
// for want of memory.
bool completeCutRawFrame(const AVCodecParameters* par, AVPacket* packet);

}  // namespace media
