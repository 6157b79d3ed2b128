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
#include "platform/media/redo_plan.h"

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
  // Where a decoding starts: at a keyframe of the index (its place in
  // keys()), or at the file's start.
  struct Origin {
    bool fileStart = false;
    std::size_t place = 0;
  };
  // Where the decoding under way stands; every start begins it afresh.
  struct Run {
    // The place in keys() of the keyframe it started from; -1 from the
    // file's start (or before any start).
    std::ptrdiff_t startedAt = -1;
    // The group it stands in now: the fast decoder runs on from one group
    // into the next.
    std::size_t group = 0;
    bool haveHeld = false;  // the keyframe packet a seek stopped on waits in held_
    bool demuxEnd = false, flushSent = false, atEnd = false;
    bool streamValid = false;  // the demuxer sits where decoding can go on
    // The display index of the last frame the decoder gave out (-1 for
    // none): where decoding that gave way stands.
    std::int64_t lastOut = -1;
    // The place in decode order of the packet read last, where the
    // decoding started at a keyframe of the index; else -1.
    std::int64_t readPlace = -1;
    // The fast decoder stopped before the keyframe of this group (its place
    // in keys()), which needs the exact decoder: it hands out what it holds,
    // and the decoding goes on from there on the exact one. Else -1.
    std::ptrdiff_t stopAt = -1;
  };
  // A move: the frame it wants next, what it tried on the way, and its
  // decoding.
  struct Move {
    std::int64_t want = 0;  // smallest display index the next frame may have
    // The frame that a decoding from the keyframe before was last begun
    // for, else -1.
    std::int64_t retriedFor = -1;
    // The redos made for the frame wanted, counted afresh once a frame is
    // taken (see redo_plan.h).
    RedoTries tries;
    // Their budget spent, the decoding under way takes what comes: no redo
    // more until a frame is taken.
    bool plain = false;
    // A group (its place in keys()) to decode on the exact decoder within
    // this move, without its being known to need it; else -1.
    std::ptrdiff_t exactFor = -1;
    // The frame for which the exact decoder last ended before a later
    // group's keyframe (see stopsBeforeExactGroup), else -1: it ends there
    // once for a frame.
    std::int64_t exactStoppedFor = -1;
    bool gaveWay = false;       // the last obtainFrame stopped for a newer command
    Run run;
  };

  void take(std::int64_t index, std::size_t group, bool retriedFor);
  void positionAt(std::int64_t target);
  bool decodeNext();
  // Acts on what judgePicture or an error decided; false when nothing more
  // can be decoded.
  bool redoGroupExactly();
  std::size_t redoGroup() const;
  bool redoesFromKeyBefore() const;
  bool mayRedoGroup(bool canRestart) const;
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
  bool afterSend(Sent sent, bool canRestart);
  bool retryAfterAllocationFailure();
  bool stopsBeforeExactGroup(const AVPacket* p);
  bool fedTheGroupAfter(std::size_t group) const;
  bool leadsFramesShownBefore(std::size_t place) const;
  bool goOnPastStop();
  bool endsShort() const;
  bool fileCutShort() const;

  // The one place that starts a decoding, on the decoder its group needs,
  // afresh; frames from `target` on are to come of it. Within a move
  // (`withinMove`), the move still counts from where it first started.
  bool startDecoding(Origin from, std::int64_t target, bool withinMove);
  bool reachOrigin(Origin from, int pass, bool twoTimes);
  DecoderKind kindFor(std::size_t place) const;
  bool resetDecoding(DecoderKind kind);
  bool findStartKey(std::int64_t from, std::int64_t target);
  // Whether frame `target` lies before the first keyframe's and comes from
  // a decoding of the file's start.
  bool beforeKeys(std::int64_t target) const;
  void breakInput();
  bool leadsRunStart(std::int64_t index) const;
  std::size_t groupOf(std::int64_t index) const;
  // The index gives frames positions the input can be sought to.
  bool positioned() const;

  VideoInput& input_;
  const FrameIndex& index_;
  const bool indexed_;
  std::function<bool()> giveWay_;
  DecoderSet decoders_;
  FrameNamer namer_;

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

  Move move_;
  // By place in keys(): the groups known to need the exact decoder (damage
  // was met in them), and those the demuxer could not start at.
  std::vector<bool> needsExact_;
  std::vector<bool> unstartable_;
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
