#include "platform/media/media_graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/allocation_watch.h"
#include "platform/media/frame_converter.h"
#include "platform/media/frame_index.h"
#include "platform/media/frame_reader.h"
#include "platform/media/picture_rotation.h"
#include "platform/media/video_input.h"

// The graph itself: the commands of the controlling thread, the streaming
// thread with its clock, and the events it posts. What it reads, decodes
// and converts lives in rooms of their own: the input (video_input), the
// index of its frames (frame_index), the decoding of a move (frame_reader,
// with the decoders in decoder_set and the naming of decoded pictures in
// frame_naming), the converter (frame_converter) and the turn a display
// matrix asks for (picture_rotation).

namespace media {

namespace {

using Clock = std::chrono::steady_clock;

// Larger pictures are refused: the frame buffer's length must fit a long
// and stay far from what a 24-bit picture of any real video needs.
constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxBufferBytes = 1LL << 30;

struct Event {
  long code, param1, param2;
};

}  // namespace

struct MediaGraph::Impl {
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

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
      ++generation;
    }
    input.interrupt();
    if (reader) reader->decoders().breakOff();
    wake.notify_all();
    if (worker.joinable()) worker.join();
    surface.Clear();
  }

  // Whether a seek asked for after the one being decoded toward is waiting,
  // or the graph is going away: a long decode then gives way.
  bool newerCommandWaits() {
    std::lock_guard<std::mutex> lock(mutex);
    return seekPending || quit;
  }

  double sampleTimeOf(std::int64_t i) const { return index.sampleTimeOf(i, fps, av_q2d(timeBase)); }

  // ------------------------------------------------------------ the thread

  void setReached(GraphState s) {
    reached = s;
    settled.notify_all();
  }

  bool settledLocked() const {
    return !seekPending && reached == target && !(target == GraphState::Paused && needPreroll);
  }

  void postEvent(std::unique_lock<std::mutex>& lock, long code) {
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
  void reportLost(std::unique_lock<std::mutex>& lock) {
    if (failed) return;
    failed = true;
    target = GraphState::Stopped;
    postEvent(lock, kEventErrorAbort);
  }

  void threadMain() {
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
  void showPositionOnSurface() {
    if (!seekPending && onSurface >= 0) position = onSurface;
  }

  enum class Delivery { Handed, Shown, NotConverted };

  // Converts the frame obtained, shows it and hands it to the callback (when
  // there is one).
  // A conversion that fails for want of memory is tried again a few times.
  Delivery deliver(FrameCallback* cb, std::int64_t index) {
    bool converted = false;
    for (int tries = 0; tries < kConversionTries && !converted; ++tries)
      converted = converter.convert(reader->frame());
    reader->takeFrame();
    if (!converted) return Delivery::NotConverted;
    Picture shown{converter.bufferStorage(), width, height, converter.rowBytes()};
    if (quarterTurns != 0 && !turn(&shown)) return Delivery::NotConverted;
    if (cb)
      cb->BufferCB(sampleTimeOf(index), shown.rows->data(),
                   static_cast<long>(shown.rowBytes) * shown.height);
    surface.Present(shown.rows, shown.width, shown.height, shown.rowBytes);
    onSurface = index;
    return cb ? Delivery::Handed : Delivery::Shown;
  }

  // Rows handed out: the converter's own, or `turned`.
  struct Picture {
    std::vector<std::uint8_t>* rows;
    int width, height, rowBytes;
  };

  // Turns `picture` as the display matrix asks, into `turned`; false when
  // memory ran short.
  bool turn(Picture* picture) {
    const bool across = quarterTurns % 2 != 0;
    const int shownWidth = across ? picture->height : picture->width;
    const int shownHeight = across ? picture->width : picture->height;
    const std::int64_t rowBytes = paddedRowBytes(shownWidth);
    try {
      turned.resize(static_cast<std::size_t>(rowBytes * shownHeight));
    } catch (const std::bad_alloc&) {
      return false;
    }
    turnPicture(picture->rows->data(), picture->width, picture->height, quarterTurns,
                turned.data());
    *picture = {&turned, shownWidth, shownHeight, static_cast<int>(rowBytes)};
    return true;
  }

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

MediaGraph::MediaGraph() : impl_(std::make_unique<Impl>()) {}
MediaGraph::~MediaGraph() = default;

MediaStatus MediaGraph::Load(const std::string& path) {
  Impl& d = *impl_;
  if (d.input.isOpen() || d.rendered) return kUnexpected;
  return d.input.open(path) ? kOk : kCannotLoad;
}

MediaStatus MediaGraph::Connect() {
  Impl& d = *impl_;
  if (!d.input.isOpen()) return kNotConnected;
  if (d.connected) return kUnexpected;
  if (!d.input.chooseVideoStream()) return kNoDecoder;
  const AVStream* st = d.input.stream();

  d.timeBase = st->time_base;
  AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  d.fps = (rate.num > 0 && rate.den > 0) ? av_q2d(rate) : 25.0;
  if (!(d.fps > 0.0) || d.fps > 1000.0) d.fps = 25.0;

  if (d.input.canSeek()) {
    AVPacket* scratch = av_packet_alloc();
    if (!scratch) return kOutOfMemory;
    const std::uint64_t refusedBefore = refusedAllocations();
    d.index.scan(d.input, scratch);
    av_packet_free(&scratch);
    // An index cut short for want of memory would hide the frames after,
    // and one whose demuxer passed over a packet it could not allocate for
    // would number the frames after it wrongly.
    if (d.input.readRanOutOfMemory() || refusedAllocations() != refusedBefore) return kOutOfMemory;
    if (d.index.frameCount() == 0) return kNoDecoder;
    d.indexed = true;
  }
  d.seekable = d.index.seekable();
  d.reader = std::make_unique<FrameReader>(d.input, d.index, d.indexed,
                                           [&d] { return d.newerCommandWaits(); });
  if (!d.reader->allocated()) return kOutOfMemory;
  // After the index: whether the video can be decoded again decides how
  // the decoder meets damage.
  if (const MediaStatus s = d.reader->decoders().configure(st, d.input.codec(), d.seekable);
      Failed(s))
    return s;
  d.width = st->codecpar->width;
  d.height = st->codecpar->height;
  d.quarterTurns = quarterTurnsOf(st);
  d.connected = true;
  return kOk;
}

MediaStatus MediaGraph::GetConnectedMediaType(VideoFormat* format) const {
  const Impl& d = *impl_;
  if (!format) return kPointer;
  if (!d.connected) return kNotConnected;
  // The size the picture is shown at: turned on its side, a picture's
  // width is its height.
  const bool across = d.quarterTurns % 2 != 0;
  const std::int64_t w = across ? d.height : d.width, h = across ? d.width : d.height;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return kBadFormat;
  if (((w * 3 + 3) & ~std::int64_t{3}) * h > kMaxBufferBytes) return kBadFormat;
  format->width = static_cast<int>(w);
  format->height = static_cast<int>(h);
  format->framesPerSecond = d.fps;
  return kOk;
}

MediaStatus MediaGraph::SetCallback(FrameCallback* callback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->callback = callback;
  return kOk;
}

MediaStatus MediaGraph::Render() {
  Impl& d = *impl_;
  if (!d.connected) return kNotConnected;
  if (d.rendered) return kUnexpected;
  VideoFormat format;
  if (Failed(GetConnectedMediaType(&format))) return kBadFormat;
  if (!d.converter.allocate(d.width, d.height)) return kOutOfMemory;
  // The streaming thread starts stopped at frame 0 (an index scan left the
  // demuxer at the end of the file).
  d.seekPending = true;
  d.seekTarget = 0;
  d.position = 0;
  try {
    d.worker = std::thread([&d] { d.threadMain(); });
  } catch (const std::system_error&) {
    return kOutOfMemory;
  }
  d.rendered = true;
  return kOk;
}

MediaStatus MediaGraph::SetNotify(NotifyHook hook, unsigned message) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->hook = std::move(hook);
  impl_->message = message;
  return kOk;
}

VideoSurface& MediaGraph::Surface() { return impl_->surface; }

MediaStatus MediaGraph::CheckCapabilities(unsigned capabilities) const {
  const Impl& d = *impl_;
  if (!d.connected) return kNotConnected;
  const unsigned have = d.seekable ? (kCanSeekAbsolute | kCanGetDuration) : 0u;
  if ((capabilities & have) == capabilities) return kOk;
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
  d.position = std::min(frames, d.index.frameCount());
  d.delivered = -1;
  d.command();
  return kOk;
}

MediaStatus MediaGraph::SetRate(double rate) {
  Impl& d = *impl_;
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
  return kOk;
}

MediaStatus MediaGraph::StopWhenReady() {
  MediaStatus s = Pause();
  if (Failed(s)) return s;
  GraphState state;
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
  if (d.delivered < 0) return kFail;
  return d.fromFrames(d.delivered) == position ? kOk : kFalse;
}

MediaStatus MediaGraph::GetDecodeStart(DecodeStart* start) const {
  if (!start) return kPointer;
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
  if (!d.settled.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                          [&] { return !d.events.empty(); }))
    return kFail;
  const Event e = d.events.front();
  d.events.pop_front();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return kOk;
}

}  // namespace media
