#include "platform/media/set_aside_decoders.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

namespace media {

namespace {

// Per context: H.264's tables and slice context, its thread's stack as far
// as it is touched, and the heap's share.
constexpr std::uint64_t kBytesPerCopy = 1280 * 1024;
// Per thread beyond the contexts' own: its stack as far as it is touched,
// and the heap's share.
constexpr std::uint64_t kBytesPerThread = 256 * 1024;
// Pictures held beyond one per context: those kept for reference and
// reordering that the contexts share.
constexpr int kPicturesBeyondCopies = 4;

struct Kept {
  std::mutex mutex;
  std::vector<AVCodecContext*> decoders;  // under `mutex`
  std::uint64_t bytes = 0;                // under `mutex`
};

// Never destroyed: decoders kept must outlive every other static.
Kept& kept() {
  static auto* k = new Kept;
  return *k;
}

std::atomic<std::uint64_t> budgetForTests{0};

}  // namespace

std::uint64_t estimatedDecoderBytes(int width, int height, int format, int copies, int threads) {
  const int w = std::max(width, 1), h = std::max(height, 1);
  int picture = format >= 0 ? av_image_get_buffer_size(static_cast<AVPixelFormat>(format), w, h, 1) : -1;
  // Unknown or unsupported: 8-bit 4:2:0, as most videos are.
  if (picture <= 0) picture = w * h * 3 / 2;
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(copies, 1));
  const std::uint64_t more = static_cast<std::uint64_t>(std::max({threads, copies, 1})) - n;
  return n * kBytesPerCopy + more * kBytesPerThread +
         static_cast<std::uint64_t>(picture) * (n + kPicturesBeyondCopies);
}

void keepForGood(AVCodecContext* c, std::uint64_t bytes) {
  if (!c) return;
  Kept& k = kept();
  const std::lock_guard<std::mutex> lock(k.mutex);
  k.decoders.push_back(c);
  k.bytes += bytes;
}

bool roomToSetAside() {
  const std::uint64_t forced = budgetForTests.load();
  const std::uint64_t budget = forced > 0 ? forced : kSetAsideBudget;
  return bytesSetAside() < budget;
}

int decodersSetAside() {
  Kept& k = kept();
  const std::lock_guard<std::mutex> lock(k.mutex);
  return static_cast<int>(k.decoders.size());
}

std::uint64_t bytesSetAside() {
  Kept& k = kept();
  const std::lock_guard<std::mutex> lock(k.mutex);
  return k.bytes;
}

void setSetAsideBudgetForTests(std::uint64_t bytes) { budgetForTests = bytes; }

}  // namespace media
