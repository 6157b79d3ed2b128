/*
 * Carries out the controlling thread's commands on a built graph. Each command first checks that
 * the graph is connected or rendered. It then changes the state the streaming thread reads (target
 * state, seek target, rate, time format) under the shared mutex, and calls command() so that
 * thread sees the change. The waits block on the settled condition variable under that same mutex,
 * each with its own predicate and a timeout clamped to zero or more. Positions and durations pass
 * through toFrames and fromFrames.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/media/media_graph_impl.h"

// The graph's commands from the controlling thread once it is built:
// seeking, control, the waits for a state or a frame, where the decoding
// started, and the events.

namespace media {

MediaStatus MediaGraph::CheckCapabilities(unsigned capabilities) const {
  const Impl& d = *impl_;
  if (!d.connected) return kNotConnected;
  // Only a seekable input offers seeking and a duration; an unseekable one offers neither.
  const unsigned have = d.seekable ? (kCanSeekAbsolute | kCanGetDuration) : 0u;
  if ((capabilities & have) == capabilities) return kOk;
  // Some but not all of those asked for gives kFalse, none gives kFail: asking both on an
  // unseekable input has no overlap with 0, so kFail.
  return (capabilities & have) ? kFalse : kFail;
}

MediaStatus MediaGraph::SetTimeFormat(TimeFormat format) {
  Impl& d = *impl_;
  if (!d.connected) return kNotConnected;
  if (format == TimeFormat::Frame && !d.seekable) return kFail;
  std::lock_guard<std::mutex> lock(d.mutex);
  d.timeFormat = format;
  return kOk;
}

MediaStatus MediaGraph::GetDuration(std::int64_t* duration) const {
  const Impl& d = *impl_;
  if (!duration) return kPointer;
  if (!d.connected) return kNotConnected;
  // The duration is the index's frame count, so the index must have been built.
  if (!d.indexed) return kFail;
  std::lock_guard<std::mutex> lock(d.mutex);
  *duration = d.fromFrames(d.index.frameCount());
  return kOk;
}

MediaStatus MediaGraph::GetCurrentPosition(std::int64_t* position) const {
  const Impl& d = *impl_;
  if (!position) return kPointer;
  if (!d.connected) return kNotConnected;
  std::lock_guard<std::mutex> lock(d.mutex);
  *position = d.fromFrames(d.position);
  return kOk;
}

MediaStatus MediaGraph::SetPositions(std::int64_t current) {
  Impl& d = *impl_;
  if (!d.rendered) return kNotConnected;
  if (!d.seekable) return kFail;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.failed) return kFail;  // nothing can be read any more
  const std::int64_t frames = d.toFrames(current);
  if (frames < 0) return kInvalidArg;
  d.seekPending = true;
  d.seekTarget = frames;
  // The reported position is clamped to the frame count: a seek to frame 500 of 300 reports 300,
  // while seekTarget keeps 500.
  d.position = std::min(frames, d.index.frameCount());
  // Cleared so WaitForFrame waits for a frame from this seek, not one delivered before it.
  d.delivered = -1;
  d.command();
  return kOk;
}

MediaStatus MediaGraph::SetRate(double rate) {
  Impl& d = *impl_;
  // Rejects zero, negatives, infinity and NaN (NaN fails rate > 0.0).
  if (!(rate > 0.0) || !std::isfinite(rate)) return kInvalidArg;
  std::lock_guard<std::mutex> lock(d.mutex);
  d.rate = rate;
  d.rebase = true;
  d.command();
  return kOk;
}

MediaStatus MediaGraph::GetRate(double* rate) const {
  if (!rate) return kPointer;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  *rate = impl_->rate;
  return kOk;
}

MediaStatus MediaGraph::Run() {
  Impl& d = *impl_;
  if (!d.rendered) return kNotConnected;
  std::lock_guard<std::mutex> lock(d.mutex);
  // The streaming thread is signalled only on a change of target; a repeated Run just reports
  // whether the state has settled.
  if (d.target != GraphState::Running) {
    d.target = GraphState::Running;
    d.rebase = true;
    d.command();
  }
  return d.settledLocked() ? kOk : kFalse;
}

MediaStatus MediaGraph::Pause() {
  Impl& d = *impl_;
  if (!d.rendered) return kNotConnected;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.target != GraphState::Paused) {
    d.target = GraphState::Paused;
    d.command();
  }
  return d.settledLocked() ? kOk : kFalse;
}

MediaStatus MediaGraph::Stop() {
  Impl& d = *impl_;
  if (!d.rendered) return kNotConnected;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.target != GraphState::Stopped) {
    // The position stays: a later Run goes on after the last frame shown.
    d.target = GraphState::Stopped;
    d.command();
  }
  // Unlike Run and Pause, Stop reports kOk without checking whether the graph has settled.
  return kOk;
}

MediaStatus MediaGraph::StopWhenReady() {
  MediaStatus s = Pause();
  if (Failed(s)) return s;
  GraphState state;
  // Waits up to ten seconds for the pause to settle; the outcome is ignored, so Stop follows even
  // on a timeout.
  GetState(10000, &state);
  return Stop();
}

MediaStatus MediaGraph::GetState(int timeoutMs, GraphState* state) {
  Impl& d = *impl_;
  if (!state) return kPointer;
  std::unique_lock<std::mutex> lock(d.mutex);
  if (!d.rendered) {
    *state = GraphState::Stopped;
    return kOk;
  }
  const bool done = d.settled.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                       [&] { return d.settledLocked(); });
  *state = done ? d.target : d.reached;
  return done ? kOk : kStateIntermediate;
}

MediaStatus MediaGraph::WaitForFrame(std::int64_t position, int timeoutMs) {
  Impl& d = *impl_;
  if (!d.rendered) return kNotConnected;
  std::unique_lock<std::mutex> lock(d.mutex);
  // Done once nothing is under way: a frame came, or the stream ended or
  // broke without one.
  const auto timeout = std::chrono::milliseconds(std::max(timeoutMs, 0));
  const bool done = d.settled.wait_for(lock, timeout, [&] {
    return d.failed || (!d.seekPending && !d.needPreroll && (d.delivered >= 0 || d.eos));
  });
  if (!done) return kStateIntermediate;
  // Settling without a frame (end of stream or failure) gives kFail; a frame at another position
  // gives kFalse.
  if (d.delivered < 0) return kFail;
  return d.fromFrames(d.delivered) == position ? kOk : kFalse;
}

MediaStatus MediaGraph::GetDecodeStart(DecodeStart* start) const {
  if (!start) return kPointer;
  // Before the reader exists, an empty DecodeStart is returned; no mutex is taken here.
  if (!impl_->reader) {
    *start = DecodeStart{};
    return kOk;
  }
  *start = impl_->reader->decodeStart();
  return kOk;
}

MediaStatus MediaGraph::GetEvent(long* code, long* param1, long* param2, int timeoutMs) {
  Impl& d = *impl_;
  if (!code || !param1 || !param2) return kPointer;
  std::unique_lock<std::mutex> lock(d.mutex);
  // Returns kFail if no event arrives in time; events are handed out oldest first.
  if (!d.settled.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                          [&] { return !d.events.empty(); }))
    return kFail;
  const Impl::Event e = d.events.front();
  d.events.pop_front();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return kOk;
}

}  // namespace media
