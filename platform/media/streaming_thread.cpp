#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/media/allocation_watch.h"
#include "platform/media/media_graph_impl.h"

// The streaming thread: each seek's move, each frame obtained in turn and
// shown on the clock (or at once while paused), the end and the loss of the
// input reported as events.

namespace media {

void MediaGraph::Impl::setReached(GraphState s) {
  reached = s;
  settled.notify_all();
}

void MediaGraph::Impl::postEvent(std::unique_lock<std::mutex>& lock, long code) {
  events.push_back({code, 0, 0});
  settled.notify_all();
  NotifyHook h = hook;
  const unsigned msg = message;
  lock.unlock();
  if (h) h(msg);
  lock.lock();
}

// The input can no longer be read: playback stops and the error is
// reported once.
void MediaGraph::Impl::reportLost(std::unique_lock<std::mutex>& lock) {
  if (failed) return;
  failed = true;
  target = GraphState::Stopped;
  postEvent(lock, kEventErrorAbort);
}

void MediaGraph::Impl::threadMain() {
  countAsProgramThread();
  std::unique_lock<std::mutex> lock(mutex);
  while (!quit) {
    if (seekPending) {
      const std::int64_t t = seekTarget;
      seekPending = false;
      needPreroll = true;  // a pause is not complete before the new frame is out
      lock.unlock();
      reader->moveTo(t);
      const bool nowBroken = reader->broken();
      const bool atEnd = reader->atEnd();
      lock.lock();
      if (nowBroken) reportLost(lock);
      eos = atEnd;
      eosPosted = false;
      needPreroll = !atEnd;
      // No frame will come: the position names the picture still shown.
      if (atEnd) showPositionOnSurface();
      rebase = true;
      settled.notify_all();
      continue;
    }
    if (target == GraphState::Stopped) {
      setReached(GraphState::Stopped);
      wake.wait(lock, [&] { return quit || seekPending || target != GraphState::Stopped; });
      continue;
    }
    if (target == GraphState::Paused && (!needPreroll || eos)) {
      needPreroll = false;
      setReached(GraphState::Paused);
      wake.wait(lock, [&] {
        return quit || seekPending || target != GraphState::Paused || needPreroll;
      });
      continue;
    }
    if (eos) {  // running at the end of the stream
      setReached(GraphState::Running);
      if (!eosPosted) {
        eosPosted = true;
        // A broken input has reported its error instead.
        if (!failed) {
          postEvent(lock, kEventComplete);
          continue;
        }
      }
      wake.wait(lock, [&] { return quit || seekPending || target != GraphState::Running; });
      continue;
    }
    if (target == GraphState::Running) setReached(GraphState::Running);

    const std::uint64_t gen = generation;
    lock.unlock();
    const bool got = reader->obtainFrame();
    const bool gaveWay = !got && reader->tookGaveWay();
    const bool nowBroken = !got && (reader->broken() || input.lost());
    lock.lock();
    if (gaveWay) continue;  // a newer seek waits
    if (!got) {
      eos = true;
      needPreroll = false;
      showPositionOnSurface();
      // A stream input that stalled or failed, or a decoder that could not
      // be opened again, has not ended: what came has been shown, and the
      // rest will not come.
      if (nowBroken) reportLost(lock);
      settled.notify_all();
      continue;
    }
    if (gen != generation) continue;  // a command came in: look again

    if (target == GraphState::Running && !needPreroll) {
      const double t = sampleTimeOf(reader->frameIndex());
      if (rebase) {
        rebase = false;
        clockBase = Clock::now();
        sampleBase = t;
      }
      const auto due = clockBase + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>((t - sampleBase) / rate));
      wake.wait_until(lock, due, [&] { return quit || gen != generation; });
      if (gen != generation) continue;
    } else if (rebase) {
      rebase = false;
      clockBase = Clock::now();
      sampleBase = sampleTimeOf(reader->frameIndex());
    }

    FrameCallback* cb = callback;
    const std::int64_t index = reader->frameIndex();
    lock.unlock();
    const Delivery delivery = deliver(cb, index);
    const bool handed = delivery == Delivery::Handed;
    lock.lock();
    // A picture that cannot be converted (memory stays short, a picture
    // of a format the converter does not take) is not shown: the
    // position keeps naming the one that is, and the video ends as one
    // that can no longer be read.
    if (delivery == Delivery::NotConverted) {
      eos = true;
      needPreroll = false;
      showPositionOnSurface();
      reportLost(lock);
      settled.notify_all();
      continue;
    }
    // A seek asked for meanwhile keeps the position it set: reporting this
    // older frame would undo it for a caller that seeks to what it reads.
    if (!seekPending) {
      if (handed) delivered = index;
      position = index;
    }
    needPreroll = false;
    settled.notify_all();
  }
}

// After a move that brought no frame (mutex held): the position, set to the
// move's target, goes back to the picture shown, unless another move has
// been asked for meanwhile.
void MediaGraph::Impl::showPositionOnSurface() {
  if (!seekPending && onSurface >= 0) position = onSurface;
}

}  // namespace media
