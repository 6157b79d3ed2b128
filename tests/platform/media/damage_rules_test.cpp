// The rules by which the decoding of a move judges each picture, and the
// decoders each kind of codec gets.
#include "platform/media/damage_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using media::CodecTraits;
using media::DecoderKind;
using media::PictureFacts;
using media::PictureStep;
using media::Threading;

struct PictureCase {
  const char* name;
  PictureFacts facts;
  bool canTryKeyBefore;
  PictureStep step;
};

PictureFacts facts(std::int64_t index, std::int64_t wanted, std::size_t group, std::size_t runGroup,
                   DecoderKind decoder) {
  PictureFacts f;
  f.index = index;
  f.wanted = wanted;
  f.group = group;
  f.runGroup = runGroup;
  f.decoder = decoder;
  return f;
}

PictureFacts with(PictureFacts f, bool damage, bool needsExact = false, bool retried = false,
                  bool canRestart = true) {
  f.damageSinceStart = damage;
  f.groupNeedsExact = needsExact;
  f.retriedForWanted = retried;
  f.canRestart = canRestart;
  return f;
}

// A decoding started afresh at the group of the frame wanted; `inWantedGroup`
// where the picture lies in that group.
PictureFacts started(PictureFacts f, bool inWantedGroup) {
  f.startedAtWantedGroup = true;
  f.inWantedGroup = inWantedGroup;
  return f;
}

// The demuxer cannot start at the group to decode again, but can at the
// keyframe before it.
PictureFacts redoableBefore(PictureFacts f) {
  f.canRedoFromKeyBefore = true;
  return f;
}

// A decoding begun at the keyframe before for the frame wanted, the picture
// in that frame's group (`inWantedGroup`), after the group's own decoding
// brought none of its frames from the one wanted on (`broughtNone`).
PictureFacts retriedFor(PictureFacts f, bool inWantedGroup, bool broughtNone) {
  f.retriedForWanted = true;
  f.inWantedGroup = inWantedGroup;
  f.groupBroughtNone = broughtNone;
  return f;
}

// A picture whose packet may lie before its group's keyframe in the file.
PictureFacts packetBeforeItsKey(PictureFacts f) {
  f.beforeItsKey = true;
  return f;
}

// A decoding begun before the group of the frame wanted that ran on into
// it; `inWantedGroup` where the picture lies in that group.
PictureFacts ranInto(PictureFacts f, bool inWantedGroup) {
  f.ranIntoWantedGroup = true;
  f.inWantedGroup = inWantedGroup;
  return f;
}

PictureFacts keptFull(PictureFacts f) {
  f.keptAny = true;
  f.keptFull = true;
  return f;
}

PictureFacts keptSome(PictureFacts f) {
  f.keptAny = true;
  return f;
}

PictureFacts keptPastFew(PictureFacts f) {
  f.keptAny = true;
  f.keptPastFew = true;
  return f;
}

// The group looked in may still be decoded once more alone.
PictureFacts aloneLeft(PictureFacts f) {
  f.canDecodeGroupAlone = true;
  return f;
}

PictureFacts heldInItsGroup(PictureFacts f) {
  f.wantedHeldInItsGroup = true;
  return f;
}

