// Reads the frames of a video for the streaming thread (see frame_reader.h):
// each move's decoding, where it starts and starts again; the loop that
// asks the move plan about every outcome the executor reports is in
// frame_reader_loop.cpp. Built on the controlling thread, used by the
// streaming thread only; decodeStart is read from any.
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
// after `from` and keeps it for the decoder (see DecodeExecutor). Returns
// that keyframe's frame; -1 where it lies after `target`.
std::int64_t FrameReader::findStartKey(std::int64_t from, std::int64_t target) {
  const StartKey key = exec_.findStartKey(from, target);
  if (key.display < 0) return -1;
  move_.run.haveHeld = true;
  move_.run.fromFirstPacket = from < index_.firstKeyDisplay();
  move_.run.streamValid = true;
  move_.run.readPlace = key.place;
  return key.display;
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
    const std::int64_t found = findStartKey(plan_.firstKeyOf(from, target), target);
    if (found < 0) continue;
    exec_.keepSeekWay(pass);
    // Damage can send the demuxer's seek past the keyframe asked for (an
    // MPEG program stream's seek searches the times of the packs around
    // it): the decoding starts at the keyframe it read, and stands in that
    // keyframe's group.
    const std::size_t group = key ? std::max(from.place, plan_.groupOf(found)) : 0;
    move_.run.startedAt = key ? static_cast<std::ptrdiff_t>(group) : -1;
    move_.run.group = group;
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
  // The demuxer may land past the keyframe before, back in the group the
  // decoding started at (damage around that keyframe): a few keyframes
  // further back are tried in turn for a start before it.
  constexpr std::size_t kFurtherBack = 3;
  const std::size_t startedAt = static_cast<std::size_t>(move_.run.startedAt);
  const std::size_t lowest = startedAt > kFurtherBack ? startedAt - kFurtherBack : 0;
  for (std::size_t before = startedAt - 1;; --before) {
    if (!startDecoding(Origin{false, before}, target, false)) break;
    if (static_cast<std::size_t>(move_.run.startedAt) < startedAt || before == lowest) {
      move_.want = target;
      return true;
    }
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

}  // namespace media
