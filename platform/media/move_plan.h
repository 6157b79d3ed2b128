// The decisions of a move, apart from the decoding that carries them out:
// where a decoding starts, on which decoder, what a decoded picture is for
// the move, and when the decoding starts again and where. Plain state and
// plain decisions over the index's keyframes and packets, without FFmpeg,
// so that every rule can be tried on its own (move_plan_test.cpp); the
// reader (frame_reader.h) asks it and does what it says. Used only on the
// streaming thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/damage_rules.h"
#include "platform/media/frame_index.h"
#include "platform/media/redo_plan.h"

namespace media {

// What the plan reads of the index: its keyframes by display index, its
// packets in decode order, the frames it lists, whether frames are named by
// their presentation times, and whether a decoding of the file's start makes
// the frames before the first keyframe (see
// FrameIndex::startDecodesBeforeKeys), and where frames are counted in
// decode order, the display index of each packet the picture headers give
// (FrameIndex::displayOfDecode; none, or empty, where they do not tell).
// The vectors belong to the index.
struct IndexView {
  const std::vector<KeyFrame>& keyFrames;
  const std::vector<PacketInfo>& packetList;
  std::int64_t frames = 0;
  bool timestamps = false;
  bool startsBeforeKeys = false;
  const std::vector<std::int64_t>* displayOfDecode = nullptr;

  const std::vector<KeyFrame>& keys() const { return keyFrames; }
  const std::vector<PacketInfo>& packets() const { return packetList; }
  std::int64_t frameCount() const { return frames; }
  bool timestampMode() const { return timestamps; }
  std::size_t keyBefore(std::int64_t target) const { return keyPlaceBefore(keyFrames, target); }
  // The first keyframe's frame; past the last frame where the file has no
  // keyframe (every frame comes before one).
  std::int64_t firstKeyDisplay() const { return keyFrames.empty() ? frames : keyFrames.front().display; }
};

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
  // It began at the file's first packet, before the first keyframe.
  bool fromFirstPacket = false;
  bool haveHeld = false;  // the keyframe packet a seek stopped on waits to be fed first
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
  // That decoding followed one begun at the keyframe of that frame's group
  // that brought none of the group's frames from it on (see
  // retryFromKeyBefore).
  bool groupBroughtNone = false;
  // The keyframe (its place in keys()) a decoding begun there for the frame
  // wanted ended at without any picture (see keyBeforeMadeNone), else -1.
  std::ptrdiff_t keyMadeNone = -1;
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
  // group's keyframe (see stopsBeforeExactGroup), else -1, and that group
  // (its place in keys()): for one frame it ends before each group once at
  // most, and only before a later group than the last.
  std::int64_t exactStoppedFor = -1;
  std::ptrdiff_t exactStoppedAt = -1;
  // The frame for which the group it is looked in was decoded once more
  // alone (see decodesGroupAlone), else -1.
  std::int64_t aloneFor = -1;
  bool gaveWay = false;  // the last obtainFrame stopped for a newer command
  Run run;
};

// What the plan makes of a decoded picture: the step, and the facts the
// frame is taken with.
struct PictureCall {
  PictureStep step = PictureStep::PassOver;
  std::size_t group = 0;   // the picture's group
  bool takenAsRetried = false;  // taken from a decoding begun at the keyframe before for it
  bool startsGroupAfresh = false;  // its group is to start afresh (startsItsGroupAfresh)
};

// What the decoder handed out, as the plan judges it: the picture's frame
// number (-1 for none of the index's), the decoder that made it, the damage
// it met since it started (`damaged`) and whether any was placed at or
// before the picture's own packet (`damageBefore`: see
// DecoderSet::damageReaches), and the later frames kept: as many as can be,
// this one among them, any at all, more than a few.
struct PictureSeen {
  std::int64_t index = -1;
  DecoderKind decoder = DecoderKind::Exact;
  bool damageBefore = false;
  bool damaged = false;
  bool keptFull = false;
  bool keptHolds = false;
  bool keptAny = false;
  bool keptPastFew = false;
  // The first of the later frames of the wanted frame's group set aside
  // when a decoding from the keyframe before was begun for it (see
  // setAsideStands); -1 for none.
  std::int64_t setAside = -1;
  // The latest frame this decoding gave out before this picture; -1 none.
  std::int64_t lastOutBefore = -1;
};

// The starts a move tries, in turn, for a frame: the keyframe before it,
// the one before that, the first one, then the file read from its start;
// only the last for a frame before the first keyframe that a decoding of
// the file's start makes.
struct MoveStarts {
  std::array<Origin, 4> starts;
  std::size_t count = 0;
  const Origin* begin() const { return starts.data(); }
  const Origin* end() const { return starts.data() + count; }
  const Origin& operator[](std::size_t i) const { return starts[i]; }
};

class MovePlan {
 public:
  // `indexed`: the index was built (the input can seek); `positioned`: it
  // gives frames positions the input can be sought to; `knownDamaged`: by
  // place in keys(), the groups the index shows damaged.
  MovePlan(IndexView index, bool indexed, bool positioned, std::vector<bool> knownDamaged);

  Move move;

  bool positioned() const { return positioned_; }
  std::size_t groupOf(std::int64_t index) const { return index_.keyBefore(index); }

  // A move begins: nothing tried yet for its frame.
  void beginMove();
  // The frame `index` of `group` was taken: the next is wanted, with its
  // redos counted afresh.
  void took(std::int64_t index, std::size_t group, bool retriedFor);