const PictureCase kPictureCases[] = {
    {"TheFrameWanted", facts(20, 20, 1, 1, DecoderKind::Fast), false, PictureStep::Take},
    {"AnEarlierFrame", facts(18, 20, 1, 1, DecoderKind::Fast), false, PictureStep::PassOver},
    {"APictureWithoutANumber", facts(-1, 20, 1, 1, DecoderKind::Exact), false, PictureStep::PassOver},
    // Damage on the fast decoder: nothing more is taken from it, not even
    // the frame wanted.
    {"DamageOnTheFastDecoder", with(facts(20, 20, 1, 1, DecoderKind::Fast), true), false,
     PictureStep::RedoGroupExactly},
    {"DamageOnTheFastDecoderBeforeTheFrameWanted", with(facts(3, 20, 0, 0, DecoderKind::Fast), true),
     false, PictureStep::RedoGroupExactly},
    // The exact decoder's damage is the picture's own.
    {"DamageOnTheExactDecoder", with(facts(20, 20, 1, 1, DecoderKind::Exact), true), false,
     PictureStep::Take},
    // A pipe cannot be decoded again: damage is concealed as it comes.
    {"DamageWhereNothingCanRestart", with(facts(20, 20, 1, 1, DecoderKind::Fast), true, false, false, false),
     false, PictureStep::Take},
    // A group the demuxer cannot start at, after one it can: damage on the
    // fast decoder goes back to the keyframe before; the exact decoder's
    // damage is the picture's own.
    {"DamageWhereOnlyTheKeyframeBeforeCanStart",
     redoableBefore(with(facts(20, 20, 1, 1, DecoderKind::Fast), true, false, false, false)), false,
     PictureStep::RedoGroupExactly},
    {"DamageOnTheExactDecoderWhereOnlyTheKeyframeBeforeCanStart",
     redoableBefore(with(facts(20, 20, 1, 1, DecoderKind::Exact), true, false, false, false)), false,
     PictureStep::Take},
    // Into the next group: the fast decoder runs on, the exact one starts
    // afresh there, and so does any decoder entering a group that needs the
    // exact one.
    {"TheFastDecoderRunsOn", facts(24, 24, 2, 1, DecoderKind::Fast), false, PictureStep::Take},
    {"TheExactDecoderStartsAfresh", facts(24, 24, 2, 1, DecoderKind::Exact), false,
     PictureStep::StartAtItsGroup},
    {"EnteringAGroupThatNeedsTheExactDecoder", with(facts(24, 24, 2, 1, DecoderKind::Fast), false, true),
     false, PictureStep::StartAtItsGroup},
    {"TheExactDecoderWhereNothingCanRestart",
     with(facts(24, 24, 2, 1, DecoderKind::Exact), false, false, false, false), false, PictureStep::Take},
    // The frame a try from the keyframe before was begun for is taken as it
    // comes; a later one goes to a fresh start at its own keyframe.
    {"TheFrameRetriedFor", with(facts(24, 24, 2, 1, DecoderKind::Exact), false, false, true), false,
     PictureStep::Take},
    {"ALaterFrameThanTheOneRetriedFor", with(facts(25, 24, 2, 1, DecoderKind::Exact), false, false, true),
     false, PictureStep::StartAtItsGroup},
    // Where the group's own decoding brought none of its frames from the
    // one wanted on (VP9 whose keyframe damage left without a picture, the
    // exact decoder refusing the rest of the group), a later frame of that
    // group is taken as the decoding run on through the keyframe brings it;
    // not where the own decoding brought some, nor one of a later group.
    {"ALaterFrameOfAGroupThatBroughtNoneRetriedFor",
     retriedFor(facts(25, 24, 2, 1, DecoderKind::Exact), true, true), false, PictureStep::Take},
    {"ALaterFrameOfAGroupThatBroughtSomeRetriedFor",
     retriedFor(facts(25, 24, 2, 1, DecoderKind::Exact), true, false), false, PictureStep::StartAtItsGroup},
    // A later frame of the group whose packet lies before the group's
    // keyframe may come ahead of the one wanted (damage made a B-picture
    // read as an I-picture: the decoder hands out the reference picture
    // before it first): it is kept while the one wanted may still come. A
    // later frame than those, or one of the next group, shows it brings
    // none: the move lands on the first kept. So too after the group's own
    // decoding brought none (begun at the false I-picture, it passed over
    // the B-picture after it). With the kept full, the frame is taken as it
    // comes.
    {"AFrameBeforeItsKeyRetriedForAnEarlierOne",
     packetBeforeItsKey(retriedFor(facts(25, 24, 2, 1, DecoderKind::Fast), true, false)), false,
     PictureStep::KeepForLater},
    {"AFrameBeforeItsKeyRetriedForAnEarlierOneWithTheKeptFull",
     keptFull(packetBeforeItsKey(retriedFor(facts(25, 24, 2, 1, DecoderKind::Fast), true, false))), false,
     PictureStep::Take},
    {"AFrameBeforeItsKeyRetriedForAnEarlierOneInAGroupThatBroughtNone",
     packetBeforeItsKey(retriedFor(facts(25, 24, 2, 1, DecoderKind::Fast), true, true)), false,
     PictureStep::KeepForLater},
    {"AFramePastThoseKeptRetriedForInAGroupThatBroughtNone",
     keptSome(retriedFor(facts(27, 24, 2, 1, DecoderKind::Fast), true, true)), false,
     PictureStep::LandOnFirstKept},
    {"AFramePastThoseKeptRetriedFor", keptSome(retriedFor(facts(27, 24, 2, 1, DecoderKind::Fast), true, false)),
     false, PictureStep::LandOnFirstKept},
    {"AFrameOfTheNextGroupPastThoseKeptRetriedFor",
     keptSome(retriedFor(facts(36, 24, 3, 1, DecoderKind::Exact), false, false)), false,
     PictureStep::LandOnFirstKept},
    {"AFrameOfTheNextGroupRetriedForOneThatBroughtNone",
     retriedFor(facts(36, 24, 3, 1, DecoderKind::Exact), false, true), false, PictureStep::StartAtItsGroup},
    // Frames were passed over: the keyframe before may bring them.
    {"ALaterFrameThanTheOneWanted", facts(22, 20, 1, 1, DecoderKind::Fast), true,
     PictureStep::TryFromKeyBefore},
    {"ALaterFrameWithNoKeyframeBeforeToTry", facts(22, 20, 1, 1, DecoderKind::Fast), false,
     PictureStep::Take},
    // A decoding started afresh at the group of the frame wanted: a later
    // frame of that group is kept, the one wanted may still come (a damaged
    // keyframe brings its group out of order); past the group it has not
    // come, and the keyframe before may bring it.
    {"ALaterFrameOfTheGroupStartedFor", started(facts(22, 20, 1, 1, DecoderKind::Exact), true), true,
     PictureStep::KeepForLater},
    // Once as many later frames are kept as can be, the one wanted makes no
    // picture: the move lands on the first one kept (a lost reference
    // picture in an AVI left the frame wanted without one).
    {"ALaterFrameOfTheGroupStartedForWithTheKeptFull",
     keptFull(started(facts(22, 20, 1, 1, DecoderKind::Fast), true)), true,
     PictureStep::LandOnFirstKept},
    {"AFrameOfTheNextGroupStartedFor", started(facts(30, 20, 2, 1, DecoderKind::Exact), false), true,
     PictureStep::TryFromKeyBefore},
    // Past the group with later frames of it kept, the keyframe before may
    // still bring the one wanted (its packet may lie before the group's
    // keyframe); where it cannot, the one wanted made no picture in its
    // group's decoding (a B-frame last in its group whose later reference
    // picture was lost): the move lands on the first one kept, on either
    // decoder, rather than on the next group's frame.
    {"AFrameOfTheNextGroupWithLaterFramesKept",
     keptSome(started(facts(30, 20, 2, 1, DecoderKind::Exact), false)), true, PictureStep::TryFromKeyBefore},
    {"AFrameOfTheNextGroupWithLaterFramesKeptAndNoKeyframeBefore",
     keptSome(started(facts(24, 20, 2, 1, DecoderKind::Fast), false)), false, PictureStep::LandOnFirstKept},
    {"AFrameOfTheNextGroupWithLaterFramesKeptOnTheExactDecoder",
     keptSome(started(facts(24, 20, 2, 1, DecoderKind::Exact), false)), false, PictureStep::LandOnFirstKept},
    // Leaving the group past more than a few later frames kept, without the
    // one wanted, once it was decoded alone (HEVC holds back a picture whose
    // reference was lost until the next keyframe; where it never comes): the
    // keyframe before may still bring it (an MPEG-2 B-frame whose later
    // reference picture was lost is made only from a reference picture
    // before its group's keyframe), and once that was tried, or where there
    // is none, the first one kept.
    {"AFrameOfTheNextGroupPastAFewKept",
     keptPastFew(started(facts(30, 20, 2, 1, DecoderKind::Exact), false)), true,
     PictureStep::TryFromKeyBefore},
    {"AFrameOfTheNextGroupPastAFewKeptKeyBeforeTried",
     keptPastFew(started(facts(30, 20, 2, 1, DecoderKind::Exact), false)), false,
     PictureStep::LandOnFirstKept},
    // A decoding that ran on into the group of the frame wanted (a step,
    // playback) keeps a later frame of it as one started there does (an
    // MPEG-2 B-frame handed out before the P-picture held back); leaving the
    // group with any kept it lands on the first, having come through the
    // keyframe before; with none kept it goes on as before.
    {"ALaterFrameOfTheGroupRunInto", ranInto(facts(22, 20, 1, 1, DecoderKind::Fast), true), true,
     PictureStep::KeepForLater},
    {"AFrameOfTheNextGroupRunIntoWithLaterFramesKept",
     keptSome(ranInto(facts(30, 20, 2, 1, DecoderKind::Fast), false)), true, PictureStep::LandOnFirstKept},
    {"AFrameOfTheNextGroupRunIntoWithNoneKept", ranInto(facts(30, 20, 2, 1, DecoderKind::Fast), false), true,
     PictureStep::TryFromKeyBefore},
    // Where the group may still be decoded alone, ending before the next
    // keyframe (H.264 whose reordering a lost I-frame upset hands out a
    // picture held back only at an end), that comes first; within the group,
    // or with few kept, the rules stand.
    {"AFrameOfTheNextGroupPastAFewKeptGroupAloneLeft",
     aloneLeft(keptPastFew(started(facts(30, 20, 2, 1, DecoderKind::Exact), false))), true,
     PictureStep::DecodeGroupAlone},
    {"AFrameOfTheNextGroupFewKeptGroupAloneLeft",
     aloneLeft(keptSome(started(facts(30, 20, 2, 1, DecoderKind::Exact), false))), true,
     PictureStep::TryFromKeyBefore},
    // A frame of the next group, where the frame wanted is one of its
    // group's own packets (an MPEG-1/2 reference picture the decoder
    // dropped as it met the next keyframe): the group alone first, on a
    // start or a step, later frames kept or none (a damaged P-picture's
    // packet that held a B-picture's slices too: the P-picture shown
    // before it was kept); where it was decoded alone already, the rules
    // stand.
    {"AFrameOfTheNextGroupWithTheWantedHeldInItsGroup",
     heldInItsGroup(aloneLeft(started(facts(30, 29, 2, 1, DecoderKind::Exact), false))), true,
     PictureStep::DecodeGroupAlone},
    {"AFrameOfTheNextGroupRunIntoWithTheWantedHeldInItsGroup",
     heldInItsGroup(aloneLeft(ranInto(facts(30, 29, 2, 1, DecoderKind::Fast), false))), true,
     PictureStep::DecodeGroupAlone},
    {"AFrameOfTheNextGroupWithTheWantedHeldInItsGroupDecodedAlone",
     heldInItsGroup(started(facts(30, 29, 2, 1, DecoderKind::Exact), false)), true,
     PictureStep::TryFromKeyBefore},
    {"AFrameOfTheNextGroupWithTheWantedHeldInItsGroupAndSomeKept",
     keptSome(heldInItsGroup(aloneLeft(started(facts(30, 29, 2, 1, DecoderKind::Exact), false)))), true,
     PictureStep::DecodeGroupAlone},
    {"AFrameOfTheNextGroupRunIntoWithTheWantedHeldInItsGroupAndSomeKept",
     keptSome(heldInItsGroup(aloneLeft(ranInto(facts(30, 29, 2, 1, DecoderKind::Fast), false)))), true,
     PictureStep::DecodeGroupAlone},
    {"AFrameOfTheNextGroupWithTheWantedHeldInItsGroupAndSomeKeptDecodedAlone",
     keptSome(heldInItsGroup(started(facts(30, 29, 2, 1, DecoderKind::Exact), false))), true,
     PictureStep::TryFromKeyBefore},
    {"AFrameOfTheNextGroupRunIntoWithTheWantedHeldInItsGroupAndSomeKeptDecodedAlone",
     keptSome(heldInItsGroup(ranInto(facts(30, 29, 2, 1, DecoderKind::Fast), false))), true,
     PictureStep::LandOnFirstKept},
    {"ALaterFrameOfTheGroupKeptFullGroupAloneLeft",
     aloneLeft(keptFull(started(facts(22, 20, 1, 1, DecoderKind::Exact), true))), false,
     PictureStep::LandOnFirstKept},
    {"ALaterFrameOfTheGroupRetriedFor",
     started(with(facts(22, 20, 1, 1, DecoderKind::Exact), false, false, true), true), false,
     PictureStep::Take},
};

class JudgePicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(JudgePicture, DecidesOneStepPerPicture) {
  const PictureCase& c = GetParam();
  EXPECT_EQ(media::judgePicture(c.facts, c.canTryKeyBefore), c.step);
}

INSTANTIATE_TEST_SUITE_P(Cases, JudgePicture, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.name);
                         });

// A picture past the group the decoding stands in starts its group afresh
// on the exact decoder, or where its group needs that one; the fast decoder
// runs on, as does a pipe's, and the frame retried for is taken as it
// comes. A move that lands on a frame kept keeps such a picture only where
// its group does not start afresh. A decoding begun at the file's first
// packet stands before the first group: its exact decoder's concealment of
// that group's damage drew on the pictures before the keyframe (a HEVC
// recording cut mid-group, one packet lost after its first keyframe, showed
// other pictures stepped onto forward than back).
TEST(StartsItsGroupAfresh, OnlyALaterGroupOnTheExactDecoderOrOneThatNeedsIt) {
  PictureFacts beforeGroup = facts(37, 37, 0, 0, DecoderKind::Exact);
  beforeGroup.runBeforeGroup = true;
  EXPECT_TRUE(media::startsItsGroupAfresh(beforeGroup));
  beforeGroup.decoder = DecoderKind::Fast;
  EXPECT_FALSE(media::startsItsGroupAfresh(beforeGroup));
  EXPECT_TRUE(media::startsItsGroupAfresh(facts(24, 20, 2, 1, DecoderKind::Exact)));
  EXPECT_TRUE(media::startsItsGroupAfresh(with(facts(24, 20, 2, 1, DecoderKind::Fast), false, true)));
  EXPECT_FALSE(media::startsItsGroupAfresh(facts(24, 20, 2, 1, DecoderKind::Fast)));
  EXPECT_FALSE(media::startsItsGroupAfresh(facts(22, 20, 1, 1, DecoderKind::Exact)));
  EXPECT_FALSE(media::startsItsGroupAfresh(
      with(facts(24, 20, 2, 1, DecoderKind::Exact), false, false, false, false)));
  EXPECT_FALSE(media::startsItsGroupAfresh(with(facts(24, 24, 2, 1, DecoderKind::Exact), false, false, true)));
  EXPECT_FALSE(media::startsItsGroupAfresh(retriedFor(facts(25, 24, 2, 1, DecoderKind::Exact), true, true)));
  EXPECT_TRUE(media::startsItsGroupAfresh(retriedFor(facts(25, 24, 2, 1, DecoderKind::Exact), true, false)));
  EXPECT_TRUE(media::startsItsGroupAfresh(retriedFor(facts(36, 24, 3, 1, DecoderKind::Exact), false, true)));
}

