#include "tests/support/frame_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "tests/support/turned_picture.h"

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
// rows turned bottom-up) in the colours FFmpeg's scale filter gives them,
// turns them as FFmpeg's player stands them, and checksums them.
class Converter {
 public:
  Converter(int width, int height, int quarterTurns)
      : width_(width), height_(height), turns_(quarterTurns), stride_(((width * 3 + 63) & ~63) + 64),
        scratch_(static_cast<std::size_t>(stride_) * (height + 1)),
        rowBytes_((width * 3 + 3) & ~3), buffer_(static_cast<std::size_t>(rowBytes_) * height) {}
  ~Converter() { sws_freeContext(sws_); }

  bool checksum(const AVFrame* f, std::uint64_t* sum) {
    sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                width_, height_, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                nullptr);
    if (!sws_ || !setColours(f)) return false;
    std::uint8_t* dst[4] = {scratch_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride_, 0, 0, 0};
    if (sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) != height_) return false;
    for (int y = 0; y < height_; ++y)
      std::memcpy(buffer_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_,
                  scratch_.data() + static_cast<std::size_t>(y) * stride_,
                  static_cast<std::size_t>(width_) * 3);
    if (turns_ == 0) {
      *sum = pictureChecksum(buffer_.data(), width_, height_, rowBytes_);
      return true;
    }
    const std::vector<std::uint8_t> turned = turnedByDefinition(buffer_.data(), width_, height_, rowBytes_, turns_);
    const int w = turns_ % 2 ? height_ : width_, h = turns_ % 2 ? width_ : height_;
    *sum = pictureChecksum(turned.data(), w, h, (w * 3 + 3) & ~3);
    return true;
  }

 private:
  // The colours as FFmpeg's scale filter converts a picture by its tags:
  // the matrix it is tagged with (BT.601 where untagged or one the scaler
  // has not), its tagged range, else the range of its pixel format; a
  // picture of red, green and blue carries none.
  bool setColours(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER))) return true;
    int *fromTable = nullptr, *toTable = nullptr;
    int fromFull = 0, toFull = 0, brightness = 0, contrast = 0, saturation = 0;
    if (!formatRangeKnown_ || f->format != format_) {
      // The scaler just made for this format holds the format's own range.
      if (sws_getColorspaceDetails(sws_, &fromTable, &fromFull, &toTable, &toFull, &brightness, &contrast,
                                   &saturation) < 0)
        return false;
      formatFull_ = fromFull;
      format_ = f->format;
      formatRangeKnown_ = true;
    }
    if (sws_getColorspaceDetails(sws_, &fromTable, &fromFull, &toTable, &toFull, &brightness, &contrast,
                                 &saturation) < 0)
      return false;
    int space = f->colorspace;
    if (space < AVCOL_SPC_BT709 || space > AVCOL_SPC_BT2020_CL || space == AVCOL_SPC_YCGCO)
      space = AVCOL_SPC_BT470BG;
    const int* matrix = sws_getCoefficients(space);
    const int full = f->color_range == AVCOL_RANGE_JPEG ? 1 : f->color_range == AVCOL_RANGE_MPEG ? 0 : formatFull_;
    // Set only where they change: an untagged picture is converted by the
    // scaler as it was made.
    if (full == fromFull && std::equal(matrix, matrix + 4, fromTable)) return true;
    return sws_setColorspaceDetails(sws_, matrix, full, matrix, toFull, brightness, contrast, saturation) >= 0;
  }

  SwsContext* sws_ = nullptr;
  int width_, height_, turns_, stride_;
  std::vector<std::uint8_t> scratch_;
  int rowBytes_;
  std::vector<std::uint8_t> buffer_;
  bool formatRangeKnown_ = false;
  int format_ = -1, formatFull_ = 0;
};

// The clockwise quarter turns FFmpeg's player gives the pictures of
// `stream`: the angle of its display matrix rounded to whole degrees and
// folded into [0, 360), where it is a multiple of 90; none otherwise.
int quarterTurnsOf(const AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(std::int32_t)) return 0;
  std::int32_t matrix[9];
  std::memcpy(matrix, data, sizeof matrix);
  double theta = -std::round(av_display_rotation_get(matrix));
  if (!std::isfinite(theta)) return 0;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  for (int q = 0; q < 4; ++q)
    if (std::fabs(theta - 90 * q) < 1) return q;
  return 0;
}

// Where the first start code (0 0 1) of a file lies; 0 where none does.
std::int64_t firstStartCode(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string code("\0\0\1", 3);
  const std::size_t at = bytes.find(code);
  return at == std::string::npos ? 0 : static_cast<std::int64_t>(at);
}

// The video stream of a file, opened.
struct Video {
  std::unique_ptr<AVFormatContext, InputCloser> input;
  const AVStream* stream = nullptr;
  const AVCodec* codec = nullptr;

  bool open(const std::string& path, std::string* error, std::int64_t skip = 0) {
    AVFormatContext* f = avformat_alloc_context();
    if (!f) return fail(error, "out of memory");
    f->skip_initial_bytes = skip;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
      return fail(error, "cannot open " + path);
    input.reset(f);
    if (avformat_find_stream_info(f, nullptr) < 0) {
      // A raw H.264 or HEVC stream whose first bytes are the tail of a unit
      // cut from its start code: FFmpeg's probe fails where those bytes
      // fill a packet of their own. They belong to no unit a decoder
      // reads; the stream is read from its first start code, as FFmpeg
      // reads a stream that begins there.
      const std::string format = f->iformat->name;
      const std::int64_t first = skip == 0 && (format == "h264" || format == "hevc") ? firstStartCode(path) : 0;
      input.reset();
      if (first > 0) return open(path, error, first);
      return fail(error, "no stream info in " + path);
    }
    const int index = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return fail(error, "no video stream to decode in " + path);
    stream = f->streams[index];
    return true;
  }

