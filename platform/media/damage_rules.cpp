#include "platform/media/damage_rules.h"

#include <algorithm>
#include <cstdlib>

namespace media {

DecoderConfig exactConfig(const CodecTraits& codec) {
  return {codec.oneThreadRejectsAfterDamage ? Threading::Slice : Threading::One, false, true};
}

DecoderConfig fastConfig(const CodecTraits& codec, bool canRestart) {
  if (!canRestart)
    return {codec.slicesOnly                   ? Threading::Slice
            : codec.sliceThreadsSkipLostSlices ? Threading::One
                                               : Threading::Auto,
            false};
  if (codec.slicesOnly) return {Threading::Slice, true, true};
  if (codec.frameThreadsAbortOnReport || codec.sliceThreadsSkipLostSlices)
    return {Threading::One, true, codec.leavesUndrawnUntold, codec.keepsGuessesPastFlush};
  return {codec.frameThreads ? Threading::Frame : Threading::Auto, true, codec.leavesUndrawnUntold,
          codec.keepsMotionPastFlush};
}

namespace {

// Steps between times are held within this many ticks either way: far more
// than any video's frames lie apart in any time base, and little enough that
// the grid's sums and multiples of a step cannot overflow (times a damaged
// file garbled reach as far as the 64 bits go).
constexpr std::int64_t kLongestStep = std::int64_t{1} << 58;

std::int64_t stepBetween(std::int64_t from, std::int64_t to) {
  std::int64_t step = 0;
  if (__builtin_sub_overflow(to, from, &step)) return to > from ? kLongestStep : -kLongestStep;
  return std::clamp(step, -kLongestStep, kLongestStep);
}

}  // namespace

std::vector<std::size_t> framesBeforeALoss(const std::vector<std::int64_t>& times) {
  std::vector<std::size_t> lost;
  if (times.size() < 3) return lost;
  std::vector<std::int64_t> steps;
  for (std::size_t i = 1; i < times.size(); ++i) steps.push_back(stepBetween(times[i - 1], times[i]));
  std::vector<std::int64_t> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const std::int64_t d = sorted[sorted.size() / 2];
  if (d <= 0) return lost;
  std::size_t onGrid = 0;
  for (std::int64_t s : steps)
    if (4 * std::abs(s - d) <= d) ++onGrid;
  if (10 * onGrid < 9 * steps.size()) return lost;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (2 * steps[i] >= 3 * d && 2 * steps[i] <= 19 * d) lost.push_back(i);
  return lost;
}

bool groupLostAPicture(const std::vector<int>& references) {
  std::vector<bool> named;
  std::ptrdiff_t unread = 0;
  for (int r : references) {
    if (r < 0 || r > 1023) {
      ++unread;
      continue;
    }
    if (static_cast<std::size_t>(r) >= named.size()) named.resize(static_cast<std::size_t>(r) + 1, false);
    named[static_cast<std::size_t>(r)] = true;
  }
  return std::count(named.begin(), named.end(), false) > unread;
}

// The exact decoder's concealment draws on what it decoded before, and a
// group may need the exact decoder: either starts afresh at the group's
// keyframe. A frame wanted that the decoding from the keyframe before was
// begun for is taken as it comes (see takenForWanted).
bool startsItsGroupAfresh(const PictureFacts& f) {
  return f.canRestart && (f.group > f.runGroup || f.runBeforeGroup) &&
         (f.decoder == DecoderKind::Exact || f.groupNeedsExact || (f.aheadOfItsKeyframe && !f.retriedForWanted)) &&
         !takenForWanted(f);
}

bool takenForWanted(const PictureFacts& f) {
  if (!f.retriedForWanted || f.index < f.wanted) return false;
  return f.index == f.wanted || (f.inWantedGroup && (f.groupBroughtNone || f.beforeItsKey));
}

bool redoAfterDamage(DecoderKind decoder, bool canRestart) {
  return canRestart && decoder == DecoderKind::Fast;
}

PictureStep judgePicture(const PictureFacts& f, bool canTryKeyBefore) {
  // The fast decoder's pictures after damage may differ from one decoding
  // to the next: nothing more is taken from it.
  if (f.damageSinceStart && redoAfterDamage(f.decoder, f.canRestart || f.canRedoFromKeyBefore))
    return PictureStep::RedoGroupExactly;
  if (f.index < 0 || f.index < f.wanted) return PictureStep::PassOver;
  // A decoding begun at the keyframe before for the frame wanted may hand
  // out a later frame of its group whose packet lies before the group's
  // keyframe ahead of the one wanted: where damage made an MPEG-2
  // B-picture read as an I-picture, the decoder hands out the reference
  // picture before it as it decodes that picture, and the B-picture decoded
  // after it, shown between the two, only then (an H.264 decoder's output
  // order that damage upset does the like). Such a frame is kept until the
  // one wanted comes; a later frame than those shows it brings none, and
  // the move lands on the first kept. So too where the group's own decoding
  // brought none of its frames from the one wanted on: begun at that false
  // I-picture, it passed over the B-picture after it, for want of the
  // picture before.
  if (f.retriedForWanted && f.index > f.wanted) {
    if (f.inWantedGroup && f.beforeItsKey && !f.keptFull) return PictureStep::KeepForLater;
    if (f.keptAny && !f.beforeItsKey) return PictureStep::LandOnFirstKept;
  }
  // A later frame than the one wanted, from a decoding started afresh at its
  // group for it: a keyframe whose header the damage changed may bring its
  // group's pictures out of order, the one wanted still to come (only past
  // the group is it known not to). The later frame is kept for when it is
  // wanted: the picture a frame shows is the first its group's decoding
  // names it, and such a decoding may name one frame twice. Once as many
  // later frames are kept as can be, or the decoding leaves the group past
  // more than a few of them, the one wanted makes no picture in this
  // decoding (a reference picture lost before it, say): the move lands on
  // the next frame that does, the first one kept. (A decoder may hold back
  // a picture whose reference was lost past many later ones: HEVC until
  // the next keyframe, H.264 whose reordering a lost I-frame upset past
  // the next keyframe's picture. Leaving the group so, the decoding first
  // decodes it once more alone, ending before the next keyframe, where the
  // decoder hands out what it holds, as a decoding of the group from its
  // keyframe does.) Past the group, the keyframe before may still bring
  // it: a frame whose packet lies before its group's keyframe in the file,
  // as where damage made a B-frame read as a keyframe, or a B-frame whose
  // later reference picture was lost, which the MPEG-1/2 decoder makes only
  // where it holds a reference picture from before the keyframe too (begun
  // at the keyframe, it passes the B-frame over as it does an open group's
  // leading ones; FFmpeg's decoding of the whole file, run on through the
  // keyframe, shows it). Tried once, after the group decoded alone; where
  // it cannot bring it, and later frames of the group are kept, the move
  // lands on the first one kept.
  // A decoding that ran on into the wanted frame's group (a step, playback)
  // keeps that group's later frames as well: a decoder may hand out a B-frame
  // before the reference picture it held back, where the next reference
  // picture's packet made none (an MPEG-2 P-picture whose header the damage
  // garbled). Having come through the keyframe before, it leaves the group
  // on the first one kept without trying from there. Leaving the group
  // where the frame wanted is one of the group's own packets, kept frames
  // or none, the group is decoded alone first: the decoder may have dropped
  // the reference picture it held as it met the next keyframe (where that
  // keyframe's packet fails, or the picture's own packet was damaged; a
  // frame shown after it in the program's order may have been kept).
  const bool looksInWantedGroup = f.startedAtWantedGroup || f.ranIntoWantedGroup;
  if (f.index > f.wanted && looksInWantedGroup && !f.retriedForWanted) {
    if (f.inWantedGroup) return f.keptFull ? PictureStep::LandOnFirstKept : PictureStep::KeepForLater;
    const bool pastFewKept = f.keptPastFew && !(f.wantedBeforeItsKey && canTryKeyBefore);
    if (f.canDecodeGroupAlone && (f.wantedHeldInItsGroup || pastFewKept)) return PictureStep::DecodeGroupAlone;
    if (canTryKeyBefore && !f.ranIntoWantedGroup) return PictureStep::TryFromKeyBefore;
    if (f.keptAny) return PictureStep::LandOnFirstKept;
  }
  // A picture of a later group than the one the decoding stands in, which
  // is to start afresh there.
  if (startsItsGroupAfresh(f)) return PictureStep::StartAtItsGroup;
  // A later frame than the one wanted: the frames between may come only
  // from a decoding begun at the keyframe before, as at the end of an open
  // group of pictures.
  if (f.index > f.wanted && canTryKeyBefore) return PictureStep::TryFromKeyBefore;
  return PictureStep::Take;
}

}  // namespace media
