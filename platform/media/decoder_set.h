// The video's two decoders, fast and exact (see damage_rules.h), and the
// one contract the decoding of a move holds them to: start a decoding
// afresh on one of them, whose failure comes back as a status the caller
// handles; then send, receive and count the damage met. Every call that
// may wait for a decoder's threads (open, flush, close; send and receive
// where the decoder runs threads) runs on the set's worker
// (decoder_worker.h), waited for at most its bound: a decoder that does
// not answer within it is left for good, with the other decoder and all
// the call was handed, and nothing more is decoded (start fails). Owned by
// the decoding of a move: configured on the controlling thread (Connect),
// used afterwards only on the streaming thread; decoderThreads() may be
// read from any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

#include "platform/media/damage_rules.h"
#include "platform/media/decoder_worker.h"
#include "platform/media/media_types.h"

struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace media {

class DecoderLogCounter;
struct DecoderCall;

class DecoderSet {
 public:
  DecoderSet();
  ~DecoderSet();
  DecoderSet(const DecoderSet&) = delete;
  DecoderSet& operator=(const DecoderSet&) = delete;

  // Checks that the codec opens and settles its decoders' configurations.
  // Where the video cannot be decoded again (`canRestart` false: a pipe),
  // only the fast decoder is used, concealing damage as it goes. The
  // stream's codec parameters and time base are copied: the stream itself
  // goes when the input is opened again.
  MediaStatus configure(const AVStream* stream, const AVCodec* codec, bool canRestart);

  // Makes the decoder of `kind` ready for a decoding from a keyframe: the
  // fast one is opened when first needed and flushed afterwards; the exact
  // one is opened afresh every time, since where damage hides parts of a
  // picture it conceals them from what its earlier pictures left behind
  // (the motion and block types of recycled pictures). Where the fast
  // decoder cannot be opened, the exact one serves from then on. False
  // when no decoder can be had: nothing more can be decoded.
  bool start(DecoderKind kind);

  AVCodecContext* current() const { return dec_; }
  // Hand a packet to the decoder in use and take a picture from it, as
  // avcodec_send_packet and avcodec_receive_frame do. The packet is lent
  // to the decoder's call and given back unchanged. A decoder that does not
  // answer within the bound answers AVERROR(ETIMEDOUT), as do these calls
  // once it was left (current() is null then). Once the decoder ran short
  // of memory (ranShortOfMemory), both give AVERROR(ENOMEM) without calling
  // it.
  // `place` is the packet's place in decode order where the caller knows it
  // (else kUnplaced): damage the decoder reports is kept with the earliest
  // place it was met at, and every picture carries its own packet's place
  // (see placeOf).
  int send(AVPacket* packet, std::int64_t place = kUnplaced);
  int receive(AVFrame* frame);
  // Whether a decoder did not answer within the bound: the decoders were
  // left, and nothing more can be decoded.
  bool unanswered() const { return worker_.left(); }
  // From any thread, as the video is closed: see DecoderWorker::breakOff.
  void breakOff() { worker_.breakOff(); }
  // The decoder in use could not allocate: its state is not to be trusted,
  // and the next start of its kind opens it afresh. Where the codec may be
  // left half-built, or the decoder runs frame threads, it is set aside for
  // good, neither used nor freed; past a few of those the video's decoding
  // ends (start fails). Past the budget of the process for such decoders
  // (set_aside_decoders.h), none is opened: the fast decoder runs slice
  // threads instead of frame threads, and a codec whose every decoder may be
  // left half-built (VP9) is decoded no more (configure and start fail).
  void discardAfterAllocationFailure();
  // Whether an allocation failed since the decoder in use was started, its
  // open included (see allocation_watch.h): whatever the decoder or the
  // demuxer reported, a picture made since may not be the video's.
  bool ranShortOfMemory() const;
  DecoderKind kind() const { return kind_; }
  // The number of frame threads the fast decoder runs (1 when it runs none).
  int frameThreads() const;

  static constexpr std::int64_t kUnplaced = INT64_MIN;
  // Damage the caller met: an error, or a picture flagged as damaged; at
  // `place` where the caller knows the packet it was met in.
  void noteDamage(std::int64_t place = kUnplaced) {
    ++noted_;
    notedFrom_ = std::min(notedFrom_, place);
  }
  // All the damage the decoder in use has met since it was started: what
  // was noted, and the messages at error level it logged.
  std::uint64_t damage() const;
  // Whether that damage may show in a picture made from the packet at
  // `place` (kUnplaced: any picture). A picture depends only on its own
  // packet and those decoded before it, so on frame threads one made from
  // a packet before every place damage was met at is the video's,
  // whichever thread logged the damage first; damage met at no known
  // place, or on other decoders, reaches every picture.
  bool damageReaches(std::int64_t place) const;
  // The place of the packet `f` was made from (kUnplaced when unknown).
  static std::int64_t placeOf(const AVFrame* f);
  // Whether a decoder says that a picture it handed out was damaged.
  static bool showsDamage(const AVFrame* f);

  // The threads of the decoder in use; before any decoding, those of the
  // decoder a decoding from the first keyframe would use.
  int decoderThreads() const { return threads_.load(); }

 private:
  MediaStatus open(DecoderKind kind);
  // The memory the decoder of `kind` holds, estimated (see
  // set_aside_decoders.h).
  std::uint64_t heldBy(DecoderKind kind) const;
  // Runs `call` on the worker; false, with the decoders left, when it does
  // not answer (or they were left before).
  bool onWorker(void (*call)(void*));
  void leave();
  // Frees a decoder (null afterwards, or left with the others), or flushes
  // it, on the worker.
  void freeDecoder(AVCodecContext*& c);
  // Whether the decoder of `kind` runs frame threads and an allocation was
  // refused off the program's threads since it was opened or flushed.
  bool mayBeHalfBuilt(DecoderKind kind);
  // Keeps the decoder of `kind` for good, neither used nor freed.
  void setAside(DecoderKind kind);
  // Frees the decoder of `kind`, or sets it aside as above.
  void retire(DecoderKind kind);
  void flushDecoder(AVCodecContext* c);
  void dropAhead();
  AVCodecContext*& slot(DecoderKind kind) { return kind == DecoderKind::Fast ? fast_ : exact_; }
  DecoderConfig& config(DecoderKind kind) { return configs_[kind == DecoderKind::Fast ? 0 : 1]; }
  const DecoderConfig& config(DecoderKind kind) const {
    return configs_[kind == DecoderKind::Fast ? 0 : 1];
  }
  DecoderLogCounter& log(DecoderKind kind) const {
    return kind == DecoderKind::Fast ? *fastLog_ : *exactLog_;
  }

  AVCodecParameters* params_ = nullptr;  // a copy of the stream's
  AVRational timeBase_{0, 1};
  const AVCodec* codec_ = nullptr;
  DecoderConfig configs_[2];
  bool halfBuiltAfterAllocationFailure_ = false;
  int copies_[2] = {1, 1};  // the contexts each decoder runs: its frame threads, or one
  int threadsOf_[2] = {1, 1};  // and its threads, frame or slice threads
  int setAside_ = 0;  // decoders set aside after failed allocations
  bool fastUsable_ = true;
  bool reopenFast_ = false;
  AVCodecContext* fast_ = nullptr;
  AVCodecContext* exact_ = nullptr;
  AVCodecContext* dec_ = nullptr;  // the one in use; null until a decoding starts
  DecoderKind kind_ = DecoderKind::Fast;
  // The decoder in use runs on one thread, with none of its own: sends and
  // receives cannot wait for a thread, and are made on the caller's.
  bool oneThread_ = false;
  std::uint64_t noted_ = 0;
  std::int64_t notedFrom_ = INT64_MAX;  // the earliest place noted damage was met at
  std::uint64_t loggedAtStart_ = 0;
  std::uint64_t refusedAtStart_ = 0;
  // The allocations refused off the program's threads when each decoder
  // (fast, exact) was last opened or flushed.
  std::uint64_t refusedAtStartOf_[2] = {0, 0};
  std::atomic<int> threads_{0};
  std::unique_ptr<DecoderLogCounter> fastLog_, exactLog_;
  // What the calls on the worker are handed; null once it was left with
  // them. The worker is stopped before it goes.
  std::unique_ptr<DecoderCall> call_;
  DecoderWorker worker_;
};

// A seam for tests: from the `n`-th decoder opened on (counted from 0 in
// this process, from the call on), every decoder open fails, as it does when
// memory or threads run out; a negative `n` lets every open succeed again.
void failDecoderOpensFrom(int n);
// The decoder opens refused since the last call to failDecoderOpensFrom.
int refusedDecoderOpens();
// A seam for tests: every fast decoder opened from the call on runs on `n`
// threads (slice threads on at least two) instead of the number FFmpeg picks
// for the machine; 0 lets it pick again.
void setDecoderThreadsForTests(int n);

// A seam for tests: from the `n`-th packet handed to a decoder on (counted
// from 0 in this process, from the call on), `count` packets are refused
// with ENOMEM and dropped, as a decoder short of memory drops them; a
// negative `n` lets every packet through again.
void failPacketSendsFrom(int n, int count);
// The packets handed to decoders in this process: what a playback or a
// move decoded, counted for tests.
std::uint64_t packetsSentForTests();

// A seam for tests: the `n`-th send or receive handed to a decoder's
// worker (counted from 0 in this process, from the call on) never answers,
// as a decoder whose threads wait for one that failed; it is held until
// the seam is lifted (a negative `n`), and then returns without calling
// the decoder.
void hangDecoderCallsFrom(int n);
// The calls the seam holds now.
int heldDecoderCalls();

}  // namespace media
