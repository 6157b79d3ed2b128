// The rules by which the decoding of a move judges each picture a decoder
// hands out, and how each codec's decoders are set up. Plain functions over
// plain facts, without FFmpeg, so that every rule can be tried on its own.
//
// A frame's picture is what the exact decoder, started afresh at the
// keyframe that begins the frame's group, makes of it; a group is the run
// of frames from one keyframe the index lists (by display order) to the
// next. The exact decoder runs in the one configuration per codec that
// makes every frame FFmpeg's own decode makes, and conceals damage as that
// does. The fast decoder (frame or slice threads, told to report damage as
// an error) gives the same pictures wherever it meets no damage, and is
// used there; it may run on from one group into the next, which gives the
// pictures a start afresh gives where no damage intervenes. Where a decoder
// reports damage, by an error, a flag on a picture or a message on its own
// context, the group is decoded again, afresh, by the exact decoder, and
// is known from then on to need it. The exact decoder never runs on into
// another group: it starts afresh at each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

enum class DecoderKind { Fast, Exact };

enum class Threading {
  One,    // one thread
  Slice,  // each picture split among the cores
  Frame,  // one picture per core, decoded in turn
  Auto,   // as the codec chooses for the machine
};

struct DecoderConfig {
  Threading threading = Threading::Auto;
  bool reportsDamage = false;  // damage comes out as an error, not concealed
  // Its picture buffers are cleared before it draws in them (see
  // DecoderSet), so that parts of a picture damage kept it from drawing
  // hold the same bytes whatever it decoded before.
  bool clearsBuffers = false;
  // Opened afresh at every start rather than flushed (the exact decoder
  // always is).
  bool opensAfresh = false;
};

// What the setup of a codec's decoders depends on.
struct CodecTraits {
  bool frameThreads = false;  // the decoder can run frame threads
  // VP8, VP9: frame threads make the frames after one that failed to decode
  // from a picture never drawn; the fast decoder runs slice threads.
  bool slicesOnly = false;
  // MPEG-4 (DivX, Xvid): its frame threads abort the program when told to report
  // damage.
  bool frameThreadsAbortOnReport = false;
  // VP9: one thread rejects most frames after a damaged one up to the next
  // keyframe, which slice threads decode, the same pictures on any number
  // of them from two on; the exact decoder runs slice threads. (VP8's slice
  // threads reject frames after a damaged one that one thread decodes: its
  // exact decoder runs one thread.)
  bool oneThreadRejectsAfterDamage = false;
  // VP9: an allocation that fails as a frame's header sets up its tiles
  // leaves the decoder counting tiles it has no buffers for; closing it,
  // or decoding another frame with it, reads through a null pointer.
  bool halfBuiltAfterAllocationFailure = false;
  // MPEG-1/2: its slice threads neither conceal nor report a slice that
  // damage lost (a picture whose first row's slice code was garbled keeps
  // that row as its buffer held it, and the pictures predicted from it
  // differ from FFmpeg's own decode without a word); one thread conceals
  // it, and tells. Its decoders run one thread.
  bool sliceThreadsSkipLostSlices = false;
  // MPEG-4 Part 2: a damaged picture header makes its decoder guess the
  // width of the time code, which it keeps past a flush and tells of only
  // in a warning; the B-frames of later groups then come out otherwise
  // (their motion is scaled by times read with it). Its fast decoder, of
  // one thread and quick to open, is opened afresh at every start.
  bool keepsGuessesPastFlush = false;
  // HEVC: a slice whose end damage garbled can end early, and the rest of
  // the picture is never drawn, without a word: those parts hold what the
  // buffer held, which depends on what the decoder drew before. MPEG-1/2:
  // a P-picture whose coding extension damage took is decoded with the
  // motion range its picture header gives (the widest), a motion vector out
  // of the picture ends its slice, and the rest of the slice is never drawn,
  // told only in a log line. Their fast decoders clear their buffers as the
  // exact one does.
  bool leavesUndrawnUntold = false;
  // H.263: with advanced prediction (overlapped block motion), its decoder
  // keeps past a flush what that prediction reads of the pictures decoded
  // before: a decoding begun again at an intra picture makes other
  // P-pictures than the first decoding from there did, on a clean file.
  // Its fast decoder is opened afresh at every start too.
  bool keepsMotionPastFlush = false;
};