// Taken as it comes from a decoding begun at the keyframe before for the
// frame wanted: that frame, and where the group's own decoding brought
// none of its frames from it on, a later frame of the group; never an
// earlier frame, nor one of another decoding.
TEST(TakenForWanted, TheFrameWantedOrALaterOneOfAGroupThatBroughtNone) {
  EXPECT_TRUE(media::takenForWanted(retriedFor(facts(24, 24, 2, 1, DecoderKind::Exact), true, false)));
  EXPECT_TRUE(media::takenForWanted(retriedFor(facts(25, 24, 2, 1, DecoderKind::Exact), true, true)));
  EXPECT_FALSE(media::takenForWanted(retriedFor(facts(25, 24, 2, 1, DecoderKind::Exact), true, false)));
  EXPECT_FALSE(media::takenForWanted(retriedFor(facts(23, 24, 1, 1, DecoderKind::Exact), false, true)));
  EXPECT_FALSE(media::takenForWanted(retriedFor(facts(36, 24, 3, 1, DecoderKind::Exact), false, true)));
  EXPECT_FALSE(media::takenForWanted(facts(24, 24, 2, 1, DecoderKind::Exact)));
}

// Damage met without a picture sends only the fast decoder of a video that
// can be decoded again to the exact one.
TEST(RedoAfterDamage, OnlyTheFastDecoderWhereTheVideoCanRestart) {
  EXPECT_TRUE(media::redoAfterDamage(DecoderKind::Fast, true));
  EXPECT_FALSE(media::redoAfterDamage(DecoderKind::Exact, true));
  EXPECT_FALSE(media::redoAfterDamage(DecoderKind::Fast, false));
}

