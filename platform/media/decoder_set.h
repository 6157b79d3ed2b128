// The video's decoders and the one contract the decoding of a move holds
// them to: pick one for a decoding (choose), make it ready (ready), start it
// afresh at a keyframe (reset), each reporting failure as a status that
// the caller handles. Two decoders serve a video: one on frame threads
// that reports damage (`watched`), where the codec has frame threads, and
// the plain one. Owned by the decoding of a move: configured on the
// controlling thread (Connect), used afterwards only on the streaming
// thread; decoderThreads() may be read from any thread.
//
// Damage is recognised however a decoder tells it: an error, a flag on the
// picture, or a message at error level on its own context (some decoders,
// HEVC's among them, only log a reference they cannot find).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/media/media_graph.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVStream;

namespace media {

class DecoderSet {
 public:
  DecoderSet();
  ~DecoderSet();
  DecoderSet(const DecoderSet&) = delete;
  DecoderSet& operator=(const DecoderSet&) = delete;

  // Checks that the codec opens and settles how its decoders run. Whether
  // the video can be decoded again (`seekable`) decides how damage is met.
  MediaStatus configure(const AVStream* stream, const AVCodec* codec, bool seekable);

  // Picks the decoder for a decoding from a keyframe with `packetsLeft`
  // packets after it in the file, after which damage was reported before
  // (`damagedGroup`) or not.
  void choose(bool damagedGroup, std::size_t packetsLeft);
  // Opens the decoder chosen when it is first needed; false when neither it
  // nor the plain one can be opened.
  bool ready();
  // Starts the decoder in use afresh for a decoding from a keyframe; false
  // when it had to be opened again and could not be.
  bool reset();

  AVCodecContext* current() const { return dec_; }
  bool watchesDamage() const { return dec_ && dec_ == watched_; }
  bool onPlain() const { return dec_ && dec_ == plain_; }
  // Decodings on the plain decoder start again at each keyframe they run
  // into: always where frame threads watch for damage, else once the video
  // has shown damage.
  bool plainStartsAtEachKey() const { return watchable_ || damageSeen_; }

  // Damage met by the decoder in use: a frame it says it concealed, or an
  // error. True when the decoding under way is to start again on one thread.
  bool metDamage();
  // Whether a decoder says that a frame it handed out was damaged.
  static bool showsDamage(const AVFrame* f);
  // Messages at error level logged on the decoders' own contexts so far.
  std::uint64_t damageLogged() const;

  // The threads of the decoder in use (of the one a decoding from the first
  // keyframe would use, before any decoding).
  int decoderThreads() const { return threads_.load(); }

 private:
  MediaStatus open(bool watch, AVCodecContext** out);
  int frameThreads() const;
  bool plainRunsOnOneThread() const { return plainOnOneThread_ || damageSeen_; }

  const AVStream* stream_ = nullptr;
  const AVCodec* codec_ = nullptr;
  bool seekable_ = false;
  bool watchable_ = false;
  bool plainOnOneThread_ = false;
  bool damageSeen_ = false;
  bool wantsWatched_ = false;  // the decoding under way is for `watched_`
  AVCodecContext* watched_ = nullptr;
  AVCodecContext* plain_ = nullptr;
  AVCodecContext* dec_ = nullptr;  // the one in use; null until first needed
  std::atomic<int> threads_{0};
  struct LogTap;
  std::unique_ptr<LogTap> tap_;
};

// A seam for tests: from the `n`-th decoder opened on (counted from 0 in
// this process, from the call on), every decoder open fails, as it does when
// memory or threads run out; a negative `n` lets every open succeed again.
void failDecoderOpensFrom(int n);

}  // namespace media
