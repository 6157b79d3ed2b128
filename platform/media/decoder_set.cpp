// The video's two decoders (see decoder_set.h): opening, flushing, setting
// aside and closing them, and every call on them, made on the decoders'
// worker and waited for within its bound; with the test seams that make an
// open or a send fail or a call never answer, and the picture buffers
// FFmpeg's pool hands out cleared before a decoder draws in them. Used on
// the streaming thread after the controlling thread configured it; the
// buffer clearing also runs on FFmpeg's decoder threads.
#include "platform/media/decoder_set.h"

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
}

#include "platform/media/allocation_watch.h"
#include "platform/media/decoder_worker.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/set_aside_decoders.h"

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's own calls, to tell it of a hand-over it cannot see.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace media {

namespace {

std::atomic<int> openFailsFrom{-1};
std::atomic<int> opensCounted{0};
std::atomic<int> opensRefused{0};
std::atomic<int> fastThreadsForTests{0};

// Whether the test seam says that this open fails.
bool openRefused() {
  const int from = openFailsFrom.load();
  const int n = opensCounted.fetch_add(1);
  if (from < 0 || n < from) return false;
  ++opensRefused;
  return true;
}

std::atomic<std::uint64_t> packetsSent{0};
std::atomic<int> sendFailsFrom{-1};
std::atomic<int> sendFailCount{0};
std::atomic<int> sendsCounted{0};

// Whether the test seam says that this send fails.
bool sendRefused() {
  const int from = sendFailsFrom.load();
  if (from < 0) return false;
  const int n = sendsCounted.fetch_add(1);
  return n >= from && n < from + sendFailCount.load();
}

std::atomic<int> hangFrom{-1};
std::atomic<int> callsCounted{0};
std::atomic<int> callsHeld{0};
std::mutex hangMutex;
std::condition_variable hangLifted;

// Whether the test seam says that this send or receive never answers.
bool callHangs() {
  const int from = hangFrom.load();
  if (from < 0) return false;
  return callsCounted.fetch_add(1) == from;
}

// A buffer FFmpeg's pool hands out is the caller's alone until it comes
// back; on frame threads it comes back from one decoder thread and goes out
// to another through atomics the thread sanitizer does not see (FFmpeg is
// not built for it), so that build is told of that hand-over around the
// clearing, or the clearing of a buffer on one thread reads to it as racing
// with the clearing of the same buffer on the thread before.
void clearBuffer(std::uint8_t* data, std::size_t size) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(data);
#endif
  std::memset(data, 0, size);
#if defined(__SANITIZE_THREAD__)
  __tsan_release(data);
#endif
}

// Picture buffers cleared before the decoder draws in
// them: where damage hides parts of a picture, FFmpeg's concealment may
// read parts of a buffer that no decoding of this picture wrote, and a
// buffer from the decoder's pool holds whatever an earlier picture of the
// decoding left there (a fresh one, what the heap held), which differs
// with where the decoding started. Cleared, the concealment reads the same
// bytes every time. A decoded picture covers every byte it shows, so the
// pictures of undamaged frames do not change.
int clearedPictureBuffer(AVCodecContext* c, AVFrame* frame, int flags) {
  const int r = avcodec_default_get_buffer2(c, frame, flags);
  if (r < 0) return r;
  for (AVBufferRef* b : frame->buf)
    if (b) clearBuffer(b->data, b->size);
  for (int i = 0; i < frame->nb_extended_buf; ++i)
    clearBuffer(frame->extended_buf[i]->data, frame->extended_buf[i]->size);
  return 0;
}

