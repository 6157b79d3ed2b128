// Test videos drawn from a seed: codecs, containers, group shapes and sizes,
// clean videos whose times have odd shapes (a stall, a splice, two
// recordings joined), the videos users bring most (program streams,
// recordings begun mid-group, frames alone between pauses, raw camera
// streams, colour-tagged and turned video), and damage of the kinds a disk,
// a cut or a broadcast leaves. The same seed draws the same videos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_video.h"

namespace testvideo {

enum class TimeShape {
  Plain,
  Stall,   // from some frame on, every time 40-60 frame durations later (a camera that stalled)
  Splice,  // the same in a transport stream, 31-60 durations (an edit that left a jump)
  Joined,  // two transport-stream recordings joined end to end, the second's times starting again
  Lone,    // frame shapeAt shown shapeShift frame durations after its place, every later one twice that
           // (a frame alone between two pauses, as a recorder that writes only changed pictures leaves it)
};

// How the file was recorded from the whole video.
enum class Recording {
  Whole,
  // A transport stream's bytes from recordedFrom hundredths of its length
  // on, cut at a transport packet: a broadcast recording begun mid-group.
  TsCutAtPacket,
  // A program stream's bytes from recordedFrom hundredths of its length
  // on, cut at a pack (a VCD's or SVCD's sector): a DVD title's VOB file
  // after the first, a recording begun mid-group.
  PsCutAtPack,
  // An elementary stream's bytes from recordedFrom hundredths of its
  // length on, cut at any byte: an MPEG-2 stream demuxed from a DVD
  // title's VOB file after the first begins inside a picture.
  CutAnywhere,
  // Stream copies of a Matroska video from recordedFrom hundredths of a
  // second on (CopyStart in tests/support/stream_copy.h): from the first
  // packet shown then, keyframe or not; from the first keyframe shown then,
  // with the B-frames of its open group; from the keyframe before, its
  // leading B-frames raised to time 0 with it.
  CopiedAnyPacket,
  CopiedKeyframeAfter,
  CopiedKeyframeBeforeAtZero,
};

enum class Damage {
  None,
  LostPackets,    // three packets left out
  FlippedBits,    // a few bits flipped in eight packets
  ZeroedRange,    // the middle third of four packets zeroed
  DamagedHeader,  // bits flipped in the first bytes of two packets
  TsDropped,      // 0.3% of the video's transport packets lost
  TsGarbled,      // 0.2% of them garbled, not marked
  TsMarked,       // 0.2% of them garbled and marked as errors
  GarbledTime,    // one packet shown 168 frame durations late
  Cut,            // the file cut short, or (a transport stream) its start cut off
  // Damage that reordered groups, program streams and AVI meet:
  PackGarbled,    // a program stream ("vob"): 12 bytes garbled in one 2048-byte pack
  PacksLost,      // a program stream ("vob"): three runs of one to five 2048-byte packs lost
  LostPacket,     // the one video packet `seed` left out (in AVI with B-frames, packet 3 is a P-frame)
  TimeJump,       // a transport stream's times 10 s later from its middle transport packet on, unflagged
  EdgeTime,       // one of the first (even seed) or last (odd seed) 8 packets shown 168 frame durations late
};

struct CorpusVideo {
  std::string codec;      // an FFmpeg encoder name
  std::string container;  // as VideoSpec's (program streams, raw streams among them)
  int width = 0, height = 0, frames = 0;
  int gop = 0, bFrames = 0;
  bool closedGop = true;
  bool packedB = false;  // MPEG-4 in AVI with its B-frames packed as DivX writes them
  TimeShape shape = TimeShape::Plain;
  int shapeAt = 0;     // the frame where the times jump
  int shapeShift = 0;  // by how many frame durations
  Damage damage = Damage::None;
  std::uint32_t seed = 0;  // where the damage falls
  Scene scene = Scene::Numbered;
  int bitRate = 0;  // as VideoSpec's: low in a program stream, many pictures start in a PES after another
  Recording recording = Recording::Whole;
  int recordedFrom = 0;  // where the recording begins (hundredths, as Recording says)
  int rotation = 0;      // as VideoSpec's (MP4, MOV)
  std::string colourMatrix, colourRange;  // as VideoSpec's

  // A short readable name that also tells how to make the video again.
  std::string name() const;
};

// `count` videos drawn from `seed`: clean ones (plain and odd-shaped) when
// `damaged` is false, else about one in three clean and the rest damaged;
// when damaged, followed by count / 4 damaged in the ways program streams,
// AVI, time jumps and times at the ends meet; then the count / 2 videos
// users bring most (drawEverydayVideos). Each group is drawn apart, after
// the ones before it, so that the first `count` stay what the seed always
// drew. `maxWidth` bounds their size.
std::vector<CorpusVideo> drawCorpus(std::uint32_t seed, int count, bool damaged, int maxWidth);

// `count` videos of the kinds users bring most, drawn from `seed`, a kind
// after another: MPEG-1, MPEG-2 and H.264 program streams at bit rates that
// leave pictures without times, a third of them cut at a pack (a DVD
// title's later VOB files); transport-stream recordings cut at a
// transport packet; stream-copied cuts into MKV, MP4 and TS (open groups
// among them); a frame alone between two pauses; raw H.264 and HEVC
// streams; video tagged BT.709, BT.601 or BT.2020 in limited or full
// range; MP4 turned a quarter, half or three quarters by its display
// matrix. When `damaged`, an eighth kind joins them (two transport-stream
// recordings joined and damaged: damage to packets falls on the second
// before the join, damage to bytes on the joined file), and about half the
// cut, tagged and turned ones are damaged.
std::vector<CorpusVideo> drawEverydayVideos(std::uint32_t seed, int count, bool damaged, int maxWidth);

// Writes `video` into `dir` and returns its path in `path`; false and a
// reason in `error` when it cannot be written (an encoder this FFmpeg lacks
// among them).
bool writeCorpusVideo(const CorpusVideo& video, const std::string& dir, std::string* path,
                      std::string* error);

}  // namespace testvideo
