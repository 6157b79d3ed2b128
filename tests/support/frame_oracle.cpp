#include "tests/support/frame_oracle.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libswscale/swscale.h>
}

namespace testvideo {

namespace {

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

struct InputCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

// Converts pictures as the media graph's converter does (the same scaler,
// size and flags, the same top-down output with room to spare, then the
// rows turned bottom-up) and checksums them.
class Converter {
 public:
  Converter(int width, int height)
      : width_(width), height_(height), stride_(((width * 3 + 63) & ~63) + 64),
        scratch_(static_cast<std::size_t>(stride_) * (height + 1)),
        rowBytes_((width * 3 + 3) & ~3), buffer_(static_cast<std::size_t>(rowBytes_) * height) {}
  ~Converter() { sws_freeContext(sws_); }

  bool checksum(const AVFrame* f, std::uint64_t* sum) {
    sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                width_, height_, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                nullptr);
    if (!sws_) return false;
    std::uint8_t* dst[4] = {scratch_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride_, 0, 0, 0};
    if (sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) != height_) return false;
    for (int y = 0; y < height_; ++y)
      std::memcpy(buffer_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_,
                  scratch_.data() + static_cast<std::size_t>(y) * stride_,
                  static_cast<std::size_t>(width_) * 3);
    *sum = pictureChecksum(buffer_.data(), width_, height_, rowBytes_);
    return true;
  }

 private:
  SwsContext* sws_ = nullptr;
  int width_, height_, stride_;
  std::vector<std::uint8_t> scratch_;
  int rowBytes_;
  std::vector<std::uint8_t> buffer_;
};

// The video stream of a file, opened.
struct Video {
  std::unique_ptr<AVFormatContext, InputCloser> input;
  const AVStream* stream = nullptr;
  const AVCodec* codec = nullptr;

  bool open(const std::string& path, std::string* error) {
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
      return fail(error, "cannot open " + path);
    input.reset(f);
    if (avformat_find_stream_info(f, nullptr) < 0) return fail(error, "no stream info in " + path);
    const int index = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return fail(error, "no video stream to decode in " + path);
    stream = f->streams[index];
    return true;
  }

  // A fresh decoder: on one thread, or (`slices`) on slice threads, at least
  // two (on one, FFmpeg runs none); its picture buffers cleared before it
  // draws in them, so that where damage makes a decoder read parts of a
  // buffer no decoding wrote (VP8 missing a reference), it reads zeros and
  // not what the heap held.
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(bool slices) const {
    std::unique_ptr<AVCodecContext, CodecFreer> c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), stream->codecpar) < 0) return nullptr;
    c->pkt_timebase = stream->time_base;
    c->get_buffer2 = [](AVCodecContext* context, AVFrame* frame, int flags) {
      const int r = avcodec_default_get_buffer2(context, frame, flags);
      if (r < 0) return r;
      for (AVBufferRef* b : frame->buf)
        if (b) std::memset(b->data, 0, b->size);
      for (int i = 0; i < frame->nb_extended_buf; ++i)
        std::memset(frame->extended_buf[i]->data, 0, frame->extended_buf[i]->size);
      return 0;
    };
    if (slices) {
      c->thread_count = std::max(2, std::min(av_cpu_count(), 16));
      c->thread_type = FF_THREAD_SLICE;
    } else {
      c->thread_count = 1;
    }
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
  }

  // Hands every picture `c` has ready to `take`.
  static bool drain(AVCodecContext* c, AVFrame* frame,
                    const std::function<bool(const AVFrame*)>& take) {
    for (;;) {
      const int r = avcodec_receive_frame(c, frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) continue;  // a damaged picture the decoder gave up on
      const bool ok = take(frame);
      av_frame_unref(frame);
      if (!ok) return false;
    }
  }

  // Feeds `packets` to a fresh decoder and flushes it, every picture to `take`.
  bool decode(const std::vector<const AVPacket*>& packets, bool slices,
              const std::function<bool(const AVFrame*)>& take) const {
    auto c = decoder(slices);
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!c || !frame) return false;
    for (const AVPacket* p : packets) {
      // A full decoder takes the packet once its pictures have been taken.
      while (avcodec_send_packet(c.get(), p) == AVERROR(EAGAIN))
        if (!drain(c.get(), frame.get(), take)) return false;
      if (!drain(c.get(), frame.get(), take)) return false;
    }
    avcodec_send_packet(c.get(), nullptr);
    return drain(c.get(), frame.get(), take);
  }
};

}  // namespace