struct ConfigCase {
  const char* name;
  CodecTraits codec;
  bool canRestart;
  Threading fast;
  bool fastReports;
  Threading exact;
  bool fastClears = false;
  bool fastOpensAfresh = false;
};

const ConfigCase kConfigCases[] = {
    // H.264: frame threads that report damage; one thread exactly.
    {"FrameThreads", {true, false, false}, true, Threading::Frame, true, Threading::One},
    // VP9: slices either way (one thread rejects the frames after a damaged
    // one that slice threads decode).
    {"SlicesEitherWay", {true, true, false, true}, true, Threading::Slice, true, Threading::Slice,
     true},
    // VP8: slices that report damage, one thread exactly (slice threads
    // reject the frames after a damaged one that one thread decodes). Both
    // VP8's and VP9's fast decoders clear their buffers: they run on over
    // damage they do not report.
    {"SlicesThatReport", {true, true, false, false}, true, Threading::Slice, true, Threading::One,
     true},
    // MPEG-4 (DivX, Xvid): its frame threads abort when told to report
    // damage; it keeps what it guessed from damage past a flush, and its
    // fast decoder is opened afresh at every start.
    {"FrameThreadsThatAbort", {true, false, true}, true, Threading::One, true, Threading::One},
    {"KeepsGuessesPastFlush", {true, false, true, false, false, false, true}, true, Threading::One, true,
     Threading::One, false, true},
    // HEVC: frame threads that report damage and clear their buffers (it
    // leaves parts of a picture undrawn untold).
    {"FrameThreadsThatLeaveUndrawnUntold", {true, false, false, false, false, false, false, true}, true,
     Threading::Frame, true, Threading::One, true},
    // Others without frame threads: the codec's own threads.
    {"NoFrameThreads", {false, false, false}, true, Threading::Auto, true, Threading::One},
    // H.263: its own threads, opened afresh at every start (it keeps what
    // its advanced prediction reads past a flush).
    {"KeepsMotionPastFlush", {false, false, false, false, false, false, false, false, true}, true, Threading::Auto,
     true, Threading::One, false, true},
    // MPEG-1/2: its slice threads leave a lost slice undrawn, untold; one
    // thread each, in a pipe too. Its fast decoder clears its buffers (a
    // damaged picture header leaves parts of a picture undrawn, untold).
    {"SlicesThatSkipLostOnes", {false, false, false, false, false, true, false, true}, true, Threading::One,
     true, Threading::One, true},
    {"APipeOfSlicesThatSkipLostOnes", {false, false, false, false, false, true, false, true}, false,
     Threading::One, false, Threading::One},
    // A pipe: one decoder that conceals.
    {"APipe", {true, false, false}, false, Threading::Auto, false, Threading::One},
};

