#include "platform/media/move_plan.h"

#include <algorithm>
#include <utility>

namespace media {

MovePlan::MovePlan(IndexView index, bool indexed, bool positioned, std::vector<bool> knownDamaged)
    : index_(index),
      indexed_(indexed),
      positioned_(positioned),
      needsExact_(std::move(knownDamaged)),
      unstartable_(std::max<std::size_t>(index.keys().size(), 1), false) {
  // Without a keyframe, the whole file is the one group before it.
  needsExact_.resize(unstartable_.size(), false);
}

void MovePlan::beginMove() {
  move.retriedFor = -1;
  move.groupBroughtNone = false;
  move.keyMadeNone = -1;
  move.tries = RedoTries{};
  move.plain = false;
  move.exactFor = -1;
  move.exactStoppedFor = -1;
  move.exactStoppedAt = -1;
  move.aloneFor = -1;
}

// The fast decoder runs on into the picture's group; but a frame taken from
// a decoding begun at the keyframe before for it (`retriedFor`) leaves the
// decoding where it stood: the frames after it in its group come from a
// start there where that group starts afresh (judgePicture).
void MovePlan::took(std::int64_t index, std::size_t group, bool retriedFor) {
  if (!retriedFor) move.run.group = std::max(move.run.group, group);
  move.want = index + 1;
  move.tries = RedoTries{};
  move.plain = false;
  move.keyMadeNone = -1;
}

// Without frame positions, the file plays from its start on the fast
// decoder; with them, a group starts on the decoder it needs, and a
// decoding that takes what comes on the exact one.
DecoderKind MovePlan::decoderFor(Origin from, int frameThreads) const {
  return !positioned()  ? DecoderKind::Fast
         : move.plain   ? DecoderKind::Exact
                        : kindFor(from.fileStart ? 0 : from.place, frameThreads);
}

// The exact decoder for a group known to need it; and for one close to the
// end where the fast decoder runs frame threads: those drop the errors of
// the packets they hold when the input ends before they were handed more
// packets than they have threads, so damage there could go unreported.
// Twice as many packets give a margin; so few frames cost little on one
// thread.
DecoderKind MovePlan::kindFor(std::size_t place, int frameThreads) const {
  if (place < needsExact_.size() && needsExact_[place]) return DecoderKind::Exact;
  if (static_cast<std::ptrdiff_t>(place) == move.exactFor) return DecoderKind::Exact;
  if (decodingGroupAlone() && place == groupLookedIn()) return DecoderKind::Exact;
  const std::size_t count = index_.packets().size();
  const std::size_t packet = place < index_.keys().size() ? index_.keys()[place].packet : 0;
  const std::size_t left = count - std::min(packet, count);
  const int threads = frameThreads;
  return threads > 1 && left <= 2 * static_cast<std::size_t>(threads) ? DecoderKind::Exact
                                                                       : DecoderKind::Fast;
}

bool MovePlan::beforeKeys(std::int64_t target) const {
  return index_.startsBeforeKeys && target < index_.firstKeyDisplay();
}

// Frames before the first keyframe (a stream cut in the middle of a group
// of pictures) come from a decoding of the file's start where it makes
// pictures of them; elsewhere they cannot be decoded: the first frame that
// can is shown.
std::int64_t MovePlan::firstShowable(std::int64_t target) const {
  if (target < 0) target = 0;
  if (target < index_.firstKeyDisplay() && !beforeKeys(target)) target = index_.firstKeyDisplay();
  return target;
}

std::int64_t MovePlan::firstKeyOf(Origin from, std::int64_t target) const {
  if (!from.fileStart) return index_.keys()[from.place].display;
  return beforeKeys(target) ? 0 : index_.firstKeyDisplay();
}

// The first way of reaching a frame that works: from the keyframe before
// it, the one before that, the first one, or the file read again from its
// start; a frame before the first keyframe only from the file's start.
MoveStarts MovePlan::startsFor(std::int64_t target) const {
  if (beforeKeys(target)) return MoveStarts{{Origin{true, 0}}, 1};
  const std::size_t k = index_.keyBefore(target);
  return MoveStarts{
      {Origin{false, k}, Origin{false, k > 0 ? k - 1 : 0}, Origin{false, 0}, Origin{true, 0}}, 4};
}

// Going forward within reach of the frames already being decoded: decode on
// instead of seeking. Frames the decoder still holds count too once the
// demuxer has ended. A frame before the first keyframe is within reach of
// any decoding from the file's start.
bool MovePlan::decodesOnTo(std::int64_t target, std::int64_t next) const {
  const std::size_t k = index_.keyBefore(target);
  const std::int64_t reach = beforeKeys(target) ? 0 : index_.keys()[k].display;
  return move.run.streamValid && !move.run.atEnd && target >= next && reach <= next;
}

PictureCall MovePlan::judge(const PictureSeen& seen) const {
  const std::int64_t index = seen.index;
  PictureFacts facts;
  facts.index = indexed_ && index >= index_.frameCount() ? -1 : index;
  facts.wanted = move.want;
  facts.group = index >= 0 ? groupOf(index) : move.run.group;
  facts.runGroup = move.run.group;
  // A decoding of the file's start for an earlier frame takes what comes,
  // as it lands there: it could begin nowhere else.
  facts.runBeforeGroup = move.run.fromFirstPacket && move.want >= index_.firstKeyDisplay() &&
                         index >= index_.firstKeyDisplay();
  facts.decoder = seen.decoder;
  facts.canRestart = positioned() && !move.plain && !unstartable_[facts.group];
  facts.canRedoFromKeyBefore = positioned() && !move.plain && redoesFromKeyBefore();
  // Damage placed after this picture's packet leaves it the video's; but a
  // later picture than the one wanted may have come out ahead of it because
  // of the damage (the decoder's output order follows the pictures decoded
  // after), so only the one wanted, or an earlier one, is taken on that
  // ground.
  facts.damageSinceStart = seen.damageBefore || (seen.damaged && index > move.want);
  facts.groupNeedsExact = facts.group < needsExact_.size() && needsExact_[facts.group];
  const std::size_t wantedGroup = groupLookedIn();
  facts.retriedForWanted = retriedForWanted();
  // Later frames of its group set aside came of the group's own decoding.
  facts.groupBroughtNone = facts.retriedForWanted && move.groupBroughtNone && seen.setAside < 0;
  // A decoding of the file's start for a frame before the first keyframe
  // started where that frame's picture comes from, as one started at a
  // frame's group does.
  facts.startedAtWantedGroup =
      (move.run.startedAt >= 0 && wantedGroup == static_cast<std::size_t>(move.run.startedAt)) ||
      (move.run.fromFirstPacket && beforeKeys(move.want));
  facts.inWantedGroup = facts.group == wantedGroup;
  facts.ranIntoWantedGroup = ranIntoWantedGroup();
  facts.keptAny = seen.keptAny;
  facts.keptFull = seen.keptFull;
  facts.keptPastFew = seen.keptPastFew;
  facts.canDecodeGroupAlone = decodesGroupAlone();
  facts.wantedBeforeItsKey = beforeItsKey(move.want);
  facts.beforeItsKey = index >= 0 && beforeItsKey(index);
  if (index >= 0 && facts.group > facts.runGroup && facts.group < index_.keys().size()) {
    const std::int64_t key = index_.keys()[facts.group].display;
    facts.aheadOfItsKeyframe = index > key && seen.lastOutBefore < key;
  }
  // Only asked of a picture of a later group than the one wanted: the
  // search through the group's packets stays off the common path.
  facts.wantedHeldInItsGroup =
      index > move.want && !facts.inWantedGroup && packetInGroup(move.want, wantedGroup);
  PictureCall call;
  call.step = judgePicture(facts, canTryKeyBefore());
  // A frame kept before is shown with the picture first named so.
  if (seen.keptHolds) call.step = PictureStep::PassOver;
  // The decoding from the keyframe before for the frame wanted brought the
  // frame set aside, or a later one, without it: it brings the one wanted
  // no more than its group's decoding did (run on into the next group, the
  // decoder may even drop a picture that one handed out before it). The
  // move lands on the frame set aside; this picture, of a decoding begun
  // in an earlier group, is not kept.
  const bool landsOnSetAside = call.step != PictureStep::RedoGroupExactly &&
                               setAsideStands(seen.setAside) && index >= seen.setAside;
  if (landsOnSetAside) call.step = PictureStep::LandOnFirstKept;
  call.group = facts.group;
  // Taken from a decoding begun at the keyframe before for the frame
  // wanted, the frame leaves that decoding where it stood (see took); but
  // where the group's own decoding brought none of its frames from the one
  // wanted on, the decoding goes on into the group: the frames after it
  // come of it, as a start for each would bring them.
  call.takenAsRetried = takenForWanted(facts) && !facts.groupBroughtNone;
  call.startsGroupAfresh = landsOnSetAside || startsItsGroupAfresh(facts);
  return call;
}

// A decoding started at a later group than the wanted frame's (the
// frames between brought no picture) looks for the next frame there, as one
// started at the wanted frame's own group does.
std::size_t MovePlan::groupLookedIn() const {
  return std::max<std::size_t>(groupOf(move.want),
                               static_cast<std::size_t>(std::max<std::ptrdiff_t>(move.run.startedAt, 0)));
}

// The decoding under way was begun at the keyframe before the wanted
// frame's group for it (see canTryKeyBefore), not at that group or a later
// one.
bool MovePlan::retriedForWanted() const {
  return move.retriedFor == move.want && groupLookedIn() == groupOf(move.want);
}

// The decoding under way began at an earlier keyframe than the wanted
// frame's group's and has handed out a frame of that group (taken, not as
// one retried for), so that it stands in it: a step or playback that ran
// on into it. Not a decoding begun at the keyframe before for the frame
// wanted, nor one of the file's start.
bool MovePlan::ranIntoWantedGroup() const {
  const std::size_t wanted = groupOf(move.want);
  return positioned() && move.run.startedAt >= 0 && static_cast<std::size_t>(move.run.startedAt) < wanted &&
         move.run.group == wanted && !retriedForWanted();
}

// The decoding ended past more than a few later frames of the group it
// looks in for the frame wanted (see judgePicture), without it, where it
// started at that group and not for a frame before it, once the keyframe
// before has been tried for it: as where it leaves that group. One that ran
// on into that group, through the keyframe before it, lands on the first of
// any frames kept.
bool MovePlan::landsOnFirstKept(bool keptAny, bool keptPastFew) const {
  if (keptAny && ranIntoWantedGroup()) return true;
  return keptPastFew && startedWhereLooking() && !canTryKeyBefore();
}

// Whether, where frames are counted in decode order, frame `frame`'s packet
// lies among those of the group at `place`: from its keyframe to the next
// group's.
bool MovePlan::packetInGroup(std::int64_t frame, std::size_t place) const {
  const std::vector<std::int64_t>* display = index_.displayOfDecode;
  const std::vector<KeyFrame>& keys = index_.keys();
  if (index_.timestampMode() || !display || display->size() != index_.packets().size() || place + 1 >= keys.size())
    return false;
  for (std::size_t i = keys[place].packet; i < keys[place + 1].packet && i < display->size(); ++i)
    if ((*display)[i] == frame) return true;
  return false;
}

// Whether frame `index` lies between its group's keyframe and the latest
// frame shown after it whose packet comes before it in the file: damage
// made a picture read as that keyframe, and the frames whose packets come
// before it come of the keyframe before.
bool MovePlan::beforeItsKey(std::int64_t index) const {
  if (index_.keys().empty() || index < index_.firstKeyDisplay()) return false;
  return index <= index_.keys()[index_.keyBefore(index)].shownAfterFromBefore;
}

// The decoding under way began at the group it looks in for the frame
// wanted, not at the keyframe before for it.
bool MovePlan::startedWhereLooking() const {
  return !retriedForWanted() && move.run.startedAt >= 0 &&
         groupLookedIn() == static_cast<std::size_t>(move.run.startedAt);
}

bool MovePlan::decodesGroupAlone() const {
  const std::size_t group = groupLookedIn();
  return positioned() && !move.plain && move.aloneFor != move.want && group + 1 < index_.keys().size() &&
         !unstartable_[group] && !unstartable_[group + 1];
}

std::size_t MovePlan::markGroupAlone() {
  move.aloneFor = move.want;
  return groupLookedIn();
}

bool MovePlan::decodingGroupAlone() const { return move.aloneFor == move.want; }

bool MovePlan::landsAfterGroupAlone(bool keptAny) const {
  return keptAny && decodingGroupAlone() && startedWhereLooking() && !canTryKeyBefore();
}

// Whether a frame is shown before the keyframe the decoding under way
// started from: after a move into an open group of pictures such frames
// miss the pictures they refer to, and come out concealed or flagged
// whether or not the video is damaged.
bool MovePlan::leadsRunStart(std::int64_t index) const {
  return move.run.startedAt >= 0 &&
         index < index_.keys()[static_cast<std::size_t>(move.run.startedAt)].display;
}

// Damage met by the exact decoder belongs to the picture the definition
// gives; later decodings of the group start on that decoder at once. Met
// once the decoder was handed the next group's keyframe, it may be that
// group's (the frames shown before a B-frame come out after it), and the
// group is not marked for it.
void MovePlan::noteExactDamage(DecoderKind decoder, bool damaged) {
  if (decoder == DecoderKind::Exact && damaged && move.run.group < needsExact_.size() &&
      !fedTheGroupAfter(move.run.group))
    needsExact_[move.run.group] = true;
}

// Whether the decoding under way has read the keyframe of the group after
// `group` (where it knows which packet it read last).
bool MovePlan::fedTheGroupAfter(std::size_t group) const {
  const std::vector<KeyFrame>& keys = index_.keys();
  return move.run.readPlace >= 0 && group + 1 < keys.size() &&
         move.run.readPlace >= static_cast<std::int64_t>(keys[group + 1].packet);
}

// The group decoded again exactly after damage: the wanted frame's, or the
// one the decoding under way started at, where that was the keyframe before
// for the frame wanted (one its own group's decoding does not bring: from
// its own group's keyframe that frame would never come), or a later group
// started for it (the frames between bringing no picture).
std::size_t MovePlan::redoGroup() const {
  const std::size_t own = groupOf(move.want);
  if (move.run.startedAt < 0) return own;
  const auto started = static_cast<std::size_t>(move.run.startedAt);
  return move.retriedFor == move.want || started > own ? started : own;
}

// Where the fast decoder had already been handed the next group's keyframe,
// the damage may be that group's (frame threads hand out pictures several
// packets late): the group is decoded again exactly this once, and is known
// to need it only if the exact decoder meets damage in it too. Else it is
// known to need it from now on.
// A group the demuxer cannot start at is decoded from the keyframe before
// it, on the exact decoder run on into it (the fast decoder's pictures
// after damage are not taken, and those it refuses would be lost).
std::size_t MovePlan::markRedoGroup() {
  std::size_t group = redoGroup();
  const bool fromKeyBefore = redoesFromKeyBefore();
  if (fedTheGroupAfter(group)) move.exactFor = static_cast<std::ptrdiff_t>(group);
  else needsExact_[group] = true;
  if (fromKeyBefore) move.exactFor = static_cast<std::ptrdiff_t>(--group);
  return group;
}

bool MovePlan::redoesFromKeyBefore() const {
  const std::size_t group = redoGroup();
  return unstartable_[group] && group > 0 && !unstartable_[group - 1];
}

// Whether damage met without a picture sends the decoding to the exact
// decoder: as for a picture (judgePicture), only where the demuxer can start
// at the group to decode again or at the keyframe before it, and not in a
// decoding that takes what comes.
bool MovePlan::mayRedoGroup(DecoderKind decoder) const {
  return redoAfterDamage(decoder, positioned() && !move.plain &&
                                      (!unstartable_[redoGroup()] || redoesFromKeyBefore()));
}

// Whether the fast decoder, running on, has come to the keyframe (shown as
// `keyDisplay`; -1 for a packet that is none) of a later group known to
// need the exact decoder, one that closes the group before: it is not
// handed that group's packets (their damage would be met while frames of
// the group before are still to come, and count against those), but ends
// there. The exact decoder ends before any later group's keyframe that
// closes the group before: that group starts afresh at its keyframe anyway
// (see startsItsGroupAfresh), and a decoder may hold the last pictures of
// the group before until a later keyframe comes (HEVC whose keyframe damage
// took: the next group's order counts start below theirs), which ending
// hands out. Once for a frame and a group: where that brought it no
// nearer, the next exact decoding for it runs on there as before; it still
// ends before a later group's keyframe than that (a decoding started at a
// later group for a frame that brought no picture keeps that group's
// frames, the last of which the decoder may hold until then).
bool MovePlan::stopsBeforeExactGroup(DecoderKind decoder, std::int64_t keyDisplay) {
  const bool exact = decoder == DecoderKind::Exact;
  if (!positioned() || (exact && move.plain)) return false;
  // A decoding begun at the keyframe before for a frame its own group's
  // decoding never brings runs on into that group: that is its purpose.
  if (retriedForWanted()) return false;
  const std::int64_t key = keyDisplay;
  if (key < 0) return false;
  const std::size_t place = index_.keyBefore(key);
  if (exact && move.exactStoppedFor == move.want && static_cast<std::ptrdiff_t>(place) <= move.exactStoppedAt)
    return false;
  if (place <= move.run.group || !(exact || needsExact_[place]) || unstartable_[place]) return false;
  // In an open group of pictures the frames shown before that keyframe come
  // only from its packets: the fast decoder goes on; but a group decoded
  // alone for the frame wanted ends before the next keyframe.
  const bool endsAlone = decodingGroupAlone() && place == groupLookedIn() + 1;
  if (leadsFramesShownBefore(place) && !endsAlone) return false;
  move.run.stopAt = static_cast<std::ptrdiff_t>(place);
  if (exact) {
    move.exactStoppedFor = move.want;
    move.exactStoppedAt = static_cast<std::ptrdiff_t>(place);
  }
  return true;
}

// The decoding let the pictures of the wanted frame's group go, to start
// that group afresh at its keyframe (see startsItsGroupAfresh), and the
// file ended before a later picture sent it there: the last group's frames
// are reached by starting there.
bool MovePlan::startsWantedGroupAtEnd() const {
  if (!positioned() || move.plain || move.want >= index_.frameCount()) return false;
  const std::size_t wanted = groupOf(move.want);
  return wanted > move.run.group && !unstartable_[wanted];
}

// Whether packets decoded after the keyframe at `place` show frames before
// it (an open group of pictures), as far as the index's times tell, or
// where frames are counted in decode order, the display order the picture
// headers give; where neither tells (packed B-frames, a codec whose headers
// are not read, a picture before the keyframe whose header damage took),
// it may.
bool MovePlan::leadsFramesShownBefore(std::size_t place) const {
  const std::vector<PacketInfo>& packets = index_.packets();
  const std::size_t key = index_.keys()[place].packet;
  // Leading frames come right after the keyframe, before the next reference
  // picture's B-frames: a few packets tell.
  constexpr std::size_t kLook = 16;
  if (!index_.timestampMode()) {
    const std::vector<std::int64_t>* display = index_.displayOfDecode;
    if (!display || display->size() != packets.size() || (*display)[key] < 0) return true;
    // Where damage left a picture of the group before without the order its
    // header gives, the headers do not tell what the decoder holds at the
    // keyframe: it runs on, as a decoding of the whole file does.
    const std::size_t groupStart = place > 0 ? index_.keys()[place - 1].packet : 0;
    for (std::size_t i = std::max(groupStart, key > kLook ? key - kLook : 0); i < key; ++i)
      if ((*display)[i] < 0) return true;
    for (std::size_t i = key + 1; i < packets.size() && i <= key + kLook; ++i)
      if ((*display)[i] >= 0 && (*display)[i] < (*display)[key]) return true;
    return false;
  }
  for (std::size_t i = key + 1; i < packets.size() && i <= key + kLook; ++i)
    if (packets[i].shown && !packets[i].setAside && packets[i].pts != kNoTime &&
        packets[i].pts < packets[key].pts)
      return true;
  return false;
}

// The fast decoder has handed out all it held before the group it stopped
// at. The decoding goes on there, on the exact decoder; frames still wanted
// that are shown before that keyframe (in an open group of pictures, the
// ones decoded after it) come from the group before decoded through it on
// the exact decoder.
std::size_t MovePlan::groupPastStop() {
  const auto place = static_cast<std::size_t>(move.run.stopAt);
  if (move.want >= index_.keys()[place].display) return place;
  move.exactFor = static_cast<std::ptrdiff_t>(groupOf(move.want));
  return groupOf(move.want);
}

// Whether a decoding from the keyframe before the one the decoding under
// way started from may still bring the frame wanted: after the last
// keyframe of an open group of pictures, the frames may come only from a
// decoding begun in the group before. Tried once for a frame, and not in a
// decoding that takes what comes.
bool MovePlan::canTryKeyBefore() const {
  return move.run.startedAt > 0 && move.want < index_.frameCount() &&
         move.retriedFor != move.want && !move.plain;
}

// The group's own decoding brought none of its frames from the one wanted
// on where it began at the group's keyframe (not at a later group's, for
// a frame that brought no picture) and kept none.
void MovePlan::retryFromKeyBefore(bool keptAny) {
  move.retriedFor = move.want;
  move.groupBroughtNone = !keptAny && move.run.startedAt >= 0 &&
                          static_cast<std::size_t>(move.run.startedAt) == groupOf(move.want);
}

bool MovePlan::keyBeforeMadeNone() {
  const bool none = positioned() && !move.plain && move.want < index_.frameCount() && retriedForWanted() &&
                    move.run.startedAt >= 0 &&
                    static_cast<std::size_t>(move.run.startedAt) < groupOf(move.want) && move.run.lastOut < 0;
  if (none) move.keyMadeNone = move.run.startedAt;
  return none;
}

bool MovePlan::setAsideStands(std::int64_t setAside) const {
  return setAside > move.want && move.retriedFor == move.want && !move.plain;
}

std::ptrdiff_t MovePlan::plainStartGroup() const {
  std::size_t group = groupOf(move.want);
  if (move.keyMadeNone >= 0) group = std::min(group, static_cast<std::size_t>(move.keyMadeNone));
  if (group > 0 && !unstartable_[group - 1]) return static_cast<std::ptrdiff_t>(group - 1);
  return -1;
}

NextStart MovePlan::nextStart(Redo kind) {
  const NextStart next = planRedo(kind, move.tries);
  noteStart(kind, next, move.tries);
  return next;
}

// Whether the demuxer ended before the index's last packet, where the
// decoding knows which packet it read last.
bool MovePlan::endsShort() const {
  return move.run.readPlace >= 0 && positioned() &&
         move.run.readPlace + 1 < static_cast<std::int64_t>(index_.packets().size());
}

}  // namespace media
