// Whether an H.264 or HEVC packet flagged as a keyframe holds a picture a
// decoding can start at, and whether an H.264 packet holds a picture at
// all, as its NAL units tell. The keyframe flag is the container's word,
// and a container can give it to every packet: an MP4 track without a
// single keyframe (a stream copy begun after a recording's last one) is
// written without a table of keyframes, which by the format means every
// packet is one, and the demuxer flags them all. Decoding begun at such a
// packet draws the pictures it refers to otherwise than FFmpeg's own
// decoding of the file from its start.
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

// True only where the packet of an H.264 stream is read whole into NAL
// units (each with a clean header, their lengths or start codes adding up)
// and none of them can make a picture: parameter sets, messages, delimiters
// and the like, and slices cut short before the first fields of their
// header (first_mb_in_slice, slice_type, pic_parameter_set_id, frame_num).
// FFmpeg's decoder makes no picture of such a packet: damage that split an
// access unit leaves its delimiter (and what else came before its slices)
// as a packet of its own, with the times of the picture, and the slices as
// the next packet, without them. False for any other packet or codec.
bool holdsNoPicture(const AVCodecParameters* par, const std::uint8_t* data, int size);

// True only where an H.264 packet begins with two access unit delimiters or
// more before the first unit of a picture (a slice with its header's first
// fields whole), the units before it read whole and of no picture. An
// access unit holds a picture: one whose slices damage lost (their start
// code garbled, so that they read as the delimiter's payload) leaves its
// delimiter before the next access unit's, in one packet. Such a packet
// carries the times of the picture lost, and FFmpeg's decoder makes the
// next one's picture of it.
bool followsAPictureWithoutSlices(const AVCodecParameters* par, const std::uint8_t* data, int size);

}  // namespace media
