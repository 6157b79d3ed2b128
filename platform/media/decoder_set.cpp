#include "platform/media/decoder_set.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
}

#include "platform/media/ffmpeg_log.h"

namespace media {

namespace {

std::atomic<int> openFailsFrom{-1};
std::atomic<int> opensCounted{0};

// Whether the test seam says that this open fails.
bool openRefused() {
  const int from = openFailsFrom.load();
  const int n = opensCounted.fetch_add(1);
  return from >= 0 && n >= from;
}

}  // namespace

void failDecoderOpensFrom(int n) {
  opensCounted = 0;
  openFailsFrom = n;
}

struct DecoderSet::LogTap {
  DecoderLogCounter counter;
};

DecoderSet::DecoderSet() : tap_(std::make_unique<LogTap>()) {}

DecoderSet::~DecoderSet() {
  // Their threads may log until they are joined: the counter goes after.
  avcodec_free_context(&watched_);
  avcodec_free_context(&plain_);
}

std::uint64_t DecoderSet::damageLogged() const { return tap_->counter.errors(); }

// Frame threads (as many as the machine has cores) give the pictures one
// thread gives, only some packets later, and a flush drops them all; but
// not after damage: a frame thread conceals a damaged picture while the
// threads after it already predict from it, so the frames after the damage
// differ from one decoding to the next. The decoder on frame threads is
// therefore told to report damage as an error, which frame threads hand out
// in decode order, before any frame decoded after the damaged one; that
// decoding is then done again, as is every later one from the same
// keyframe, by the plain decoder on one thread. The decoder also reports as
// damage what it meets at the start of an open group of pictures (the
// frames shown before the keyframe refer to pictures before it): such
// decodings run on one thread too. Where the video cannot be decoded again
// (a pipe), the plain decoder runs the frame threads and conceals as it
// would on one thread.
// VP8's and VP9's frame threads make the frames after one that failed to
// decode from a picture never drawn: those codecs split each frame among
// the threads instead. The MPEG-4 video decoder's frame threads abort the
// program when told to report damage: that codec decodes on one thread, at
// little cost.
// Opening the decoder on frame threads costs some tens of milliseconds
// (every thread sets up a decoder of its own), so it is opened when the
// first decoding needs it, not with the video; configure only checks that
// the codec opens.
MediaStatus DecoderSet::configure(const AVStream* stream, const AVCodec* codec, bool seekable) {
  stream_ = stream;
  codec_ = codec;
  seekable_ = seekable;
  const bool sliceThreads = codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9;
  watchable_ = seekable && !sliceThreads && codec->id != AV_CODEC_ID_MPEG4 &&
               (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS);
  plainOnOneThread_ = watchable_ || codec->id == AV_CODEC_ID_MPEG4;
  if (const MediaStatus s = open(false, &plain_); Failed(s)) return s;
  threads_ = watchable_ ? frameThreads() : plain_->thread_count;
  return kOk;
}

// Those the decoder on frame threads chose, or before it was opened, those
// it will choose (one per core and one more, as FFmpeg picks them, at most
// 16).
int DecoderSet::frameThreads() const {
  return watched_ ? watched_->thread_count : std::min(av_cpu_count() + 1, 16);
}

MediaStatus DecoderSet::open(bool watch, AVCodecContext** out) {
  if (*out == dec_) dec_ = nullptr;
  avcodec_free_context(out);
  if (openRefused()) return kOutOfMemory;
  AVCodecContext* c = *out = avcodec_alloc_context3(codec_);
  if (!c) return kOutOfMemory;
  if (avcodec_parameters_to_context(c, stream_->codecpar) < 0) return kNoDecoder;
  c->pkt_timebase = stream_->time_base;
  tap_->counter.attach(c);
  if (watch) {
    c->thread_count = 0;
    c->thread_type = FF_THREAD_FRAME;
    c->err_recognition |= AV_EF_EXPLODE;
  } else if (plainRunsOnOneThread()) {
    c->thread_count = 1;
  } else {
    c->thread_count = 0;
    if (codec_->id == AV_CODEC_ID_VP8 || codec_->id == AV_CODEC_ID_VP9)
      c->thread_type = FF_THREAD_SLICE;
  }
  return avcodec_open2(c, codec_, nullptr) < 0 ? kNoDecoder : kOk;
}

// Frame threads drop the errors of the packets they hold when the input
// ends before they were handed more packets than they have threads: damage
// there would go unreported. Such a short decoding, from a keyframe close
// to the end (twice as many packets, for a margin), runs on one thread,
// which costs little for so few frames.
void DecoderSet::choose(bool damagedGroup, std::size_t packetsLeft) {
  wantsWatched_ = watchable_ && !damagedGroup &&
                  packetsLeft > 2 * static_cast<std::size_t>(frameThreads());
  dec_ = wantsWatched_ ? watched_ : plain_;
}

// A decoder on frame threads that runs on one (a machine of one core) would
// conceal instead of reporting: the video then decodes on the plain one.
bool DecoderSet::ready() {
  if (!dec_ && wantsWatched_) {
    if (!Failed(open(true, &watched_)) && watched_->active_thread_type == FF_THREAD_FRAME) {
      dec_ = watched_;
    } else {
      avcodec_free_context(&watched_);
      watchable_ = wantsWatched_ = false;
      // The plain decoder takes the decoding over from its start, afresh.
      if (Failed(open(false, &plain_))) avcodec_free_context(&plain_);
    }
  }
  if (!dec_) {
    if (!plain_ && Failed(open(false, &plain_))) avcodec_free_context(&plain_);
    dec_ = plain_;
  }
  if (dec_) threads_ = dec_->thread_count;
  return dec_ != nullptr;
}

// A decoder on one thread, and the plain decoder of a video that has shown
// damage, is opened afresh rather than flushed: where damage hides parts of
// a picture, it conceals them from what its earlier pictures left behind
// (the motion and block types of recycled pictures), which would make the
// picture depend on what was decoded before the move.
bool DecoderSet::reset() {
  if (dec_ && dec_ == plain_ && plainRunsOnOneThread()) {
    if (Failed(open(false, &plain_))) {
      avcodec_free_context(&plain_);
      return false;
    }
    dec_ = plain_;
  } else if (dec_) {
    avcodec_flush_buffers(dec_);
  }
  return true;
}

// True always for the decoder on frame threads, which reports damage so;
// and for a plain decoder that splits frames among threads the first time,
// as such a decoder conceals a picture differently from one decoding to the
// next. From the first damage on, the plain decoder runs on one thread and
// is opened afresh at each move.
bool DecoderSet::metDamage() {
  const bool first = !damageSeen_;
  damageSeen_ = true;
  return watchesDamage() || (first && seekable_ && dec_ == plain_ && dec_->thread_count != 1);
}

bool DecoderSet::showsDamage(const AVFrame* f) {
  return f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT);
}

}  // namespace media