  // Whether the container lets times jump back (transport and program
  // streams) and packets be found again by their byte positions.
  bool timesMayJumpBack() const {
    const int flags = input->iformat->flags;
    return (flags & AVFMT_TS_DISCONT) && !(flags & AVFMT_NO_BYTE_SEEK) && input->pb &&
           (input->pb->seekable & AVIO_SEEKABLE_NORMAL);
  }

  // One frame's duration in the stream's time base, from the frame rate
  // the container states (0 when it states none).
  double step() const {
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    const AVRational tb = stream->time_base;
    if (rate.num > 0 && rate.den > 0 && tb.num > 0 && tb.den > 0)
      return static_cast<double>(tb.den) * rate.den / (static_cast<double>(tb.num) * rate.num);
    return 0.0;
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
  Converter convert(v.stream->codecpar->width, v.stream->codecpar->height, quarterTurnsOf(v.stream));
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

namespace {

// A video packet as the demuxer reads it, in file order.
struct PacketTimes {
  std::int64_t pts = AV_NOPTS_VALUE;
  std::int64_t fileDts = AV_NOPTS_VALUE;  // the decode time the file gives it
  bool filePts = false;                   // whether the file gives it a presentation time
  bool key = false;
  std::size_t group = 0;  // the group of pictures it lies in (0 before the first keyframe too)
};

// A picture a group's decoding shows: its group, its time and checksum.
struct ShownPicture {
  std::size_t group = 0;
  std::int64_t time = AV_NOPTS_VALUE;
  std::uint64_t sum = 0;
};

// The middle of `times`.
std::int64_t middleOf(std::vector<std::int64_t> times) {
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  return *middle;
}

// Two recordings joined end to end, as the written rule numbers them: where
// the decode times fall more than two frames (`step` each) below the one
// before and run on from there (the middle of the 8 packets from there on
// lies as far below the middle of the 8 before, and the first is the
// earliest of them), the times from there on move to follow, by one frame,
// the latest shown among the 16 packets before, the earliest of the 16 from
// there on leading. Packets without a byte position of their own (the rest
// of a picture a garbled transport packet split off) tell no jump and take
// their run's times. Left as they are where a packet has no decode time, or
// more than one in 16 of those with one has no byte position.
void followJoinedRuns(std::vector<Packet>& video, double step) {
  constexpr std::size_t kWindow = 8;
  if (!(step > 0) || video.size() < 2) return;
  std::vector<std::size_t> placed;  // the packets with a byte position
  std::vector<std::int64_t> filePts, fileDts;
  for (std::size_t k = 0; k < video.size(); ++k) {
    const Packet& p = video[k];
    if (!p || p->dts == AV_NOPTS_VALUE) return;
    filePts.push_back(p->pts);
    fileDts.push_back(p->dts);
    if (p->pos >= 0) placed.push_back(k);
  }
  if ((video.size() - placed.size()) * 16 > placed.size() || placed.size() < 2) return;
  const auto dtsAt = [&](std::size_t i) { return fileDts[placed[i]]; };
  const double far = 2 * step;
  std::size_t runStart = 0;
  for (std::size_t i = 1; i < placed.size(); ++i) {
    if (!(static_cast<double>(dtsAt(i)) < static_cast<double>(dtsAt(i - 1)) - far)) continue;
    std::vector<std::int64_t> before, after;
    for (std::size_t u = std::max(runStart, i >= kWindow ? i - kWindow : 0); u < i; ++u) before.push_back(dtsAt(u));
    for (std::size_t u = i; u < std::min(placed.size(), i + kWindow); ++u) after.push_back(dtsAt(u));
    const double was = static_cast<double>(middleOf(before));
    if (after.size() < 2 || !(static_cast<double>(dtsAt(i)) < was - far) ||
        !(static_cast<double>(middleOf(after)) < was - far) || dtsAt(i) != *std::min_element(after.begin(), after.end()))
      continue;
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t u = i >= 2 * kWindow ? i - 2 * kWindow : 0; u < i; ++u) {
      const AVPacket* p = video[placed[u]].get();
      latest = std::max(latest, p->pts != AV_NOPTS_VALUE ? p->pts : p->dts);
    }
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t u = i; u < std::min(placed.size(), i + 2 * kWindow); ++u)
      earliest = std::min(earliest, filePts[placed[u]] != AV_NOPTS_VALUE ? filePts[placed[u]] : dtsAt(u));
    const std::int64_t offset = latest + std::llround(step) - earliest;
    runStart = i;
    for (std::size_t k = placed[i]; k < video.size(); ++k) {
      video[k]->dts = fileDts[k] + offset;
      video[k]->pts = filePts[k] == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : filePts[k] + offset;
    }
  }
}

// The time the written rule gives a picture shown between pictures of the
// times `before` and `after` (AV_NOPTS_VALUE for none): one frame after the
// one before, where the one after lies a frame past that or later (the
// slots between hold no picture: damage took one, or a pause); one frame
// before the one after, where none stands before it; none where the two
// leave it no slot.
std::int64_t timeBetween(std::int64_t before, std::int64_t after, std::int64_t step) {
  if (before == AV_NOPTS_VALUE) return after == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : after - step;
  if (after == AV_NOPTS_VALUE || after - before >= 2 * step - step / 4) return before + step;
  return AV_NOPTS_VALUE;
}

// Decodes the whole file, each packet stamped by its place, and hands
// `take` each picture the decoding shows with the place of its packet;
// false where a packet cannot be copied.
bool decodeByPlace(const Video& v, const std::vector<Packet>& video,
                   const std::function<void(std::size_t, const AVFrame*)>& take) {
  std::vector<Packet> stamped;
  std::vector<const AVPacket*> feed;
  for (std::size_t i = 0; i < video.size(); ++i) {
    stamped.emplace_back(av_packet_clone(video[i].get()));
    if (!stamped.back()) return false;
    stamped.back()->pts = static_cast<std::int64_t>(i);
    stamped.back()->dts = AV_NOPTS_VALUE;
    feed.push_back(stamped.back().get());
  }
  v.decode(feed, false, [&](const AVFrame* f) {
    if (f->pts >= 0 && f->pts < static_cast<std::int64_t>(video.size())) take(static_cast<std::size_t>(f->pts), f);
    return true;
  });
  return true;
}

// The places in the file of the packets whose pictures a decoding of the
// whole file shows, in the order it shows them; empty where a packet cannot
// be copied.
std::vector<std::size_t> placesShown(const Video& v, const std::vector<Packet>& video) {
  std::vector<std::size_t> shown;
  if (!decodeByPlace(v, video, [&](std::size_t place, const AVFrame*) { shown.push_back(place); })) return {};
  return shown;
}

bool untimed(const Packet& p) { return p->pts == AV_NOPTS_VALUE && p->dts == AV_NOPTS_VALUE; }

// H.264 in a transport or program stream whose damage split an access
// unit, as the written rule reads it: a packet with times of which FFmpeg's
// decoder makes no picture, then one without times of which it makes one;
// the times are that picture's, and go to its packet.
void giveSplitPicturesTheirTimes(std::vector<Packet>& video, const std::vector<std::size_t>& shown) {
  std::vector<bool> makes(video.size(), false);
  for (std::size_t i : shown) makes[i] = true;
  for (std::size_t i = 0; i + 1 < video.size(); ++i) {
    if (video[i]->pts == AV_NOPTS_VALUE || makes[i] || !untimed(video[i + 1]) || !makes[i + 1]) continue;
    video[i + 1]->pts = video[i]->pts;
    video[i + 1]->dts = video[i]->dts;
    video[i]->pts = video[i]->dts = AV_NOPTS_VALUE;
  }
}

// A picture whose packet in a transport or program stream lost its times
// with its packet header (a few among timed ones), as the written rule
// reads it, takes its place from the file: from the pictures the whole
// file's decoding shows just before and after it (see timeBetween). Placed
// pictures place the ones beside them in turn; a time another packet holds
// is taken by none.
void placeUntimedPictures(const Video& v, std::vector<Packet>& video, const std::vector<std::size_t>& shown) {
  const std::int64_t step = std::llround(v.step());
  if (step <= 0) return;
  std::set<std::int64_t> held;
  for (const Packet& p : video)
    if (p->pts != AV_NOPTS_VALUE) held.insert(p->pts);
  for (bool placedOne = true; placedOne;) {
    placedOne = false;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      Packet& p = video[shown[k]];
      if (!untimed(p)) continue;
      const std::int64_t at = timeBetween(k > 0 ? video[shown[k - 1]]->pts : AV_NOPTS_VALUE,
                                          k + 1 < shown.size() ? video[shown[k + 1]]->pts : AV_NOPTS_VALUE, step);
      if (at == AV_NOPTS_VALUE || held.count(at)) continue;
      p->pts = at;
      held.insert(at);
      placedOne = true;
    }
  }
}

