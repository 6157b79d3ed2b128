#include "platform/media/frame_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/frame_index.h"
#include "platform/media/known_damage.h"
#include "platform/media/video_input.h"

namespace media {

namespace {

std::atomic<std::int64_t> refusedStartKey{-1};

}  // namespace

void refuseStartsAtKey(std::int64_t display) { refusedStartKey = display < 0 ? -1 : display; }

FrameReader::FrameReader(VideoInput& input, const FrameIndex& index, bool indexed,
                         std::function<bool()> giveWay)
    : input_(input),
      index_(index),
      indexed_(indexed),
      giveWay_(std::move(giveWay)),
      namer_(index),
      packet_(av_packet_alloc()),
      held_(av_packet_alloc()),
      scratch_(av_frame_alloc()),
      current_(av_frame_alloc()),
      nearest_(av_frame_alloc()),
      needsExact_(indexed && index.seekable() ? groupsKnownDamaged(index)
                                              : std::vector<bool>(index.keys().size(), false)),
      unstartable_(index.keys().size(), false) {
  for (const PacketInfo& p : index.packets()) lastPacketPos_ = std::max(lastPacketPos_, p.pos);
}

FrameReader::~FrameReader() {
  av_frame_free(&scratch_);
  av_frame_free(&current_);
  av_frame_free(&nearest_);
  av_packet_free(&packet_);
  av_packet_free(&held_);
}

bool FrameReader::allocated() const {
  return packet_ && held_ && scratch_ && current_ && nearest_;
}

bool FrameReader::broken() const { return input_.broken() || decoderLost_; }

bool FrameReader::tookGaveWay() { return std::exchange(move_.gaveWay, false); }

void FrameReader::takeFrame() {
  currentValid_ = false;
  av_frame_unref(current_);
}

DecodeStart FrameReader::decodeStart() const {
  DecodeStart s;
  s.keyFrame = startKey_;
  s.packetsDecoded = packetsDecoded_;
  s.decoderThreads = decoders_.decoderThreads();
  return s;
}

std::size_t FrameReader::groupOf(std::int64_t index) const { return index_.keyBefore(index); }

bool FrameReader::positioned() const { return indexed_ && index_.seekable(); }

// The exact decoder for a group known to need it; and for one close to the
// end where the fast decoder runs frame threads: those drop the errors of
// the packets they hold when the input ends before they were handed more
// packets than they have threads, so damage there could go unreported.
// Twice as many packets give a margin; so few frames cost little on one
// thread.
DecoderKind FrameReader::kindFor(std::size_t place) const {
  if (place < needsExact_.size() && needsExact_[place]) return DecoderKind::Exact;
  if (static_cast<std::ptrdiff_t>(place) == move_.exactFor) return DecoderKind::Exact;
  const std::size_t count = index_.packets().size();
  const std::size_t packet = place < index_.keys().size() ? index_.keys()[place].packet : 0;
  const std::size_t left = count - std::min(packet, count);
  const int threads = decoders_.frameThreads();
  return threads > 1 && left <= 2 * static_cast<std::size_t>(threads) ? DecoderKind::Exact
                                                                       : DecoderKind::Fast;
}

// Starts the decoder of `kind` afresh, and the run of decoding with it;
// false (and nothing more can be decoded) when no decoder can be had.
bool FrameReader::resetDecoding(DecoderKind kind) {
  av_packet_unref(held_);
  kept_.clear();
  move_.run = Run{};
  namer_.restartCount();
  startKey_ = -1;
  packetsDecoded_ = 0;
  if (decoders_.start(kind)) return true;
  decoderLost_ = true;
  move_.run.atEnd = true;
  return false;
}

bool FrameReader::beforeKeys(std::int64_t target) const {
  return index_.startDecodesBeforeKeys() && target < index_.keys().front().display;
}

// After a demuxer seek: reads up to the first known keyframe shown at or
// after `from` and keeps it for the decoder. Keyframes before `from` (a
// demuxer that landed early) are read past: reading costs far less than
// decoding from them. Fails when that keyframe lies after `target`. A
// `from` before the first keyframe's frame: the file's first packet, read
// again from the start, begins the decoding (see startDecodesBeforeKeys).
bool FrameReader::findStartKey(std::int64_t from, std::int64_t target) {
  const bool firstPacket = from < index_.keys().front().display;
  // The place of the packet read next, once one read tells it.
  std::size_t likely = index_.packets().size();
  while (input_.readVideoPacket(packet_)) {
    const std::int64_t display = firstPacket ? from : index_.keyDisplayOf(packet_, likely);
    if (display >= from) {
      if (display > target) {
        av_packet_unref(packet_);
        return false;
      }
      move_.run.readPlace =
          firstPacket ? 0 : static_cast<std::int64_t>(index_.keys()[index_.keyBefore(display)].packet);
      index_.startAsScanned(packet_, static_cast<std::size_t>(move_.run.readPlace));
      av_packet_move_ref(held_, packet_);
      move_.run.haveHeld = true;
      namer_.startAt(display, static_cast<std::size_t>(move_.run.readPlace));
      move_.run.streamValid = true;
      startKey_ = display;
      packetsDecoded_ = 0;
      return true;
    }
    const std::int64_t place = index_.packetOf(packet_, likely);
    likely = place >= 0 ? static_cast<std::size_t>(place) + 1 : index_.packets().size();
    av_packet_unref(packet_);
  }
  return false;
}

// Takes the input to where a decoding starts, the `pass`-th way. The file's
// start: the input read again from its start (unless it was never read, as
// a pipe is not). A keyframe: the demuxers that search an index (MP4, MOV,
// Matroska) go by presentation time, so that is tried first; the ones that
// search the file for decode timestamps (MPEG transport streams) land past
// the keyframe with it and are given its decode timestamp instead
// (`twoTimes`), the first time as a second try that is then kept for the
// file. Where the file's times jump back (two recordings joined), they name
// no one place, and a keyframe whose time the index placed has none of the
// file's: the keyframe's byte position does.
bool FrameReader::reachOrigin(Origin from, int pass, bool twoTimes) {
  if (from.fileStart) return !indexed_ || input_.reopen();
  const KeyFrame& key = index_.keys()[from.place];
  if (key.display == refusedStartKey.load()) return false;
  if (key.byBytePosition) return input_.seekToByte(key.pos);
  const bool byDecodeTime = twoTimes && (pass == 0) == seeksByDecodeTime_;
  return input_.seek(byDecodeTime ? key.decodeTs : key.seekTs);
}

bool FrameReader::startDecoding(Origin from, std::int64_t target, bool withinMove) {
  const std::int64_t started = startKey_, handed = packetsDecoded_;
  // Without frame positions, the file plays from its start on the fast
  // decoder; with them, a group starts on the decoder it needs, and a
  // decoding that takes what comes on the exact one.
  const DecoderKind kind = !positioned()  ? DecoderKind::Fast
                           : move_.plain ? DecoderKind::Exact
                                         : kindFor(from.fileStart ? 0 : from.place);
  const KeyFrame* key = from.fileStart ? nullptr : &index_.keys()[from.place];
  const bool twoTimes = key && !key->byBytePosition && key->decodeTs != AV_NOPTS_VALUE &&
                        key->decodeTs != key->seekTs;
  for (int pass = 0; pass < (twoTimes ? 2 : 1); ++pass) {
    if (!resetDecoding(kind)) return false;
    if (!reachOrigin(from, pass, twoTimes)) {
      if (from.fileStart) return false;
      continue;
    }
    if (!positioned()) {
      move_.run.streamValid = true;
      namer_.startAt(0);
      return true;
    }
    const std::int64_t first = key ? key->display : beforeKeys(target) ? 0 : index_.keys().front().display;
    if (!findStartKey(first, target)) continue;
    if (pass == 1) seeksByDecodeTime_ = !seeksByDecodeTime_;
    move_.run.startedAt = key ? static_cast<std::ptrdiff_t>(from.place) : -1;
    move_.run.group = key ? from.place : 0;
    if (withinMove && started >= 0) {
      startKey_ = std::min(started, startKey_.load());
      packetsDecoded_ += handed;
    }
    return true;
  }
  if (fileCutShort()) breakInput();
  return false;
}

// Whether the file no longer holds the packets the index found in it: it
// was cut short while open. Whatever the container and codec, that is a
// video that can no longer be read, not damage to decode around.
bool FrameReader::fileCutShort() const {
  if (!positioned() || lastPacketPos_ < 0) return false;
  const std::int64_t size = input_.byteSize();
  return size >= 0 && size <= lastPacketPos_;
}

void FrameReader::breakInput() {
  input_.breakOff();
  move_.run.atEnd = true;
}

void FrameReader::moveTo(std::int64_t target) {
  move_.retriedFor = -1;
  move_.tries = RedoTries{};
  move_.plain = false;
  av_frame_unref(nearest_);
  nearestIndex_ = -1;
  nearestFrom_ = 0;
  move_.exactFor = -1;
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
      namer_.startAt(0);
    }
    move_.want = 0;
    return;
  }
  const std::vector<KeyFrame>& keys = index_.keys();
  if (target >= index_.frameCount()) {
    currentValid_ = false;
    av_frame_unref(current_);
    move_.run.atEnd = true;
    return;
  }
  if (target < 0) target = 0;
  // Frames before the first keyframe (a stream cut in the middle of a group
  // of pictures) come from a decoding of the file's start where it makes
  // pictures of them; elsewhere they cannot be decoded: show the first
  // frame that can. That may be the frame decoded and not yet shown, which
  // the decoder has already given out: it is kept.
  if (target < keys.front().display && !beforeKeys(target)) target = keys.front().display;
  if (currentValid_ && currentIndex_ == target) return;
  const bool hadCurrent = currentValid_;
  currentValid_ = false;
  av_frame_unref(current_);
  const std::size_t k = index_.keyBefore(target);
  // Going forward within reach of the frames already being decoded:
  // decode on instead of seeking.
  const std::int64_t next = hadCurrent ? currentIndex_ : move_.want;
  const std::int64_t reach = beforeKeys(target) ? 0 : keys[k].display;
  // Frames the decoder still holds count too once the demuxer has ended.
  if (move_.run.streamValid && !move_.run.atEnd && target >= next && reach <= next) {
    move_.want = target;
    return;
  }
  const std::size_t attempts[3] = {k, k > 0 ? k - 1 : 0, 0};
  for (std::size_t a : attempts) {
    if (beforeKeys(target)) break;
    if (startDecoding(Origin{false, a}, target, false)) {
      move_.want = target;
      return;
    }
    if (broken()) return;
  }
  // Last resort: read the file again from its start. A file that no longer
  // holds there the first keyframe the index found in it was cut short or
  // changed while open.
  if (startDecoding(Origin{true, 0}, target, false)) {
    move_.want = target;
    return;
  }
  if (!decoderLost_) breakInput();
}

