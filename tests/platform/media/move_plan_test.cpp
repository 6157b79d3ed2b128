// The decisions of a move on a small index of plain values: where a
// decoding starts, on which decoder, what a picture is for the move, when
// it starts again and where; each rule and each threshold from both sides.
#include "platform/media/move_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using media::DecoderKind;
using media::MovePlan;
using media::NextStart;
using media::PictureStep;
using media::Redo;

// 48 frames, one packet each in display order (times 0 to 47), in five
// groups starting at frames 0, 12, 24, 39 and 40: 9 packets from the start
// of group 3 to the end, 8 from group 4's. `leadAt`: where set, the packet
// that many packets after group 1's keyframe is shown before it (an open
// group of pictures). `firstKey`: the first group's keyframe at that frame
// instead (a recording begun mid-group).
struct SmallIndex {
  std::vector<media::KeyFrame> keys;
  std::vector<media::PacketInfo> packets;
  // Counted in decode order: the display order the picture headers give
  // (empty where they give none).
  std::vector<std::int64_t> displayOfDecode;

  explicit SmallIndex(std::size_t leadAt = 0, std::size_t firstKey = 0) {
    for (std::int64_t i = 0; i < 48; ++i) {
      media::PacketInfo p{};
      p.pts = p.dts = i;
      p.shown = true;
      packets.push_back(p);
    }
    for (std::size_t packet : {firstKey, std::size_t{12}, std::size_t{24}, std::size_t{39}, std::size_t{40}}) {
      const auto display = static_cast<std::int64_t>(packet);
      keys.push_back(media::KeyFrame{display, display, display, display, packet, -1});
      packets[packet].key = true;
    }
    if (leadAt > 0) packets[12 + leadAt].pts = 5;
  }
  media::IndexView view(bool timestamps, bool startsBeforeKeys) const {
    return media::IndexView{keys, packets, static_cast<std::int64_t>(packets.size()), timestamps,
                            startsBeforeKeys, &displayOfDecode};
  }
};

// Group 1 known damaged; the plan wants frame 14 of group 1, on a decoding
// started at group 1 that read up to packet 15. `startsBeforeKeys`: a
// decoding of the file's start makes the frames before the first keyframe.
struct Plan {
  SmallIndex index;
  MovePlan plan;
  explicit Plan(std::size_t leadAt = 0, bool timestamps = true, bool positioned = true,
                std::size_t firstKey = 0, bool startsBeforeKeys = false)
      : index(leadAt, firstKey),
        plan(index.view(timestamps, startsBeforeKeys), true, positioned,
             {false, true, false, false, false}) {
    plan.move.want = 14;
    plan.move.run.startedAt = 1;
    plan.move.run.group = 1;
    plan.move.run.readPlace = 15;
    plan.move.run.streamValid = true;
  }
};

// The same 48 frames without any keyframe; `startsBeforeKeys` as above.
struct Keyless {
  SmallIndex index;
  MovePlan plan;
  explicit Keyless(bool startsBeforeKeys)
      : index(clearedKeys()), plan(index.view(true, startsBeforeKeys), true, true, {}) {}

  static SmallIndex clearedKeys() {
    SmallIndex i;
    i.keys.clear();
    for (media::PacketInfo& p : i.packets) p.key = false;
    return i;
  }
};

// The same 48 frames counted in decode order (no times), with the display
// order the picture headers give; `leadAt`: where set, the packet that many
// packets after group 1's keyframe is shown before it.
struct Counted {
  SmallIndex index;
  MovePlan plan;
  explicit Counted(std::size_t leadAt)
      : index(ordered(leadAt)), plan(index.view(false, false), true, true, {}) {}

  static SmallIndex ordered(std::size_t leadAt) {
    SmallIndex i;
    for (std::int64_t p = 0; p < 48; ++p) i.displayOfDecode.push_back(2 * p);
    if (leadAt > 0) i.displayOfDecode[12 + leadAt] = 2 * 12 - 1;
    return i;
  }
};

