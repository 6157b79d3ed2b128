// The plain values the media layer shares between its rooms and its public
// face (media_graph.h): the statuses every operation returns, how long a
// stream input waits, and where a decoding started. Rooms inside the layer
// include this, never media_graph.h.
#pragma once

#include <cstdint>

namespace media {

using MediaStatus = std::int32_t;

constexpr MediaStatus kOk = 0;
constexpr MediaStatus kFalse = 1;                   // done, nothing to do / not the case
constexpr MediaStatus kStateIntermediate = 0x00040237;  // a transition is still under way
constexpr MediaStatus kFail = static_cast<MediaStatus>(0x80004005u);
constexpr MediaStatus kPointer = static_cast<MediaStatus>(0x80004003u);
constexpr MediaStatus kInvalidArg = static_cast<MediaStatus>(0x80070057u);
constexpr MediaStatus kOutOfMemory = static_cast<MediaStatus>(0x8007000Eu);
constexpr MediaStatus kUnexpected = static_cast<MediaStatus>(0x8000FFFFu);
constexpr MediaStatus kNotConnected = static_cast<MediaStatus>(0x80040209u);
constexpr MediaStatus kCannotLoad = static_cast<MediaStatus>(0x80040241u);  // no source for the file
constexpr MediaStatus kNoDecoder = static_cast<MediaStatus>(0x80040217u);   // cannot connect
constexpr MediaStatus kBadFormat = static_cast<MediaStatus>(0x8004022Fu);   // unusable frame format

inline bool Failed(MediaStatus s) { return s < 0; }

// How long a read from a pipe or other stream input waits for data.
constexpr int kInputWaitMs = 5000;

// Where the decoding for the last seek started, for tests and diagnostics:
// the display index of the keyframe the decoder was started from (-1 before
// any seek started one), and how many packets the decoder has been handed
// since; and how many threads the decoder of that decoding runs on (0
// before Connect; after Connect, those a decoding from the first keyframe
// would run on). With frame threads a frame comes out up to that many
// packets less one after its own. A decoding from a keyframe close to the
// end, and one from a keyframe after which the decoder found damage, runs on
// one thread: pictures after damage are then the same at every decoding.
// A decoding on one thread that starts again at a later keyframe on its way
// still counts from the keyframe it first started from.
struct DecodeStart {
  std::int64_t keyFrame = -1;
  std::int64_t packetsDecoded = 0;
  int decoderThreads = 0;
};

}  // namespace media