// Times as the written rule reads them where damage took some from a
// transport or program stream: split H.264 pictures' (above; a split moves
// a time, it leaves as many packets without one), then the pictures
// without any, where they are few (one packet in 16 at the most). The
// whole file is decoded only where either may apply.
void readLostTimes(const Video& v, std::vector<Packet>& video) {
  if (!(v.input->iformat->flags & AVFMT_TS_DISCONT) || video.size() < 2) return;
  const auto count = static_cast<std::size_t>(std::count_if(video.begin(), video.end(), untimed));
  bool split = false;
  for (std::size_t i = 0; v.codec->id == AV_CODEC_ID_H264 && !split && i + 1 < video.size(); ++i)
    split = video[i]->pts != AV_NOPTS_VALUE && untimed(video[i + 1]);
  const bool few = count > 0 && count * 16 <= video.size();
  if (!split && !few) return;
  const std::vector<std::size_t> shown = placesShown(v, video);
  if (split) giveSplitPicturesTheirTimes(video, shown);
  if (few) placeUntimedPictures(v, video, shown);
}

// A raw DV file that ends inside a frame, as the written rule reads it: the
// bytes the frame's packet holds past the end of the file are zeros (FFmpeg's
// demuxer hands out a whole frame, the rest what the frame read before it
// left in its buffer).
bool readPastTheEndAsZeros(const Video& v, std::vector<Packet>& video) {
  const std::int64_t size = avio_size(v.input->pb);
  if (std::strcmp(v.input->iformat->name, "dv") != 0 || size < 0) return true;
  for (Packet& p : video) {
    if (p->pos < 0 || p->pos + p->size <= size) continue;
    if (av_packet_make_writable(p.get()) < 0) return false;
    const std::int64_t inFile = std::max<std::int64_t>(0, size - p->pos);
    std::fill(p->data + inFile, p->data + p->size, 0);
  }
  return true;
}

// A paletted uncompressed video (1, 2, 4 or 8 bits a pixel, untagged or
// tagged "raw ") whose file ends inside a frame, as the written rule reads
// it: the packet the demuxer hands out short is followed by zeros up to a
// whole frame of packed rows (FFmpeg's decoder would read its row length
// from the short size and leave the rest of the picture as the memory held
// it). An empty packet stays empty.
bool completeCutPalettedFrames(const Video& v, std::vector<Packet>& video) {
  const AVCodecParameters* par = v.stream->codecpar;
  const int bits = par->bits_per_coded_sample;
  if (par->codec_id != AV_CODEC_ID_RAWVIDEO || par->format != AV_PIX_FMT_PAL8) return true;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return true;
  if (par->codec_tag != 0 && par->codec_tag != MKTAG('r', 'a', 'w', ' ')) return true;
  const std::int64_t frameBytes = (std::int64_t{par->width} * bits + 7) / 8 * par->height;
  for (Packet& p : video) {
    if (p->size == 0 || p->size >= frameBytes) continue;
    const int had = p->size;
    if (av_grow_packet(p.get(), static_cast<int>(frameBytes - had)) < 0) return false;
    std::fill(p->data + had, p->data + p->size, 0);
  }
  return true;
}

