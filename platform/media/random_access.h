// Whether an H.264 or HEVC packet flagged as a keyframe holds a picture a
// decoding can start at, as its NAL unit types tell. The flag is the
// container's word, and a container can give it to every packet: an MP4
// track without a single keyframe (a stream copy begun after a recording's
// last one) is written without a table of keyframes, which by the format
// means every packet is one, and the demuxer flags them all. Decoding begun
// at such a packet draws the pictures it refers to otherwise than FFmpeg's
// own decoding of the file from its start.
#pragma once

#include <cstdint>

struct AVCodecParameters;

namespace media {

// False only where the packet of an H.264 or HEVC stream is read whole into
// NAL units (each with a clean header, their lengths or start codes adding
// up) and none of its pictures' units starts a decoding: HEVC's random-
// access pictures (IDR, CRA, BLA), H.264's IDR pictures, intra slices and
// pictures that carry a recovery point. True for any other packet or codec,
// so a packet read otherwise (damaged, or framed as no NAL units) keeps its
// flag. `par` gives the codec and, in its extradata, how the packets are
// framed (lengths before the units, as in MP4 and Matroska, or start codes).
bool startsRandomAccess(const AVCodecParameters* par, const std::uint8_t* data, int size);

}  // namespace media