// Has the decoder take its picture buffers cleared, on its own threads:
// clearedPictureBuffer may run there (the default allocator it calls may,
// and the clearing touches only the buffer handed out). Libavcodec before
// 60 must be told so, or it hands every allocation of a decoder on frame
// threads to the thread that feeds it and the threads wait on one another
// (HEVC's playback took twice as long); from 60 on that is the rule.
void takeClearedPictureBuffers(AVCodecContext* c) {
  c->get_buffer2 = clearedPictureBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  c->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

// A video sets aside only a few decoders before it is reported lost
// (kMostSetAside), and only where memory ran short (see set_aside_decoders.h
// for those of the process). A decoder on frame threads is not even flushed:
// flushing, as closing, copies the state of the thread that failed into the
// others, and H.264's copy of a picture that got no buffer aborts the
// program.
constexpr int kMostSetAside = 4;

// What the calls on the decoders' worker read and write, kept for good
// with the decoders where a call does not answer (see DecoderSet::leave).
std::mutex leftCallsMutex;
std::vector<DecoderCall*>& leftCalls() {
  static auto* kept = new std::vector<DecoderCall*>;
  return *kept;
}

// What a decoder call answers when it does not answer within the bound.
const int kNoAnswer = AVERROR(ETIMEDOUT);

// Holds a call the test seam hangs until the seam is lifted; the call then
// returns without calling the decoder.
void holdWhileHung() {
  ++callsHeld;
  std::unique_lock<std::mutex> lock(hangMutex);
  hangLifted.wait(lock, [] { return hangFrom.load() < 0; });
  --callsHeld;
}

CodecTraits traitsOf(const AVCodec* codec) {
  CodecTraits t;
  t.frameThreads = (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
  t.slicesOnly = codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9;
  t.oneThreadRejectsAfterDamage = codec->id == AV_CODEC_ID_VP9;
  t.frameThreadsAbortOnReport = codec->id == AV_CODEC_ID_MPEG4;
  t.keepsGuessesPastFlush = codec->id == AV_CODEC_ID_MPEG4;
  t.keepsMotionPastFlush = codec->id == AV_CODEC_ID_H263 || codec->id == AV_CODEC_ID_H263P;
  t.leavesUndrawnUntold = codec->id == AV_CODEC_ID_HEVC || codec->id == AV_CODEC_ID_MPEG1VIDEO ||
                          codec->id == AV_CODEC_ID_MPEG2VIDEO;
  t.halfBuiltAfterAllocationFailure = codec->id == AV_CODEC_ID_VP9;
  t.sliceThreadsSkipLostSlices =
      codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;
  return t;
}

}  // namespace

void failDecoderOpensFrom(int n) {
  opensCounted = 0;
  opensRefused = 0;
  openFailsFrom = n;
}

int refusedDecoderOpens() { return opensRefused.load(); }

std::uint64_t packetsSentForTests() { return packetsSent.load(); }

void setDecoderThreadsForTests(int n) { fastThreadsForTests = n > 0 ? n : 0; }

void failPacketSendsFrom(int n, int count) {
  sendsCounted = 0;
  sendFailCount = count;
  sendFailsFrom = n;
}

void hangDecoderCallsFrom(int n) {
  {
    const std::lock_guard<std::mutex> lock(hangMutex);
    callsCounted = 0;
    hangFrom = n;
  }
  hangLifted.notify_all();
}

// A call handed to the decoders' worker: the decoder it calls, the packet
// lent to it and the picture it received, and its answer. A call that does
// not answer may still use all of it.
struct DecoderCall {
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  bool flush = false;  // the packet sent is none: the decoder is to hand out what it holds
  AVFrame* frame = av_frame_alloc();
  const AVCodec* codec = nullptr;  // for an open
  int result = 0;
  bool hangs = false;  // held by the test seam
  // A send taken by the decoder is followed on the worker by the receive
  // the caller makes next (FFmpeg has decoded what it can as it took the
  // packet): its answer waits in `frame` and `ahead` until the caller asks
  // for it, which saves the caller one wait for the worker per packet.
  bool takeAhead = false;
  bool ahead = false;
  int aheadResult = 0;

  ~DecoderCall() {
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  static void open(void* call) {
    auto& c = *static_cast<DecoderCall*>(call);
    c.result = avcodec_open2(c.context, c.codec, nullptr);
  }
  static void send(void* call) {
    auto& c = *static_cast<DecoderCall*>(call);
    if (c.hangs) {
      holdWhileHung();
      return;
    }
    c.result = avcodec_send_packet(c.context, c.flush ? nullptr : c.packet);
    if (c.takeAhead && c.result >= 0) {
      c.aheadResult = avcodec_receive_frame(c.context, c.frame);
      c.ahead = true;
    }
  }
  static void receive(void* call) {
    auto& c = *static_cast<DecoderCall*>(call);
    if (c.hangs) {
      holdWhileHung();
      return;
    }
    c.result = avcodec_receive_frame(c.context, c.frame);
  }
  // Flushing and freeing a decoder on frame threads wait for its threads.
  static void flushBuffers(void* call) {
    AVCodecContext* c = static_cast<DecoderCall*>(call)->context;
    const SparedFromTestRefusals spared((c->active_thread_type & FF_THREAD_FRAME) != 0);
    avcodec_flush_buffers(c);
  }
  static void free(void* call) {
    AVCodecContext*& c = static_cast<DecoderCall*>(call)->context;
    const SparedFromTestRefusals spared((c->active_thread_type & FF_THREAD_FRAME) != 0);
    avcodec_free_context(&c);
  }
};

int heldDecoderCalls() { return callsHeld.load(); }

DecoderSet::DecoderSet()
    : fastLog_(std::make_unique<DecoderLogCounter>()),
      exactLog_(std::make_unique<DecoderLogCounter>()),
      call_(std::make_unique<DecoderCall>()) {}

DecoderSet::~DecoderSet() {
  // Their threads may log until they are joined: the counters go after.
  retire(DecoderKind::Fast);
  retire(DecoderKind::Exact);
  avcodec_parameters_free(&params_);
}

bool DecoderSet::onWorker(void (*call)(void*)) {
  if (!worker_.left() && worker_.run(call, call_.get())) return true;
  leave();
  return false;
}

// Everything a call left unanswered may touch is kept for the life of the
// process, never used nor freed: both decoders (a flush or a close of one
// may wait on the other's threads no more than on its own, but neither is
// to be trusted after) and what the call was handed.
void DecoderSet::leave() {
  if (!call_) return;
  for (const DecoderKind kind : {DecoderKind::Fast, DecoderKind::Exact}) {
    AVCodecContext*& c = slot(kind);
    if (c) keepForGood(c, heldBy(kind));
    c = nullptr;
  }
  dec_ = nullptr;
  const std::lock_guard<std::mutex> lock(leftCallsMutex);
  leftCalls().push_back(call_.release());
}

std::uint64_t DecoderSet::heldBy(DecoderKind kind) const {
  return estimatedDecoderBytes(params_ ? params_->width : 0, params_ ? params_->height : 0,
                               params_ ? params_->format : -1, copies_[kind == DecoderKind::Fast ? 0 : 1],
                               threadsOf_[kind == DecoderKind::Fast ? 0 : 1]);
}

void DecoderSet::freeDecoder(AVCodecContext*& c) {
  if (!c || !call_) return;
  call_->context = c;
  if (onWorker(DecoderCall::free)) c = nullptr;
}

// FFmpeg's frame threads go on decoding the packets they hold after the
// call that handed them returned, and copy their state from one to the next
// as a flush or a close gathers them: one allocation refused on the way
// leaves a thread half-built, and the flush or close then asserts inside
// FFmpeg (H.264 references a picture that never got its buffer). A refusal
// on a thread of the program's own was heard of as its call returned; one
// on any other may have been on the decoder's threads.
bool DecoderSet::mayBeHalfBuilt(DecoderKind kind) {
  AVCodecContext* c = slot(kind);
  return c && (c->active_thread_type & FF_THREAD_FRAME) &&
         refusedOffProgramThreads() != refusedAtStartOf_[kind == DecoderKind::Fast ? 0 : 1];
}

void DecoderSet::setAside(DecoderKind kind) {
  AVCodecContext*& c = slot(kind);
  if (c == dec_) dec_ = nullptr;
  keepForGood(c, heldBy(kind));
  c = nullptr;
  ++setAside_;
}

void DecoderSet::retire(DecoderKind kind) {
  if (mayBeHalfBuilt(kind))
    setAside(kind);
  else
    freeDecoder(slot(kind));
}

void DecoderSet::flushDecoder(AVCodecContext* c) {
  if (!call_) return;
  call_->context = c;
  onWorker(DecoderCall::flushBuffers);
}

// Opening the fast decoder on frame threads costs some tens of milliseconds
// (every thread sets up a decoder of its own), so it is opened when the
// first decoding needs it, not with the video; configure opens the exact
// one, which checks that the codec opens.
MediaStatus DecoderSet::configure(const AVStream* stream, const AVCodec* codec, bool canRestart) {
  if (!call_ || !call_->packet || !call_->frame) return kOutOfMemory;
  avcodec_parameters_free(&params_);
  params_ = avcodec_parameters_alloc();
  if (!params_ || avcodec_parameters_copy(params_, stream->codecpar) < 0) return kOutOfMemory;
  timeBase_ = stream->time_base;
  codec_ = codec;
  worker_.setBound(decoderCallBound(params_->width, params_->height));
  const CodecTraits traits = traitsOf(codec);
  halfBuiltAfterAllocationFailure_ = traits.halfBuiltAfterAllocationFailure;
  // Every decoder of such a codec may have to be kept for good.
  if (halfBuiltAfterAllocationFailure_ && !roomToSetAside()) return kOutOfMemory;
  config(DecoderKind::Fast) = fastConfig(traits, canRestart);
  config(DecoderKind::Exact) =
      canRestart ? exactConfig(traits) : fastConfig(traits, false);
  if (const MediaStatus s = open(DecoderKind::Exact); Failed(s)) return s;
  // The threads a decoding from the first keyframe would run on. A decoder
  // on frame threads is opened when first needed (see above); one on slices
  // or on the codec's own choice costs little to open now.
  if (config(DecoderKind::Fast).threading == Threading::Frame) {
    threads_ = frameThreads();
  } else if (Failed(open(DecoderKind::Fast))) {
    retire(DecoderKind::Fast);
    if (unanswered()) return kNoDecoder;
    fastUsable_ = false;
    threads_ = exact_->thread_count;
  } else {
    threads_ = fast_->thread_count;
  }
  return kOk;
}

// Those the fast decoder chose, or before it was opened, those it will
// choose (one per core and one more, as FFmpeg picks them, at most 16).
int DecoderSet::frameThreads() const {
  if (config(DecoderKind::Fast).threading != Threading::Frame) return 1;
  if (fast_) return fast_->thread_count;
  if (!roomToSetAside()) return 1;
  const int forced = fastThreadsForTests.load();
  return forced > 0 ? forced : std::min(av_cpu_count() + 1, 16);
}

MediaStatus DecoderSet::open(DecoderKind kind) {
  AVCodecContext*& c = slot(kind);
  if (c == dec_) dec_ = nullptr;
  retire(kind);
  if (unanswered()) return kNoDecoder;
  if (openRefused()) return kOutOfMemory;
  const std::uint64_t refusedBefore = refusedOffProgramThreads();
  c = avcodec_alloc_context3(codec_);
  if (!c) return kOutOfMemory;
  const DecoderConfig& settings = config(kind);
  if (avcodec_parameters_to_context(c, params_) < 0) return kNoDecoder;
  c->pkt_timebase = timeBase_;
  log(kind).attach(c);
  switch (settings.threading) {
    case Threading::One:
      c->thread_count = 1;
      break;
    case Threading::Slice:
      // At least two: on one thread FFmpeg runs no slice threads at all,
      // and VP9 then rejects the frames its slice threads decode, so a
      // machine of one core would show other pictures.
      c->thread_count = std::max(2, std::min(av_cpu_count(), 16));
      c->thread_type = FF_THREAD_SLICE;
      break;
    case Threading::Frame:
      c->thread_count = 0;
      c->thread_type = FF_THREAD_FRAME;
      break;
    case Threading::Auto:
      c->thread_count = 0;
      break;
  }
  if (kind == DecoderKind::Fast && settings.threading != Threading::One) {
    const int forced = fastThreadsForTests.load();
    // Slice threads run at least two, as in use (see above).
    if (forced > 0)
      c->thread_count = settings.threading == Threading::Slice ? std::max(2, forced) : forced;
  }
  // Frame threads that run short must be kept for good: past the budget of
  // those, the fast decoder runs slice threads (at least two, as above),
  // closed and opened afresh after a failed allocation as any such decoder
  // is (the same pictures, decoded more slowly).
  if (settings.threading == Threading::Frame && !roomToSetAside()) {
    c->thread_count = std::max(2, std::min(av_cpu_count(), 16));
    c->thread_type = FF_THREAD_SLICE;
  }
  if (settings.reportsDamage) c->err_recognition |= AV_EF_EXPLODE;
  if (settings.clearsBuffers) takeClearedPictureBuffers(c);
  // Opening starts the decoder's threads, on the worker that calls it.
  call_->context = c;
  call_->codec = codec_;
  if (!onWorker(DecoderCall::open) || call_->result < 0) return kNoDecoder;
  refusedAtStartOf_[kind == DecoderKind::Fast ? 0 : 1] = refusedBefore;
  copies_[kind == DecoderKind::Fast ? 0 : 1] =
      (c->active_thread_type & FF_THREAD_FRAME) ? std::max(c->thread_count, 1) : 1;
  threadsOf_[kind == DecoderKind::Fast ? 0 : 1] = std::max(c->thread_count, 1);
  return kOk;
}

bool DecoderSet::start(DecoderKind kind) {
  dropAhead();
  // Counted from before the open: a decoder that opened although one of its
  // allocations failed (H.264 leaves out a parameter set it could not
  // store, and decodes no picture after) has run short as much as one that
  // fails later.
  std::uint64_t refusedBefore = refusedAllocations();
  if (setAside_ >= kMostSetAside || unanswered() ||
      (halfBuiltAfterAllocationFailure_ && !roomToSetAside())) {
    dec_ = nullptr;
    return false;
  }
  if (kind == DecoderKind::Fast && !fastUsable_) kind = DecoderKind::Exact;
  // A fast decoder whose codec keeps what it guessed from damage, or what
  // its prediction reads, past a flush is opened afresh, so that a group's
  // pictures do not depend on what it decoded before (see
  // CodecTraits::keepsGuessesPastFlush and keepsMotionPastFlush).
  if (kind == DecoderKind::Fast && (reopenFast_ || config(DecoderKind::Fast).opensAfresh)) {
    reopenFast_ = false;
    if (fast_ == dec_) dec_ = nullptr;
    retire(DecoderKind::Fast);
  }
  if (kind == DecoderKind::Fast) {
    // Neither a decoder that may have been left half-built nor one whose
    // flush met a refused allocation (its threads finished the packets they
    // held, and their state was copied) decodes again; what was refused
    // before a fresh one opens was the old one's.
    if (mayBeHalfBuilt(kind)) {
      setAside(kind);
      refusedBefore = refusedAllocations();
    }
    if (fast_) {
      const std::uint64_t beforeFlush = refusedAllocations();
      refusedAtStartOf_[0] = refusedOffProgramThreads();
      flushDecoder(fast_);
      if (fast_ && (fast_->active_thread_type & FF_THREAD_FRAME) &&
          refusedAllocations() != beforeFlush) {
        setAside(kind);
        refusedBefore = refusedAllocations();
      }
    }
    if (setAside_ >= kMostSetAside) {
      dec_ = nullptr;
      return false;
    }
    if (!fast_ && !unanswered() && Failed(open(kind))) {
      retire(kind);
      fastUsable_ = false;
      kind = DecoderKind::Exact;
    }
  }
  if (kind == DecoderKind::Exact && Failed(open(kind))) retire(kind);
  if (unanswered() || !slot(kind)) {
    dec_ = nullptr;
    return false;
  }
  dec_ = slot(kind);
  kind_ = kind;
  noted_ = 0;
  notedFrom_ = INT64_MAX;
  loggedAtStart_ = log(kind).errors();
  log(kind).forgetPlaces();
  refusedAtStart_ = refusedBefore;
  threads_ = dec_->thread_count;
  oneThread_ = dec_->thread_count == 1;
  return true;
}

// A decoder that ran short of memory since it was started is not called
// again: its frame threads may have been left half-built (by the open, or
// asynchronously, after the last call returned), and handing them another
// packet copies that state. The caller hears of the shortage as the
// decoder's own report.
//
// The packet is lent to the call, and given back once it answered; the
// picture is received into the call's own, and handed on once it answered.
// A decoder on one thread runs no threads of its own to wait for: its
// packets and pictures are handed on the caller's thread, as before.
int DecoderSet::send(AVPacket* packet, std::int64_t place) {
  if (packet) packetsSent.fetch_add(1, std::memory_order_relaxed);
  if (ranShortOfMemory() || (packet && sendRefused())) return AVERROR(ENOMEM);
  if (!dec_) return kNoAnswer;
  // Copied to the frame thread that decodes the packet, and from its
  // context to the picture the packet makes.
  __atomic_store_n(&dec_->reordered_opaque, place, __ATOMIC_RELAXED);
  DecoderCall& c = *call_;
  c.context = dec_;
  c.flush = !packet;
  if (packet) av_packet_move_ref(c.packet, packet);
  c.takeAhead = !c.ahead;
  if (oneThread_) {
    DecoderCall::send(&c);
  } else {
    c.hangs = callHangs();
    if (!onWorker(DecoderCall::send)) return kNoAnswer;
  }
  if (packet) av_packet_move_ref(packet, c.packet);
  return c.result;
}

int DecoderSet::receive(AVFrame* frame) {
  if (ranShortOfMemory()) return AVERROR(ENOMEM);
  if (!dec_) return kNoAnswer;
  DecoderCall& c = *call_;
  int result = 0;
  if (c.ahead) {
    c.ahead = false;
    result = c.aheadResult;
  } else {
    c.context = dec_;
    if (oneThread_) {
      DecoderCall::receive(&c);
    } else {
      c.hangs = callHangs();
      if (!onWorker(DecoderCall::receive)) return kNoAnswer;
    }
    result = c.result;
  }
  av_frame_unref(frame);
  av_frame_move_ref(frame, c.frame);
  return result;
}

// A picture taken ahead from a decoding that starts again is not handed out.
void DecoderSet::dropAhead() {
  if (!call_) return;
  call_->ahead = false;
  av_frame_unref(call_->frame);
}

// The exact decoder is opened afresh at every start anyway. One of a codec
// that may be left half-built is set aside at once: freed, or used again,
// it would read buffers it never got.
void DecoderSet::discardAfterAllocationFailure() {
  dropAhead();
  if (dec_ && (halfBuiltAfterAllocationFailure_ || (dec_->active_thread_type & FF_THREAD_FRAME))) {
    AVCodecContext*& c = slot(kind_);
    if (!(c->active_thread_type & FF_THREAD_FRAME)) flushDecoder(c);
    if (unanswered()) return;
    setAside(kind_);
    dec_ = nullptr;
    return;
  }
  if (kind_ == DecoderKind::Fast) reopenFast_ = true;
}

bool DecoderSet::ranShortOfMemory() const { return refusedAllocations() != refusedAtStart_; }

std::uint64_t DecoderSet::damage() const {
  return noted_ + (log(kind_).errors() - loggedAtStart_);
}

// Only frame threads are known to decode each packet, and log what they
// meet in it, on a context of their own that carries its place; any other
// decoder may log about one packet while it holds the place of the next
// (codecs that queue packets inside, or log on the caller's context), so
// its damage reaches every picture.
bool DecoderSet::damageReaches(std::int64_t place) const {
  if (damage() == 0) return false;
  if (!dec_ || !(dec_->active_thread_type & FF_THREAD_FRAME)) return true;
  const std::int64_t from =
      std::min(notedFrom_, log(kind_).errors() != loggedAtStart_ ? log(kind_).earliestPlace()
                                                                 : INT64_MAX);
  return place == kUnplaced || from <= place;
}

std::int64_t DecoderSet::placeOf(const AVFrame* f) { return f->reordered_opaque; }

bool DecoderSet::showsDamage(const AVFrame* f) {
  return f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT);
}

}  // namespace media
