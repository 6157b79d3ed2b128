// A short copy of an HEVC packet framed by unit lengths (MP4, Matroska) that
// keeps what FFmpeg's parser reads of a picture's order: every unit but the
// slices whole, and of each slice its first bytes, where its header gives the
// picture's order count. Kept for the last packets of a file whose headers
// are read only once a time says they are needed (see picture_order.h), it
// costs a few bytes a packet where a whole packet held would keep the
// demuxer's buffers.
#pragma once

#include <cstddef>

struct AVPacket;

namespace media {

// The bytes of a slice kept: its unit header and the start of the slice
// header, up to and past the picture's order count.
constexpr std::size_t kSliceHeadBytes = 64;

// The copy, with the packet's flags and times; `lengthSize` is the bytes of
// each unit's length (1 to 4, from the stream's configuration). A unit whose
// length runs past the packet's end is kept as it stands. Null when memory
// runs out.
AVPacket* sliceHeadsOf(const AVPacket* p, int lengthSize);

}  // namespace media
