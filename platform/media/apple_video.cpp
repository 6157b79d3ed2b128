#include "platform/media/apple_video.h"

#include <cstddef>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {

// A marker byte and the 24-bit size of the frame's chunk come first.
constexpr std::size_t kFrameHead = 4;
constexpr std::size_t kColourBytes = 2;
constexpr std::size_t kFourColourIndexBytes = 4;  // 2 bits for each of 16 pixels
constexpr std::size_t kSixteenColourBytes = 16 * kColourBytes;

}  // namespace

bool rpzaFrameStartsDecoding(const AVCodecParameters* par, const std::uint8_t* data, int size) {
  if (!par || par->codec_id != AV_CODEC_ID_RPZA || !data || size <= 0 || par->width <= 0 || par->height <= 0)
    return true;
  const std::size_t end = static_cast<std::size_t>(size);
  const std::int64_t blocks = std::int64_t{(par->width + 3) / 4} * ((par->height + 3) / 4);
  std::int64_t drawn = 0;
  std::size_t at = kFrameHead;
  while (drawn < blocks) {
    if (at >= end) return true;
    const std::uint8_t opcode = data[at];
    if (!(opcode & 0x80)) {
      // One block whose first colour's high byte this is: four colours
      // where the byte after that colour has its top bit set, else sixteen.
      if (at + kColourBytes >= end) return true;
      const bool fourColours = data[at + kColourBytes] & 0x80;
      at += fourColours ? 2 * kColourBytes + kFourColourIndexBytes : kSixteenColourBytes;
      ++drawn;
      continue;
    }
    const int run = (opcode & 0x1F) + 1;
    switch (opcode & 0xE0) {
      case 0x80:  // blocks kept from the previous frame
        return false;
      case 0xA0:  // blocks of one colour
        at += 1 + kColourBytes;
        break;
      case 0xC0:  // blocks of four colours, the two end colours shared
        at += 1 + 2 * kColourBytes + static_cast<std::size_t>(run) * kFourColourIndexBytes;
        break;
      default:  // no such opcode: a damaged frame
        return true;
    }
    drawn += run;
  }
  return true;
}

}  // namespace media