// Whether a frame is shown before the keyframe the decoding under way
// started from: after a move into an open group of pictures such frames
// miss the pictures they refer to, and come out concealed or flagged
// whether or not the video is damaged.
bool FrameReader::leadsRunStart(std::int64_t index) const {
  return move_.run.startedAt >= 0 &&
         index < index_.keys()[static_cast<std::size_t>(move_.run.startedAt)].display;
}

// Damage met by the exact decoder belongs to the picture the definition
// gives; later decodings of the group start on that decoder at once. Met
// once the decoder was handed the next group's keyframe, it may be that
// group's (the frames shown before a B-frame come out after it), and the
// group is not marked for it.
void FrameReader::noteExactDamage() {
  if (decoders_.kind() == DecoderKind::Exact && decoders_.damage() > 0 &&
      move_.run.group < needsExact_.size() && !fedTheGroupAfter(move_.run.group))
    needsExact_[move_.run.group] = true;
}

// Whether the decoding under way has read the keyframe of the group after
// `group` (where it knows which packet it read last).
bool FrameReader::fedTheGroupAfter(std::size_t group) const {
  const std::vector<KeyFrame>& keys = index_.keys();
  return move_.run.readPlace >= 0 && group + 1 < keys.size() &&
         move_.run.readPlace >= static_cast<std::int64_t>(keys[group + 1].packet);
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
bool FrameReader::redoGroupExactly() {
  std::size_t group = redoGroup();
  const bool fromKeyBefore = redoesFromKeyBefore();
  if (fedTheGroupAfter(group)) move_.exactFor = static_cast<std::ptrdiff_t>(group);
  else needsExact_[group] = true;
  currentValid_ = false;
  // A group the demuxer cannot start at: from the keyframe before it, on the
  // exact decoder run on into it (the fast decoder's pictures after damage
  // are not taken, and those it refuses would be lost).
  if (fromKeyBefore) move_.exactFor = static_cast<std::ptrdiff_t>(--group);
  return restartAt(group, move_.want, Redo::ExactAgain);
}

// Whether the group redoGroupExactly decodes again is one the demuxer cannot
// start at, after one it can.
bool FrameReader::redoesFromKeyBefore() const {
  const std::size_t group = redoGroup();
  return unstartable_[group] && group > 0 && !unstartable_[group - 1];
}

// The group redoGroupExactly decodes again: the wanted frame's, or the one
// the decoding under way started at, where that was the keyframe before for
// the frame wanted, or a later group started for it (the frames between
// bringing no picture).
std::size_t FrameReader::redoGroup() const {
  const std::size_t own = groupOf(move_.want);
  if (move_.run.startedAt < 0) return own;
  const auto started = static_cast<std::size_t>(move_.run.startedAt);
  return move_.retriedFor == move_.want || started > own ? started : own;
}

// Whether damage met without a picture sends the decoding to the exact
// decoder: as for a picture (judgePicture), only where the demuxer can start
// at the group to decode again or at the keyframe before it, and not in a
// decoding that takes what comes.
bool FrameReader::mayRedoGroup(bool canRestart) const {
  return redoAfterDamage(decoders_.kind(), canRestart && !move_.plain &&
                                               (!unstartable_[redoGroup()] || redoesFromKeyBefore()));
}

// Whether the fast decoder, running on, has come to the keyframe of a later
// group known to need the exact decoder, one that closes the group before:
// it is not handed that group's packets (their damage would be met while
// frames of the group before are still to come, and count against those),
// but ends there.
bool FrameReader::stopsBeforeExactGroup(const AVPacket* p) {
  if (decoders_.kind() != DecoderKind::Fast || !positioned()) return false;
  // A decoding begun at the keyframe before for a frame its own group's
  // decoding never brings runs on into that group: that is its purpose.
  if (move_.retriedFor == move_.want) return false;
  const std::int64_t key =
      index_.keyDisplayOf(p, move_.run.readPlace >= 0 ? static_cast<std::size_t>(move_.run.readPlace) : SIZE_MAX);
  if (key < 0) return false;
  const std::size_t place = index_.keyBefore(key);
  if (place <= move_.run.group || !needsExact_[place] || unstartable_[place]) return false;
  // In an open group of pictures the frames shown before that keyframe come
  // only from its packets: the fast decoder goes on.
  if (leadsFramesShownBefore(place)) return false;
  move_.run.stopAt = static_cast<std::ptrdiff_t>(place);
  return true;
}

// Whether packets decoded after the keyframe at `place` show frames before
// it (an open group of pictures), as far as the index's times tell; where
// they do not, it may.
bool FrameReader::leadsFramesShownBefore(std::size_t place) const {
  if (!index_.timestampMode()) return true;
  const std::vector<PacketInfo>& packets = index_.packets();
  const std::size_t key = index_.keys()[place].packet;
  // Leading frames come right after the keyframe, before the next reference
  // picture's B-frames: a few packets tell.
  constexpr std::size_t kLook = 16;
  for (std::size_t i = key + 1; i < packets.size() && i <= key + kLook; ++i)
    if (packets[i].shown && !packets[i].setAside && packets[i].pts != AV_NOPTS_VALUE &&
        packets[i].pts < packets[key].pts)
      return true;
  return false;
}

// The fast decoder has handed out all it held before the group it stopped
// at. The decoding goes on there, on the exact decoder; frames still wanted
// that are shown before that keyframe (in an open group of pictures, the
// ones decoded after it) come from the group before decoded through it on
// the exact decoder. False when nothing more can be decoded.
bool FrameReader::goOnPastStop() {
  const auto place = static_cast<std::size_t>(move_.run.stopAt);
  if (move_.want >= index_.keys()[place].display)
    return restartAt(place, move_.want, Redo::AtItsGroup);
  move_.exactFor = static_cast<std::ptrdiff_t>(groupOf(move_.want));
  return restartAt(groupOf(move_.want), move_.want, Redo::AtItsGroup);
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
  if (beforeKeys(target)) return startAnewAsAMove(target);
  upTo = std::max(upTo, index_.keys()[group].display);
  if (!unstartable_[group] && startDecoding(Origin{false, group}, upTo, true)) {
    move_.want = target;
    return true;
  }
  if (broken()) return false;
  unstartable_[group] = true;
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

// A decoding that ended short of the frames the index lists, or brought a
// later frame than the one wanted, is tried once more from the keyframe
// before the one it started from: after the last keyframe of an open group
// of pictures, the frames may come only from a decoding begun in the group
// before. False when there is none to try.
bool FrameReader::decodeAgainFromKeyBefore() {
  if (move_.run.startedAt <= 0 || move_.want >= index_.frameCount() ||
      move_.retriedFor == move_.want || move_.plain)
    return false;
  if (bool goesOn = false; !mayRedo(Redo::FromKeyBefore, &goesOn)) return goesOn;
  const std::int64_t target = move_.want;
  move_.retriedFor = target;
  const std::size_t before = static_cast<std::size_t>(move_.run.startedAt - 1);
  if (startDecoding(Origin{false, before}, target, false)) {
    move_.want = target;
    return true;
  }
  // Without another try from before.
  return startAnewAsAMove(target);
}

// Decodes up to the next frame whose display index is at least move_.want.
// Between packets it gives way to a newer command (false, with gaveWay
// set): move_.want then names the first frame still to come, so that moveTo
// can decode on toward a newer target that lies ahead.
bool FrameReader::decodeNext() {
  if (move_.run.atEnd || !input_.isOpen()) return false;
  const bool canRestart = positioned();
  // The frame wanted brings no picture in its group's decoding: the first
  // frame kept is shown in its place.
  const auto landOnFirstKept = [this] {
    const std::int64_t first = kept_.first();
    kept_.take(first, current_);
    take(first, groupOf(first), false);
  };
  for (;;) {
    // The nearest frame taken when the starts for the one wanted ran out.
    if (currentValid_) return true;
    AVCodecContext* dec = decoders_.current();
    if (!dec) {
      decoderLost_ = move_.run.atEnd = true;
      return false;
    }
    if (kept_.take(move_.want, current_)) {
      take(move_.want, groupOf(move_.want), false);
      return true;
    }
    const int r = decoders_.receive(scratch_);
    if (decoders_.ranShortOfMemory()) {
      av_frame_unref(scratch_);
      if (!retryAfterAllocationFailure()) return false;
      continue;
    }
    if (r == 0) {
      const std::int64_t index = namer_.name(scratch_);
      if (index >= 0) move_.run.lastOut = std::max(move_.run.lastOut, index);
      const std::int64_t place = DecoderSet::placeOf(scratch_);
      // A flagged picture may owe its damage to any packet before its own.
      if (DecoderSet::showsDamage(scratch_) && !leadsRunStart(index)) decoders_.noteDamage();
      noteExactDamage();
      PictureFacts facts;
      facts.index = indexed_ && index >= index_.frameCount() ? -1 : index;
      facts.wanted = move_.want;
      facts.group = index >= 0 ? groupOf(index) : move_.run.group;
      facts.runGroup = move_.run.group;
      facts.decoder = decoders_.kind();
      facts.canRestart = canRestart && !move_.plain && !unstartable_[facts.group];
      facts.canRedoFromKeyBefore = canRestart && !move_.plain && redoesFromKeyBefore();
      // Damage placed after this picture's packet leaves it the video's;
      // but a later picture than the one wanted may have come out ahead of
      // it because of the damage (the decoder's output order follows the
      // pictures decoded after), so only the one wanted, or an earlier one,
      // is taken on that ground.
      facts.damageSinceStart = decoders_.damageReaches(place) ||
                               (decoders_.damage() > 0 && index > move_.want);
      facts.groupNeedsExact = facts.group < needsExact_.size() && needsExact_[facts.group];
      // A decoding started at a later group than the wanted frame's (the
      // frames between brought no picture) looks for the next frame there,
      // as one started at the wanted frame's own group does.
      const std::size_t wantedGroup = std::max<std::size_t>(
          groupOf(move_.want), static_cast<std::size_t>(std::max<std::ptrdiff_t>(move_.run.startedAt, 0)));
      facts.retriedForWanted = move_.retriedFor == move_.want && wantedGroup == groupOf(move_.want);
      facts.startedAtWantedGroup =
          move_.run.startedAt >= 0 && wantedGroup == static_cast<std::size_t>(move_.run.startedAt);
      facts.inWantedGroup = facts.group == wantedGroup;
      facts.keptAny = kept_.first() >= 0;
      facts.keptFull = kept_.full();
      facts.keptPastFew = kept_.pastFew();
      const bool canTryKeyBefore = move_.run.startedAt > 0 && move_.want < index_.frameCount() &&
                                   move_.retriedFor != move_.want && !move_.plain;
      PictureStep step = judgePicture(facts, canTryKeyBefore);
      // A frame kept before is shown with the picture first named so.
      if (kept_.holds(index)) step = PictureStep::PassOver;

      if (step == PictureStep::KeepForLater) kept_.keep(scratch_, index);
      if (step == PictureStep::PassOver && move_.plain && index >= 0 && index < move_.want)
        keepNearest(index);
      if (step != PictureStep::Take && step != PictureStep::LandOnFirstKept) av_frame_unref(scratch_);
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
        case PictureStep::LandOnFirstKept:
          // This picture is kept in its place, but where its group is to
          // start afresh.
          landOnFirstKept();
          if (!startsItsGroupAfresh(facts)) kept_.keep(scratch_, index);
          av_frame_unref(scratch_);
          return true;
        case PictureStep::Take:
          break;
      }
      av_frame_unref(current_);
      av_frame_move_ref(current_, scratch_);
      take(index, facts.group, facts.retriedForWanted && index == facts.wanted);
      return true;
    }
    if (r == AVERROR_EOF) {
      // The decoding ended past more than a few later frames of the group
      // wanted, without it: the move lands on the first kept.
      if (kept_.pastFew() && move_.retriedFor != move_.want && move_.run.startedAt >= 0 &&
          groupOf(move_.want) == static_cast<std::size_t>(move_.run.startedAt)) {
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
      if (move_.run.stopAt >= 0) {
        if (!goOnPastStop()) return false;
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
    if (r == AVERROR(ENOMEM)) {
      if (!retryAfterAllocationFailure()) return false;
      continue;
    }
    // Any other error is a frame that does not decode, passed over like a
    // packet that makes no picture: the decoder has dropped its packet.
    if (r != AVERROR(EAGAIN)) {
      decoders_.noteDamage();
      noteExactDamage();
      if (mayRedoGroup(canRestart) && !redoGroupExactly()) return false;
      continue;
    }
    if (move_.run.haveHeld) {
      move_.run.haveHeld = false;
      const Sent sent = send(held_);
      av_packet_unref(held_);
      if (!afterSend(sent, canRestart)) return false;
      continue;
    }
    if (move_.run.demuxEnd) {
      if (move_.run.flushSent) {
        move_.run.atEnd = true;
        return false;
      }
      decoders_.send(nullptr);
      move_.run.flushSent = true;
      continue;
    }
    if (giveWay_()) {
      move_.gaveWay = true;
      move_.want = std::max(move_.run.lastOut + 1, namer_.countBase());
      return false;
    }
    if (!input_.readVideoPacket(packet_)) {
      if (fileCutShort()) {
        breakInput();
        return false;
      }
          // A demuxer short of memory has not reached the end, nor has one that
      // stops before the last packet of the index (some stop there when an
      // allocation fails).
      if (input_.readRanOutOfMemory() || endsShort()) {
        if (!retryAfterAllocationFailure()) return false;
        continue;
      }
      move_.run.demuxEnd = true;
      continue;
    }
    if (move_.run.readPlace >= 0 &&
        !index_.readAsScanned(packet_, static_cast<std::size_t>(++move_.run.readPlace))) {
      // The demuxer left a packet out or cut one short, as Matroska's and
      // the transport stream's do where they cannot allocate for it.
      av_packet_unref(packet_);
      if (!retryAfterAllocationFailure()) return false;
      continue;
    }
    if (stopsBeforeExactGroup(packet_)) {
      av_packet_unref(packet_);
      move_.run.demuxEnd = true;
      continue;
    }
    const Sent sent = send(packet_);
    av_packet_unref(packet_);
    if (!afterSend(sent, canRestart)) return false;
  }
}

// Makes the picture in current_ the frame obtained. The fast decoder runs
// on into the picture's group; but a frame taken from a decoding begun at
// the keyframe before for it (`retriedFor`) leaves the decoding where it
// stood: the frames after it in its group come from a start there where
// that group starts afresh (judgePicture).
void FrameReader::take(std::int64_t index, std::size_t group, bool retriedFor) {
  if (!retriedFor) move_.run.group = std::max(move_.run.group, group);
  currentIndex_ = index;
  currentValid_ = true;
  move_.want = index + 1;
  move_.tries = RedoTries{};
  move_.plain = false;
  av_frame_unref(nearest_);
  nearestIndex_ = -1;
  nearestFrom_ = index + 1;
}

// Keeps the picture in scratch_, of frame `index`, as the nearest before the
// frame wanted.
void FrameReader::keepNearest(std::int64_t index) {
  if (index < nearestIndex_ || index < nearestFrom_) return;
  av_frame_unref(nearest_);
  av_frame_move_ref(nearest_, scratch_);
  nearestIndex_ = index;
}

// Whether a redo of `kind` is made for the frame wanted (it is then
// counted). Where the plan says otherwise, the start it names is made
// instead, and `goesOn` tells whether there is more to decode (or a frame
// was taken).
bool FrameReader::mayRedo(Redo kind, bool* goesOn) {
  const NextStart next = planRedo(kind, move_.tries);
  noteStart(kind, next, move_.tries);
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
      const std::size_t group = groupOf(target);
      if (group > 0 && !unstartable_[group - 1] &&
          startDecoding(Origin{false, group - 1}, target, true)) {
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

// Whether the demuxer ended before the index's last packet, where the
// decoding knows which packet it read last.
bool FrameReader::endsShort() const {
  return move_.run.readPlace >= 0 && positioned() &&
         move_.run.readPlace + 1 < static_cast<std::int64_t>(index_.packets().size());
}

// Hands a packet to the decoder: whether it took it, reported damage (in
// the packet or in one handed to it before), or could not allocate.
FrameReader::Sent FrameReader::send(AVPacket* p) {
  ++packetsDecoded_;
  namer_.stamp(p);
  const int r = decoders_.send(p, move_.run.readPlace >= 0 && positioned()
                                      ? move_.run.readPlace
                                      : DecoderSet::kUnplaced);
  if (r == AVERROR(ENOMEM) || decoders_.ranShortOfMemory()) return Sent::OutOfMemory;
  if (r >= 0 || r == AVERROR(EAGAIN) || r == AVERROR_EOF) return Sent::Taken;
  decoders_.noteDamage();
  noteExactDamage();
  return Sent::Damaged;
}

// A packet the decoder refuses as damaged is skipped, or its group goes to
// the exact decoder; one it could not take for want of memory is retried.
// False when nothing more can be decoded.
bool FrameReader::afterSend(Sent sent, bool canRestart) {
  if (sent == Sent::OutOfMemory) return retryAfterAllocationFailure();
  if (sent == Sent::Damaged && mayRedoGroup(canRestart)) return redoGroupExactly();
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
