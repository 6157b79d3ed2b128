// The FFmpeg calls of a move's decoding, and nothing else: starting the
// decoders afresh, taking the demuxer to where a decoding starts, reading
// packets, handing them to the decoder and asking it for pictures. Each
// call reports what came of it as a value (a picture, damage, a failed
// allocation, the end, a lost input); what to do about it is the reader's,
// on the move plan's word (frame_reader.h, move_plan.h). Used only on the
// streaming thread; decodeStart() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/decoder_set.h"
#include "platform/media/frame_naming.h"
#include "platform/media/media_types.h"
#include "platform/media/move_plan.h"

struct AVFrame;
struct AVPacket;

namespace media {

class FrameIndex;
class VideoInput;

// What the decoder gave when asked for a picture.
enum class Outcome {
  Picture,      // a picture (see DecodeExecutor::picture)
  Damage,       // an error: a frame that does not decode, its packet dropped
  OutOfMemory,  // an allocation failed in the decoder
  NeedsPacket,  // it wants another packet first
  End,          // it has handed out all it holds, after the flush
};
struct Received {
  Outcome outcome = Outcome::NeedsPacket;
  std::int64_t index = -1;   // the picture's frame number (-1 for none)
  // The place in decode order of the packet it was made from
  // (DecoderSet::kUnplaced when unknown).
  std::int64_t place = DecoderSet::kUnplaced;
  bool showsDamage = false;  // the picture is flagged as damaged or concealed
};

// The keyframe a decoding starts at: its display index (-1 for none) and
// the place in decode order of the packet held for it.
struct StartKey {
  std::int64_t display = -1;
  std::int64_t place = -1;
};

// What reading the next packet of the video stream brought.
enum class Read {
  Packet,       // a packet (see readAsScanned, keyDisplayOfRead, sendRead)
  End,          // the demuxer ended
  CutShort,     // the file no longer holds what the index found in it
  OutOfMemory,  // the demuxer could not allocate
};

// What became of a packet handed to the decoder.
enum class Sent { Taken, Damaged, OutOfMemory };

class DecodeExecutor {
 public:
  // `indexed`: the index was built (the input can seek); `positioned`: it
  // gives frames positions the input can be sought to.
  DecodeExecutor(VideoInput& input, const FrameIndex& index, bool indexed, bool positioned);
  ~DecodeExecutor();
  DecodeExecutor(const DecodeExecutor&) = delete;
  DecodeExecutor& operator=(const DecodeExecutor&) = delete;

  // False when a packet or frame buffer cannot be had.
  bool allocated() const;
  DecoderSet& decoders() { return decoders_; }
  const DecoderSet& decoders() const { return decoders_; }
  FrameNamer& namer() { return namer_; }

  // Starting. The decoder of `kind` afresh, nothing held, the count of
  // packets handed from zero; false when no decoder can be had.
  bool restart(DecoderKind kind);
  // The ways a start at `from` may be tried (two where the demuxer may
  // search by either of two times), and the `pass`-th of them taken.
  int seekWays(Origin from) const;
  bool reach(Origin from, int pass);
  // The way a start reached its keyframe on the second pass is kept for
  // the file.
  void keepSeekWay(int pass);
  // After a seek: the first known keyframe shown at or after `from`, held
  // to be fed first; none (display -1) where it lies after `target`.
  StartKey findStartKey(std::int64_t from, std::int64_t target);
  // A decoding within a move still counts from where the move first
  // started (`started`, with `handed` packets then).
  void countFrom(std::int64_t started, std::int64_t handed);
  DecodeStart decodeStart() const;
  bool cutShort() const;
  void breakOff();

  // Decoding.
  Received receive();
  // The picture received last; taken or dropped by the reader.
  AVFrame* picture() { return scratch_; }
  void dropPicture();
  // The packet held, or read, handed to the decoder; `place`: its place in
  // decode order, -1 where unknown.
  Sent sendHeld(std::int64_t place);
  Read read();
  // Whether the packet read is the one the index's scan read at `place`.
  bool readAsScanned(std::size_t place) const;
  // The display index of the packet read, if one of the index's keyframes;
  // else -1. `place`: its place in decode order where known, else -1 (a
  // keyframe without a time of its own is known only so).
  std::int64_t keyDisplayOfRead(std::int64_t place) const;
  void dropRead();
  Sent sendRead(std::int64_t place);
  void flush();

 private:
  Sent send(AVPacket* p, std::int64_t place);

  VideoInput& input_;
  const FrameIndex& index_;
  const bool indexed_;
  const bool positioned_;
  DecoderSet decoders_;
  FrameNamer namer_;
  AVPacket* packet_ = nullptr;
  AVPacket* held_ = nullptr;    // the keyframe packet a seek stopped on, fed first
  AVFrame* scratch_ = nullptr;  // for decoding
  // The byte position of the index's last packet in the file (-1 unknown).
  std::int64_t lastPacketPos_ = -1;
  // The demuxer landed past a keyframe sought by its presentation timestamp
  // and on it by its decode timestamp: it searches by decode time.
  bool seeksByDecodeTime_ = false;
  std::atomic<std::int64_t> startKey_{-1};
  std::atomic<std::int64_t> packetsDecoded_{0};
};

// A seam for tests: the demuxer is taken to be unable to start at the
// keyframe shown as frame `display`, as where a seek to it fails; a
// negative `display` lets every start be tried again.
void refuseStartsAtKey(std::int64_t display);
// A seam for tests: a seek to the keyframe shown as frame `display` lands
// on the next keyframe, as where damage to the packs around it sends an
// MPEG program stream's search by time past it; a negative `display` lets
// every seek land where it should.
void overshootStartsAtKey(std::int64_t display);

}  // namespace media
