// The decoding of a move: brings the frame a seek asks for, then the ones
// after it, one decoded frame at a time, asking the move plan (move_plan.h)
// for each frame the decoder hands out whether it is the one wanted, one to
// pass over, or a reason to start the decoding again elsewhere, and having
// the executor (decode_executor.h) carry it out; the one place that starts
// a decoding. Used only on the streaming thread (built on the controlling
// thread by Connect); decodeStart() may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/media/decode_executor.h"
#include "platform/media/kept_pictures.h"
#include "platform/media/media_types.h"
#include "platform/media/move_plan.h"

struct AVFrame;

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
  DecoderSet& decoders() { return exec_.decoders(); }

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
  void takeKept(std::int64_t index);
  void take(std::int64_t index, std::size_t group, bool retriedFor, bool setAside = false);
  void positionAt(std::int64_t target);
  bool decodeNext();
  // What decodeNext does after each outcome: a frame obtained, nothing more
  // to decode, or go on.
  enum class Next { Obtained, Stop, GoOn };
  Next onPicture(const Received& got);
  Next onEnd();
  Next feedDecoder();
  void landOnFirstKept();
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
  bool decodeGroupAlone();
  void setAsideKept();
  void noteExactDamage();
  bool afterSend(Sent sent);
  bool retryAfterAllocationFailure();
  bool goOnPastStop();

  // The one place that starts a decoding, on the decoder its group needs,
  // afresh; frames from `target` on are to come of it. Within a move
  // (`withinMove`), the move still counts from where it first started.
  bool startDecoding(Origin from, std::int64_t target, bool withinMove);
  bool resetDecoding(DecoderKind kind);
  std::int64_t findStartKey(std::int64_t from, std::int64_t target);
  void breakInput();
  std::size_t groupOf(std::int64_t index) const { return plan_.groupOf(index); }
  // The index gives frames positions the input can be sought to.
  bool positioned() const { return plan_.positioned(); }

  VideoInput& input_;
  const FrameIndex& index_;
  const bool indexed_;
  std::function<bool()> giveWay_;
  // The move's decisions, and its state (`move_` names the plan's).
  MovePlan plan_;
  Move& move_ = plan_.move;
  // The FFmpeg calls (`decoders_` names the executor's decoders).
  DecodeExecutor exec_;
  DecoderSet& decoders_ = exec_.decoders();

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
  // Those frames, set aside when a decoding from the keyframe before is
  // begun for the frame wanted (which clears kept_): the move lands on the
  // first where that decoding does not bring the one wanted either (see
  // MovePlan::setAsideStands), and the frames after it are shown with them.
  // Let go once a frame not among them is taken, or a move begins.
  KeptPictures setAside_;
  std::int64_t currentIndex_ = -1;
  bool currentValid_ = false;

  bool decoderLost_ = false;  // no decoder could be opened again
};

}  // namespace media