// A paletted video's palette as the written rule reads it: a demuxer hands
// it out with the first packet read (AVI also with the packet after each
// change), and every packet is decoded with the last one handed out at or
// before it in the file (those before the first, with the first), so that
// a decoding begun anywhere draws in the colours of its place.
bool carryPalettes(std::vector<Packet>& video) {
  std::vector<std::uint8_t> palette;
  const auto paletteOf = [](const AVPacket* p, std::vector<std::uint8_t>* into) {
    std::size_t size = 0;
    const std::uint8_t* own = av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, &size);
    if (own) into->assign(own, own + size);
    return own != nullptr;
  };
  for (const Packet& p : video)
    if (paletteOf(p.get(), &palette)) break;
  if (palette.empty()) return true;
  for (Packet& p : video) {
    if (paletteOf(p.get(), &palette)) continue;
    std::uint8_t* added = av_packet_new_side_data(p.get(), AV_PKT_DATA_PALETTE, palette.size());
    if (!added) return false;
    std::memcpy(added, palette.data(), palette.size());
  }
  return true;
}

// A video whose demuxer flags every packet from some point to the end a
// keyframe though its codec codes pictures from others (an AVI broken off
// before its index, kept at its end, or inside it: the packets the index
// no longer lists are flagged): a decoding of the whole file tells which
// of those pictures are keyframes, and the packets of the others lose the
// flag. Nothing changes where the decoder marks every picture a keyframe,
// or none (H.261 has no intra picture type).
void keepKeyFlagsOfKeyPictures(const Video& v, std::vector<Packet>& video) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(v.codec->id);
  if (!descriptor || (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) return;
  std::size_t run = video.size();  // where the packets flagged to the end begin
  while (run > 0 && (video[run - 1]->flags & AV_PKT_FLAG_KEY)) --run;
  if (video.size() - run < 2) return;
  std::vector<bool> notKey(video.size(), false);
  bool anyKey = false;
  decodeByPlace(v, video, [&](std::size_t place, const AVFrame* f) {
    notKey[place] = !f->key_frame;
    anyKey = anyKey || f->key_frame;
  });
  if (!anyKey) return;
  for (std::size_t i = run; i < video.size(); ++i)
    if (notKey[i]) video[i]->flags &= ~AV_PKT_FLAG_KEY;
}

// Whether an MPEG-1/2 packet of the video `v` holds a slice before any
// picture header.
bool slicesWithoutPicture(const Video& v, const AVPacket* p) {
  if (v.codec->id != AV_CODEC_ID_MPEG1VIDEO && v.codec->id != AV_CODEC_ID_MPEG2VIDEO) return false;
  for (int i = 0; i + 3 < p->size; ++i) {
    if (p->data[i] != 0 || p->data[i + 1] != 0 || p->data[i + 2] != 1) continue;
    if (p->data[i + 3] == 0) return false;
    if (p->data[i + 3] <= 0xAF) return true;
  }
  return false;
}

