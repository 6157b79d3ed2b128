// The graph's own state, shared by the files that carry out its jobs:
// media_graph.cpp (building: Load, Connect, Render), graph_commands.cpp
// (the commands of the controlling thread: seeking, control, waits and
// events), streaming_thread.cpp (the streaming thread with its clock and
// the events it posts) and frame_delivery.cpp (a frame converted, turned,
// shown and handed to the callback). What it reads, decodes and converts
// lives in rooms of their own: the input (video_input), the index of its
// frames (frame_index), the decoding of a move (frame_reader, with its plan
// in move_plan and its FFmpeg calls in decode_executor), the converter
// (frame_converter) and the turn a display matrix asks for
// (picture_rotation).
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "platform/media/frame_converter.h"
#include "platform/media/frame_index.h"
#include "platform/media/frame_reader.h"
#include "platform/media/media_graph.h"
#include "platform/media/video_input.h"

namespace media {


struct MediaGraph::Impl {
  using Clock = std::chrono::steady_clock;

  struct Event {
    long code, param1, param2;
  };

  // ---- Built on the controlling thread before Render; afterwards touched
  // ---- only by the streaming thread (or by the destructor after the join).
  // Declared in the order they depend on each other: the reader reads the
  // input by the index.
  VideoInput input;
  FrameIndex index;
  std::unique_ptr<FrameReader> reader;
  FrameConverter converter;
  // Conversions of one picture tried before it counts as one that cannot
  // be converted.
  static constexpr int kConversionTries = 3;
  int width = 0, height = 0;  // as decoded
  // Clockwise quarter turns the display matrix asks for, and the turned
  // picture handed out; pictures that need no turn are handed out as the
  // converter makes them.
  int quarterTurns = 0;
  std::vector<std::uint8_t> turned;
  double fps = 25.0;
  AVRational timeBase{1, 25};
  bool indexed = false;  // the packets were scanned: positions and the length are known
  bool seekable = false;
  bool connected = false;
  // The display index of the picture on the surface (-1 before the first).
  std::int64_t onSurface = -1;

  // ---- Shared between the threads, under `mutex`.
  mutable std::mutex mutex;
  std::condition_variable wake;     // the streaming thread waits here
  std::condition_variable settled;  // GetState and GetEvent wait here
  GraphState target = GraphState::Stopped;
  GraphState reached = GraphState::Stopped;
  bool seekPending = false;
  std::int64_t seekTarget = 0;
  bool needPreroll = false;
  std::int64_t position = 0;
  bool eos = false, eosPosted = false;
  bool failed = false;  // the input broke; its event was posted
  // The display index of the frame last handed to the callback since the
  // last seek, or -1.
  std::int64_t delivered = -1;
  double rate = 1.0;
  bool rebase = true;
  bool quit = false;
  std::uint64_t generation = 0;
  std::deque<Event> events;
  NotifyHook hook;
  unsigned message = 0;
  FrameCallback* callback = nullptr;
  TimeFormat timeFormat = TimeFormat::MediaTime;
  std::thread worker;
  bool rendered = false;
  Clock::time_point clockBase;
  double sampleBase = 0.0;

  VideoSurface surface;

  ~Impl();

  // Whether a seek asked for after the one being decoded toward is waiting,
  // or the graph is going away: a long decode then gives way.
  bool newerCommandWaits() {
    std::lock_guard<std::mutex> lock(mutex);
    return seekPending || quit;
  }

  double sampleTimeOf(std::int64_t i) const { return index.sampleTimeOf(i, fps, av_q2d(timeBase)); }

  // ------------------------------------------------------------ the thread

  void setReached(GraphState s);

  bool settledLocked() const {
    return !seekPending && reached == target && !(target == GraphState::Paused && needPreroll);
  }

  void postEvent(std::unique_lock<std::mutex>& lock, long code);

  // The input can no longer be read: playback stops and the error is
  // reported once.
  void reportLost(std::unique_lock<std::mutex>& lock);

  void threadMain();

  // After a move that brought no frame (mutex held): the position, set to the
  // move's target, goes back to the picture shown, unless another move has
  // been asked for meanwhile.
  void showPositionOnSurface();

  enum class Delivery { Handed, Shown, NotConverted };

  // Converts the frame obtained, shows it and hands it to the callback (when
  // there is one).
  // A conversion that fails for want of memory is tried again a few times.
  Delivery deliver(FrameCallback* cb, std::int64_t index);

  // Rows handed out: the converter's own, or `turned`.
  struct Picture {
    std::vector<std::uint8_t>* rows;
    int width, height, rowBytes;
  };

  // Turns `picture` as the display matrix asks, into `turned`; false when
  // memory ran short.
  bool turn(Picture* picture);

  // Commands from the controlling thread (mutex held).
  void command() {
    ++generation;
    wake.notify_all();
  }

  std::int64_t toFrames(std::int64_t value) const {
    if (timeFormat == TimeFormat::Frame) return value;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(value) * fps / 1e7));
  }
  std::int64_t fromFrames(std::int64_t frames) const {
    if (timeFormat == TimeFormat::Frame) return frames;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * 1e7 / fps));
  }
};

}  // namespace media
