#include "platform/media/vop_coding.h"

#include "platform/media/bit_reader.h"

namespace media {

namespace {

constexpr std::uint32_t kVopStartCode = 0x1B6;
constexpr std::uint32_t kGroupOfVopStartCode = 0x1B3;
constexpr std::uint32_t kTypeI = 0, kTypeP = 1, kTypeB = 2;  // 3: S (sprite)

// The bits a VOP's time increment takes for a VOL's time resolution, as
// FFmpeg counts them (at least one).
int bitsFor(std::uint32_t resolution) {
  int bits = 0;
  for (std::uint32_t v = resolution - 1; v > 0; v >>= 1) ++bits;
  return bits < 1 ? 1 : bits;
}

// Skips a quantiser matrix the VOL header loads (8-bit values up to 64,
// ended early by a zero); false where the header ends first.
bool skipMatrix(BitReader& b) {
  for (int i = 0; i < 64; ++i) {
    if (b.left() < 8) return false;
    if (b.read(8) == 0) break;
  }
  return true;
}

}  // namespace

VopCodingReader::VopCodingReader(const std::uint8_t* extradata, std::size_t size) {
  if (extradata && size > 0) makesPicture(extradata, size);
}

bool VopCodingReader::readLayer(const std::uint8_t* data, std::size_t size, std::size_t byte) {
  BitReader b(data, size, byte);
  b.skip(1 + 8);  // random accessible, object type
  std::uint32_t verid = 1;
  if (b.read(1)) {  // object layer identifier
    verid = b.read(4);
    b.skip(3);  // priority
  }
  if (b.read(4) == 15) b.skip(16);  // extended pixel aspect ratio
  if (b.read(1)) {                  // control parameters
    b.skip(3);                      // chroma format, low delay
    if (b.read(1)) b.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // VBV parameters
  }
  const std::uint32_t shape = b.read(2);  // 0 rectangular, 2 binary only, 3 grayscale
  if (shape == 3 && verid != 1) b.skip(4);
  b.skip(1);  // marker
  const std::uint32_t resolution = b.read(16);
  if (resolution == 0) return false;
  resolution_ = resolution;
  timeIncrementBits_ = bitsFor(resolution);
  Layer layer;
  if (shape != 0) {  // not rectangular
    layer.unread = true;
    layer_ = layer;
    return true;
  }
  b.skip(1);                                  // marker
  if (b.read(1)) b.skip(timeIncrementBits_);  // fixed VOP rate and increment
  b.skip(1 + 13 + 1 + 13 + 1);                // width and height between markers
  layer.interlaced = b.read(1) != 0;
  b.skip(1);  // overlapped motion compensation disabled
  const std::uint32_t sprites = b.read(verid == 1 ? 1 : 2);
  if (sprites == 1 || sprites == 2) {
    // Static sprites or global motion compensation: S-VOPs carry a
    // trajectory the reader does not read.
    if (sprites == 1) b.skip(4 * 14);
    if (b.read(6) > 3) return false;  // warping points
    b.skip(2 + 1 + (sprites == 1 ? 1 : 0));
    layer.unread = true;
  }
  if (b.read(1)) {  // not 8 bits
    const std::uint32_t precision = b.read(4);
    b.skip(4);  // bits per pixel
    layer.quantPrecision = precision < 3 || precision > 9 ? 5 : static_cast<int>(precision);
  }
  if (b.read(1)) {  // MPEG quantisation, with matrices loaded or not
    if (b.read(1) && !skipMatrix(b)) return false;
    if (b.read(1) && !skipMatrix(b)) return false;
  }
  if (verid != 1) b.skip(1);  // quarter sample
  if (b.left() < 4) return false;
  if (!b.read(1)) layer.unread = true;  // complexity estimation
  b.skip(1);                            // resync marker disabled
  if (b.read(1)) b.skip(1);              // data partitioning, reversible VLCs
  if (verid != 1 && b.read(1)) layer.unread = true;  // new prediction
  layer_ = layer;
  return true;
}

bool VopCodingReader::makesPicture(const std::uint8_t* data, std::size_t size) {
  lastPlaceholder_ = false;
  if (!data) return false;
  // The start codes up to the first VOP's, as the decoder reads them: the
  // first VOL header counts (a second is ignored), and a group-of-VOP
  // header sets the seconds counted on.
  bool volRead = false;
  std::size_t vop = size;
  for (std::size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const std::uint32_t code = 0x100u | data[i + 3];
    if (code == kVopStartCode) {
      vop = i + 4;
      break;
    }
    if (code >= 0x120 && code <= 0x12F && !volRead) {
      volRead = true;
      if (!readLayer(data, size, i + 4)) return false;
    } else if (code == kGroupOfVopStartCode) {
      BitReader b(data, size, i + 4);
      if (b.show(23) == 0) continue;  // the decoder takes it for no header
      const std::int64_t hours = b.read(5), minutes = b.read(6);
      b.skip(1);  // marker
      timeBase_ = b.read(6) + 60 * (minutes + 60 * hours);
    }
  }
  if (vop >= size) return false;
  BitReader b(data, size, vop);
  const std::uint32_t type = b.read(2);
  std::int64_t seconds = 0;
  while (b.read(1) != 0) ++seconds;  // modulo time base (zeros past the end stop it)
  b.skip(1);                        // marker
  if (!(b.show(timeIncrementBits_ + 1) & 1)) {
    // The bits after the time do not fit the count: the decoder guesses it
    // from the marker and the coded flag it expects after the time.
    for (timeIncrementBits_ = 1; timeIncrementBits_ < 16; ++timeIncrementBits_) {
      if (type == kTypeP) {
        if ((b.show(timeIncrementBits_ + 6) & 0x37) == 0x30) break;
      } else if ((b.show(timeIncrementBits_ + 5) & 0x1F) == 0x18) {
        break;
      }
    }
    if (resolution_ > 0 && 4 * resolution_ < (std::int64_t{1} << timeIncrementBits_))
      resolution_ = std::int64_t{1} << timeIncrementBits_;
  }
  const std::int64_t increment = b.read(timeIncrementBits_);
  if (type != kTypeB) {
    lastTimeBase_ = timeBase_;
    timeBase_ += seconds;
    const std::int64_t time = timeBase_ * resolution_ + increment;
    referenceGap_ = static_cast<std::uint16_t>(time - lastReferenceTime_);
    lastReferenceTime_ = time;
  } else {
    const std::int64_t time = (lastTimeBase_ + seconds) * resolution_ + increment;
    const int gap = referenceGap_;
    const int sinceBefore = static_cast<std::uint16_t>(gap - (lastReferenceTime_ - time));
    if (gap <= sinceBefore || gap <= gap - sinceBefore || gap <= 0) return false;
  }
  b.skip(1);                          // marker
  if (b.read(1) != 1) {  // not coded
    // Nothing after it but stuffing (a zero, then ones to the byte's end):
    // a placeholder, not a damaged picture read as one.
    const std::int64_t rest = b.left();
    lastPlaceholder_ = rest >= 1 && rest <= 8 && b.show(static_cast<int>(rest)) == (1u << (rest - 1)) - 1;
    return false;
  }
  if (layer_.unread) return true;
  if (type == kTypeP) b.skip(1);      // rounding type (an S-VOP without sprites has none)
  if (b.left() < 3) return false;     // cut short
  b.skip(3);                          // intra DC threshold
  if (layer_.interlaced) b.skip(2);   // top field first, alternate scan
  if (b.read(layer_.quantPrecision) == 0) return false;
  if (type != kTypeI && b.read(3) == 0) return false;  // forward motion range
  if (type == kTypeB && b.read(3) == 0) return false;  // backward motion range
  return true;
}

}  // namespace media
