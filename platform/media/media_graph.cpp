#include "platform/media/media_graph.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/allocation_watch.h"
#include "platform/media/media_graph_impl.h"
#include "platform/media/picture_rotation.h"

// The graph's building: the input opened, its video stream indexed, the
// reader and the converter made ready, the streaming thread started; and
// the graph's end, which stops that thread. The rest of the graph: see
// media_graph_impl.h.

namespace media {

namespace {

// Larger pictures are refused: the frame buffer's length must fit a long
// and stay far from what a 24-bit picture of any real video needs.
constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxBufferBytes = 1LL << 30;

}  // namespace

MediaGraph::Impl::~Impl() {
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
    if (d.index.guessedTimesRanOff() && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0 &&
        av_q2d(st->r_frame_rate) <= 1000.0)
      d.fps = av_q2d(st->r_frame_rate);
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

}  // namespace media
