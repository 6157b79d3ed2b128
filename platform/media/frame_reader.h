// The decoding of a move: brings the frame a seek asks for, then the ones
// after it, one decoded frame at a time, deciding for each frame the
// decoder hands out whether it is the one wanted, one to pass over, or a
// reason to start the decoding again elsewhere; the one place that seeks
// the demuxer and resets the decoders. Used only on the streaming thread
// (built on the controlling thread by Connect); decodeStart() may be read
// from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/media/decoder_set.h"
#include "platform/media/frame_naming.h"
#include "platform/media/kept_pictures.h"
#include "platform/media/media_types.h"
#include "platform/media/move_plan.h"

struct AVFrame;
struct AVPacket;

namespace media {

class FrameIndex;
class VideoInput;

class FrameReader {
 public:
  // `indexed`: the index was built (the input can seek); `giveWay` tells,
  // between packets, whether a newer command waits.
  FrameReader(VideoInput& input, const FrameIndex& index, bool indexed,
              std::function<bool()> giveWay);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // False when a frame buffer cannot be had.
  bool allocated() const;
  DecoderSet& decoders() { return decoders_; }

  // Makes the next frame obtained be the one with display index `target`.
  void moveTo(std::int64_t target);
  // Decodes up to the next frame to show, unless one is already waiting;
  // false when none comes (the end, a broken input, or a newer command:
  // see gaveWay).
  bool obtainFrame();
  // The frame obtained and its display index; taking it makes way for the
  // next.
  const AVFrame* frame() const { return current_; }
  std::int64_t frameIndex() const { return currentIndex_; }
  void takeFrame();

  bool atEnd() const { return move_.run.atEnd; }
  // The input, or the decoder, could not be had again: nothing more can be
  // read.
  bool broken() const;
  // Whether the last obtainFrame stopped for a newer command; cleared by
  // reading it.
  bool tookGaveWay();

  DecodeStart decodeStart() const;

 private:
  void take(std::int64_t index, std::size_t group, bool retriedFor);
  void positionAt(std::int64_t target);
  bool decodeNext();
  // Acts on what judgePicture or an error decided; false when nothing more
  // can be decoded.
  bool redoGroupExactly();
  bool startAtGroupOf(std::int64_t index);
  bool restartAt(std::size_t group, std::int64_t upTo, Redo kind);
  bool mayRedo(Redo kind, bool* goesOn);
  bool startInstead(NextStart next);
  void keepNearest(std::int64_t index);
  bool startAnewAsAMove(std::int64_t target);
  bool decodeAgainFromKeyBefore();
  void noteExactDamage();
  enum class Sent { Taken, Damaged, OutOfMemory };
  Sent send(AVPacket* p);
  bool afterSend(Sent sent);
  bool retryAfterAllocationFailure();
  bool stopsBeforeExactGroup(const AVPacket* p);
  bool goOnPastStop();
  bool fileCutShort() const;

  // The one place that starts a decoding, on the decoder its group needs,
  // afresh; frames from `target` on are to come of it. Within a move
  // (`withinMove`), the move still counts from where it first started.
  bool startDecoding(Origin from, std::int64_t target, bool withinMove);
  bool reachOrigin(Origin from, int pass, bool twoTimes);
  bool resetDecoding(DecoderKind kind);
  bool findStartKey(std::int64_t from, std::int64_t target);
  void breakInput();
  std::size_t groupOf(std::int64_t index) const { return plan_.groupOf(index); }
  // The index gives frames positions the input can be sought to.
  bool positioned() const { return plan_.positioned(); }

  VideoInput& input_;
  const FrameIndex& index_;
  const bool indexed_;
  std::function<bool()> giveWay_;
  DecoderSet decoders_;
  FrameNamer namer_;
  // The move's decisions, and its state (`move_` names the plan's).
  MovePlan plan_;
  Move& move_ = plan_.move;

  AVPacket* packet_ = nullptr;
  AVPacket* held_ = nullptr;  // the keyframe packet a seek stopped on, fed first
  AVFrame* scratch_ = nullptr;  // for decoding
  AVFrame* current_ = nullptr;  // the next frame to present
  // In a decoding that takes what comes, the latest picture before the frame
  // wanted, and its display index (-1 for none): the frame the move ends on
  // if no later one comes.
  AVFrame* nearest_ = nullptr;
  std::int64_t nearestIndex_ = -1;
  // The smallest display index the nearest frame may have: after a frame
  // taken, only later ones (playback never goes back); after a move, any.
  std::int64_t nearestFrom_ = 0;
  KeptPictures kept_;  // later frames of the group wanted, brought before it
  std::int64_t currentIndex_ = -1;
  bool currentValid_ = false;

  bool decoderLost_ = false;  // no decoder could be opened again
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

}  // namespace media