struct Row {
  const char* name;
  std::function<std::int64_t(Plan&)> ask;
  std::int64_t expected;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// A picture judged as seen by a decoder that met damage before it
// (`damage`: placed before its packet too), with the later frames kept as
// many as can be, holding it, any at all.
media::PictureCall judge(const MovePlan& plan, std::int64_t index, DecoderKind decoder, bool damage,
                         bool keptFull, bool keptHolds, bool keptAny) {
  media::PictureSeen seen;
  seen.index = index;
  seen.decoder = decoder;
  seen.damageBefore = seen.damaged = damage;
  seen.keptFull = keptFull;
  seen.keptHolds = keptHolds;
  seen.keptAny = keptAny;
  seen.lastOutBefore = index - 1;  // the decoder's pictures in display order
  return plan.judge(seen);
}

// A picture judged on the exact decoder, without damage, in a decoding
// begun at group 0 for frame 14 (the keyframe before its group), with frame
// 16 set aside (`setAside`) or none, and a later frame kept by it
// (`keptAny`) or none.
media::PictureCall retrySeen(Plan& s, std::int64_t index, bool setAside, bool keptAny = false) {
  s.plan.move.retriedFor = 14;
  s.plan.move.run.startedAt = 0;
  s.plan.move.run.group = 0;
  media::PictureSeen seen;
  seen.index = index;
  seen.decoder = DecoderKind::Exact;
  seen.setAside = setAside ? 16 : -1;
  seen.keptAny = keptAny;
  return s.plan.judge(seen);
}

// The same, where the wanted frame's group's own decoding, begun at its
// keyframe, brought none of its frames from 14 on before the keyframe
// before was tried.
media::PictureCall retryAfterNone(Plan& s, std::int64_t index, bool setAside) {
  s.plan.move.groupBroughtNone = true;
  return retrySeen(s, index, setAside);
}

// A decoding begun at group 1's keyframe for frame 30 (group 2) ended, the
// last frame it gave out `lastOut` (-1: none): whether that keyframe made
// no picture.
bool keyBeforeEnded(Plan& s, std::int64_t lastOut) {
  s.plan.move.want = 30;
  s.plan.move.retriedFor = 30;
  s.plan.move.run.startedAt = 1;
  s.plan.move.run.group = 1;
  s.plan.move.run.lastOut = lastOut;
  return s.plan.keyBeforeMadeNone();
}

// A picture of frame `index` judged on the exact decoder, with more than a
// few later frames of the group looked in kept.
media::PictureCall pastFewSeen(Plan& s, std::int64_t index) {
  media::PictureSeen seen;
  seen.index = index;
  seen.decoder = DecoderKind::Exact;
  seen.keptAny = seen.keptPastFew = true;
  return s.plan.judge(seen);
}

std::int64_t kind(DecoderKind k) { return k == DecoderKind::Exact ? 1 : 0; }
std::int64_t step(PictureStep s) { return static_cast<std::int64_t>(s); }
constexpr std::int64_t kExact = 1, kFast = 0;

const Row kRows[] = {
    // Which decoder: a group known damaged, one marked for this move, and
    // the last packets where the fast decoder runs frame threads: 8 packets
    // left on 4 threads go to the exact decoder, 9 do not.
    {"KnownDamagedGroupExact", [](Plan& s) { return kind(s.plan.kindFor(1, 1)); }, kExact},
    {"UndamagedGroupFast", [](Plan& s) { return kind(s.plan.kindFor(2, 1)); }, kFast},
    {"GroupMarkedForMoveExact",
     [](Plan& s) {
       s.plan.move.exactFor = 2;
       return kind(s.plan.kindFor(2, 1));
     },
     kExact},
    {"EightPacketsLeftFourThreadsExact", [](Plan& s) { return kind(s.plan.kindFor(4, 4)); }, kExact},
    {"NinePacketsLeftFourThreadsFast", [](Plan& s) { return kind(s.plan.kindFor(3, 4)); }, kFast},
    {"EightPacketsLeftOneThreadFast", [](Plan& s) { return kind(s.plan.kindFor(4, 1)); }, kFast},
    {"PlainDecodingExact",
     [](Plan& s) {
       s.plan.move.plain = true;
       return kind(s.plan.decoderFor(media::Origin{false, 2}, 1));
     },
     kExact},
    {"UnpositionedFast",
     [](Plan&) {
       Plan u(0, true, false);
       return kind(u.plan.decoderFor(media::Origin{false, 1}, 1));
     },
     kFast},
    {"FileStartAsGroupZero", [](Plan& s) { return kind(s.plan.decoderFor(media::Origin{true, 4}, 4)); },
     kFast},
    // Where a move starts: frames before the first keyframe show the first
    // one; the starts tried are the keyframe before, the one before that,
    // the first, the file's start.
    {"NegativeTargetFirstFrame", [](Plan& s) { return s.plan.firstShowable(-3); }, 0},
    {"TargetKept", [](Plan& s) { return s.plan.firstShowable(30); }, 30},
    {"StartsKeyBefore", [](Plan& s) { return std::int64_t(s.plan.startsFor(30)[0].place); }, 2},
    {"StartsTheOneBefore", [](Plan& s) { return std::int64_t(s.plan.startsFor(30)[1].place); }, 1},
    {"StartsFirst", [](Plan& s) { return std::int64_t(s.plan.startsFor(30)[2].place); }, 0},
    {"StartsFileLast", [](Plan& s) { return std::int64_t(s.plan.startsFor(30)[3].fileStart); }, 1},
    {"FirstGroupNoneBefore", [](Plan& s) { return std::int64_t(s.plan.startsFor(5)[1].place); }, 0},
    {"FourStarts", [](Plan& s) { return std::int64_t(s.plan.startsFor(30).count); }, 4},
    // A recording begun mid-group (first keyframe at frame 3): the frames
    // before it come from a decoding of the file's start where that makes
    // them, and only from it; elsewhere the first keyframe's frame is shown.
    {"BeforeKeysWhereStartDecodes",
     [](Plan&) { return std::int64_t(Plan(0, true, true, 3, true).plan.beforeKeys(2)); }, 1},
    {"AtFirstKeyNotBeforeKeys",
     [](Plan&) { return std::int64_t(Plan(0, true, true, 3, true).plan.beforeKeys(3)); }, 0},
    {"NotBeforeKeysWhereStartDoesNotDecode",
     [](Plan&) { return std::int64_t(Plan(0, true, true, 3, false).plan.beforeKeys(2)); }, 0},
    {"BeforeKeysShown", [](Plan&) { return Plan(0, true, true, 3, true).plan.firstShowable(1); }, 1},
    {"BeforeKeysUndecodableShowFirstKey",
     [](Plan&) { return Plan(0, true, true, 3, false).plan.firstShowable(1); }, 3},
    {"BeforeKeysOneStart",
     [](Plan&) {
       Plan c(0, true, true, 3, true);
       const media::MoveStarts starts = c.plan.startsFor(1);
       return std::int64_t(starts.count) * 10 + std::int64_t(starts[0].fileStart);
     },
     11},
    // A file without any keyframe (a stream copy begun after the last one):
    // every frame comes before the first keyframe, from a decoding of the
    // file's start where that makes them; a picture there, damaged or not,
    // is judged as the one group's.
    {"KeylessLastFrameBeforeKeys",
     [](Plan&) { return std::int64_t(Keyless(true).plan.beforeKeys(47)); }, 1},
    {"KeylessNotBeforeKeysWhereStartDoesNotDecode",
     [](Plan&) { return std::int64_t(Keyless(false).plan.beforeKeys(0)); }, 0},
    {"KeylessLastFrameShown", [](Plan&) { return Keyless(true).plan.firstShowable(47); }, 47},
    {"KeylessOneStartAtFileStart",
     [](Plan&) {
       Keyless c(true);
       const media::MoveStarts starts = c.plan.startsFor(47);
       return std::int64_t(starts.count) * 10 + std::int64_t(starts[0].fileStart);
     },
     11},
    {"KeylessDecodesOnFromFileStart",
     [](Plan&) {
       Keyless c(true);
       c.plan.move.run.streamValid = true;
       return std::int64_t(c.plan.decodesOnTo(40, 3));
     },
     1},
    {"KeylessDamagedPictureInTheOneGroup",
     [](Plan&) {
       Keyless c(true);
       c.plan.move.want = 20;
       return std::int64_t(judge(c.plan, 20, DecoderKind::Fast, true, false, false, false).group);
     },
     0},
    {"BeforeKeysFromFirstPacket",
     [](Plan&) { return Plan(0, true, true, 3, true).plan.firstKeyOf(media::Origin{true, 0}, 1); }, 0},
    {"FileStartFromFirstKey",
     [](Plan&) { return Plan(0, true, true, 3, true).plan.firstKeyOf(media::Origin{true, 0}, 5); }, 3},
    {"KeyStartFromItsKey",
     [](Plan&) { return Plan(0, true, true, 3, true).plan.firstKeyOf(media::Origin{false, 1}, 1); }, 12},
    {"BeforeKeysDecodesOnFromStart",
     [](Plan&) {
       Plan c(0, true, true, 3, true);
       return std::int64_t(c.plan.decodesOnTo(2, 1));
     },
     1},
    {"BeforeKeysUndecodableDoesNotDecodeOn",
     [](Plan&) {
       Plan c(0, true, true, 3, false);
       return std::int64_t(c.plan.decodesOnTo(2, 1));
     },
     0},
    // Decoding on instead of starting: ahead within the group under way,
    // not past the next keyframe, not back, not once the decoding ended.
    {"OnWithinGroup", [](Plan& s) { return std::int64_t(s.plan.decodesOnTo(20, 14)); }, 1},
    {"NotPastNextKey", [](Plan& s) { return std::int64_t(s.plan.decodesOnTo(25, 14)); }, 0},
    {"NotBack", [](Plan& s) { return std::int64_t(s.plan.decodesOnTo(13, 14)); }, 0},
    {"NotAtEnd",
     [](Plan& s) {
       s.plan.move.run.atEnd = true;
       return std::int64_t(s.plan.decodesOnTo(20, 14));
     },
     0},
    {"NotWithoutStream",
     [](Plan& s) {
       s.plan.move.run.streamValid = false;
       return std::int64_t(s.plan.decodesOnTo(20, 14));
     },
     0},
    // What a picture is: the frame wanted is taken in its group; one kept
    // before is passed over; a number past the index's frames is none.
    {"WantedTaken",
     [](Plan& s) { return step(judge(s.plan, 14, DecoderKind::Exact, false, false, false, false).step); },
     step(PictureStep::Take)},
    {"WantedTakenInItsGroup",
     [](Plan& s) { return std::int64_t(judge(s.plan, 14, DecoderKind::Exact, false, false, false, false).group); },
     1},
    {"KeptPassedOver",
     [](Plan& s) { return step(judge(s.plan, 14, DecoderKind::Exact, false, false, true, false).step); },
     step(PictureStep::PassOver)},
    {"PastTheIndexPassedOver",
     [](Plan& s) { return step(judge(s.plan, 48, DecoderKind::Exact, false, false, false, false).step); },
     step(PictureStep::PassOver)},
    {"EarlierPassedOver",
     [](Plan& s) { return step(judge(s.plan, 13, DecoderKind::Exact, false, false, false, false).step); },
     step(PictureStep::PassOver)},
    {"LaterInWantedGroupKept",
     [](Plan& s) { return step(judge(s.plan, 16, DecoderKind::Exact, false, false, false, false).step); },
     step(PictureStep::KeepForLater)},
    {"LaterInWantedGroupKeptFull",
     [](Plan& s) { return step(judge(s.plan, 16, DecoderKind::Exact, false, true, false, false).step); },
     step(PictureStep::LandOnFirstKept)},
    {"LaterGroupStartsAfresh",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return step(judge(s.plan, 30, DecoderKind::Exact, false, false, false, false).step);
     },
     step(PictureStep::StartAtItsGroup)},
    {"LaterGroupUnstartableTriesKeyBefore",
     [](Plan& s) {
       s.plan.move.run.startedAt = 1;
       s.plan.move.want = 26;
       s.plan.move.run.group = 1;
       s.plan.markUnstartable(2);
       return step(judge(s.plan, 30, DecoderKind::Exact, false, false, false, false).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    {"FastDamageRedoesGroup",
     [](Plan& s) { return step(judge(s.plan, 14, DecoderKind::Fast, true, false, false, false).step); },
     step(PictureStep::RedoGroupExactly)},
    // Damage placed only after the picture's packet leaves the frame wanted
    // (or an earlier one) the video's, but not a later one, which may have
    // come out ahead of it because of the damage.
    {"DamageAfterItsPacketWantedTaken",
     [](Plan& s) {
       media::PictureSeen seen;
       seen.index = 14;
       seen.decoder = DecoderKind::Fast;
       seen.damaged = true;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::Take)},
    {"DamageAfterItsPacketLaterRedoes",
     [](Plan& s) {
       media::PictureSeen seen;
       seen.index = 16;
       seen.decoder = DecoderKind::Fast;
       seen.damaged = true;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::RedoGroupExactly)},
    {"DamageBeforeItsPacketRedoes",
     [](Plan& s) {
       media::PictureSeen seen;
       seen.index = 14;
       seen.decoder = DecoderKind::Fast;
       seen.damageBefore = seen.damaged = true;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::RedoGroupExactly)},
    // Damage in a group the demuxer cannot start at is redone from the
    // keyframe before, where it can start; where neither, it is taken.
    {"UnstartableDamageRedoneFromKeyBefore",
     [](Plan& s) {
       s.plan.markUnstartable(1);
       return step(judge(s.plan, 14, DecoderKind::Fast, true, false, false, false).step);
     },
     step(PictureStep::RedoGroupExactly)},
    {"UnstartableBothDamageTaken",
     [](Plan& s) {
       s.plan.markUnstartable(0);
       s.plan.markUnstartable(1);
       return step(judge(s.plan, 14, DecoderKind::Fast, true, false, false, false).step);
     },
     step(PictureStep::Take)},
    // A picture of the next group, with more than a few later frames of the
    // group wanted kept, once the group was decoded alone for the frame
    // wanted (or where it cannot be: the demuxer cannot start at the next
    // group), tries the keyframe before, which may bring the frame wanted
    // (an MPEG-2 B-frame whose later reference picture was lost); once that
    // was tried, or in a decoding that takes what comes, it lands on the
    // first kept.
    {"NextGroupPastFewKeptAloneTriesKeyBefore",
     [](Plan& s) {
       s.plan.move.aloneFor = 14;
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    {"NextGroupPastFewKeptNextUnstartableTriesKeyBefore",
     [](Plan& s) {
       s.plan.markUnstartable(2);
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    {"NextGroupPastFewKeptAloneAndKeyBeforeTriedLands",
     [](Plan& s) {
       s.plan.move.aloneFor = 14;
       s.plan.move.retriedFor = 14;
       s.plan.move.run.startedAt = 0;
       s.plan.move.run.group = 0;
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::LandOnFirstKept)},
    {"NextGroupPastFewKeptFirstGroupLands",
     [](Plan& s) {
       s.plan.move.want = 4;
       s.plan.move.aloneFor = 4;
       s.plan.move.run.startedAt = 0;
       s.plan.move.run.group = 0;
       return step(pastFewSeen(s, 14).step);
     },
     step(PictureStep::LandOnFirstKept)},
    {"NextGroupPastFewKeptPlainLands",
     [](Plan& s) {
       s.plan.move.plain = true;
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::LandOnFirstKept)},
    // Not yet decoded alone for the frame wanted: the group is, once, on the
    // exact decoder, ending before the next group's keyframe however open
    // that group is (H.264 whose reordering a lost I-frame upset holds a
    // picture of the group back past the next keyframe's: an end hands it
    // out). Decoded alone for another frame, or in another move, it is
    // again.
    {"NextGroupPastFewKeptDecodesGroupAlone",
     [](Plan& s) { return step(pastFewSeen(s, 26).step); },
     step(PictureStep::DecodeGroupAlone)},
    {"GroupAloneForAnotherFrameDecodesGroupAlone",
     [](Plan& s) {
       s.plan.move.aloneFor = 13;
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::DecodeGroupAlone)},
    {"GroupAloneInANewMoveAgain",
     [](Plan& s) {
       s.plan.move.aloneFor = 14;
       s.plan.beginMove();
       return std::int64_t(s.plan.decodesGroupAlone());
     },
     1},
    {"NoGroupAfterTheLastNoGroupAlone",
     [](Plan& s) {
       s.plan.move.want = 41;
       s.plan.move.run.startedAt = 4;
       s.plan.move.run.group = 4;
       return std::int64_t(s.plan.decodesGroupAlone());
     },
     0},
    {"GroupAloneStartsAtTheGroupLookedIn",
     [](Plan& s) {
       s.plan.move.run.startedAt = 2;
       s.plan.move.run.group = 2;
       const std::size_t group = s.plan.markGroupAlone();
       return std::int64_t(group) * 100 + s.plan.move.aloneFor;
     },
     214},
    {"GroupAloneOnTheExactDecoder",
     [](Plan& s) {
       s.plan.move.want = 26;
       s.plan.move.run.startedAt = 2;
       s.plan.move.run.group = 2;
       s.plan.markGroupAlone();
       return kind(s.plan.kindFor(2, 1)) * 10 + kind(s.plan.kindFor(3, 1));
     },
     10},
    {"GroupAloneStopsBeforeAnOpenGroup",
     [](Plan&) {
       Plan o(16);
       o.plan.move.want = 3;
       o.plan.move.run.startedAt = 0;
       o.plan.move.run.group = 0;
       o.plan.markGroupAlone();
       return std::int64_t(o.plan.stopsBeforeExactGroup(DecoderKind::Exact, 12)) * 10 +
              o.plan.move.run.stopAt;
     },
     11},
    {"GroupAloneForAnotherFrameRunsOnIntoAnOpenGroup",
     [](Plan&) {
       Plan o(16);
       o.plan.move.want = 3;
       o.plan.move.run.startedAt = 0;
       o.plan.move.run.group = 0;
       o.plan.markGroupAlone();
       o.plan.move.want = 4;
       return std::int64_t(o.plan.stopsBeforeExactGroup(DecoderKind::Exact, 12));
     },
     0},
    // The group decoded alone ended without the frame wanted: the keyframe
    // before is tried first; then the move lands on the first later frame
    // kept, where there is one.
    {"EndAfterGroupAloneTriesKeyBeforeFirst",
     [](Plan& s) {
       s.plan.markGroupAlone();
       return std::int64_t(s.plan.landsAfterGroupAlone(true));
     },
     0},
    {"EndAfterGroupAloneInTheFirstGroupLands",
     [](Plan& s) {
       s.plan.move.want = 4;
       s.plan.move.run.startedAt = 0;
       s.plan.move.run.group = 0;
       s.plan.markGroupAlone();
       return std::int64_t(s.plan.landsAfterGroupAlone(true));
     },
     1},
    {"EndAfterGroupAloneNothingKeptDoesNotLand",
     [](Plan& s) {
       s.plan.markGroupAlone();
       return std::int64_t(s.plan.landsAfterGroupAlone(false));
     },
     0},
    {"EndWithoutGroupAloneDoesNotLand",
     [](Plan& s) { return std::int64_t(s.plan.landsAfterGroupAlone(true)); }, 0},
    {"NextGroupFewKeptTriesKeyBefore",
     [](Plan& s) {
       media::PictureSeen seen;
       seen.index = 26;
       seen.keptAny = true;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    // A decoding that ended past more than a few later frames kept lands on
    // the first of them, where it started at the wanted frame's group and
    // not for a frame before it, and no keyframe before is left to try.
    {"EndPastFewKeptTriesKeyBeforeFirst",
     [](Plan& s) { return std::int64_t(s.plan.landsOnFirstKept(true, true)); }, 0},
    {"EndPastFewKeptInTheFirstGroupLands",
     [](Plan& s) {
       s.plan.move.want = 4;
       s.plan.move.run.startedAt = 0;
       s.plan.move.run.group = 0;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     1},
    {"EndFewKeptDoesNotLand", [](Plan& s) { return std::int64_t(s.plan.landsOnFirstKept(true, false)); }, 0},
    // Where the frame wanted may be one whose packet comes before its
    // group's keyframe (up to 14 here), its group's decoding cannot bring
    // it however many later frames it made: the keyframe before is tried
    // first, on ending or on leaving the group; past those frames, or in
    // a decoding that takes what comes, the move lands as before.
    {"EndPastFewKeptFrameBeforeItsKeyTriesKeyBefore",
     [](Plan& s) {
       s.index.keys[1].shownAfterFromBefore = 14;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     0},
    {"EndPastFewKeptFrameAfterThoseBeforeItsKeyPlainLands",
     [](Plan& s) {
       s.index.keys[1].shownAfterFromBefore = 13;
       s.plan.move.plain = true;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     1},
    {"NextGroupPastFewKeptFrameBeforeItsKeyTriesKeyBefore",
     [](Plan& s) {
       s.index.keys[1].shownAfterFromBefore = 14;
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    {"NextGroupPastFewKeptFrameBeforeItsKeyPlainLands",
     [](Plan& s) {
       s.index.keys[1].shownAfterFromBefore = 14;
       s.plan.move.plain = true;
       return step(pastFewSeen(s, 26).step);
     },
     step(PictureStep::LandOnFirstKept)},
    {"EndRetriedForDoesNotLand",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     0},
    {"EndStartedBeforeDoesNotLand",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       s.plan.move.run.group = 0;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     0},
    {"EndFromFileStartDoesNotLand",
     [](Plan& s) {
       s.plan.move.run.startedAt = -1;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     0},
    // A step or playback whose decoding, begun at group 0, ran on into group
    // 1 (frame 13 taken from it, 14 wanted): a later frame of group 1 is kept
    // (an MPEG-2 decoder hands out a B-frame before the P-picture it held
    // where the next P-picture's packet made none); ending, or leaving the
    // group, with any kept lands on the first without trying the keyframe
    // before. Begun at group 1 for frame 26 and run on into group 2 the
    // same; with none kept, the rules stand as they were. Not yet in the
    // group (no frame of it taken), or begun at the keyframe before for
    // the frame wanted, it has not run into it.
    {"RanIntoGroupLaterFrameKept",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return step(judge(s.plan, 16, DecoderKind::Fast, false, false, false, false).step);
     },
     step(PictureStep::KeepForLater)},
    {"RanIntoGroupLaterFrameKeptFullLands",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return step(judge(s.plan, 16, DecoderKind::Fast, false, true, false, true).step);
     },
     step(PictureStep::LandOnFirstKept)},
    {"RanIntoGroupWantedTaken",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return step(judge(s.plan, 14, DecoderKind::Fast, false, false, false, true).step);
     },
     step(PictureStep::Take)},
    {"RanIntoGroupNextGroupWithKeptLands",
     [](Plan& s) {
       s.plan.move.want = 26;
       s.plan.move.run.group = 2;
       return step(judge(s.plan, 39, DecoderKind::Fast, false, false, false, true).step);
     },
     step(PictureStep::LandOnFirstKept)},
    {"RanIntoGroupNextGroupNoneKeptAsBefore",
     [](Plan& s) {
       s.plan.move.want = 26;
       s.plan.move.run.group = 2;
       return step(judge(s.plan, 39, DecoderKind::Fast, false, false, false, false).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    // A later frame of a later group than the decoding stands in, given out
    // ahead of that group's keyframe (frames 24 and 25 have not come: damage
    // the decoder did not report made it hand out a B-picture at once):
    // that group starts afresh, on either decoder; not in a decoding begun
    // at the keyframe before for the frame wanted, where FFmpeg's decoding
    // of the whole file shows such pictures too.
    {"LaterGroupFrameAheadOfItsKeyframeStartsItsGroup",
     [](Plan& s) {
       s.plan.move.want = 24;
       media::PictureSeen seen;
       seen.index = 25;
       seen.decoder = DecoderKind::Fast;
       seen.lastOutBefore = 23;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::StartAtItsGroup)},
    {"LaterGroupFrameAfterItsKeyframesTaken",
     [](Plan& s) {
       s.plan.move.want = 25;
       media::PictureSeen seen;
       seen.index = 25;
       seen.decoder = DecoderKind::Fast;
       seen.lastOutBefore = 24;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::Take)},
    {"LaterGroupFrameAheadOfItsKeyframeInARetryTaken",
     [](Plan& s) {
       s.plan.move.want = 25;
       s.plan.move.retriedFor = 25;
       s.plan.move.run.startedAt = 1;
       media::PictureSeen seen;
       seen.index = 26;
       seen.decoder = DecoderKind::Fast;
       seen.lastOutBefore = 23;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::Take)},
    {"NotYetInGroupLaterFrameNotKept",
     [](Plan& s) {
       s.plan.move.want = 26;
       return step(judge(s.plan, 30, DecoderKind::Fast, false, false, false, false).step);
     },
     step(PictureStep::TryFromKeyBefore)},
    {"RanIntoGroup",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return std::int64_t(s.plan.ranIntoWantedGroup());
     },
     1},
    {"RetriedForNotRanIntoGroup",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.ranIntoWantedGroup());
     },
     0},
    {"FromFileStartNotRanIntoGroup",
     [](Plan& s) {
       s.plan.move.run.startedAt = -1;
       return std::int64_t(s.plan.ranIntoWantedGroup());
     },
     0},
    {"EndRanIntoGroupFewKeptLands",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return std::int64_t(s.plan.landsOnFirstKept(true, false));
     },
     1},
    {"EndRanIntoGroupNoneKeptDoesNotLand",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return std::int64_t(s.plan.landsOnFirstKept(false, false));
     },
     0},
    // Started at a later group for the frame wanted, the decoding looks in
    // that group, and ending past more than a few of its frames lands on the
    // first once the keyframe before was tried, as where a picture of the
    // group after it comes.
    {"EndInALaterGroupStartedForItTriesKeyBefore",
     [](Plan& s) {
       s.plan.move.run.startedAt = 2;
       s.plan.move.run.group = 2;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     0},
    {"EndInALaterGroupStartedForItKeyBeforeTriedLands",
     [](Plan& s) {
       s.plan.move.run.startedAt = 2;
       s.plan.move.run.group = 2;
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.landsOnFirstKept(true, true));
     },
     1},
    {"PlainFastDamageTaken",
     [](Plan& s) {
       s.plan.move.plain = true;
       return step(judge(s.plan, 14, DecoderKind::Fast, true, false, false, false).step);
     },
     step(PictureStep::Take)},
    // A decoding started at a later group than the wanted frame's looks for
    // the next frame there: a later frame of that group is kept; started at
    // the wanted frame's own group, one of the next group is not.
    {"LaterStartedGroupKept",
     [](Plan& s) {
       s.plan.move.run.startedAt = 2;
       return step(judge(s.plan, 26, DecoderKind::Exact, false, false, false, false).step);
     },
     step(PictureStep::KeepForLater)},
    {"OwnStartedGroupNextGroupTriesKeyBefore",
     [](Plan& s) { return step(judge(s.plan, 26, DecoderKind::Exact, false, false, false, false).step); },
     step(PictureStep::TryFromKeyBefore)},
    {"TakenAsRetried",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       return std::int64_t(judge(s.plan, 14, DecoderKind::Exact, false, false, false, false).takenAsRetried);
     },
     1},
    {"NotRetriedForIt",
     [](Plan& s) {
       s.plan.move.retriedFor = 13;
       return std::int64_t(judge(s.plan, 14, DecoderKind::Exact, false, false, false, false).takenAsRetried);
     },
     0},
    // A decoding begun at the keyframe before for the frame wanted, after
    // its group's own decoding brought later frames (from 16 on, set aside)
    // but not it: the frame set aside, or a later one, without the one
    // wanted lands on the frame set aside, this picture not kept; the one
    // wanted is taken, one between passes as before, and damage on the fast
    // decoder still redoes the group. Not begun for the frame wanted, or
    // nothing set aside, the rules stand as they were.
    {"RetrySetAsideFrameLands",
     [](Plan& s) { return step(retrySeen(s, 16, true).step); },
     step(PictureStep::LandOnFirstKept)},
    {"RetryLaterFrameLands",
     [](Plan& s) { return step(retrySeen(s, 17, true).step); },
     step(PictureStep::LandOnFirstKept)},
    {"RetryLandingKeepsNotThePicture",
     [](Plan& s) { return std::int64_t(retrySeen(s, 17, true).startsGroupAfresh); },
     1},
    {"RetryWantedTaken",
     [](Plan& s) { return step(retrySeen(s, 14, true).step); },
     step(PictureStep::Take)},
    {"RetryFrameBeforeSetAsideAsBefore",
     [](Plan& s) { return step(retrySeen(s, 15, true).step); },
     step(PictureStep::StartAtItsGroup)},
    // Damage made a picture read as group 1's keyframe, and frame 15's
    // packet comes before it in the file: that frame comes only of the
    // keyframe before, which may hand it out ahead of 14 (an MPEG-2
    // B-picture read as an I-picture): it is kept while 14 may still come.
    // A later frame past it, 14 not come, lands on it.
    {"RetryFrameBeforeItsKeyKept",
     [](Plan& s) {
       s.index.keys[1].shownAfterFromBefore = 15;
       return step(retrySeen(s, 15, false).step);
     },
     step(PictureStep::KeepForLater)},
    {"RetryFramePastTheOneBeforeItsKeyLandsOnIt",
     [](Plan& s) {
       s.index.keys[1].shownAfterFromBefore = 15;
       return step(retrySeen(s, 17, false, true).step);
     },
     step(PictureStep::LandOnFirstKept)},
    {"RetryWithoutSetAsideAsBefore",
     [](Plan& s) { return step(retrySeen(s, 16, false).step); },
     step(PictureStep::StartAtItsGroup)},
    {"RetryFastDamageRedoes",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       s.plan.move.run.startedAt = 0;
       s.plan.move.run.group = 0;
       media::PictureSeen seen;
       seen.index = 16;
       seen.decoder = DecoderKind::Fast;
       seen.damageBefore = seen.damaged = true;
       seen.setAside = 16;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::RedoGroupExactly)},
    {"NotRetriedSetAsideKeptAsBefore",
     [](Plan& s) {
       media::PictureSeen seen;
       seen.index = 16;
       seen.decoder = DecoderKind::Exact;
       seen.setAside = 16;
       return step(s.plan.judge(seen).step);
     },
     step(PictureStep::KeepForLater)},
    // The group's own decoding brought none of its frames from the one
    // wanted on: a later frame of the group is taken as the decoding begun
    // at the keyframe before brings it, and that decoding goes on into the
    // group (the frame wanted too); a frame of the next group still starts
    // afresh, and a frame set aside still stands.
    {"RetryAfterNoneLaterFrameTaken",
     [](Plan& s) { return step(retryAfterNone(s, 16, false).step); },
     step(PictureStep::Take)},
    {"RetryAfterNoneLaterFrameGoesOn",
     [](Plan& s) { return std::int64_t(retryAfterNone(s, 16, false).takenAsRetried); },
     0},
    {"RetryAfterNoneWantedGoesOn",
     [](Plan& s) { return std::int64_t(retryAfterNone(s, 14, false).takenAsRetried); },
     0},
    {"RetryAfterNoneNextGroupStartsAfresh",
     [](Plan& s) { return step(retryAfterNone(s, 26, false).step); },
     step(PictureStep::StartAtItsGroup)},
    {"RetryAfterNoneSetAsideLands",
     [](Plan& s) { return step(retryAfterNone(s, 16, true).step); },
     step(PictureStep::LandOnFirstKept)},
    {"RetryAfterNoneBeforeSetAsideAsBefore",
     [](Plan& s) { return step(retryAfterNone(s, 15, true).step); },
     step(PictureStep::StartAtItsGroup)},
    {"RetryWantedStaysWhereItStood",
     [](Plan& s) { return std::int64_t(retrySeen(s, 14, false).takenAsRetried); },
     1},
    // The group's own decoding brought none of its frames from the one
    // wanted on where it began at that group's keyframe and kept none; not
    // where it kept some, nor where it began at a later group or an
    // earlier one.
    {"RetryAfterOwnGroupBroughtNone",
     [](Plan& s) {
       s.plan.retryFromKeyBefore(false);
       return std::int64_t(s.plan.move.retriedFor) * 10 + s.plan.move.groupBroughtNone;
     },
     141},
    {"RetryAfterOwnGroupKeptSome",
     [](Plan& s) {
       s.plan.retryFromKeyBefore(true);
       return std::int64_t(s.plan.move.groupBroughtNone);
     },
     0},
    {"RetryAfterALaterGroupStartedFor",
     [](Plan& s) {
       s.plan.move.run.startedAt = 2;
       s.plan.retryFromKeyBefore(false);
       return std::int64_t(s.plan.move.groupBroughtNone);
     },
     0},
    {"RetryAfterAnEarlierGroup",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       s.plan.retryFromKeyBefore(false);
       return std::int64_t(s.plan.move.groupBroughtNone);
     },
     0},
    // A decoding begun at the keyframe before for the frame wanted that
    // ended without any picture (VP8 started at a keyframe that makes
    // none): that keyframe made none, and a decoding taking what comes
    // starts before it. Not where it gave out a picture, was not begun for
    // the frame wanted, began at the wanted frame's own group, or already
    // takes what comes; forgotten once a frame is taken.
    {"KeyBeforeMadeNone", [](Plan& s) { return std::int64_t(keyBeforeEnded(s, -1)); }, 1},
    {"KeyBeforeMadeAPicture", [](Plan& s) { return std::int64_t(keyBeforeEnded(s, 20)); }, 0},
    {"KeyBeforeMadeNoneNotRetriedFor",
     [](Plan& s) {
       s.plan.move.retriedFor = 29;
       s.plan.move.want = 30;
       s.plan.move.run.startedAt = 1;
       s.plan.move.run.lastOut = -1;
       return std::int64_t(s.plan.keyBeforeMadeNone());
     },
     0},
    {"OwnGroupMadeNoneIsNoKeyBefore",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.retriedFor = 30;
       s.plan.move.run.startedAt = 2;
       s.plan.move.run.lastOut = -1;
       return std::int64_t(s.plan.keyBeforeMadeNone());
     },
     0},
    {"KeyBeforeMadeNoneTakingWhatComes",
     [](Plan& s) {
       s.plan.move.plain = true;
       return std::int64_t(keyBeforeEnded(s, -1));
     },
     0},
    {"PlainStartsBeforeTheKeyThatMadeNone",
     [](Plan& s) {
       keyBeforeEnded(s, -1);
       return std::int64_t(s.plan.plainStartGroup());
     },
     0},
    {"PlainStartsAtTheKeyThatMadeAPicture",
     [](Plan& s) {
       keyBeforeEnded(s, 20);
       return std::int64_t(s.plan.plainStartGroup());
     },
     1},
    {"KeyMadeNoneForgottenOnceTaken",
     [](Plan& s) {
       keyBeforeEnded(s, -1);
       s.plan.took(30, 2, false);
       s.plan.move.want = 40;
       return std::int64_t(s.plan.plainStartGroup());
     },
     3},
    {"SetAsideStandsInItsRetry",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.setAsideStands(16));
     },
     1},
    {"NothingSetAsideStandsNot",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.setAsideStands(-1));
     },
     0},
    {"SetAsideStandsNotForAnotherFrame",
     [](Plan& s) {
       s.plan.move.retriedFor = 13;
       return std::int64_t(s.plan.setAsideStands(16));
     },
     0},
    {"SetAsideStandsNotTakingWhatComes",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       s.plan.move.plain = true;
       return std::int64_t(s.plan.setAsideStands(16));
     },
     0},
    // Frames before the keyframe the decoding started from lead it.
    {"BeforeRunStartLeads", [](Plan& s) { return std::int64_t(s.plan.leadsRunStart(11)); }, 1},
    {"AtRunStartDoesNot", [](Plan& s) { return std::int64_t(s.plan.leadsRunStart(12)); }, 0},
    // Damage the exact decoder meets marks the group it stands in, unless
    // the next group's keyframe was read (packet 24 for group 1).
    {"ExactDamageMarksGroup",
     [](Plan& s) {
       s.plan.move.run.group = 2;
       s.plan.move.run.readPlace = 35;
       s.plan.noteExactDamage(DecoderKind::Exact, true);
       return kind(s.plan.kindFor(2, 1));
     },
     kExact},
    {"ExactDamagePastNextKeyDoesNot",
     [](Plan& s) {
       s.plan.move.run.group = 2;
       s.plan.move.run.readPlace = 39;
       s.plan.noteExactDamage(DecoderKind::Exact, true);
       return kind(s.plan.kindFor(2, 1));
     },
     kFast},
    {"FastDamageDoesNot",
     [](Plan& s) {
       s.plan.move.run.group = 2;
       s.plan.noteExactDamage(DecoderKind::Fast, true);
       return kind(s.plan.kindFor(2, 1));
     },
     kFast},
    {"FedGroupAfterAtItsKey",
     [](Plan& s) {
       s.plan.move.run.readPlace = 24;
       return std::int64_t(s.plan.fedTheGroupAfter(1));
     },
     1},
    {"NotFedGroupAfterBeforeItsKey",
     [](Plan& s) {
       s.plan.move.run.readPlace = 23;
       return std::int64_t(s.plan.fedTheGroupAfter(1));
     },
     0},
    // Redoing a group exactly: the wanted frame's, or the keyframe before's
    // where the decoding was begun there for the frame wanted; marked for
    // good unless the next keyframe was read, then for this move only.
    {"RedoWantedGroup", [](Plan& s) { return std::int64_t(s.plan.redoGroup()); }, 1},
    {"RedoFromKeyBefore",
     [](Plan& s) {
       s.plan.move.want = 24;
       s.plan.move.retriedFor = 24;
       return std::int64_t(s.plan.redoGroup());
     },
     1},
    {"RedoLaterStartedGroup",
     [](Plan& s) {
       s.plan.move.run.startedAt = 2;
       return std::int64_t(s.plan.redoGroup());
     },
     2},
    {"RedoMarkedForGood",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.run.readPlace = 30;
       s.plan.markRedoGroup();
       s.plan.beginMove();
       return kind(s.plan.kindFor(2, 1));
     },
     kExact},
    // A group the demuxer cannot start at is redone from the keyframe
    // before, marked for this move, the group itself for good; not where
    // the group before cannot be started at either, nor for the first.
    {"RedoUnstartableFromKeyBefore",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.markUnstartable(2);
       const std::size_t group = s.plan.markRedoGroup();
       return std::int64_t(group) * 10 + s.plan.move.exactFor;
     },
     11},
    {"RedoUnstartableMarkedForGood",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.markUnstartable(2);
       s.plan.markRedoGroup();
       s.plan.beginMove();
       return kind(s.plan.kindFor(2, 1));
     },
     kExact},
    {"RedoBothUnstartableNotFromKeyBefore",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.markUnstartable(1);
       s.plan.markUnstartable(2);
       return std::int64_t(s.plan.redoesFromKeyBefore());
     },
     0},
    {"RedoFirstGroupNotFromKeyBefore",
     [](Plan& s) {
       s.plan.move.want = 3;
       s.plan.move.run.startedAt = 0;
       s.plan.markUnstartable(0);
       return std::int64_t(s.plan.redoesFromKeyBefore());
     },
     0},
    {"RedoStartableNotFromKeyBefore", [](Plan& s) { return std::int64_t(s.plan.redoesFromKeyBefore()); },
     0},
    {"RedoMarkedForMoveOnly",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.run.readPlace = 39;
       const std::size_t group = s.plan.markRedoGroup();
       const bool thisMove = s.plan.kindFor(group, 1) == DecoderKind::Exact;
       s.plan.beginMove();
       return std::int64_t(thisMove && s.plan.kindFor(group, 1) == DecoderKind::Fast);
     },
     1},
    // Damage without a picture sends the fast decoder's group to the exact
    // one, where the demuxer can start there, outside a plain decoding.
    {"FastDamageRedone", [](Plan& s) { return std::int64_t(s.plan.mayRedoGroup(DecoderKind::Fast)); }, 1},
    {"ExactDamageGoesOn", [](Plan& s) { return std::int64_t(s.plan.mayRedoGroup(DecoderKind::Exact)); },
     0},
    {"PlainGoesOn",
     [](Plan& s) {
       s.plan.move.plain = true;
       return std::int64_t(s.plan.mayRedoGroup(DecoderKind::Fast));
     },
     0},
    {"UnstartableRedoneFromKeyBefore",
     [](Plan& s) {
       s.plan.markUnstartable(1);
       return std::int64_t(s.plan.mayRedoGroup(DecoderKind::Fast));
     },
     1},
    {"UnstartableWithGroupBeforeGoesOn",
     [](Plan& s) {
       s.plan.markUnstartable(0);
       s.plan.markUnstartable(1);
       return std::int64_t(s.plan.mayRedoGroup(DecoderKind::Fast));
     },
     0},
    // The fast decoder stops before a later group that needs the exact one,
    // and records where.
    {"StopsBeforeExactGroup",
     [](Plan& s) {
       s.plan.move.want = 3;
       s.plan.move.run.group = 0;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Fast, 12)) * 10 +
              s.plan.move.run.stopAt;
     },
     11},
    // The exact decoder stops before a later closed group's keyframe once
    // for a frame (it may hold the group before's last pictures until then),
    // and not in a decoding that takes what comes.
    {"ExactDecoderStopsOnceForAFrame",
     [](Plan& s) {
       s.plan.move.want = 3;
       s.plan.move.run.group = 0;
       const bool first = s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 24);
       s.plan.move.run.stopAt = -1;
       return std::int64_t(first) * 10 + s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 24);
     },
     10},
    {"ExactDecoderStopsAgainForTheNextFrame",
     [](Plan& s) {
       s.plan.move.want = 3;
       s.plan.move.run.group = 0;
       s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 24);
       s.plan.move.want = 4;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 24));
     },
     1},
    // For one frame, the exact decoder stops again before a later group's
    // keyframe than the last it stopped before (a decoding started at a
    // later group for a frame that brought no picture keeps that group's
    // frames, the last of which it may hold until then), never before an
    // earlier one or the same.
    {"ExactDecoderStopsForAFrameBeforeEachLaterGroup",
     [](Plan& s) {
       s.plan.move.want = 3;
       s.plan.move.run.group = 0;
       const bool first = s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 24);
       s.plan.move.run.stopAt = -1;
       s.plan.move.run.group = 2;
       const bool later = s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 39);
       s.plan.move.run.stopAt = -1;
       s.plan.move.run.group = 0;
       const bool earlier = s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 24);
       return std::int64_t(first) * 100 + std::int64_t(later) * 10 + earlier;
     },
     110},
    // A decoding begun at the keyframe before for a frame runs on; one
    // started afresh at a later group for it stops as any other.
    {"RetriedForStartedAtALaterGroupStops",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       s.plan.move.run.startedAt = 2;
       s.plan.move.run.group = 2;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 39));
     },
     1},
    {"PlainExactDoesNotStop",
     [](Plan& s) {
       s.plan.move.run.group = 0;
       s.plan.move.plain = true;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Exact, 12));
     },
     0},
    // A decoding that ended having let the wanted frame's group go starts
    // at that group, where it can.
    {"EndStartsWantedGroup",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.run.group = 1;
       return std::int64_t(s.plan.startsWantedGroupAtEnd());
     },
     1},
    {"EndInWantedGroupDoesNotStart",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.run.group = 2;
       return std::int64_t(s.plan.startsWantedGroupAtEnd());
     },
     0},
    {"EndUnstartableWantedGroupDoesNotStart",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.run.group = 1;
       s.plan.markUnstartable(2);
       return std::int64_t(s.plan.startsWantedGroupAtEnd());
     },
     0},
    {"EndPlainDoesNotStart",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.move.run.group = 1;
       s.plan.move.plain = true;
       return std::int64_t(s.plan.startsWantedGroupAtEnd());
     },
     0},
    {"NotAKeyDoesNotStop",
     [](Plan& s) {
       s.plan.move.run.group = 0;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Fast, -1));
     },
     0},
    {"OwnGroupDoesNotStop",
     [](Plan& s) { return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Fast, 12)); }, 0},
    {"RetriedRunsOn",
     [](Plan& s) {
       s.plan.move.run.group = 0;
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Fast, 12));
     },
     0},
    {"UndamagedDoesNotStop",
     [](Plan& s) {
       s.plan.move.run.group = 0;
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Fast, 24));
     },
     0},
    {"UnstartableDoesNotStop",
     [](Plan& s) {
       s.plan.move.run.group = 0;
       s.plan.markUnstartable(1);
       return std::int64_t(s.plan.stopsBeforeExactGroup(DecoderKind::Fast, 12));
     },
     0},
    {"OpenGroupDoesNotStop",
     [](Plan&) {
       Plan o(16);
       o.plan.move.run.group = 0;
       return std::int64_t(o.plan.stopsBeforeExactGroup(DecoderKind::Fast, 12));
     },
     0},
    // An open group is seen 16 packets after its keyframe, not 17; without
    // times to tell, every group may be one.
    {"LeadingSixteenAfter", [](Plan&) { return std::int64_t(Plan(16).plan.leadsFramesShownBefore(1)); },
     1},
    {"LeadingSeventeenAfter",
     [](Plan&) { return std::int64_t(Plan(17).plan.leadsFramesShownBefore(1)); }, 0},
    {"NoLeading", [](Plan& s) { return std::int64_t(s.plan.leadsFramesShownBefore(1)); }, 0},
    {"NoTimesMayLead",
     [](Plan&) { return std::int64_t(Plan(0, false).plan.leadsFramesShownBefore(1)); }, 1},
    // Counted in decode order, the display order the picture headers give
    // tells, as far as times do.
    {"CountedNoLeading", [](Plan&) { return std::int64_t(Counted(0).plan.leadsFramesShownBefore(1)); }, 0},
    {"CountedLeadingSixteenAfter",
     [](Plan&) { return std::int64_t(Counted(16).plan.leadsFramesShownBefore(1)); }, 1},
    {"CountedLeadingSeventeenAfter",
     [](Plan&) { return std::int64_t(Counted(17).plan.leadsFramesShownBefore(1)); }, 0},
    // A picture of the group before whose header damage took leaves the
    // order untold; one of an earlier group, or after the keyframe, does not.
    {"CountedUnreadBeforeMayLead",
     [](Plan&) {
       Counted c(0);
       c.index.displayOfDecode[11] = -1;
       return std::int64_t(c.plan.leadsFramesShownBefore(1));
     },
     1},
    {"CountedUnreadAfterClosed",
     [](Plan&) {
       Counted c(0);
       c.index.displayOfDecode[13] = -1;
       return std::int64_t(c.plan.leadsFramesShownBefore(1));
     },
     0},
    {"CountedUnreadGroupEarlierClosed",
     [](Plan&) {
       Counted c(0);
       c.index.displayOfDecode[11] = -1;
       return std::int64_t(c.plan.leadsFramesShownBefore(2));
     },
     0},
    {"CountedClosedGroupStops",
     [](Plan&) {
       Counted c(0);
       c.plan.move.want = 3;
       return std::int64_t(c.plan.stopsBeforeExactGroup(DecoderKind::Exact, 12));
     },
     1},
    // Past the fast decoder's stop: at the stop's group where the frame
    // wanted lies there or later; else at the wanted frame's group, marked
    // for the exact decoder for this move.
    {"PastStopAtStop",
     [](Plan& s) {
       s.plan.move.run.stopAt = 2;
       s.plan.move.want = 24;
       return std::int64_t(s.plan.groupPastStop());
     },
     2},
    {"PastStopAtWanted",
     [](Plan& s) {
       s.plan.move.run.stopAt = 2;
       s.plan.move.want = 23;
       const std::size_t group = s.plan.groupPastStop();
       return std::int64_t(group) * 10 + s.plan.move.exactFor;
     },
     11},
    // A decoding from the keyframe before: where there is one, once for a
    // frame, for a frame the index lists, outside a plain decoding.
    {"KeyBeforeTried", [](Plan& s) { return std::int64_t(s.plan.canTryKeyBefore()); }, 1},
    {"NoKeyBeforeFirst",
     [](Plan& s) {
       s.plan.move.run.startedAt = 0;
       return std::int64_t(s.plan.canTryKeyBefore());
     },
     0},
    {"KeyBeforeOnce",
     [](Plan& s) {
       s.plan.move.retriedFor = 14;
       return std::int64_t(s.plan.canTryKeyBefore());
     },
     0},
    {"KeyBeforeLastFrame",
     [](Plan& s) {
       s.plan.move.want = 47;
       return std::int64_t(s.plan.canTryKeyBefore());
     },
     1},
    {"KeyBeforePastTheEnd",
     [](Plan& s) {
       s.plan.move.want = 48;
       return std::int64_t(s.plan.canTryKeyBefore());
     },
     0},
    {"KeyBeforeNotPlain",
     [](Plan& s) {
       s.plan.move.plain = true;
       return std::int64_t(s.plan.canTryKeyBefore());
     },
     0},
    // A plain decoding starts at the group before the wanted frame's, where
    // there is one the demuxer can start at.
    {"PlainFromGroupBefore", [](Plan& s) { return std::int64_t(s.plan.plainStartGroup()); }, 0},
    {"PlainNoGroupBefore",
     [](Plan& s) {
       s.plan.move.want = 3;
       return std::int64_t(s.plan.plainStartGroup());
     },
     -1},
    {"PlainGroupBeforeUnstartable",
     [](Plan& s) {
       s.plan.move.want = 30;
       s.plan.markUnstartable(1);
       return std::int64_t(s.plan.plainStartGroup());
     },
     -1},
    // The demuxer ended short of the index's last packet, or at it.
    {"EndsShort",
     [](Plan& s) {
       s.plan.move.run.readPlace = 46;
       return std::int64_t(s.plan.endsShort());
     },
     1},
    {"EndsAtLast",
     [](Plan& s) {
       s.plan.move.run.readPlace = 47;
       return std::int64_t(s.plan.endsShort());
     },
     0},
    {"EndsUnknown",
     [](Plan& s) {
       s.plan.move.run.readPlace = -1;
       return std::int64_t(s.plan.endsShort());
     },
     0},
};