  // The decoder a decoding from `from` starts on, the fast one running
  // `frameThreads` frame threads (1 for none).
  DecoderKind decoderFor(Origin from, int frameThreads) const;
  DecoderKind kindFor(std::size_t place, int frameThreads) const;
  // Whether frame `target` lies before the first keyframe's and comes from
  // a decoding of the file's start.
  bool beforeKeys(std::int64_t target) const;
  // The first frame a move to `target` can show (frames before the first
  // keyframe do not decode, unless a decoding of the file's start makes
  // them).
  std::int64_t firstShowable(std::int64_t target) const;
  // The keyframe's frame a start at `from` for `target` reads up to: the
  // one at `from`, or from the file's start the first keyframe's, or the
  // file's first packet (0) for a frame before it that decodes.
  std::int64_t firstKeyOf(Origin from, std::int64_t target) const;
  // The starts tried for a move to `target`.
  MoveStarts startsFor(std::int64_t target) const;
  // Whether the decoding under way, which is to bring `next` at the
  // earliest, brings `target` without a start of its own.
  bool decodesOnTo(std::int64_t target, std::int64_t next) const;

  // What a decoded picture is for the move.
  PictureCall judge(const PictureSeen& seen) const;
  // Whether a decoding that ended (or left the group) with later frames
  // kept (`keptAny`; more than a few: `keptPastFew`), without the frame
  // wanted, lands on the first of them.
  bool landsOnFirstKept(bool keptAny, bool keptPastFew) const;
  // Whether frame `index` may be one whose packet comes before its group's
  // keyframe in the file (see KeyFrame::shownAfterFromBefore).
  bool beforeItsKey(std::int64_t index) const;
  // Whether frame `frame`'s packet lies among the group at `place`'s own
  // (frames counted in decode order).
  bool packetInGroup(std::int64_t frame, std::size_t place) const;
  // Whether the decoding under way, begun before the wanted frame's group,
  // ran on into it (a frame of it was taken from it).
  bool ranIntoWantedGroup() const;
  // Whether a decoding that left the group it looks in for the frame wanted
  // past more than a few later frames kept, without it, decodes that group
  // once more alone: on the exact decoder, ending before the next group's
  // keyframe whatever frames the packets after it show before it, so the
  // decoder hands out the pictures it still holds, as a decoding of the
  // group from its keyframe does. Once for a frame, not in a decoding that
  // takes what comes, and where the demuxer can start at both groups.
  bool decodesGroupAlone() const;
  // Begins that decoding: the group it starts at.
  std::size_t markGroupAlone();
  // Whether that decoding ended without the frame wanted, later frames
  // kept (`keptAny`), and the keyframe before has been tried for it: the
  // move lands on the first of them.
  bool landsAfterGroupAlone(bool keptAny) const;
  // Whether a decoding that ended, having let the wanted frame's group go
  // to start it afresh, starts at that group.
  bool startsWantedGroupAtEnd() const;
  bool leadsRunStart(std::int64_t index) const;
  // Damage met by the decoder of `decoder` (`damaged`: since it started).
  void noteExactDamage(DecoderKind decoder, bool damaged);
  bool fedTheGroupAfter(std::size_t group) const;
  std::size_t redoGroup() const;
  // Whether the group redoGroup names is one the demuxer cannot start at,
  // after one it can.
  bool redoesFromKeyBefore() const;
  // The group the decoding starts again at, on the exact decoder, after
  // damage: redoGroup's, marked for the exact decoder (for this move, or
  // for good), or the keyframe before it (redoesFromKeyBefore), marked for
  // this move.
  std::size_t markRedoGroup();
  bool mayRedoGroup(DecoderKind decoder) const;
  bool stopsBeforeExactGroup(DecoderKind decoder, std::int64_t keyDisplay);
  bool leadsFramesShownBefore(std::size_t place) const;
  // The group the decoding goes on at past the fast decoder's stop.
  std::size_t groupPastStop();
  bool canTryKeyBefore() const;
  // A decoding from the keyframe before is begun for the frame wanted;
  // `keptAny`: the decoding it follows kept later frames of the group.
  void retryFromKeyBefore(bool keptAny);
  // Whether the decoding under way, begun at the keyframe before the wanted
  // frame's group for it, ended without any picture: that keyframe makes
  // none either (VP8's decoder makes none after a keyframe that makes none,
  // until one that does), so no start at a keyframe from there on brings
  // the frame wanted. It is noted, and the decoding goes on to the starts
  // that take what comes, the first of them before that keyframe.
  bool keyBeforeMadeNone();
  // Whether `setAside` (-1 for none), the first later frame of the wanted
  // frame's group that its decoding brought, set aside when a decoding
  // from the keyframe before was begun for the frame wanted, is where the
  // move lands once that decoding brings it or a later frame, or ends,
  // without the one wanted.
  bool setAsideStands(std::int64_t setAside) const;
  // The group a decoding taking what comes starts at before the wanted
  // frame's (before the keyframe that made no picture, where one did),
  // where there is one the demuxer can start at; else -1.
  std::ptrdiff_t plainStartGroup() const;
  bool startable(std::size_t group) const { return !unstartable_[group]; }
  void markUnstartable(std::size_t group) { unstartable_[group] = true; }
  // The next start for a redo of `kind`, counted into the move's tries.
  NextStart nextStart(Redo kind);
  bool endsShort() const;

 private:
  std::size_t groupLookedIn() const;
  bool retriedForWanted() const;
  bool startedWhereLooking() const;
  // The decoding under way is the group's alone for the frame wanted.
  bool decodingGroupAlone() const;

  IndexView index_;
  const bool indexed_;
  const bool positioned_;
  // By place in keys(): the groups known to need the exact decoder (damage
  // was met in them), and those the demuxer could not start at.
  std::vector<bool> needsExact_;
  std::vector<bool> unstartable_;
};

}  // namespace media