// The exact decoder: one thread, or for a codec whose one thread rejects
// frames that its slice threads decode, slice threads (at least two, see
// DecoderSet); it conceals damage, and clears its buffers.
DecoderConfig exactConfig(const CodecTraits& codec);
// The fast decoder, where the video can be decoded again (`canRestart`);
// where it cannot (a pipe), the only decoder, which then conceals damage as
// it goes. VP8's and VP9's fast decoder clears its buffers as the exact one
// does: they report little of their damage or none, so the fast decoder
// runs on over it from one group into the next, and must draw what a start
// afresh on the exact decoder draws. So does HEVC's, for the parts of a
// picture it leaves undrawn untold.
DecoderConfig fastConfig(const CodecTraits& codec, bool canRestart);

// What is known when a decoder hands out a picture.
struct PictureFacts {
  std::int64_t index = -1;     // its frame number; -1 for a picture to pass over
  std::int64_t wanted = 0;     // the smallest frame number the decoding is after
  std::size_t group = 0;       // the group of `index`
  std::size_t runGroup = 0;    // the group the decoding stands in
  // The decoding began at the file's first packet, before the keyframe of
  // the picture's group (a recording begun mid-group whose first pictures
  // only such a decoding makes): it stands before that group.
  bool runBeforeGroup = false;
  DecoderKind decoder = DecoderKind::Fast;
  bool canRestart = true;      // the video can be decoded again
  // The demuxer cannot start at the group that damage sends the decoding
  // back to, but can at the keyframe before it: the decoding goes there,
  // and on the exact decoder runs on into that group.
  bool canRedoFromKeyBefore = false;
  bool damageSinceStart = false;  // the decoder reported damage since it started afresh
  bool groupNeedsExact = false;   // `group` is known to need the exact decoder
  // The decoding was begun at the keyframe before for `wanted`, a frame
  // that makes no picture of its own.
  bool retriedForWanted = false;
  // And it followed a decoding begun at the keyframe of `wanted`'s group
  // that brought none of the group's frames from `wanted` on (a keyframe
  // damage left without a picture, after which the decoder refuses the
  // group's other frames): they come only from a decoding run on through
  // that keyframe, as FFmpeg's own decoding of the file shows them.
  bool groupBroughtNone = false;
  // The decoding started afresh at the keyframe of `wanted`'s group; and
  // the picture lies in that group.
  bool startedAtWantedGroup = false;
  bool inWantedGroup = false;
  // The decoding, begun before `wanted`'s group, ran on into it and brought
  // a frame of it: it decodes that group as a start at its keyframe does,
  // and has come through the keyframe before already.
  bool ranIntoWantedGroup = false;
  // Later frames of the wanted group are kept; as many as can be; more
  // than a few (see kept_pictures.h).
  bool keptAny = false;
  bool keptFull = false;
  bool keptPastFew = false;
  // The group looked in may be decoded once more alone, ending before the
  // next group's keyframe (see PictureStep::DecodeGroupAlone).
  bool canDecodeGroupAlone = false;
  // `wanted`'s packet lies among its group's own, before the next group's
  // keyframe (frames counted in decode order): a decoding of that group
  // alone, ending before the next keyframe, hands it out, also where a
  // decoder run on into the next group drops it (the MPEG-1/2 decoder
  // drops the reference picture it holds where the next keyframe's packet
  // fails, and where damage left that picture's packet holding a second
  // picture's slices).
  bool wantedHeldInItsGroup = false;
  // `wanted` may be a frame whose packet comes before its group's keyframe
  // in the file (see KeyFrame::shownAfterFromBefore): only the keyframe
  // before brings it, however many later frames its group's decoding made.
  bool wantedBeforeItsKey = false;
  // And `index` is such a frame.
  bool beforeItsKey = false;
  // `index` is a later frame of its group than the group's keyframe, given
  // out by a decoding that gave out no frame from that keyframe's on and
  // stands in an earlier group: the decoder put it ahead of the keyframe's
  // picture, which a whole group never does (MPEG-2's decoder, making no
  // picture of the P-picture after the keyframe, hands out the B-picture
  // between them at once, decoded from the reference pictures before).
  bool aheadOfItsKeyframe = false;
};