class DecoderConfigs : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DecoderConfigs, FollowTheCodec) {
  const ConfigCase& c = GetParam();
  const media::DecoderConfig fast = media::fastConfig(c.codec, c.canRestart);
  const media::DecoderConfig exact = media::exactConfig(c.codec);
  EXPECT_EQ(fast.threading, c.fast);
  EXPECT_EQ(fast.reportsDamage, c.fastReports);
  EXPECT_EQ(fast.clearsBuffers, c.fastClears);
  EXPECT_EQ(fast.opensAfresh, c.fastOpensAfresh);
  EXPECT_EQ(exact.threading, c.exact);
  EXPECT_FALSE(exact.reportsDamage);
  EXPECT_TRUE(exact.clearsBuffers);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderConfigs, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                           return std::string(info.param.name);
                         });


struct LossCase {
  const char* name;
  std::vector<std::int64_t> times;
  std::vector<std::size_t> before;  // the places after which frames are lost
};

// 25 frames a second in a time base of 1/90000 (3600 a frame) and 29.97 in
// milliseconds (33 and 34 in turn).
std::vector<std::int64_t> grid(std::int64_t step, int count, std::vector<int> lost = {}) {
  std::vector<std::int64_t> times;
  for (int i = 0; i < count; ++i)
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) times.push_back(step * i);
  return times;
}

std::vector<std::int64_t> ntscMs(int count, std::vector<int> lost = {}) {
  std::vector<std::int64_t> times;
  for (int i = 0; i < count; ++i)
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) times.push_back(i * 1001 / 30);
  return times;
}

std::vector<std::int64_t> jumped(std::vector<std::int64_t> times, std::size_t from, std::int64_t by) {
  for (std::size_t i = from; i < times.size(); ++i) times[i] += by;
  return times;
}