class MovePlanRows : public ::testing::TestWithParam<Row> {};

TEST_P(MovePlanRows, Decides) {
  Plan s;
  EXPECT_EQ(GetParam().ask(s), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, MovePlanRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// The starts for one frame through the plan: each kind within its budget,
// then a plain decoding from the keyframe before, from the file's start,
// then the nearest frame; memory short ends in a lost video. A frame taken
// counts every budget afresh.
TEST(MovePlan, RedosForOneFrameEndAndCountAfreshOnceOneIsTaken) {
  const media::RedoBudgets b = media::kRedoBudgets;
  const std::pair<Redo, int> kinds[] = {{Redo::ExactAgain, b.exactAgain},
                                        {Redo::AtItsGroup, b.atItsGroup},
                                        {Redo::FromKeyBefore, b.fromKeyBefore},
                                        {Redo::Anew, b.anew}};
  for (const auto& [redo, budget] : kinds) {
    Plan s;
    for (int i = 0; i < budget; ++i) ASSERT_EQ(s.plan.nextStart(redo), NextStart::AsAsked);
    EXPECT_EQ(s.plan.nextStart(redo), NextStart::PlainFromKeyBefore);
    EXPECT_EQ(s.plan.nextStart(Redo::EndedShort), NextStart::PlainFromFileStart);
    EXPECT_EQ(s.plan.nextStart(Redo::EndedShort), NextStart::NearestShown);
    s.plan.took(20, 1, false);
    EXPECT_EQ(s.plan.move.want, 21);
    EXPECT_FALSE(s.plan.move.plain);
    EXPECT_EQ(s.plan.nextStart(redo), NextStart::AsAsked);
  }
  Plan s;
  for (int i = 0; i < b.allocation; ++i) ASSERT_EQ(s.plan.nextStart(Redo::Allocation), NextStart::AsAsked);
  EXPECT_EQ(s.plan.nextStart(Redo::Allocation), NextStart::Lost);
}

// A frame taken moves the decoding on into its group, unless it was taken
// from a decoding begun at the keyframe before for it.
TEST(MovePlan, TakenFrameMovesTheRunOnUnlessRetriedFor) {
  Plan s;
  s.plan.took(30, 2, true);
  EXPECT_EQ(s.plan.move.run.group, 1u);
  s.plan.took(31, 2, false);
  EXPECT_EQ(s.plan.move.run.group, 2u);
  s.plan.took(32, 1, false);
  EXPECT_EQ(s.plan.move.run.group, 2u);
}

}  // namespace
