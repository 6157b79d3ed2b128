// How often the decoding for one frame may start again, and where it
// starts once that is spent. Plain facts and a plain decision, without
// FFmpeg, so that every budget can be tried on its own.
//
// The decoding of a move starts again for several reasons (its redos):
// damage met on the fast decoder, a picture of a later group that is to
// start afresh, frames passed over that may come from the keyframe before,
// a keyframe the demuxer could not start at, memory that ran short. Each
// kind has a budget of starts for the frame wanted, counted afresh once a
// frame is taken. A redo within its budget is made as asked. Past it, the
// decoding takes what comes, as a plain decoding does: it is begun once on
// the exact decoder from the keyframe before the wanted frame's group, then
// once from the file's start, and at last the move ends on the nearest
// frame that decoding brought before the one wanted (or, without one, as
// the end of what can be decoded). Memory that stays short ends the move
// as a video that can no longer be read.
#pragma once

#include <array>
#include <cstddef>

namespace media {

enum class Redo {
  ExactAgain,     // damage on the fast decoder: the group again, exactly
  AtItsGroup,     // a later group's picture, or the fast decoder's stop: start at that group
  FromKeyBefore,  // frames passed over: a decoding from the keyframe before
  Anew,           // the demuxer could not start where a redo asked: started as a move starts
  Allocation,     // memory ran short
  EndedShort,     // a decoding that takes what comes ended without the frame wanted
};
inline constexpr std::size_t kRedoKinds = 6;

// The starts each kind may make for one frame.
struct RedoBudgets {
  int exactAgain = 4;
  int atItsGroup = 4;
  int fromKeyBefore = 1;
  int anew = 2;
  int allocation = 3;
  int of(Redo kind) const;
};
inline constexpr RedoBudgets kRedoBudgets{};

// What the decoding for the frame wanted has tried so far.
struct RedoTries {
  std::array<int, kRedoKinds> made{};  // redos made as asked, by kind
  // The decodings begun that take what comes: 0 none yet, 1 from the
  // keyframe before, 2 from the file's start as well.
  int plain = 0;
  int of(Redo kind) const { return made[static_cast<std::size_t>(kind)]; }
};

enum class NextStart {
  AsAsked,              // the redo is made
  PlainFromKeyBefore,   // a decoding taking what comes, from the keyframe before the group
  PlainFromFileStart,   // the same, from the file's start
  NearestShown,         // no more starts: the nearest frame decoded, or the end
  Lost,                 // memory stays short: the video can no longer be read
};

// The next start for a redo of `kind`, given the tries so far.
NextStart planRedo(Redo kind, const RedoTries& tries, const RedoBudgets& budgets = kRedoBudgets);

// Counts the start `next` made for `kind` into `tries`.
void noteStart(Redo kind, NextStart next, RedoTries& tries);

}  // namespace media
