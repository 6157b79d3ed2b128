// Whether an H.264 or HEVC packet flagged as a keyframe holds a picture a
// decoding can start at, whether an H.264 packet holds a slice at all, and
// whether an HEVC packet's picture is skipped where a decoding starts at
// the CRA before it, as their NAL units tell. The keyframe flag is the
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

// True only where a packet of an H.264 stream in start-code framing (a
// transport or program stream) holds no NAL unit FFmpeg's decoder makes a
// picture of: delimiters, parameter sets, messages and the like, units
// whose forbidden bit is set, and slices cut short before the first fields
// of their header. Damage
// that split an access unit leaves its delimiter (and what else came before
// its slices) as a packet of its own, with the picture's times, and the
// slices as the next packet, without them. False for any other packet,
// framing or codec.
bool holdsNoSlice(const AVCodecParameters* par, const std::uint8_t* data, int size);

// True only where the first picture unit of the base layer in an HEVC
// packet is a RASL picture: a leading picture of the CRA before it that
// refers to pictures before that CRA. FFmpeg's decoder makes no picture of
// it where a decoding starts at that CRA (the file's start among them).
// Likewise where the first slice of an H.264 packet is a B-slice: after a
// keyframe that is no IDR picture (an open group's recovery point), the
// B-pictures decoded next may be shown before it and refer to the group
// before, and FFmpeg's decoder makes no picture of those where a decoding
// starts at it (the caller learns which by decoding). False for any other
// packet, framing or codec.
bool skippedWhereDecodingStarts(const AVCodecParameters* par, const std::uint8_t* data, int size);

// The frames an H.264 decoding begun at this packet counts before its
// pictures are whole, where the packet's picture is neither an IDR nor an
// intra picture and carries a recovery point (a stream refreshed a column
// at a time, as encoders for low delay write it: every picture is
// predicted, and each recovery point starts a refresh): the recovery
// point's count of frames. FFmpeg's decoder makes no picture of a decoding
// begun there until the reference picture that count of frame numbers
// later, and shows the pictures from that one on. 0 for any other packet,
// framing or codec, and where the units do not read whole.
int recoveryFrameCount(const AVCodecParameters* par, const std::uint8_t* data, int size);

// Whether the first slice of an H.264 packet is of a reference picture
// (one whose frame number the next picture counts on from). True for any
// other codec, and where no slice is found.
bool holdsReferencePicture(const AVCodecParameters* par, const std::uint8_t* data, int size);

}  // namespace media