// Times put before the first and after the last of `times`.
std::vector<std::int64_t> withEnds(std::vector<std::int64_t> times,
                                   const std::vector<std::int64_t>& before,
                                   const std::vector<std::int64_t>& after) {
  times.insert(times.begin(), before.begin(), before.end());
  times.insert(times.end(), after.begin(), after.end());
  return times;
}

const LossCase kLossCases[] = {
    {"None", grid(3600, 100), {}},
    {"OneFrame", grid(3600, 100, {40}), {39}},
    {"AKeyframeAndTwoMore", grid(3600, 150, {100, 120, 135}), {99, 118, 132}},
    {"TwoInARow", grid(3600, 100, {40, 41}), {39}},
    {"EightInARow", grid(3600, 100, {40, 41, 42, 43, 44, 45, 46, 47}), {39}},
    {"NineInARowIsAJump", grid(3600, 100, {40, 41, 42, 43, 44, 45, 46, 47, 48}), {}},
    {"NtscInMilliseconds", ntscMs(100), {}},
    {"NtscInMillisecondsOneLost", ntscMs(100, {50}), {49}},
    {"ASpliceOf31Frames", jumped(grid(3600, 100), 60, 30 * 3600), {}},
    {"TimesOnNoGrid", {0, 1000, 1500, 4000, 4100, 7000, 9000, 9050, 12000, 15000}, {}},
    {"TooFew", {0, 7200}, {}},
    // Garbled times far off, at either end: no loss is found beside them, and
    // nothing overflows on the way.
    {"GarbledTimeOfTwoToThe62", withEnds(grid(3600, 100), {}, {std::int64_t{1} << 62}), {}},
    {"GarbledTimesAtTheLimits",
     withEnds(grid(3600, 100), {std::numeric_limits<std::int64_t>::min() + 1},
              {std::numeric_limits<std::int64_t>::max() - 1, std::numeric_limits<std::int64_t>::max()}),
     {}},
    {"NegativeTimesOneLost", jumped(grid(3600, 100, {50}), 0, -1000000), {49}},
    {"OneTimeOfTwoToThe62OneLost", withEnds(grid(3600, 100, {50}), {}, {std::int64_t{1} << 62}), {49}},
    {"HugeStepsOnly",
     {std::numeric_limits<std::int64_t>::min() + 1, -(std::int64_t{1} << 62), 0, std::int64_t{1} << 62,
      std::numeric_limits<std::int64_t>::max()},
     {}},
};

class FramesBeforeALoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(FramesBeforeALoss, FindsTheFramesMissingFromTheGrid) {
  EXPECT_EQ(media::framesBeforeALoss(GetParam().times), GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(Times, FramesBeforeALoss, ::testing::ValuesIn(kLossCases),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                           return std::string(info.param.name);
                         });

// An MPEG-1/2 group's temporal references in decode order: a whole group
// names every place up to its last, in any order, a field picture's twice;
// a place no picture names is a picture lost (the P-picture after the
// keyframe, say); the last place lost leaves no trace. A picture whose
// header tells no place (not read, or garbled past the field's reach) may
// hold any place missing.
TEST(GroupLostAPicture, FindsAPlaceNoPictureNames) {
  const struct {
    const char* name;
    std::vector<int> references;
    bool lost;
  } cases[] = {
      {"Whole", {0, 3, 1, 2, 6, 4, 5}, false},
      {"OpenWithLeadingBPictures", {2, 0, 1, 5, 3, 4}, false},
      {"FieldPictures", {0, 0, 2, 2, 1, 1}, false},
      {"TheReferenceAfterTheKeyframeLost", {0, 1, 2, 6, 4, 5}, true},
      {"ABPictureLost", {0, 3, 1, 6, 4, 5}, true},
      {"TheLastPlaceLost", {0, 3, 1, 2, 4, 5}, false},
      {"HeadersNotReadMayHoldThePlacesMissing", {0, -1, 1, -1, 6, 4, 5}, false},
      {"MorePlacesMissingThanHeadersNotRead", {0, -1, 1, 6, 4, 5}, true},
      {"GarbledPastTheFieldsReach", {0, 4000, 1, 2, 6, 4, 5}, false},
      {"Empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(media::groupLostAPicture(c.references), c.lost) << c.name;
}

}  // namespace
