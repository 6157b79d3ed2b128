// Whether a packet of Apple Video (RPZA, the "Video" compressor of old
// QuickTime movies) starts a decoding. A frame is coded in 4x4 blocks, and
// a run of blocks may be skipped: those keep the previous frame's pixels.
// FFmpeg's encoder writes such frames, and its movie muxer then writes no
// table of keyframes, which by the format makes every frame one; a
// decoding begun at a frame that skips blocks keeps there whatever picture
// the decoder drew last.
#pragma once

#include <cstdint>

struct AVCodecParameters;

namespace media {

// False only where an Apple Video packet, read from its start, skips a run
// of blocks before its opcodes have drawn every block of the picture. True
// for any other packet or codec, and where the opcodes cannot be read to
// the last block (a damaged packet keeps its flag).
bool rpzaFrameStartsDecoding(const AVCodecParameters* par, const std::uint8_t* data, int size);

}  // namespace media