// Decodes the groups of the video `v` (see decodeGroupsAlone): every picture
// under its time, the first a decoding names, several where several packets
// carry one time. `packets` gets the video's packets in file order, and
// `inOrder` the pictures of each group alone in the order its decoding
// shows them, group after group.
bool decodeGroups(Video& v, std::vector<PacketTimes>* packets,
                  std::map<std::int64_t, std::set<std::uint64_t>>* byTime, std::string* error,
                  std::vector<ShownPicture>* inOrder = nullptr,
                  std::map<std::size_t, std::vector<ShownPicture>>* leadingOf = nullptr,
                  std::set<std::uint64_t>* droppedAtNextKey = nullptr) {
  Converter convert(v.stream->codecpar->width, v.stream->codecpar->height, quarterTurnsOf(v.stream));
  const bool slices = v.codec->id == AV_CODEC_ID_VP9;
  Packet packet(av_packet_alloc());
  if (!packet) return fail(error, "out of memory");
  std::vector<Packet> video;
  while (av_read_frame(v.input.get(), packet.get()) >= 0) {
    if (packet->stream_index == v.stream->index) video.emplace_back(av_packet_clone(packet.get()));
    av_packet_unref(packet.get());
  }
  for (const Packet& p : video)
    if (!p) return fail(error, "out of memory");
  if (!readPastTheEndAsZeros(v, video) || !completeCutPalettedFrames(v, video) || !carryPalettes(video))
    return fail(error, "out of memory");
  keepKeyFlagsOfKeyPictures(v, video);
  std::vector<std::pair<std::int64_t, bool>> fileTimes;  // each packet's decode time, and whether it has a presentation time
  for (const Packet& p : video) fileTimes.emplace_back(p->dts, p->pts != AV_NOPTS_VALUE);
  readLostTimes(v, video);
  if (v.timesMayJumpBack()) followJoinedRuns(video, v.step());
  std::vector<Packet> kept;
  // A stream whose packets carry no time at all (a raw one): the decoder
  // names its pictures by guesses only.
  const bool untimedStream = std::none_of(video.begin(), video.end(), [](const Packet& p) {
    return p->pts != AV_NOPTS_VALUE || p->dts != AV_NOPTS_VALUE;
  });
  std::vector<std::size_t> keys;  // where each group starts among the kept packets
  std::vector<const AVPacket*> lead;  // the packets before the first keyframe
  for (Packet& p : video) {
    const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    // A keyframe after the first whose slices come without a picture
    // header (damage took an MPEG-1/2 picture's start code, and the parser
    // flagged the rest of it a keyframe) starts no group: no decoding starts
    // there, and FFmpeg's, run on from the group before, shows the frames
    // after it.
    const bool startsGroup = key && (keys.empty() || !slicesWithoutPicture(v, p.get()));
    const auto [fileDts, filePts] = fileTimes[packets->size()];
    packets->push_back({p->pts, fileDts, filePts, key, keys.empty() ? 0 : keys.size() - (startsGroup ? 0 : 1)});
    if (!kept.empty() || key) {
      if (startsGroup) keys.push_back(kept.size());
      kept.push_back(std::move(p));
    } else {
      lead.push_back(p.get());
    }
  }
  keys.push_back(kept.size());
  std::set<std::int64_t> once, twice;  // times one packet carries, and more than one
  for (const PacketTimes& p : *packets)
    if (p.pts != AV_NOPTS_VALUE && !once.insert(p.pts).second) twice.insert(p.pts);
  // The pictures each group's decoding alone makes, and the times it names.
  std::vector<std::set<std::uint64_t>> alone(keys.size());
  std::vector<std::size_t> madeAlone(keys.size(), 0);  // how many pictures each group alone hands out
  std::vector<std::set<std::int64_t>> namedAlone(keys.size());
  // Each group alone first, then each continued through the next one for
  // the pictures its next group alone did not bring; and where a group's
  // keyframe makes no picture, the group before continued through it and
  // the next, for the pictures no decoding brought: a decoding begun at a
  // keyframe that makes none has met no point to start from (HEVC's decoder
  // then takes the next keyframe for the first and passes over the leading
  // pictures before it; VP8's makes no picture until a keyframe that makes
  // one), and FFmpeg's decoding run on from the keyframe before shows them.
  for (std::size_t span = 1; span <= 3; ++span) {
    for (std::size_t g = 0; g + 1 < keys.size(); ++g) {
      if (span == 3 && (g + 2 >= keys.size() || kept[keys[g + 1]]->pts == AV_NOPTS_VALUE ||
                        namedAlone[g + 1].count(kept[keys[g + 1]]->pts)))
        continue;
      std::vector<const AVPacket*> group;
      for (std::size_t i = keys[g]; i < keys[std::min(g + span, keys.size() - 1)]; ++i)
        group.push_back(kept[i].get());
      std::set<std::int64_t> named;  // by this decoding
      // A packet flagged as a keyframe whose group alone makes no picture
      // (damage split a keyframe's picture, and its rest reads as one):
      // its group's frames are the pictures the decoding run on into it
      // from the group before makes, as FFmpeg's own decoding shows them.
      const bool nextMakesNone = span == 2 && g + 2 < keys.size() && alone[g + 1].empty();
      std::set<std::uint64_t> ranOn;  // every picture of a decoding run on into the next group
      // Untimed, run on into the next group: the pictures neither group's
      // decoding alone makes, in the order they come.
      std::vector<ShownPicture> unnamed;
      std::size_t handedOut = 0;
      v.decode(group, slices, [&](const AVFrame* f) {
        std::uint64_t sum = 0;
        if (!convert.checksum(f, &sum)) return false;
        ++handedOut;
        if (span == 2) ranOn.insert(sum);
        if (span == 1) alone[g].insert(sum);
        if (span == 1) ++madeAlone[g];
        if (nextMakesNone && inOrder && !alone[g].count(sum)) inOrder->push_back({g + 1, f->pts, sum});
        // A frame shows the picture its group's decoding names it first
        // (damage may make a decoding name a time twice), but where two
        // packets carry the time (one of them set aside), either; continued through
        // the next group, a decoding adds only times no decoding brought.
        // The time of the packet the picture was decoded from; FFmpeg's
        // guess only where it has none (the guess turns to decode times
        // where presentation times run back, as after a jump in them).
        const std::int64_t t = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
        if (span == 1) namedAlone[g].insert(t);
        if (span == 1 && inOrder) inOrder->push_back({g, t, sum});
        // Continued into the next group, a picture neither group's decoding
        // alone names is one shown before that group's keyframe and decoded
        // after it (an open group's leading B-picture, which a decoding
        // begun at the keyframe passes over), in the order it is shown.
        // In a stream without times, whose pictures carry only the
        // decoder's guesses, one neither group's decoding alone makes, among
        // the pictures the decoding run on hands out beyond both groups'
        // own (below).
        if (span == 2 && leadingOf && g + 2 < keys.size() && !alone[g].count(sum)) {
          if (untimedStream && !alone[g + 1].count(sum)) unnamed.push_back({g + 1, t, sum});
          else if (!untimedStream && !namedAlone[g].count(t) && !namedAlone[g + 1].count(t))
            (*leadingOf)[g + 1].push_back({g + 1, t, sum});
        }
        if ((named.insert(t).second || twice.count(t)) && (span == 1 || !byTime->count(t)))
          (*byTime)[t].insert(sum);
        return true;
      });
      // As many of them as the decoding run on hands out beyond the two
      // groups alone are frames of their own, the first ones (leading
      // pictures come out before the next group's own); the rest are the
      // same frames concealed otherwise (damage in the next group, whose
      // concealment drew on the group before).
      const std::size_t both = madeAlone[g] + madeAlone[g + 1];
      for (std::size_t i = 0; handedOut > both && i < unnamed.size() && i < handedOut - both; ++i)
        (*leadingOf)[g + 1].push_back(unnamed[i]);
      // A picture the group's decoding alone hands out that the decoding
      // run on into the next group never does: the MPEG-1/2 decoder drops
      // the reference picture it holds where the next keyframe's packet
      // fails, and FFmpeg's decoding of the whole file never shows it.
      if (span == 2 && droppedAtNextKey && g + 2 < keys.size())
        for (std::uint64_t sum : alone[g])
          if (!ranOn.count(sum)) droppedAtNextKey->insert(sum);
    }
  }
  // A recording begun mid-group: the pictures a decoding from the file's
  // first packet makes before the first keyframe's group brings any (HEVC
  // makes one of every packet it has the parameter sets for, drawing the
  // references it misses grey), as FFmpeg shows them playing the file from
  // its start; only times no group's decoding brought. Named by their
  // packets, every such picture is one, in the order the decoding shows
  // them, though it names a time twice (MPEG-1/2 shows the blank reference
  // it made up for a first picture that reads as a B-picture, stamped as
  // that picture); named by times, the first picture of a time.
  if (!lead.empty() && keys.size() > 1) {
    std::vector<const AVPacket*> start = lead;
    for (std::size_t i = keys[0]; i < keys[1]; ++i) start.push_back(kept[i].get());
    std::vector<ShownPicture> before;
    std::set<std::int64_t> groupsBrought;
    for (const auto& [t, sums] : *byTime) groupsBrought.insert(t);
    v.decode(start, slices, [&](const AVFrame* f) {
      std::uint64_t sum = 0;
      if (!convert.checksum(f, &sum)) return false;
      const std::int64_t t = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
      if (groupsBrought.count(t)) return true;
      if (!byTime->count(t)) (*byTime)[t].insert(sum);
      before.push_back({0, t, sum});
      return true;
    });
    if (inOrder) inOrder->insert(inOrder->begin(), before.begin(), before.end());
  }
  if (inOrder)
    std::stable_sort(inOrder->begin(), inOrder->end(),
                     [](const ShownPicture& a, const ShownPicture& b) { return a.group < b.group; });
  return byTime->empty() ? fail(error, "no picture decodes") : true;
}

