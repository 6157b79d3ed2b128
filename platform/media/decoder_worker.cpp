#include "platform/media/decoder_worker.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/media/allocation_watch.h"

namespace media {

namespace {

// The bound on a decoder's call: 30 seconds for a picture of up to
// 3840x2160, growing with the picture's area beyond. The slowest calls
// measured (docs/reading-videos.md), on a machine of 8 cores with a load of
// 30 to 40: 1 s in the program's own decoding of 1080p H.264 on frame
// threads; on one thread, a lossless picture of noise starting a group,
// the heaviest a decoder meets, 0.9 s at 3840x2160 in MPEG-2, 1.9 s in
// H.264, 6.3 s in HEVC, 12 s in VP9, 15 s in AV1, and at 7680x4320 (a
// bound of 120 s) 11 s in H.264 and 18 s in HEVC.
constexpr std::chrono::milliseconds kBoundAt4k{30000};
constexpr double kPixelsOf4k = 3840.0 * 2160.0;

std::atomic<long long> boundForTests{0};

}  // namespace

std::chrono::milliseconds decoderCallBound(int width, int height) {
  const long long forced = boundForTests.load();
  if (forced > 0) return std::chrono::milliseconds(forced);
  const double pixels = static_cast<double>(std::max(width, 1)) * std::max(height, 1);
  const double scale = std::max(1.0, pixels / kPixelsOf4k);
  return std::chrono::milliseconds(static_cast<long long>(kBoundAt4k.count() * scale));
}

void setDecoderCallBoundForTests(std::chrono::milliseconds bound) {
  boundForTests = bound.count() > 0 ? bound.count() : 0;
}

// What the caller and the worker share, kept by both: a left worker's
// thread may still return from its call after the caller has gone. A call
// is handed over and answered through two counters; each side looks at
// them for a short while before it sleeps (decoder calls come in quick
// runs: a receive that finds nothing, a packet read, a send), and the other
// wakes it only when it sleeps.
struct DecoderWorker::Shared {
  std::atomic<std::uint64_t> posted{0};    // calls handed over
  std::atomic<std::uint64_t> answered{0};  // calls returned
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
  std::mutex mutex;
  std::condition_variable callPosted;  // the worker sleeps here
  std::condition_variable callAnswered;  // the caller sleeps here
  bool workerSleeps = false, callerSleeps = false, stop = false;  // under `mutex`
  bool brokenOff = false;  // under `mutex`: the caller is going away
};

namespace {

// How long a caller that is going away still waits for a call: the
// slowest calls of the program's own decoding took about 1 s on a busy
// machine, and a decoder left for this costs only memory.
constexpr std::chrono::milliseconds kGrace{2000};

// How long each side looks before it sleeps.
constexpr std::chrono::microseconds kLook{20};

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Whether `reached` holds within kLook.
template <class Reached>
bool lookFor(Reached reached) {
  const auto until = std::chrono::steady_clock::now() + kLook;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (reached()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return reached();
  }
}

}  // namespace

DecoderWorker::DecoderWorker() : shared_(std::make_shared<Shared>()) {}

DecoderWorker::~DecoderWorker() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->callPosted.notify_one();
  if (left_)
    thread_.detach();
  else
    thread_.join();
}

bool DecoderWorker::startThread() {
  try {
    thread_ = std::thread([s = shared_] {
      countAsProgramThread();
      std::uint64_t done = 0;
      for (;;) {
        const auto posted = [&] { return s->posted.load(std::memory_order_acquire) != done; };
        if (!lookFor(posted)) {
          std::unique_lock<std::mutex> lock(s->mutex);
          s->workerSleeps = true;
          s->callPosted.wait(lock, [&] { return posted() || s->stop; });
          s->workerSleeps = false;
          if (s->stop) return;
        }
        s->fn(s->arg);
        s->answered.store(++done, std::memory_order_release);
        const std::lock_guard<std::mutex> lock(s->mutex);
        if (s->stop) return;
        if (s->callerSleeps) s->callAnswered.notify_one();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool DecoderWorker::run(void (*fn)(void*), void* arg) {
  if (left_) return false;
  if (!thread_.joinable() && !startThread()) {
    left_ = true;
    return false;
  }
  Shared& s = *shared_;
  s.fn = fn;
  s.arg = arg;
  const std::uint64_t call = s.posted.load(std::memory_order_relaxed) + 1;
  s.posted.store(call, std::memory_order_release);
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.workerSleeps) s.callPosted.notify_one();
  }
  const auto returned = [&] { return s.answered.load(std::memory_order_acquire) == call; };
  const auto start = std::chrono::steady_clock::now();
  if (lookFor(returned)) return true;
  const auto bound = boundForTests.load() > 0 ? std::chrono::milliseconds(boundForTests.load()) : bound_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.callerSleeps = true;
  bool answered = returned();
  while (!answered) {
    const auto until = start + (s.brokenOff ? std::min(kGrace, bound) : bound);
    if (std::chrono::steady_clock::now() >= until) break;
    s.callAnswered.wait_until(lock, until);
    answered = returned();
  }
  s.callerSleeps = false;
  if (answered) return true;
  // No answer: the thread ends if ever its call returns, and is let go.
  s.stop = true;
  left_ = true;
  return false;
}

void DecoderWorker::breakOff() {
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->brokenOff = true;
  }
  shared_->callAnswered.notify_all();
}

}  // namespace media
