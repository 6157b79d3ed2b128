// Whether FFmpeg's MPEG-4 Part 2 decoder makes a picture of a packet's
// video object plane (VOP). It makes none of a packet without a VOP start
// code, of a VOP whose header says it is not coded (an encoder's dropped
// frame, or a bit damage cleared), of a B-VOP whose time does not lie
// between those of the two reference VOPs around it (the decoder takes it
// for one read out of order), nor of a VOP whose header it refuses (cut
// short, no quantiser, no motion vector range); it keeps its reference
// pictures as they were: such a packet holds no picture back, and takes a
// B-frame's place in display order.
// The decoder reads a VOP's time in as many bits as the last VOL header's
// time resolution needs, and where the bits after do not fit that count
// (damage) it guesses another from them and keeps it for the VOPs after;
// the times it counts on run through every VOP header it reads that far,
// those of pictures it then refuses too. The reader does the same, so that
// it finds each field where the decoder does. A VOP whose header holds
// what it does not read (shapes other than rectangular, sprites, complexity
// estimation, new prediction) is taken to make a picture, and an interlaced
// video's B-VOPs are read without the decoder's check of their field
// times. Plain code over the packet's bytes, without FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

class VopCodingReader {
 public:
  // `extradata`: the stream's global headers (a VOL header), or none.
  VopCodingReader(const std::uint8_t* extradata, std::size_t size);

  // Whether the decoder makes a picture of the packet's first VOP, reading
  // the VOL and group-of-VOP headers before it on the way. Packets are read
  // in decode order.
  bool makesPicture(const std::uint8_t* data, std::size_t size);
  // Whether the VOP the last makesPicture() read is a placeholder: one
  // whose header says it is not coded, with nothing after it but stuffing
  // (packed B-frames leave one in the place of each B-frame packed).
  bool lastPlaceholder() const { return lastPlaceholder_; }

 private:
  // What of the last VOL header the VOP headers after it are read by.
  struct Layer {
    bool interlaced = false;
    int quantPrecision = 5;
    // Fields the reader does not read past: a VOP after them is taken to
    // make a picture.
    bool unread = false;
  };
  // Reads the VOL header whose fields start at `byte`; false where the
  // decoder refuses it (and the packet).
  bool readLayer(const std::uint8_t* data, std::size_t size, std::size_t byte);

  Layer layer_;
  // The VOP time's bits and the time resolution (ticks a second; FFmpeg's
  // decoder starts from 4 bits until a VOL header says otherwise).
  int timeIncrementBits_ = 4;
  std::int64_t resolution_ = 0;
  // The decoder's clock: the whole seconds counted on, those of the last
  // reference VOP before, the last reference VOP's time and the time
  // between the last two, which the decoder keeps in 16 bits (a time
  // garbled backwards wraps to a long gap).
  std::int64_t timeBase_ = 0;
  std::int64_t lastTimeBase_ = 0;
  std::int64_t lastReferenceTime_ = 0;
  std::uint16_t referenceGap_ = 0;
  bool lastPlaceholder_ = false;
};

}  // namespace media
