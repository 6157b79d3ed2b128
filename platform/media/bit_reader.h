// Reads the bits of a codec's headers from a byte buffer, the most
// significant first. Past the buffer's end it reads zeros, as FFmpeg's
// checked bit reader does, so that a header cut short reads as its decoder
// reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

class BitReader {
 public:
  // Reading from byte `start` of the `size` bytes at `data`.
  BitReader(const std::uint8_t* data, std::size_t size, std::size_t start = 0)
      : data_(data), size_(size), pos_(start * 8), start_(start * 8) {}

  // The next `bits` (at most 32) without moving on.
  std::uint32_t show(int bits) const {
    std::uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      const std::size_t at = pos_ + static_cast<std::size_t>(i);
      const std::size_t byte = at / 8;
      const std::uint32_t bit = byte < size_ ? (data_[byte] >> (7 - at % 8)) & 1u : 0u;
      v = (v << 1) | bit;
    }
    return v;
  }
  std::uint32_t read(int bits) {
    const std::uint32_t v = show(bits);
    skip(bits);
    return v;
  }
  void skip(int bits) { pos_ += static_cast<std::size_t>(bits); }
  // The bits read (or skipped) so far, from the start byte's first.
  std::size_t position() const { return pos_ - start_; }
  // The bits left before the end (negative past it).
  std::int64_t left() const {
    return static_cast<std::int64_t>(size_ * 8) - static_cast<std::int64_t>(pos_);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
  std::size_t start_;
};

}  // namespace media