// The packets the written rule sets aside, by their place in file order:
// where the times lie on a grid of one frame's duration `step`, packets
// without a time, times far off every neighbour and out of their place
// among them, or out of the order the groups' decodings show the pictures
// in (`shown`) (`garbled` marks those), and of two packets with one time the
// one farther from its neighbours; none where they are more than one in 16
// or the grid holds more than a quarter more places than frames.
std::vector<bool> setAsideByRule(const std::vector<PacketTimes>& packets, std::int64_t step,
                                 const std::vector<ShownPicture>& shown, std::vector<bool>* garbled) {
  const std::size_t n = packets.size();
  std::vector<bool> aside(n, false);
  garbled->assign(n, false);
  std::vector<std::int64_t> timed;
  for (const PacketTimes& p : packets)
    if (p.pts != AV_NOPTS_VALUE) timed.push_back(p.pts);
  if (timed.size() < 2 || step <= 0) return aside;
  // On the grid: nine in ten times within a quarter of a duration of a
  // place of it, the grid laid through the middle time.
  std::vector<std::int64_t> sorted = timed;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const std::int64_t origin = sorted[sorted.size() / 2];
  std::size_t onGrid = 0;
  for (std::int64_t t : timed) {
    std::int64_t off = (t - origin) % step;
    if (off < 0) off += step;
    if (off <= step / 4 || step - off <= step / 4) ++onGrid;
  }
  if (onGrid * 10 < timed.size() * 9) return aside;

  const std::int64_t far = 32 * step;
  // The times of the 8 packets on either side of packet i that have one.
  const auto neighbours = [&](std::size_t i) {
    std::vector<std::int64_t> near;
    for (std::size_t j = i > 8 ? i - 8 : 0; j < std::min(n, i + 9); ++j)
      if (j != i && packets[j].pts != AV_NOPTS_VALUE) near.push_back(packets[j].pts);
    return near;
  };
  std::vector<bool> farOff(n, false), close(n, false), timedAt(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t t = packets[i].pts;
    if (t == AV_NOPTS_VALUE) continue;
    timedAt[i] = true;
    const auto near = neighbours(i);
    farOff[i] = !near.empty() && std::all_of(near.begin(), near.end(),
                                            [&](std::int64_t u) { return std::llabs(u - t) > far; });
    close[i] = !farOff[i];
  }
  // How many of the 8 packets on either side of packet i, among `among`,
  // stand on its wrong side: earlier in the file with a later time, or later
  // with an earlier one, whichever are more.
  const auto wrongSide = [&](std::size_t i, const std::vector<bool>& among) {
    std::size_t earlier = 0, later = 0;
    for (std::size_t j = i > 8 ? i - 8 : 0; j < std::min(n, i + 9); ++j) {
      if (j == i || !among[j]) continue;
      if (j < i && packets[j].pts > packets[i].pts) ++earlier;
      if (j > i && packets[j].pts < packets[i].pts) ++later;
    }
    return std::max(earlier, later);
  };
  // How far the stream reorders its pictures, as the times close to their
  // neighbours' that no other packet carries show it (of two packets with
  // one time, one may be garbled onto the other's).
  std::map<std::int64_t, int> sharing;
  for (const PacketTimes& p : packets)
    if (p.pts != AV_NOPTS_VALUE) ++sharing[p.pts];
  std::size_t reorders = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (close[i] && sharing[packets[i].pts] == 1) reorders = std::max(reorders, wrongSide(i, close));
  // Whether packet i's group's decoding shows its picture among the 8
  // pictures on either side in an order its time contradicts: one shown
  // after it with an earlier time, or before it with a later one (only the
  // times of packets close to their neighbours count). A decoder shows
  // pictures in display order, where times rise.
  std::set<std::int64_t> closeTimes;
  for (std::size_t i = 0; i < n; ++i)
    if (close[i]) closeTimes.insert(packets[i].pts);
  const auto shownAgainstItsTime = [&](std::size_t i) {
    const std::int64_t t = packets[i].pts;
    const auto at = std::find_if(shown.begin(), shown.end(), [&](const ShownPicture& s) {
      return s.group == packets[i].group && s.time == t;
    });
    if (at == shown.end()) return false;
    const auto k = static_cast<std::size_t>(at - shown.begin());
    for (std::size_t j = k > 8 ? k - 8 : 0; j < std::min(shown.size(), k + 9); ++j) {
      if (j == k || shown[j].group != packets[i].group || !closeTimes.count(shown[j].time)) continue;
      if ((j > k && shown[j].time < t) || (j < k && shown[j].time > t)) return true;
    }
    return false;
  };
  std::map<std::int64_t, std::vector<std::size_t>> holders;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t t = packets[i].pts;
    if (t == AV_NOPTS_VALUE) {
      aside[i] = true;
      continue;
    }
    holders[t].push_back(i);
    if (farOff[i] && (wrongSide(i, timedAt) > reorders || shownAgainstItsTime(i))) aside[i] = (*garbled)[i] = true;
  }
  for (const auto& [t, at] : holders) {
    if (at.size() < 2) continue;
    // The one whose neighbours' times lie farther from it goes.
    std::size_t worst = at[0];
    std::int64_t worstDistance = -1;
    for (std::size_t i : at) {
      std::int64_t d = 0;
      for (std::int64_t u : neighbours(i)) d += std::llabs(u - t);
      if (d > worstDistance) worst = i, worstDistance = d;
    }
    // More than 8 frames from the middle of their times and out of its
    // place among them, its time was garbled onto the other's.
    for (std::size_t i : at) {
      if (i != worst || aside[i]) continue;
      aside[i] = true;
      std::vector<std::int64_t> near = neighbours(i);
      if (near.empty()) continue;
      std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(near.size() / 2), near.end());
      (*garbled)[i] = std::llabs(near[near.size() / 2] - t) > 8 * step && wrongSide(i, timedAt) > reorders;
    }
  }
  const auto count = static_cast<std::size_t>(std::count(aside.begin(), aside.end(), true));
  std::set<std::int64_t> frames;
  for (std::size_t i = 0; i < n; ++i)
    if (!aside[i]) frames.insert(packets[i].pts);
  const bool few = count * 16 <= n;
  const bool grid = !frames.empty() &&
                    (*frames.rbegin() - *frames.begin()) / step + 1 <= static_cast<std::int64_t>(frames.size()) * 5 / 4;
  if (!few || !grid) {
    std::fill(aside.begin(), aside.end(), false);
    std::fill(garbled->begin(), garbled->end(), false);
  }
  return aside;
}

