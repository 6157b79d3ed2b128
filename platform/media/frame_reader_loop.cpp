// The loop that obtains a move's frame (see frame_reader.h): every outcome
// the executor reports (a picture, the end, damage, a failed allocation, a
// packet to feed) acted on as the move plan judges it, up to the frame
// obtained or nothing more to decode.
#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/media/frame_index.h"
#include "platform/media/frame_reader.h"
#include "platform/media/video_input.h"

namespace media {

// Decodes up to the next frame whose display index is at least move_.want.
// Between packets it gives way to a newer command (false, with gaveWay
// set): move_.want then names the first frame still to come, so that moveTo
// can decode on toward a newer target that lies ahead.
bool FrameReader::decodeNext() {
  if (move_.run.atEnd || !input_.isOpen()) return false;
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
    Next next = Next::GoOn;
    if (got.outcome == Outcome::Picture) {
      next = onPicture(got);
    } else if (got.outcome == Outcome::End) {
      next = onEnd();
    } else if (got.outcome == Outcome::OutOfMemory) {
      next = retryAfterAllocationFailure() ? Next::GoOn : Next::Stop;
    } else if (got.outcome == Outcome::Damage) {
      // Any other error is a frame that does not decode, passed over like a
      // packet that makes no picture: the decoder has dropped its packet.
      noteExactDamage();
      if (plan_.mayRedoGroup(decoders_.kind()) && !redoGroupExactly()) next = Next::Stop;
    } else {
      next = feedDecoder();
    }
    if (next == Next::Obtained) return true;
    if (next == Next::Stop) return false;
  }
}

// The frame wanted brings no picture in its group's decoding: the first
// frame kept (or set aside, where that comes earlier) is shown in its place.
// The decoding under way after a frame set aside is one begun before its
// group for the frame wanted: it is left where it stands, as after a frame
// taken from it, so that the frames after it come from their group's own
// decoding.
void FrameReader::landOnFirstKept() {
  const std::int64_t kept = kept_.first(), aside = setAside_.first();
  if (aside >= 0 && (kept < 0 || aside < kept)) {
    setAside_.take(aside, current_);
    take(aside, groupOf(aside), true, true);
    return;
  }
  kept_.take(kept, current_);
  takeKept(kept);
}

// A picture the decoder handed out: what the plan judges it to be for the
// move, done.
FrameReader::Next FrameReader::onPicture(const Received& got) {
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
  if (step == PictureStep::PassOver && move_.plain && index >= 0 && index < move_.want) keepNearest(index);
  if (step != PictureStep::Take && step != PictureStep::LandOnFirstKept) exec_.dropPicture();
  const auto goesOnIf = [](bool started) { return started ? Next::GoOn : Next::Stop; };
  switch (step) {
    case PictureStep::PassOver:
    case PictureStep::KeepForLater:
      return Next::GoOn;
    case PictureStep::RedoGroupExactly:
      return goesOnIf(redoGroupExactly());
    case PictureStep::StartAtItsGroup:
      return goesOnIf(startAtGroupOf(index));
    case PictureStep::TryFromKeyBefore:
      return goesOnIf(decodeAgainFromKeyBefore());
    case PictureStep::DecodeGroupAlone:
      return goesOnIf(decodeGroupAlone());
    case PictureStep::LandOnFirstKept:
      // This picture is kept in its place, but where its group is to
      // start afresh.
      landOnFirstKept();
      if (!call.startsGroupAfresh) kept_.keep(picture, index);
      exec_.dropPicture();
      return Next::Obtained;
    case PictureStep::Take:
      break;
  }
  av_frame_unref(current_);
  av_frame_move_ref(current_, picture);
  take(index, call.group, call.takenAsRetried);
  return Next::Obtained;
}

