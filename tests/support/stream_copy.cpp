/*
 * Makes altered copies of test videos with FFmpeg's libraries, without decoding, so that tests can
 * meet shifted, missing or regrouped timestamps and packets. copyStreams is the shared path: it
 * opens the input, gives the output one stream per input stream, writes the header, and runs an
 * optional hook on the input. It then passes each packet read through an edit callback that may
 * change it or leave it out before the packet is rescaled and written. Most other functions only
 * supply these callbacks, which capture state by reference that lasts across packets, such as a
 * packet count, a shift or whether the cut has begun. packBFrames writes its own AVI packets
 * directly, and cutRecordingAt works on bytes alone through copyByteRange.
 */
#include "tests/support/stream_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/support/video_damage.h"

namespace testvideo {

namespace {

// Owns both contexts and the reused packet, so every early return of the functions below releases
// them; the output file is closed only when fileOpen records that avio_open succeeded.
struct Copy {
  AVFormatContext* ic = nullptr;
  AVFormatContext* oc = nullptr;
  AVPacket* packet = nullptr;
  bool fileOpen = false;
  ~Copy() {
    av_packet_free(&packet);
    if (oc) {
      if (fileOpen) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
    avformat_close_input(&ic);
  }
};

// Stores the reason only when the caller gave somewhere to put it, and returns false so that
// callers can write `return fail(...)`.
bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

bool copyStreams(const std::string& in, const std::string& out, const PacketEdit& edit,
                 std::string* error, const std::function<bool(AVFormatContext*)>& beforeReading) {
  Copy c;
  if (avformat_open_input(&c.ic, in.c_str(), nullptr, nullptr) < 0)
    return fail(error, "cannot open " + in);
  if (avformat_find_stream_info(c.ic, nullptr) < 0) return fail(error, "no stream info");
  if (avformat_alloc_output_context2(&c.oc, nullptr, nullptr, out.c_str()) < 0 || !c.oc)
    return fail(error, "no muxer for " + out);
  // Output streams are made in input order, so a packet's stream_index names the same stream on
  // both sides; the rescale in the read loop relies on this.
  for (unsigned i = 0; i < c.ic->nb_streams; ++i) {
    AVStream* st = avformat_new_stream(c.oc, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, c.ic->streams[i]->codecpar) < 0)
      return fail(error, "cannot copy stream parameters");
    // A zero tag lets the output muxer choose its own, since the input container's tag may not be
    // valid in the output container.
    st->codecpar->codec_tag = 0;
    // This is only a request: avformat_write_header may change the output time base, which is why
    // each packet is rescaled before writing.
    st->time_base = c.ic->streams[i]->time_base;
    // The stream's side data (a display matrix that turns the picture,
    // say) goes with it.
    const AVStream* from = c.ic->streams[i];
    for (int k = 0; k < from->nb_side_data; ++k) {
      const AVPacketSideData& d = from->side_data[k];
      std::uint8_t* to = av_stream_new_side_data(st, d.type, d.size);
      if (!to) return fail(error, "out of memory");
      std::memcpy(to, d.data, d.size);
    }
  }
  if (avio_open(&c.oc->pb, out.c_str(), AVIO_FLAG_WRITE) < 0)
    return fail(error, "cannot create " + out);
  // Set only after a successful open, so the destructor never closes a pb that was not opened.
  c.fileOpen = true;
  if (avformat_write_header(c.oc, nullptr) < 0) return fail(error, "cannot write header");
  // Runs after the header and before the first read, so a seek here decides which packet comes
  // first; if it fails, the output keeps its header but gets no trailer.
  if (beforeReading && !beforeReading(c.ic)) return fail(error, "cannot go to the start");
  c.packet = av_packet_alloc();
  if (!c.packet) return fail(error, "out of memory");
  while (av_read_frame(c.ic, c.packet) >= 0) {
    AVPacket* p = c.packet;
    // Demuxed packet data may be shared, so it is made writable before edit may change it in
    // place.
    if (av_packet_make_writable(p) < 0) return fail(error, "out of memory");
    if (edit(c.ic, p)) {
      // The input's byte position means nothing in the output file.
      p->pos = -1;
      av_packet_rescale_ts(p, c.ic->streams[p->stream_index]->time_base,
                           c.oc->streams[p->stream_index]->time_base);
      // The interleaving write takes the packet's reference and resets it; the unref below matters
      // mainly for packets that edit left out.
      if (av_interleaved_write_frame(c.oc, p) < 0) return fail(error, "cannot write a packet");
    }
    av_packet_unref(p);
  }
  if (av_write_trailer(c.oc) < 0) return fail(error, "cannot finish " + out);
  return true;
}

bool moveVideoTimes(const std::string& in, const std::string& out, const FrameTimeMove& move,
                    std::string* error) {
  int packet = 0;
  // packet is captured by reference, so it counts the video packets in read order across calls;
  // packets of other streams pass unchanged.
  const auto edit = [&](AVFormatContext* ic, AVPacket* p) {
    const AVStream* st = ic->streams[p->stream_index];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // One frame's duration in the stream's time base.
    const double step = 1.0 / (av_q2d(rate) * av_q2d(st->time_base));
    const std::int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const auto moved = [&](std::int64_t t, bool decodeTime) -> std::int64_t {
      // A missing time stays missing instead of being moved.
      if (t == AV_NOPTS_VALUE) return t;
      // Each time names its own frame. For example, with a start of 0, a step of 512 and a pts of
      // 1536, the frame is 3; if move returns 2, the pts becomes 2560. A B-frame's decode and
      // presentation times therefore name different frames.
      const int frame = static_cast<int>(std::lround(static_cast<double>(t - first) / step));
      return t + std::llround(move(frame, decodeTime, packet) * step);
    };
    p->pts = moved(p->pts, false);
    p->dts = moved(p->dts, true);
    ++packet;
    return true;
  };
  return copyStreams(in, out, edit, error);
}

bool leaveOutReferenceTimes(const std::string& in, const std::string& out, int every,
                            std::string* error) {
  int sinceLast = 0;
  return copyStreams(
      in, out,
      [&](AVFormatContext* ic, AVPacket* p) {
        if (ic->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
        // A reference picture, shown after the B-pictures decoded after
        // it: the demuxer cannot take its time from its decode time, as it
        // does for a B-picture.
        if (++sinceLast >= every && p->pts > p->dts && !(p->flags & AV_PKT_FLAG_KEY)) {
          // sinceLast is reset only here: once the count reaches every, it keeps growing until a
          // packet meets all three conditions, and that packet loses its time.
          p->pts = AV_NOPTS_VALUE;
          sinceLast = 0;
        }
        return true;
      },
      error);
}

bool standFrameAlone(const std::string& in, const std::string& out, int frame, int pause,
                     std::string* error) {
  // The decode-time flag and the packet number are ignored. For example, with frame 10 and pause
  // 5, frames up to 9 keep their times, frame 10 moves 5 frame durations and frame 11 onwards move
  // 10.
  return moveVideoTimes(
      in, out, [frame, pause](int f, bool, int) { return f > frame ? 2 * pause : f == frame ? pause : 0; },
      error);
}

bool trimByStreamCopy(const std::string& in, const std::string& out, double startSeconds,
                      std::string* error) {
  // Start at the keyframe at or before the start time, as the video's index
  // finds it, and move every timestamp back by the start time.
  int video = -1;
  // This is only a placeholder: seek runs before any packet reaches shift, and it sets both
  // videoBase and start.
  AVRational videoBase{1, 1};
  std::int64_t start = 0;
  const auto seek = [&](AVFormatContext* ic) {
    video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return false;
    videoBase = ic->streams[video]->time_base;
    // Adding 0.5 rounds to the nearest tick for a non-negative start; for example, 2.0 s in a
    // 1/90000 base gives 180000.
    start = static_cast<std::int64_t>(startSeconds / av_q2d(videoBase) + 0.5);
    return av_seek_frame(ic, video, start, AVSEEK_FLAG_BACKWARD) >= 0;
  };
  const auto shift = [&](AVFormatContext* ic, AVPacket* p) {
    // The video shift is converted into each packet's own base, so every stream moves by the same
    // time; for example, 180000 at 1/90000 becomes 96000 at 1/48000.
    const std::int64_t by = av_rescale_q(start, videoBase, ic->streams[p->stream_index]->time_base);
    if (p->pts != AV_NOPTS_VALUE) p->pts -= by;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= by;
    return true;
  };
  return copyStreams(in, out, shift, error, seek);
}

bool cutByStreamCopy(const std::string& in, const std::string& out, double startSeconds,
                     std::string* error) {
  const auto cut = [&](AVFormatContext* ic, AVPacket* p) {
    const AVRational base = ic->streams[p->stream_index]->time_base;
    // Computed per packet in its own stream's base; nothing is seeked, so reading starts at the
    // beginning of the file.
    const std::int64_t start = std::llround(startSeconds / av_q2d(base));
    // Packets without a presentation time are dropped as well, since their place relative to the
    // start is unknown.
    if (p->pts == AV_NOPTS_VALUE || p->pts < start) return false;
    p->pts -= start;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= start;
    return true;
  };
  return copyStreams(in, out, cut, error);
}

bool copyFromStartTime(const std::string& in, const std::string& out, double startSeconds,
                       CopyStart start, std::string* error) {
  const bool keyBefore = start == CopyStart::KeyframeBeforeAtZero;
  int video = -1;
  bool started = false;
  std::int64_t by = 0;  // the time moved back by, in the video stream's time base
  const auto seek = [&](AVFormatContext* ic) {
    video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return false;
    by = std::llround(startSeconds / av_q2d(ic->streams[video]->time_base));
    // Only KeyframeBeforeAtZero seeks; the other modes read from the beginning and leave out
    // packets until the first qualifying video packet.
    return !keyBefore || av_seek_frame(ic, video, by, AVSEEK_FLAG_BACKWARD) >= 0;
  };
  const auto cut = [&](AVFormatContext*, AVPacket* p) {
    // Packets of other streams are left out until the video has started, and kept from then on.
    if (p->stream_index != video) return started;
    if (!started) {
      const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
      if (keyBefore) {
        // After the backward seek, the first keyframe read sets the shift to its own time, so that
        // it lands at 0.
        if (!key || p->pts == AV_NOPTS_VALUE) return false;
        by = p->pts;
      } else if (p->pts == AV_NOPTS_VALUE || p->pts < by ||
                 (start == CopyStart::KeyframeAfter && !key)) {
        return false;
      }
      started = true;
    }
    // Clamping raises the B-frames shown before the keyframe to 0; for example, with the keyframe
    // at 1000, a B-frame at 960 becomes 0 rather than -40.
    if (p->pts != AV_NOPTS_VALUE) p->pts = keyBefore ? std::max<std::int64_t>(p->pts - by, 0) : p->pts - by;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= by;
    // Matroska stores no decode times: the muxer makes them up from the
    // presentation times, which hold their order. The demuxer's, after the
    // seek, may be missing on the first packets and then run back.
    if (keyBefore) p->dts = AV_NOPTS_VALUE;
    return true;
  };
  return copyStreams(in, out, cut, error, seek);
}

bool cutRecordingAt(const std::string& in, const std::string& out, double fraction, std::uintmax_t unitBytes,
                    std::string* error) {
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(in, failed);
  if (failed) return fail(error, "cannot read " + in);
  // A zero unit is rejected before it is used as a divisor.
  if (unitBytes == 0) return fail(error, "no unit to cut at");
  // The offset is rounded down to a whole unit; for example, 1,000,000 bytes at 0.5 with 188-byte
  // units gives 2659 units, which is 499892 bytes.
  const auto from = static_cast<std::uintmax_t>(static_cast<double>(size) * fraction) / unitBytes * unitBytes;
  return copyByteRange(in, out, from, size, error);
}

namespace {

// The coding type of the first MPEG-4 picture in a packet: 0 I, 1 P, 2 B.
int pictureType(const AVPacket* p) {
  // The bound keeps data[i + 4] inside the packet; the top two bits of the byte after the start
  // code hold the coding type, and -1 means no start code was found.
  for (int i = 0; i + 4 < p->size; ++i)
    if (p->data[i] == 0 && p->data[i + 1] == 0 && p->data[i + 2] == 1 && p->data[i + 3] == 0xB6)
      return p->data[i + 4] >> 6;
  return -1;
}

// Each call uses the next slot as both its decode and presentation time, on stream 0, and frees
// its own packet whether or not the write succeeds.
bool writeBytes(AVFormatContext* oc, const std::vector<std::uint8_t>& bytes, bool key,
                std::int64_t slot) {
  AVPacket* p = av_packet_alloc();
  bool ok = p && av_new_packet(p, static_cast<int>(bytes.size())) >= 0;
  if (ok) {
    std::memcpy(p->data, bytes.data(), bytes.size());
    p->pts = p->dts = slot;
    p->flags = key ? AV_PKT_FLAG_KEY : 0;
    p->stream_index = 0;
    ok = av_interleaved_write_frame(oc, p) >= 0;
  }
  av_packet_free(&p);
  return ok;
}

}  // namespace

bool packBFrames(const std::string& in, const std::string& out, std::string* error) {
  Copy c;
  if (avformat_open_input(&c.ic, in.c_str(), nullptr, nullptr) < 0)
    return fail(error, "cannot open " + in);
  // Only one stream is accepted, because writeBytes always writes to stream 0.
  if (avformat_find_stream_info(c.ic, nullptr) < 0 || c.ic->nb_streams != 1 ||
      c.ic->streams[0]->codecpar->codec_id != AV_CODEC_ID_MPEG4)
    return fail(error, "not a single MPEG-4 stream");
  if (avformat_alloc_output_context2(&c.oc, nullptr, "avi", out.c_str()) < 0 || !c.oc)
    return fail(error, "no AVI muxer");
  AVStream* st = avformat_new_stream(c.oc, nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, c.ic->streams[0]->codecpar) < 0)
    return fail(error, "cannot copy stream parameters");
  st->codecpar->codec_tag = 0;
  st->time_base = c.ic->streams[0]->time_base;
  // User data after the stream headers that marks a DivX stream with
  // packed B-frames.
  static const char kUserData[] = "\0\0\1\xB2" "DivX503b1393p";
  std::vector<std::uint8_t> headers(st->codecpar->extradata,
                                    st->codecpar->extradata + st->codecpar->extradata_size);
  // The length minus one drops the terminating NUL that the literal adds, while keeping the zero
  // bytes inside it.
  headers.insert(headers.end(), kUserData, kUserData + sizeof kUserData - 1);
  av_freep(&st->codecpar->extradata);
  st->codecpar->extradata =
      static_cast<std::uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!st->codecpar->extradata) return fail(error, "out of memory");
  std::memcpy(st->codecpar->extradata, headers.data(), headers.size());
  st->codecpar->extradata_size = static_cast<int>(headers.size());
  if (avio_open(&c.oc->pb, out.c_str(), AVIO_FLAG_WRITE) < 0)
    return fail(error, "cannot create " + out);
  c.fileOpen = true;
  if (avformat_write_header(c.oc, nullptr) < 0) return fail(error, "cannot write header");