enum class PictureStep {
  PassOver,             // not a frame wanted: the decoding goes on
  Take,                 // the frame wanted
  RedoGroupExactly,     // damage: the group of `wanted` again, on the exact decoder
  StartAtItsGroup,      // the picture's group starts afresh, at its keyframe
  TryFromKeyBefore,     // frames were passed over: try from the keyframe before
  KeepForLater,         // a later frame of the group wanted: kept until it is wanted
  LandOnFirstKept,      // the frame wanted makes no picture: the first frame kept is shown
  // The decoding left the group of `wanted` past more than a few later
  // frames kept, without it: that group again on the exact decoder, ended
  // before the next group's keyframe, where the decoder hands out the
  // pictures it still holds.
  DecodeGroupAlone,
};

// One decision per picture. `canTryKeyBefore`: a decoding from the keyframe
// before may still bring the frames passed over.
PictureStep judgePicture(const PictureFacts& facts, bool canTryKeyBefore);

// Whether the picture's group is to start afresh at its keyframe rather than
// be taken from the decoding under way: a later group than the one the
// decoding stands in (or the first group, met by a decoding begun before
// its keyframe), met by the exact decoder (whose concealment draws on what
// it decoded before), by any decoder where that group needs the exact
// one, or where the picture came ahead of its keyframe's (damage the
// decoder did not report, see PictureFacts::aheadOfItsKeyframe), other
// than in a decoding begun at the keyframe before for the frame wanted.
bool startsItsGroupAfresh(const PictureFacts& facts);

// Whether the picture is taken as it comes from a decoding begun at the
// keyframe before for the frame wanted: that frame itself, or a later frame
// of its group where the group's own decoding brought none from the one
// wanted on (a start afresh there would not bring it either).
bool takenForWanted(const PictureFacts& facts);

// Damage met without a picture (an error the decoder returned): whether the
// decoding goes to the exact decoder.
bool redoAfterDamage(DecoderKind decoder, bool canRestart);

// Frames lost from a video whose frames lie on a grid of one frame's
// duration: `times` are the frames' presentation times in display order;
// the places (in `times`) of the frames after which one to eight frames
// are missing. The grid: nine in ten of the steps between neighbours lie
// within a quarter of a duration of the middle step. A step of 1.5 to 9.5
// durations is frames lost (a packet a copy or a recording left out, whose
// group no decoder reports as damaged); a longer one is a jump in the
// times (a splice, a stalled camera), and none is found where the times lie
// on no grid. Steps longer than 2^58 ticks count as 2^58: times garbled as
// far as 64 bits reach are jumps, never an overflow.
std::vector<std::size_t> framesBeforeALoss(const std::vector<std::int64_t>& times);

// Whether an MPEG-1/2 group of pictures lost a picture: `references` are
// the temporal references its pictures' headers give (their places in
// display order within the group, from 0; -1 where a header was not read),
// in decode order from its keyframe. Every place up to the last one named
// is some picture's in a whole group; where more places than the pictures
// whose header tells none (not read, or past 1023, the field's reach:
// damage garbled it) are named by no picture, one was lost.
bool groupLostAPicture(const std::vector<int>& references);

}  // namespace media