// The time a picture whose packet's time is garbled takes from its place
// (and the picture in `sum`, `shown` set), from the pictures its group's
// decoding shows just before and after it (see timeBetween);
// AV_NOPTS_VALUE where its decoding shows it alone, or not at all.
std::int64_t placeByDecoding(const std::vector<ShownPicture>& inOrder, const PacketTimes& garbled,
                             const std::set<std::int64_t>& garbledTimes, std::int64_t step,
                             std::uint64_t* sum, bool* shown) {
  *shown = false;
  for (std::size_t k = 0; k < inOrder.size(); ++k) {
    if (inOrder[k].time != garbled.pts || inOrder[k].group != garbled.group) continue;
    *sum = inOrder[k].sum;
    *shown = true;
    const auto standing = [&](std::size_t j) {
      return inOrder[j].group == inOrder[k].group && inOrder[j].time != AV_NOPTS_VALUE &&
             !garbledTimes.count(inOrder[j].time);
    };
    return timeBetween(k > 0 && standing(k - 1) ? inOrder[k - 1].time : AV_NOPTS_VALUE,
                       k + 1 < inOrder.size() && standing(k + 1) ? inOrder[k + 1].time : AV_NOPTS_VALUE, step);
  }
  return AV_NOPTS_VALUE;
}

// The time a frame whose packet's time is garbled takes where no decoding
// shows a picture of it (FFmpeg's decoder makes none of it; it is a frame
// all the same, as a packet with its own time that makes no picture is):
// the first slot of the grid between the standing times of the 8 packets on
// either side of it in the file (the stream reorders its pictures among
// fewer) that no frame holds; AV_NOPTS_VALUE where none is free.
std::int64_t placeByFile(const std::vector<PacketTimes>& packets, std::size_t i, const std::vector<bool>& aside,
                         const std::vector<bool>& garbled, const std::set<std::int64_t>& frames, std::int64_t step) {
  std::int64_t low = std::numeric_limits<std::int64_t>::max(), high = std::numeric_limits<std::int64_t>::min();
  for (std::size_t j = i > 8 ? i - 8 : 0; j < std::min(packets.size(), i + 9); ++j) {
    if (j == i || aside[j] || garbled[j] || packets[j].pts == AV_NOPTS_VALUE) continue;
    low = std::min(low, packets[j].pts);
    high = std::max(high, packets[j].pts);
  }
  if (step <= 0 || low >= high) return AV_NOPTS_VALUE;
  for (std::int64_t t = low + step; t < high; t += step)
    if (!frames.count(t)) return t;
  return AV_NOPTS_VALUE;
}

// The pictures the groups' decodings show, in order, with each open group's
// leading pictures (decoded by the group before run on into it) before the
// group's own, but for those among `leaveOut`.
std::vector<ShownPicture> withLeadingPictures(const std::vector<ShownPicture>& inOrder,
                                              const std::map<std::size_t, std::vector<ShownPicture>>& leadingOf,
                                              const std::set<std::uint64_t>& leaveOut) {
  std::vector<ShownPicture> shown = inOrder;
  for (const auto& [group, leading] : leadingOf) {
    std::vector<ShownPicture> added;
    std::copy_if(leading.begin(), leading.end(), std::back_inserter(added),
                 [&leaveOut](const ShownPicture& p) { return !leaveOut.count(p.sum); });
    const auto first = std::find_if(shown.begin(), shown.end(),
                                    [group = group](const ShownPicture& p) { return p.group == group; });
    shown.insert(first, added.begin(), added.end());
  }
  return shown;
}

}  // namespace

bool decodeGroupsAlone(const std::string& path, std::map<std::int64_t, std::uint64_t>* byTime,
                       std::set<std::uint64_t>* all, std::string* error) {
  Video v;
  if (!v.open(path, error)) return false;
  std::vector<PacketTimes> packets;
  std::map<std::int64_t, std::set<std::uint64_t>> pictures;
  if (!decodeGroups(v, &packets, &pictures, error)) return fail(error, "no picture decodes in " + path);
  byTime->clear();
  all->clear();
  for (const auto& [time, sums] : pictures) {
    byTime->emplace(time, *sums.begin());
    all->insert(sums.begin(), sums.end());
  }
  return true;
}

