// The groups of pictures whose damage the index itself shows, before any
// decoder meets it: they decode on the exact decoder from the start, as
// groups a decoder reported damage in do once it has. Read from the index
// once, when the frame reader is built (on the controlling thread).
#pragma once

#include <vector>

namespace media {

class FrameIndex;

// By place in index.keys(): whether the group holds
// - frames lost, seen as a gap in the grid of the frames' times: no decoder
//   reports such a loss, and the fast decoder's pictures after it may
//   differ from one decoding to the next (VP8's slice threads do);
// - a packet the demuxer marks damaged (a transport error, a transport
//   packet missing), which decoders may conceal without a word. Such a
//   packet belongs to the group it is decoded in and, where it is shown
//   earlier (a leading B-frame), to the one it is shown in too.
std::vector<bool> groupsKnownDamaged(const FrameIndex& index);

}  // namespace media
