// Test videos drawn from a seed: codecs, containers, group shapes and sizes,
// clean videos whose times have odd shapes (a stall, a splice, two
// recordings joined), and damage of the kinds a disk, a cut or a broadcast
// leaves. The same seed draws the same videos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testvideo {

enum class TimeShape {
  Plain,
  Stall,   // from some frame on, every time 40-60 frame durations later (a camera that stalled)
  Splice,  // the same in a transport stream, 31-60 durations (an edit that left a jump)
  Joined,  // two transport-stream recordings joined end to end, the second's times starting again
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
  LostPacket,     // the one video packet `seed` left out (in AVI with B-frames, packet 3 is a P-frame)
  TimeJump,       // a transport stream's times 10 s later from its middle transport packet on, unflagged
  EdgeTime,       // one of the first (even seed) or last (odd seed) 8 packets shown 168 frame durations late
};

struct CorpusVideo {
  std::string codec;      // an FFmpeg encoder name
  std::string container;  // as VideoSpec's, or "vob" (an MPEG program stream)
  int width = 0, height = 0, frames = 0;
  int gop = 0, bFrames = 0;
  bool closedGop = true;
  bool packedB = false;  // MPEG-4 in AVI with its B-frames packed as DivX writes them
  TimeShape shape = TimeShape::Plain;
  int shapeAt = 0;     // the frame where the times jump
  int shapeShift = 0;  // by how many frame durations
  Damage damage = Damage::None;
  std::uint32_t seed = 0;  // where the damage falls

  // A short readable name that also tells how to make the video again.
  std::string name() const;
};

// `count` videos drawn from `seed`: clean ones (plain and odd-shaped) when
// `damaged` is false, else about one in three clean and the rest damaged,
// followed by count / 4 damaged in the ways program streams, AVI, time jumps
// and times at the ends meet (drawn apart, so that the first `count` stay
// what the seed always drew). `maxWidth` bounds their size.
std::vector<CorpusVideo> drawCorpus(std::uint32_t seed, int count, bool damaged, int maxWidth);

// Writes `video` into `dir` and returns its path in `path`; false and a
// reason in `error` when it cannot be written (an encoder this FFmpeg lacks
// among them).
bool writeCorpusVideo(const CorpusVideo& video, const std::string& dir, std::string* path,
                      std::string* error);

}  // namespace testvideo