std::int64_t packetsWithAPicture(const std::string& path) {
  Video v;
  if (!v.open(path, nullptr)) return -1;
  const bool mpeg = v.codec->id == AV_CODEC_ID_MPEG1VIDEO || v.codec->id == AV_CODEC_ID_MPEG2VIDEO;
  Packet packet(av_packet_alloc());
  if (!packet) return -1;
  std::int64_t count = 0;
  while (av_read_frame(v.input.get(), packet.get()) >= 0) {
    if (packet->stream_index == v.stream->index && packet->size > 0) {
      bool picture = !mpeg;
      for (int i = 0; !picture && i + 3 < packet->size; ++i)
        picture = packet->data[i] == 0 && packet->data[i + 1] == 0 && packet->data[i + 2] == 1 && packet->data[i + 3] == 0;
      count += picture;
    }
    av_packet_unref(packet.get());
  }
  return count;
}

bool damagedFrameTable(const std::string& path, FrameTable* table, std::string* error) {
  Video v;
  if (!v.open(path, error)) return false;
  std::vector<PacketTimes> packets;
  std::map<std::int64_t, std::set<std::uint64_t>> byTime;
  std::vector<ShownPicture> inOrder;
  std::map<std::size_t, std::vector<ShownPicture>> leadingOf;
  std::set<std::uint64_t> dropped;
  if (!decodeGroups(v, &packets, &byTime, error, &inOrder, &leadingOf, &dropped))
    return fail(error, "no picture decodes in " + path);
  *table = FrameTable{};
  const AVRational rate = v.stream->avg_frame_rate.num > 0 ? v.stream->avg_frame_rate : v.stream->r_frame_rate;
  table->droppedAtNextKey = dropped;
  table->fps = av_q2d(rate);
  table->timeBase = av_q2d(v.stream->time_base);
  for (const auto& [time, sums] : byTime) table->all.insert(sums.begin(), sums.end());
  const std::int64_t step = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), v.stream->time_base) : 0;
  // Where some packets carry no presentation time (an MPEG program
  // stream's pictures that start no packet header) and every one a decode
  // time, none earlier than the one before it, the decode times number the
  // frames: they are named by their packets, and none is set aside.
  bool counted = !packets.empty() && packets.front().fileDts != AV_NOPTS_VALUE &&
                 !std::all_of(packets.begin(), packets.end(), [](const PacketTimes& p) { return p.filePts; });
  for (std::size_t i = 1; counted && i < packets.size(); ++i)
    counted = packets[i].fileDts != AV_NOPTS_VALUE && packets[i].fileDts >= packets[i - 1].fileDts;
  std::vector<bool> garbled(packets.size(), false);
  std::vector<bool> aside = counted ? garbled : setAsideByRule(packets, step, inOrder, &garbled);
  bool timed = !counted;
  std::set<std::int64_t> frames, asideTimes, garbledTimes;
  for (std::size_t i = 0; i < packets.size(); ++i)
    if (garbled[i]) garbledTimes.insert(packets[i].pts);
  for (std::size_t i = 0; i < packets.size(); ++i)
    if (!aside[i] && packets[i].pts != AV_NOPTS_VALUE) frames.insert(packets[i].pts);
  // A frame whose time is garbled keeps the place its group's decoding shows
  // it in, where that place is no other frame's; a leading picture of an
  // open group, the place the decoding run on into the group shows it in,
  // before the group's own pictures.
  const std::vector<ShownPicture> shown = withLeadingPictures(inOrder, leadingOf, {});
  std::vector<std::int64_t> placedAt(packets.size(), AV_NOPTS_VALUE);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (!garbled[i]) continue;
    std::uint64_t sum = 0;
    bool decoded = false;
    std::int64_t at = placeByDecoding(shown, packets[i], garbledTimes, step, &sum, &decoded);
    if (!decoded) at = placeByFile(packets, i, aside, garbled, frames, step);
    if (at == AV_NOPTS_VALUE || frames.count(at)) continue;
    frames.insert(at);
    if (decoded) byTime[at] = {sum};
    placedAt[i] = at;
    aside[i] = false;
  }
  for (std::size_t i = 0; i < packets.size(); ++i) {
    table->packetsSetAside += aside[i];
    if (placedAt[i] != AV_NOPTS_VALUE) continue;
    if (aside[i]) {
      if (packets[i].pts != AV_NOPTS_VALUE) asideTimes.insert(packets[i].pts);
    } else if (packets[i].pts == AV_NOPTS_VALUE) {
      timed = false;
    } else {
      frames.insert(packets[i].pts);
    }
  }
  table->timed = timed;
  if (!timed) {
    // Named by their packets: in the order the groups' decodings show them
    // (their times may be guesses, or none), with the leading pictures
    // FFmpeg's decoding makes from the picture before (as after a
    // B-picture read as an I-picture). Guessed times tell no picture of a
    // group from a leading one: one its group's decoding makes is its own.
    std::set<std::uint64_t> ownPictures;
    for (const ShownPicture& p : inOrder) ownPictures.insert(p.sum);
    for (const ShownPicture& p : withLeadingPictures(inOrder, leadingOf, ownPictures))
      table->pictures.push_back({p.sum});
    return true;
  }
  // A recording begun mid-group: the pictures of its start (the packets
  // before the first keyframe kept, and after it those shown before it, up
  // to the first shown after it) that no decoding makes are no frames; the
  // keyframe's own is one, with a picture or without (frame 0 is the first
  // picture FFmpeg shows of the file).
  std::int64_t firstKey = AV_NOPTS_VALUE;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::int64_t t = packets[i].pts;
    if (firstKey == AV_NOPTS_VALUE && packets[i].key && !aside[i]) {
      firstKey = t;
      if (t == AV_NOPTS_VALUE) break;
      continue;
    }
    if (firstKey != AV_NOPTS_VALUE && (packets[i].key || t == AV_NOPTS_VALUE || t > firstKey)) break;
    if (t != AV_NOPTS_VALUE && !byTime.count(t)) frames.erase(t);
  }
  for (std::int64_t t : frames) {
    table->times.push_back(t);
    const auto at = byTime.find(t);
    table->pictures.push_back(at == byTime.end() ? std::set<std::uint64_t>{} : at->second);
  }
  for (std::int64_t t : asideTimes)
    if (!frames.count(t) && byTime.count(t)) table->setAside.insert(byTime[t].begin(), byTime[t].end());
  return true;
}

}  // namespace testvideo
