// The palette of a palettized video (8-bit AVI, QuickTime Graphics and
// Animation, 8-bit uncompressed) handed out with every packet. Demuxers
// give the palette as side data of the first packet read after the file
// is opened (and AVI of the packet after each change of it), and the
// decoder keeps the last one it was given: a decoding that never saw that
// packet (the file is read through once to index it, then sought) draws
// every picture with a palette of zeros.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct AVPacket;

namespace media {

class PaletteCarrier {
 public:
  // Notes a palette the packet carries, keyed by the packet's place in the
  // file; gives a packet that carries none the palette in effect at its
  // place: the last one noted at or before it (the first one noted, for a
  // packet before all of them or of unknown place). Packets of a video
  // without a palette are left as they are. False where the palette
  // cannot be added for want of memory.
  bool carry(AVPacket* packet);

 private:
  // The palette in effect at byte `pos` (see carry); null before any.
  const std::vector<std::uint8_t>* inEffectAt(std::int64_t pos) const;

  std::map<std::int64_t, std::vector<std::uint8_t>> palettes_;
};

}  // namespace media