  c.packet = av_packet_alloc();
  if (!c.packet) return fail(error, "out of memory");
  // A P-picture that is not coded: its type, no whole seconds, a 5-bit time
  // increment (25 per second), "not coded", stuffing.
  const std::vector<std::uint8_t> notCoded = {0, 0, 1, 0xB6, 0x50, 0x4F};
  std::vector<std::uint8_t> held;  // a reference picture waiting for its B-frame
  bool heldKey = false;
  bool placeOwed = false;  // a reference picture was packed: its place comes after its B-frames
  std::int64_t slot = 0;
  bool ok = true;
  // For example, an input of I P B B P is written as I, P+B, B, not-coded, P, which keeps five
  // slots.
  while (ok && av_read_frame(c.ic, c.packet) >= 0) {
    const AVPacket* p = c.packet;
    const std::vector<std::uint8_t> bytes(p->data, p->data + p->size);
    if (pictureType(p) == 2 && !held.empty()) {
      held.insert(held.end(), bytes.begin(), bytes.end());
      ok = writeBytes(c.oc, held, heldKey, slot++);
      held.clear();
      placeOwed = true;
    } else if (pictureType(p) == 2 && placeOwed) {
      ok = writeBytes(c.oc, bytes, false, slot++);  // a later B-frame of the run, alone
    } else {
      if (placeOwed) ok = writeBytes(c.oc, notCoded, false, slot++);
      placeOwed = false;
      if (ok && !held.empty()) ok = writeBytes(c.oc, held, heldKey, slot++);
      held = bytes;
      heldKey = (p->flags & AV_PKT_FLAG_KEY) != 0;
    }
    av_packet_unref(c.packet);
  }
  // Once the input ends, any owed not-coded picture and the held reference picture are still
  // written, in that order.
  if (ok && placeOwed) ok = writeBytes(c.oc, notCoded, false, slot++);
  if (ok && !held.empty()) ok = writeBytes(c.oc, held, heldKey, slot++);
  if (!ok) return fail(error, "cannot write a packet");
  if (av_write_trailer(c.oc) < 0) return fail(error, "cannot finish " + out);
  return true;
}

}  // namespace testvideo
