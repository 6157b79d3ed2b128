// Reads the frames of a video for the streaming thread (see frame_reader.h):
// each move's decoding, from where it starts to the frame it obtains, asking
// the move plan about every outcome the executor reports. Built on the
// controlling thread, used by the streaming thread only; decodeStart is
// read from any.
#include "platform/media/frame_reader.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/media/frame_index.h"
#include "platform/media/known_damage.h"
#include "platform/media/video_input.h"

namespace media {

FrameReader::FrameReader(VideoInput& input, const FrameIndex& index, bool indexed,
                         std::function<bool()> giveWay)
    : input_(input),
      index_(index),
      indexed_(indexed),
      giveWay_(std::move(giveWay)),
      plan_(IndexView{index.keys(), index.packets(), index.frameCount(), index.timestampMode(),
                      index.startDecodesBeforeKeys(), &index.displayOfDecode()},
            indexed, indexed && index.seekable(),
            indexed && index.seekable() ? groupsKnownDamaged(index)
                                        : std::vector<bool>(index.keys().size(), false)),
      exec_(input, index, indexed, indexed && index.seekable()),
      current_(av_frame_alloc()),
      nearest_(av_frame_alloc()) {}

FrameReader::~FrameReader() {
  av_frame_free(&current_);
  av_frame_free(&nearest_);
}

bool FrameReader::allocated() const { return exec_.allocated() && current_ && nearest_; }

bool FrameReader::broken() const { return input_.broken() || decoderLost_; }

bool FrameReader::tookGaveWay() { return std::exchange(move_.gaveWay, false); }

void FrameReader::takeFrame() {
  currentValid_ = false;
  av_frame_unref(current_);
}

DecodeStart FrameReader::decodeStart() const { return exec_.decodeStart(); }

// Starts the decoder of `kind` afresh, and the run of decoding with it;
// false (and nothing more can be decoded) when no decoder can be had.
bool FrameReader::resetDecoding(DecoderKind kind) {
  kept_.clear();
  move_.run = Run{};
  if (exec_.restart(kind)) return true;
  decoderLost_ = true;
  move_.run.atEnd = true;
  return false;
}

// After a demuxer seek: reads up to the first known keyframe shown at or
// after `from` and keeps it for the decoder (see DecodeExecutor). Fails
// when that keyframe lies after `target`.
bool FrameReader::findStartKey(std::int64_t from, std::int64_t target) {
  const StartKey key = exec_.findStartKey(from, target);
  if (key.display < 0) return false;
  move_.run.haveHeld = true;
  move_.run.fromFirstPacket = from < index_.firstKeyDisplay();
  move_.run.streamValid = true;
  move_.run.readPlace = key.place;
  return true;
}

bool FrameReader::startDecoding(Origin from, std::int64_t target, bool withinMove) {
  const DecodeStart before = exec_.decodeStart();
  const std::int64_t started = before.keyFrame, handed = before.packetsDecoded;
  const DecoderKind kind = plan_.decoderFor(from, decoders_.frameThreads());
  const KeyFrame* key = from.fileStart ? nullptr : &index_.keys()[from.place];
  const int ways = exec_.seekWays(from);
  for (int pass = 0; pass < ways; ++pass) {
    if (!resetDecoding(kind)) return false;
    if (!exec_.reach(from, pass)) {
      if (from.fileStart) return false;
      continue;
    }
    if (!positioned()) {
      move_.run.streamValid = true;
      exec_.namer().startAt(0);
      return true;
    }
    if (!findStartKey(plan_.firstKeyOf(from, target), target)) continue;
    exec_.keepSeekWay(pass);
    move_.run.startedAt = key ? static_cast<std::ptrdiff_t>(from.place) : -1;
    move_.run.group = key ? from.place : 0;
    if (withinMove && started >= 0) exec_.countFrom(started, handed);
    return true;
  }
  if (exec_.cutShort()) breakInput();
  return false;
}

void FrameReader::breakInput() {
  exec_.breakOff();
  move_.run.atEnd = true;
}

void FrameReader::moveTo(std::int64_t target) {
  setAside_.clear();
  plan_.beginMove();
  av_frame_unref(nearest_);
  nearestIndex_ = -1;
  nearestFrom_ = 0;
  positionAt(target);
}

// Starts the decoding for a frame anew: the first way of reaching it that
// works, from the keyframe before it, the one before that, the first one,
// or the file read again from its start.
void FrameReader::positionAt(std::int64_t target) {
  if (broken()) {
    move_.run.atEnd = true;
    return;
  }
  if (currentValid_ && currentIndex_ == target) return;
  if (!positioned()) {
    // An input that cannot seek plays once, from where it starts; a file
    // whose index gives no frame positions (timestamps missing or out of
    // order) is read again from its start, as the index scan left the
    // demuxer at its end.
    if (indexed_ || !decoders_.current()) {
      if (!startDecoding(Origin{true, 0}, 0, false)) {
        if (!decoderLost_) breakInput();
        return;
      }
    } else {
      move_.run.streamValid = true;
      exec_.namer().startAt(0);
    }
    move_.want = 0;
    return;
  }
  if (target >= index_.frameCount()) {
    currentValid_ = false;
    av_frame_unref(current_);
    move_.run.atEnd = true;
    return;
  }
  // Frames before the first keyframe (a stream cut in the middle of a group
  // of pictures) come from a decoding of the file's start where it makes
  // pictures of them; elsewhere they cannot be decoded: show the first
  // frame that can. That may be the frame decoded and not yet shown, which
  // the decoder has already given out: it is kept.
  target = plan_.firstShowable(target);
  if (currentValid_ && currentIndex_ == target) return;
  const bool hadCurrent = currentValid_;
  currentValid_ = false;
  av_frame_unref(current_);
  // Going forward within reach of the frames already being decoded:
  // decode on instead of seeking.
  const std::int64_t next = hadCurrent ? currentIndex_ : move_.want;
  if (plan_.decodesOnTo(target, next)) {
    move_.want = target;
    return;
  }
  // The last resort reads the file again from its start. A file that no
  // longer holds there the first keyframe the index found in it was cut
  // short or changed while open.
  for (const Origin& from : plan_.startsFor(target)) {
    if (startDecoding(from, target, false)) {
      move_.want = target;
      return;
    }
    if (!from.fileStart && broken()) return;
  }
  if (!decoderLost_) breakInput();
}

// Damage met on the fast decoder: the group of the frame wanted is decoded
// again from its keyframe by the exact decoder, as every later decoding of
// it will be. The frames handed out before came from packets decoded before
// the damage: the pictures the exact decoder gives them. A decoding begun at
// the keyframe before for the frame wanted (one its own group's decoding
// does not bring) is done again from there: from its own group's keyframe
// that frame would never come. Where the fast decoder had already been
// handed the next group's keyframe, the damage may be that group's (frame
// threads hand out pictures several packets late): the group is decoded
// again exactly this once, and is known to need it only if the exact
// decoder meets damage in it too.
// A group the demuxer cannot start at is decoded from the keyframe before
// it, on the exact decoder run on into it (see MovePlan::markRedoGroup).
bool FrameReader::redoGroupExactly() {
  const std::size_t group = plan_.markRedoGroup();
  currentValid_ = false;
  return restartAt(group, move_.want, Redo::ExactAgain);
}

// Damage the decoder met, counted for the group where the exact decoder
// met it (see MovePlan::noteExactDamage).
void FrameReader::noteExactDamage() { plan_.noteExactDamage(decoders_.kind(), decoders_.damage() > 0); }

// The fast decoder has handed out all it held before the group it stopped
// at. The decoding goes on there, on the exact decoder; frames still wanted
// that are shown before that keyframe (in an open group of pictures, the
// ones decoded after it) come from the group before decoded through it on
// the exact decoder. False when nothing more can be decoded.
bool FrameReader::goOnPastStop() {
  const std::size_t group = plan_.groupPastStop();
  return restartAt(group, move_.want, Redo::AtItsGroup);
}

// A picture of a later group than the one the decoding stands in, where
// that group is to start afresh (see judgePicture). Where the wanted frame's
// own group lies between (a decoding that ran through it, as over a damaged
// keyframe, naming none of its pictures), that group starts afresh first.
bool FrameReader::startAtGroupOf(std::int64_t index) {
  const std::size_t wanted = groupOf(move_.want);
  return restartAt(wanted > move_.run.group ? wanted : groupOf(index), index, Redo::AtItsGroup);
}

// Starts the decoding under way again at `group`, reading up to no further
// than `upTo` (or the group's keyframe, where the frame still wanted lies
// before it: a later group started for it, the frames between bringing no
// picture), for the frame still wanted. Where the demuxer cannot start
// there, the decoding starts anew as a move does, and that group is not
// tried again. A redo past its budget makes the start the plan names
// instead (see mayRedo). False when nothing more can be decoded.
bool FrameReader::restartAt(std::size_t group, std::int64_t upTo, Redo kind) {
  if (bool goesOn = false; !mayRedo(kind, &goesOn)) return goesOn;
  const std::int64_t target = move_.want;
  // A frame before the first keyframe comes only from a decoding of the
  // file's start, as a move to it begins one.
  if (plan_.beforeKeys(target)) return startAnewAsAMove(target);
  upTo = std::max(upTo, index_.keys()[group].display);
  if (plan_.startable(group) && startDecoding(Origin{false, group}, upTo, true)) {
    move_.want = target;
    return true;
  }
  if (broken()) return false;
  plan_.markUnstartable(group);
  return startAnewAsAMove(target);
}

// Where the demuxer cannot start at the keyframe a decoding under way wanted
// to begin again from, the decoding starts anew as a move to `target`
// does. False when nothing more can be decoded.
bool FrameReader::startAnewAsAMove(std::int64_t target) {
  if (broken()) return false;
  if (bool goesOn = false; !mayRedo(Redo::Anew, &goesOn)) return goesOn;
  move_.run.streamValid = false;
  positionAt(target);
  return !move_.run.atEnd;
}

// The decoding left the group it looks in for the frame wanted past more
// than a few later frames, without it: that group is decoded once more on
// the exact decoder, ending before the next group's keyframe, where the
// decoder hands out the pictures it still holds (see
// MovePlan::decodesGroupAlone). False when nothing more can be decoded.
bool FrameReader::decodeGroupAlone() {
  const std::size_t group = plan_.markGroupAlone();
  currentValid_ = false;
  return restartAt(group, move_.want, Redo::AtItsGroup);
}

// A decoding that ended short of the frames the index lists, or brought a
// later frame than the one wanted, is tried once more from the keyframe
// before the one it started from: after the last keyframe of an open group
// of pictures, the frames may come only from a decoding begun in the group
// before. False when there is none to try.
bool FrameReader::decodeAgainFromKeyBefore() {
  if (!plan_.canTryKeyBefore()) return false;
  if (bool goesOn = false; !mayRedo(Redo::FromKeyBefore, &goesOn)) return goesOn;
  const std::int64_t target = move_.want;
  plan_.retryFromKeyBefore(kept_.first() >= 0);
  setAsideKept();
  const std::size_t before = static_cast<std::size_t>(move_.run.startedAt - 1);
  if (startDecoding(Origin{false, before}, target, false)) {
    move_.want = target;
    return true;
  }
  // Without another try from before.
  return startAnewAsAMove(target);
}

// The later frames of the wanted frame's group that its decoding brought
// are set aside before a decoding from the keyframe before starts for the
// frame wanted: the move lands on the first where that one does not bring
// it either, and the frames after it are shown with them.
void FrameReader::setAsideKept() {
  if (kept_.first() < 0) return;
  setAside_.clear();
  AVFrame* picture = av_frame_alloc();
  for (std::int64_t first = kept_.first(); picture && first >= 0; first = kept_.first())
    if (kept_.take(first, picture)) setAside_.keep(picture, first);
  av_frame_free(&picture);
  kept_.clear();
}

// Decodes up to the next frame whose display index is at least move_.want.
// Between packets it gives way to a newer command (false, with gaveWay
// set): move_.want then names the first frame still to come, so that moveTo
// can decode on toward a newer target that lies ahead.
bool FrameReader::decodeNext() {
  if (move_.run.atEnd || !input_.isOpen()) return false;
  // The frame wanted brings no picture in its group's decoding: the first
  // frame kept (or set aside, where that comes earlier) is shown in its
  // place. The decoding under way after a frame set aside is one begun
  // before its group for the frame wanted: it is left where it stands, as
  // after a frame taken from it, so that the frames after it come from
  // their group's own decoding.
  const auto landOnFirstKept = [this] {
    const std::int64_t kept = kept_.first(), aside = setAside_.first();
    if (aside >= 0 && (kept < 0 || aside < kept)) {
      setAside_.take(aside, current_);
      take(aside, groupOf(aside), true, true);
      return;
    }
    kept_.take(kept, current_);
    takeKept(kept);
  };
  for (;;) {
    // The nearest frame taken when the starts for the one wanted ran out.
    if (currentValid_) return true;
    if (!decoders_.current()) {
      decoderLost_ = move_.run.atEnd = true;
      return false;
    }
    if (kept_.take(move_.want, current_)) {
      takeKept(move_.want);
      return true;
    }
    if (setAside_.take(move_.want, current_)) {
      take(move_.want, groupOf(move_.want), true, true);
      return true;
    }
    const Received got = exec_.receive();
    if (got.outcome == Outcome::Picture) {
      AVFrame* picture = exec_.picture();
      const std::int64_t index = got.index;
      const std::int64_t lastOutBefore = move_.run.lastOut;
      if (index >= 0) move_.run.lastOut = std::max(move_.run.lastOut, index);
      // A flagged picture may owe its damage to any packet before its own.
      if (got.showsDamage && !plan_.leadsRunStart(index)) decoders_.noteDamage();
      noteExactDamage();
      PictureSeen seen;
      seen.index = index;
      seen.decoder = decoders_.kind();
      seen.damageBefore = decoders_.damageReaches(got.place);
      seen.damaged = decoders_.damage() > 0;
      seen.keptFull = kept_.full();
      seen.keptHolds = kept_.holds(index);
      seen.keptAny = kept_.first() >= 0;
      seen.keptPastFew = kept_.pastFew();
      seen.setAside = setAside_.first();
      seen.lastOutBefore = lastOutBefore;
      const PictureCall call = plan_.judge(seen);
      const PictureStep step = call.step;

      if (step == PictureStep::KeepForLater) kept_.keep(picture, index);
      if (step == PictureStep::PassOver && move_.plain && index >= 0 && index < move_.want)
        keepNearest(index);
      if (step != PictureStep::Take && step != PictureStep::LandOnFirstKept) exec_.dropPicture();
      switch (step) {
        case PictureStep::PassOver:
        case PictureStep::KeepForLater:
          continue;
        case PictureStep::RedoGroupExactly:
          if (!redoGroupExactly()) return false;
          continue;
        case PictureStep::StartAtItsGroup:
          if (!startAtGroupOf(index)) return false;
          continue;
        case PictureStep::TryFromKeyBefore:
          if (!decodeAgainFromKeyBefore()) return false;
          continue;
        case PictureStep::DecodeGroupAlone:
          if (!decodeGroupAlone()) return false;
          continue;
        case PictureStep::LandOnFirstKept:
          // This picture is kept in its place, but where its group is to
          // start afresh.
          landOnFirstKept();
          if (!call.startsGroupAfresh) kept_.keep(picture, index);
          exec_.dropPicture();
          return true;
        case PictureStep::Take:
          break;
      }
      av_frame_unref(current_);
      av_frame_move_ref(current_, picture);
      take(index, call.group, call.takenAsRetried);
      return true;
    }
    if (got.outcome == Outcome::End) {
      // The decoding ended past more than a few later frames of the group
      // wanted (or any, where it ran on into that group), without it, or the
      // group decoded alone for it ended without it: the move lands on the
      // first kept.
      if (plan_.landsOnFirstKept(kept_.first() >= 0, kept_.pastFew()) ||
          plan_.landsAfterGroupAlone(kept_.first() >= 0)) {
        landOnFirstKept();
        return true;
      }
      // Ended with later frames of the group wanted kept (a B-frame whose
      // later reference picture was lost, last in the video): the keyframe
      // before may still bring the frame wanted, as where its packet lies
      // before its group's keyframe in the file; where it cannot, the move
      // lands on the first frame kept.
      if (kept_.first() >= 0) {
        if (decodeAgainFromKeyBefore()) continue;
        if (kept_.first() >= 0) {
          landOnFirstKept();
          return true;
        }
      }
      // The decoding from the keyframe before ended without the frame
      // wanted: the move lands on the frame set aside.
      if (plan_.setAsideStands(setAside_.first())) {
        landOnFirstKept();
        return true;
      }
      if (move_.run.stopAt >= 0) {
        if (!goOnPastStop()) return false;
        continue;
      }
      // The decoding from the keyframe before ended without any picture:
      // that keyframe makes none either, and the decoding takes what comes
      // from before it (as FFmpeg's, run on from there, shows the frames
      // after both keyframes).
      if (plan_.keyBeforeMadeNone()) {
        if (bool goesOn = false; !mayRedo(Redo::EndedShort, &goesOn) && !goesOn) return false;
        continue;
      }
      if (plan_.startsWantedGroupAtEnd()) {
        if (!startAtGroupOf(move_.want)) return false;
        continue;
      }
      if (decodeAgainFromKeyBefore()) continue;
      // A decoding taking what comes that ended without the frame wanted.
      if (move_.plain && move_.want < index_.frameCount()) {
        if (bool goesOn = false; !mayRedo(Redo::EndedShort, &goesOn) && !goesOn) return false;
        continue;
      }
      move_.run.atEnd = true;
      return false;
    }
    if (got.outcome == Outcome::OutOfMemory) {
      if (!retryAfterAllocationFailure()) return false;
      continue;
    }
    // Any other error is a frame that does not decode, passed over like a
    // packet that makes no picture: the decoder has dropped its packet.
    if (got.outcome == Outcome::Damage) {
      noteExactDamage();
      if (plan_.mayRedoGroup(decoders_.kind()) && !redoGroupExactly()) return false;
      continue;
    }
    if (move_.run.haveHeld) {
      move_.run.haveHeld = false;
      if (!afterSend(exec_.sendHeld(move_.run.readPlace))) return false;
      continue;
    }
    if (move_.run.demuxEnd) {
      if (move_.run.flushSent) {
        move_.run.atEnd = true;
        return false;
      }
      exec_.flush();
      move_.run.flushSent = true;
      continue;
    }
    if (giveWay_()) {
      move_.gaveWay = true;
      move_.want = std::max(move_.run.lastOut + 1, exec_.namer().countBase());
      return false;
    }
    if (const Read read = exec_.read(); read != Read::Packet) {
      if (read == Read::CutShort) {
        breakInput();
        return false;
      }
      // A demuxer short of memory has not reached the end, nor has one that
      // stops before the last packet of the index (some stop there when an
      // allocation fails).
      if (read == Read::OutOfMemory || plan_.endsShort()) {
        if (!retryAfterAllocationFailure()) return false;
        continue;
      }
      move_.run.demuxEnd = true;
      continue;
    }
    if (move_.run.readPlace >= 0 &&
        !exec_.readAsScanned(static_cast<std::size_t>(++move_.run.readPlace))) {
      // The demuxer left a packet out or cut one short, as Matroska's and
      // the transport stream's do where they cannot allocate for it.
      exec_.dropRead();
      if (!retryAfterAllocationFailure()) return false;
      continue;
    }
    // The fast decoder, running on, stops before the keyframe of a later
    // group that needs the exact decoder (see MovePlan).
    if (plan_.stopsBeforeExactGroup(decoders_.kind(), exec_.keyDisplayOfRead(move_.run.readPlace))) {
      exec_.dropRead();
      move_.run.demuxEnd = true;
      continue;
    }
    if (!afterSend(exec_.sendRead(move_.run.readPlace))) return false;
  }
}

// A frame kept by a decoding begun before its group (at the keyframe
// before, for an earlier frame of the group) leaves that decoding where it
// stood, as one taken from it there does (see MovePlan::took).
void FrameReader::takeKept(std::int64_t index) {
  const std::size_t group = groupOf(index);
  take(index, group, group > move_.run.group);
}

// Makes the picture in current_ the frame obtained (see MovePlan::took).
// A frame not itself set aside lets the frames set aside go.
void FrameReader::take(std::int64_t index, std::size_t group, bool retriedFor, bool setAside) {
  plan_.took(index, group, retriedFor);
  if (!setAside) setAside_.clear();
  currentIndex_ = index;
  currentValid_ = true;
  av_frame_unref(nearest_);
  nearestIndex_ = -1;
  nearestFrom_ = index + 1;
}

// Keeps the picture received last, of frame `index`, as the nearest before
// the frame wanted.
void FrameReader::keepNearest(std::int64_t index) {
  if (index < nearestIndex_ || index < nearestFrom_) return;
  av_frame_unref(nearest_);
  av_frame_move_ref(nearest_, exec_.picture());
  nearestIndex_ = index;
}

// Whether a redo of `kind` is made for the frame wanted (it is then
// counted). Where the plan says otherwise, the start it names is made
// instead, and `goesOn` tells whether there is more to decode (or a frame
// was taken).
bool FrameReader::mayRedo(Redo kind, bool* goesOn) {
  const NextStart next = plan_.nextStart(kind);
  if (next == NextStart::AsAsked) return true;
  *goesOn = startInstead(next);
  return false;
}

// The starts past every budget: a decoding that takes what comes, on the
// exact decoder, from the keyframe before the wanted frame's group, then
// from the file's start; then the nearest frame such a decoding brought,
// or the end of what decodes. Memory that stays short, or a file that can
// no longer be read from its start, ends the video's decoding. True when
// there is more to decode or the nearest frame was taken.
bool FrameReader::startInstead(NextStart next) {
  const std::int64_t target = move_.want;
  currentValid_ = false;
  switch (next) {
    case NextStart::AsAsked:
      return true;
    case NextStart::PlainFromKeyBefore: {
      move_.plain = true;
      const std::ptrdiff_t before = plan_.plainStartGroup();
      if (before >= 0 && startDecoding(Origin{false, static_cast<std::size_t>(before)}, target, true)) {
        move_.want = target;
        return true;
      }
      if (broken()) return false;
      noteStart(Redo::EndedShort, NextStart::PlainFromFileStart, move_.tries);
      [[fallthrough]];
    }
    case NextStart::PlainFromFileStart:
      move_.plain = true;
      if (startDecoding(Origin{true, 0}, target, true)) {
        move_.want = target;
        return true;
      }
      if (!decoderLost_) breakInput();
      return false;
    case NextStart::NearestShown:
      move_.run.atEnd = true;
      if (nearestIndex_ < 0) return false;
      av_frame_unref(current_);
      av_frame_move_ref(current_, nearest_);
      take(nearestIndex_, groupOf(nearestIndex_), false);
      return true;
    case NextStart::Lost:
      decoderLost_ = move_.run.atEnd = true;
      return false;
  }
  return false;
}

// A packet the decoder refuses as damaged is skipped, or its group goes to
// the exact decoder; one it could not take for want of memory is retried.
// False when nothing more can be decoded.
bool FrameReader::afterSend(Sent sent) {
  if (sent == Sent::OutOfMemory) return retryAfterAllocationFailure();
  if (sent == Sent::Damaged) noteExactDamage();
  if (sent == Sent::Damaged && plan_.mayRedoGroup(decoders_.kind())) return redoGroupExactly();
  return true;
}

// A decoder or demuxer that could not allocate has dropped a packet or a
// picture, so the pictures after it are not the video's. The group of the
// frame wanted is decoded again from its keyframe, on a decoder opened
// afresh, a few times; where memory stays short (or the input cannot be
// read again), the move ends as one that can go no further: nothing short
// of memory becomes a picture or the end of the video.
bool FrameReader::retryAfterAllocationFailure() {
  decoders_.discardAfterAllocationFailure();
  currentValid_ = false;
  if (!positioned()) {
    decoderLost_ = move_.run.atEnd = true;
    return false;
  }
  return restartAt(groupOf(move_.want), move_.want, Redo::Allocation);
}

bool FrameReader::obtainFrame() { return currentValid_ || decodeNext(); }

}  // namespace media