std::uint64_t pictureChecksum(const std::uint8_t* rows, int width, int height, int stride) {
  std::uint64_t sum = 14695981039346656037u;  // FNV-1a
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width * 3; ++x) sum = (sum ^ row[x]) * 1099511628211u;
  }
  return sum;
}

bool decodeEveryPicture(const std::string& path, std::vector<std::uint64_t>* pictures,
                        std::string* error) {
  Video v;
  if (!v.open(path, error)) return false;
  Converter convert(v.stream->codecpar->width, v.stream->codecpar->height);
  Packet packet(av_packet_alloc());
  if (!packet) return fail(error, "out of memory");
  std::vector<Packet> kept;
  std::vector<const AVPacket*> packets;
  while (av_read_frame(v.input.get(), packet.get()) >= 0) {
    if (packet->stream_index == v.stream->index) {
      kept.emplace_back(av_packet_clone(packet.get()));
      packets.push_back(kept.back().get());
    }
    av_packet_unref(packet.get());
  }
  pictures->clear();
  const bool ok = v.decode(packets, false, [&](const AVFrame* f) {
    std::uint64_t sum = 0;
    if (!convert.checksum(f, &sum)) return false;
    pictures->push_back(sum);
    return true;
  });
  return ok ? true : fail(error, "cannot decode " + path);
}

bool decodeGroupsAlone(const std::string& path, std::map<std::int64_t, std::uint64_t>* byTime,
                       std::set<std::uint64_t>* all, std::string* error) {
  Video v;
  if (!v.open(path, error)) return false;
  Converter convert(v.stream->codecpar->width, v.stream->codecpar->height);
  const bool slices = v.codec->id == AV_CODEC_ID_VP9;
  Packet packet(av_packet_alloc());
  if (!packet) return fail(error, "out of memory");
  std::vector<Packet> kept;
  std::vector<std::size_t> keys;  // where each group starts among the kept packets
  while (av_read_frame(v.input.get(), packet.get()) >= 0) {
    if (packet->stream_index == v.stream->index &&
        (!kept.empty() || (packet->flags & AV_PKT_FLAG_KEY))) {
      if (packet->flags & AV_PKT_FLAG_KEY) keys.push_back(kept.size());
      kept.emplace_back(av_packet_clone(packet.get()));
    }
    av_packet_unref(packet.get());
  }
  keys.push_back(kept.size());
  byTime->clear();
  all->clear();
  // Each group alone first, then each continued through the next one for
  // the pictures its next group alone did not bring.
  for (std::size_t span = 1; span <= 2; ++span) {
    for (std::size_t g = 0; g + 1 < keys.size(); ++g) {
      std::vector<const AVPacket*> packets;
      for (std::size_t i = keys[g]; i < keys[std::min(g + span, keys.size() - 1)]; ++i)
        packets.push_back(kept[i].get());
      v.decode(packets, slices, [&](const AVFrame* f) {
        std::uint64_t sum = 0;
        if (!convert.checksum(f, &sum)) return false;
        if (byTime->emplace(f->best_effort_timestamp, sum).second) all->insert(sum);
        return true;
      });
    }
  }
  return byTime->empty() ? fail(error, "no picture decodes in " + path) : true;
}

}  // namespace testvideo
