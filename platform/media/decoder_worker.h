// The thread a video's decoders are called on, and the bound on every wait
// for it. FFmpeg's decoding calls may wait for the decoder's own threads,
// and a decoder whose thread met a failure it does not recover from (one
// that could not allocate, say) may never answer. So the caller hands each
// call to this worker and waits for it at most the bound: a worker that
// does not answer within it is left for good, its thread neither joined nor
// used again, and whatever the unanswered call may still touch is the
// caller's to keep, never used nor freed (see DecoderSet). The bound lies
// far above the slowest call a decoder answers, and grows with the
// picture's area (decoder_worker.cpp gives the measurements).
//
// One caller at a time: the worker runs one call after another, on the
// caller's thread's behalf.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

namespace media {

// How long a caller waits for a call of a decoder of pictures of `width` x
// `height` before leaving its worker.
std::chrono::milliseconds decoderCallBound(int width, int height);

class DecoderWorker {
 public:
  DecoderWorker();
  // Stops the worker's thread and joins it, unless the worker was left: a
  // left thread is let go, to end if ever its call returns.
  ~DecoderWorker();
  DecoderWorker(const DecoderWorker&) = delete;
  DecoderWorker& operator=(const DecoderWorker&) = delete;

  // Runs `fn(arg)` on the worker's thread (started on the first call) and
  // waits until it has returned, at most the bound. False, and the worker
  // left, when it did not return within it; false at once when the worker
  // was left before or its thread could not be started. What `arg` points
  // to, and all the call may touch, must outlive a call left unanswered.
  bool run(void (*fn)(void*), void* arg);
  bool left() const { return left_; }
  // The bound on the waits from now on (decoderCallBound's for the video's
  // pictures).
  void setBound(std::chrono::milliseconds bound) { bound_ = bound; }
  // From any thread, where the caller is going away (its video is being
  // closed): the wait under way, and every later one, ends once its call
  // has been waited for 2 s, a call the decoder of an ordinary video
  // answers long before, so that closing a video whose decoder does not
  // answer does not wait out the bound.
  void breakOff();

 private:
  struct Shared;
  bool startThread();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool left_ = false;
  std::chrono::milliseconds bound_ = decoderCallBound(0, 0);
};

// A seam for tests: the bound is `bound` instead of the program's own; zero
// or less restores it.
void setDecoderCallBoundForTests(std::chrono::milliseconds bound);

}  // namespace media