// The decoder handed out all it had without the frame wanted.
FrameReader::Next FrameReader::onEnd() {
  // The decoding ended past more than a few later frames of the group
  // wanted (or any, where it ran on into that group), without it, or the
  // group decoded alone for it ended without it: the move lands on the
  // first kept.
  if (plan_.landsOnFirstKept(kept_.first() >= 0, kept_.pastFew()) ||
      plan_.landsAfterGroupAlone(kept_.first() >= 0)) {
    landOnFirstKept();
    return Next::Obtained;
  }
  // Ended with later frames of the group wanted kept (a B-frame whose
  // later reference picture was lost, last in the video): the keyframe
  // before may still bring the frame wanted, as where its packet lies
  // before its group's keyframe in the file; where it cannot, the move
  // lands on the first frame kept.
  if (kept_.first() >= 0) {
    if (decodeAgainFromKeyBefore()) return Next::GoOn;
    if (kept_.first() >= 0) {
      landOnFirstKept();
      return Next::Obtained;
    }
  }
  // The decoding from the keyframe before ended without the frame
  // wanted: the move lands on the frame set aside.
  if (plan_.setAsideStands(setAside_.first())) {
    landOnFirstKept();
    return Next::Obtained;
  }
  if (move_.run.stopAt >= 0) return goOnPastStop() ? Next::GoOn : Next::Stop;
  // The decoding from the keyframe before ended without any picture:
  // that keyframe makes none either, and the decoding takes what comes
  // from before it (as FFmpeg's, run on from there, shows the frames
  // after both keyframes).
  if (plan_.keyBeforeMadeNone()) {
    if (bool goesOn = false; !mayRedo(Redo::EndedShort, &goesOn) && !goesOn) return Next::Stop;
    return Next::GoOn;
  }
  if (plan_.startsWantedGroupAtEnd()) return startAtGroupOf(move_.want) ? Next::GoOn : Next::Stop;
  if (decodeAgainFromKeyBefore()) return Next::GoOn;
  // A decoding taking what comes that ended without the frame wanted.
  if (move_.plain && move_.want < index_.frameCount()) {
    if (bool goesOn = false; !mayRedo(Redo::EndedShort, &goesOn) && !goesOn) return Next::Stop;
    return Next::GoOn;
  }
  move_.run.atEnd = true;
  return Next::Stop;
}

// The decoder wants input: the keyframe packet a seek stopped on, the
// flush at the demuxer's end, or the next packet read; between packets the
// decoding gives way to a newer command.
FrameReader::Next FrameReader::feedDecoder() {
  if (move_.run.haveHeld) {
    move_.run.haveHeld = false;
    return afterSend(exec_.sendHeld(move_.run.readPlace)) ? Next::GoOn : Next::Stop;
  }
  if (move_.run.demuxEnd) {
    if (move_.run.flushSent) {
      move_.run.atEnd = true;
      return Next::Stop;
    }
    exec_.flush();
    move_.run.flushSent = true;
    return Next::GoOn;
  }
  if (giveWay_()) {
    move_.gaveWay = true;
    move_.want = std::max(move_.run.lastOut + 1, exec_.namer().countBase());
    return Next::Stop;
  }
  if (const Read read = exec_.read(); read != Read::Packet) {
    if (read == Read::CutShort) {
      breakInput();
      return Next::Stop;
    }
    // A demuxer short of memory has not reached the end, nor has one that
    // stops before the last packet of the index (some stop there when an
    // allocation fails).
    if (read == Read::OutOfMemory || plan_.endsShort())
      return retryAfterAllocationFailure() ? Next::GoOn : Next::Stop;
    move_.run.demuxEnd = true;
    return Next::GoOn;
  }
  if (move_.run.readPlace >= 0 &&
      !exec_.readAsScanned(static_cast<std::size_t>(++move_.run.readPlace))) {
    // The demuxer left a packet out or cut one short, as Matroska's and
    // the transport stream's do where they cannot allocate for it.
    exec_.dropRead();
    return retryAfterAllocationFailure() ? Next::GoOn : Next::Stop;
  }
  // The fast decoder, running on, stops before the keyframe of a later
  // group that needs the exact decoder (see MovePlan).
  if (plan_.stopsBeforeExactGroup(decoders_.kind(), exec_.keyDisplayOfRead(move_.run.readPlace))) {
    exec_.dropRead();
    move_.run.demuxEnd = true;
    return Next::GoOn;
  }
  return afterSend(exec_.sendRead(move_.run.readPlace)) ? Next::GoOn : Next::Stop;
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

// A packet the decoder refuses as damaged is skipped, or its group goes to
// the exact decoder; one it could not take for want of memory is retried.
// False when nothing more can be decoded.
bool FrameReader::afterSend(Sent sent) {
  if (sent == Sent::OutOfMemory) return retryAfterAllocationFailure();
  if (sent == Sent::Damaged) noteExactDamage();
  if (sent == Sent::Damaged && plan_.mayRedoGroup(decoders_.kind())) return redoGroupExactly();
  return true;
}

bool FrameReader::obtainFrame() { return currentValid_ || decodeNext(); }

}  // namespace media
