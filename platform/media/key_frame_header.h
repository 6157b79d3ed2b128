// Whether a packet that the demuxer flags as a keyframe holds the header of
// one. VP8's and VP9's parsers flag any packet whose first bits are zero as a
// keyframe, so a packet whose bytes were lost (zeroed) reads as one; decoding
// cannot start there. In an MPEG program stream damage can leave a packet
// that begins with a code of the system layer inside a keyframe's picture:
// the parser splits the picture there and flags the rest as a keyframe too.
#pragma once

#include <cstdint>

namespace media {

// False only where the codec's keyframes carry a sync code (VP8, VP9) and no
// keyframe header with that code starts the packet (or, in VP9, one of the
// frames it packs), for MPEG-1/2 video, where the packet starts with no
// start code of the video's headers, and for H.263, where the packet starts
// with no picture header of an intra picture (FFmpeg flags every picture of
// a raw stream, an AVI or a Matroska file a keyframe). Likewise for the
// codecs of AVI files whose header says which pictures are intra: Microsoft
// MPEG-4 (DivX 3) and WMV 1/2, Sorenson H.263, Cinepak, ZMBV, FFV1 and Snow
// (an AVI that lost its index, kept at its end, has every packet flagged a
// keyframe). True for other codecs.
bool keyFrameHeaderIntact(int codecId, const std::uint8_t* data, int size);

}  // namespace media
