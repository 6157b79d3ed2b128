#include "platform/media/file_start.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {

// The budget of the file's start: the packets before the first keyframe,
// their bytes, and the pixels of their pictures, which decoding them costs
// (600 pictures of 720x576, 120 of 1920x1080: up to a second on one core).
// A broadcast's groups of pictures last a few seconds at most; past the
// budget nothing is learnt and the packets are numbered as their times give
// them.
constexpr std::size_t kMaxPacketsBeforeKey = 600;
constexpr std::size_t kMaxBytesBeforeKey = std::size_t{64} << 20;
constexpr std::uint64_t kMaxPixelsBeforeKey = std::uint64_t{720} * 576 * 600;
// The packets after the keyframe shown no later than it: B-frames, of which
// a decoder holds at most 16.
constexpr std::size_t kMaxLeadingAfterKey = 16;
// Packets after the start decoded with it: H.264 hands out the picture of a
// keyframe after bad slices before it only once the next packet has come,
// not when flushed right after it.
constexpr std::size_t kPacketsAfterStart = 2;

// A decoder on one thread, as FFmpeg's own decoding of the file runs, that
// tells which packets it made a picture of.
class OneThreadDecoder {
 public:
  OneThreadDecoder(const AVCodecParameters* par, const AVCodec* codec)
      : c_(avcodec_alloc_context3(codec)), packet_(av_packet_alloc()), frame_(av_frame_alloc()) {
    ok_ = c_ && packet_ && frame_ && avcodec_parameters_to_context(c_, par) >= 0;
    if (!ok_) return;
    c_->thread_count = 1;
    ok_ = avcodec_open2(c_, codec, nullptr) >= 0;
  }
  ~OneThreadDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&c_);
  }
  OneThreadDecoder(const OneThreadDecoder&) = delete;
  OneThreadDecoder& operator=(const OneThreadDecoder&) = delete;

  bool ok() const { return ok_; }
  // The place of the packet whose stamp the made-up reference's picture
  // carries (below); SIZE_MAX when none came out.
  std::size_t madeUpAfter() const { return madeUpAfter_; }

  // Sends packet `place` of `made` stamped with its place, which the
  // decoder hands on to the picture made of it; null flushes the decoder.
  // A packet the decoder refuses makes no picture; a decoder short of
  // memory learns nothing.
  void send(const AVPacket* p, std::size_t place, std::vector<bool>* made) {
    if (!ok_) return;
    const AVPacket* sent = nullptr;
    if (p) {
      if (av_packet_ref(packet_, p) < 0) {
        ok_ = false;
        return;
      }
      packet_->pts = static_cast<std::int64_t>(place);
      packet_->dts = AV_NOPTS_VALUE;
      sent = packet_;
    }
    int r = avcodec_send_packet(c_, sent);
    // One thread takes the packet once the pictures waiting are taken.
    if (r == AVERROR(EAGAIN) && receive(made) > 0) r = avcodec_send_packet(c_, sent);
    av_packet_unref(packet_);
    if (r == AVERROR(ENOMEM)) ok_ = false;
    receive(made);
  }

 private:
  // Takes the pictures waiting; returns how many.
  int receive(std::vector<bool>* made) {
    int taken = 0;
    while (ok_) {
      const int r = avcodec_receive_frame(c_, frame_);
      if (r == AVERROR(ENOMEM)) ok_ = false;
      if (r < 0) break;
      ++taken;
      // A picture that cannot be told by its packet (no stamp, or the stamp
      // of a packet that made one already, as MPEG-4 Part 2 gives the
      // B-frames it makes without their references): nothing is learnt.
      // But for MPEG-1/2's picture of the reference it made up (below).
      const std::int64_t stamp = frame_->pts;
      if (stamp >= 0 && static_cast<std::size_t>(stamp) < made->size() &&
          !(*made)[static_cast<std::size_t>(stamp)])
        (*made)[static_cast<std::size_t>(stamp)] = true;
      else if (madeUpReference(stamp))
        madeUpAfter_ = static_cast<std::size_t>(stamp);
      else
        ok_ = false;
      lastStamp_ = stamp;
      ++out_;
      av_frame_unref(frame_);
    }
    return taken;
  }

  // Where the file's first picture reads as a P- or B-picture (damage
  // garbled an I-picture's coding type), FFmpeg's MPEG-1/2 decoder makes up
  // the references it lacks and hands one of them out as well (a B-picture's
  // later one, blank, after it; a P-picture's earlier one, grey, before
  // it), stamped as that picture's packet: the first two pictures out carry
  // one stamp. FFmpeg's decoding of the file shows both.
  bool madeUpReference(std::int64_t stamp) const {
    const bool mpeg12 = c_->codec_id == AV_CODEC_ID_MPEG1VIDEO || c_->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    return mpeg12 && out_ == 1 && stamp == lastStamp_ && madeUpAfter_ == SIZE_MAX;
  }

  AVCodecContext* c_;
  AVPacket* packet_;
  AVFrame* frame_;
  bool ok_ = false;
  int out_ = 0;  // pictures handed out
  std::int64_t lastStamp_ = -1;
  std::size_t madeUpAfter_ = SIZE_MAX;
};

}  // namespace

FileStart::FileStart(int width, int height)
    : pixels_(width > 0 && height > 0 ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)
                                      : 0) {}

FileStart::~FileStart() { release(); }

void FileStart::release() {
  for (AVPacket*& p : kept_) av_packet_free(&p);
  kept_.clear();
  bytes_ = 0;
}

void FileStart::see(const AVPacket* packet, bool leadingKind, int recoveryCount, bool reference) {
  if (spent_ || (leadEnded_ && kept_.size() >= startCount_ + kPacketsAfterStart)) return;
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  const auto overBudget = [&] {
    return kept_.size() + 1 > kMaxPacketsBeforeKey ||
           bytes_ + static_cast<std::size_t>(packet->size) > kMaxBytesBeforeKey ||
           (kept_.size() + 1) * pixels_ > kMaxPixelsBeforeKey;
  };
  if (leadEnded_) {
    // Decoded after the start, never counted in it.
  } else if (referencesToRecovery_ > 0) {
    // On the way to the first keyframe's recovery point: the pictures
    // before it are of the start, within the same budget. Its leading
    // pictures are judged as a keyframe's.
    if (overBudget()) {
      spent_ = true;
      release();
      return;
    }
    if (reference && --referencesToRecovery_ == 0) {
      keyPts_ = packet->pts;
      leadFrom_ = kept_.size();
    }
  } else if (sawKey_) {
    // The keyframe's leading B-frames are shown before it, or with it where
    // a stream copy gave them its time; a packet without a time may be one.
    // A keyframe without a time (one that starts no PES of a program
    // stream, or of a raw stream) is followed by its leading pictures, as
    // their headers tell.
    const bool shownLater = keyPts_ == AV_NOPTS_VALUE ? !leadingKind
                                                      : packet->pts != AV_NOPTS_VALUE && packet->pts > keyPts_;
    if (key || shownLater ||
        kept_.size() > leadFrom_ + kMaxLeadingAfterKey) {
      leadEnded_ = true;
      startCount_ = kept_.size();
    }
  } else if (key) {
    sawKey_ = true;
    keyPlace_ = kept_.size();
    leadFrom_ = keyPlace_;
    keyPts_ = packet->pts;
    recovers_ = recoveryCount > 0 && reference;
    referencesToRecovery_ = recovers_ ? recoveryCount : 0;
  } else if (overBudget()) {
    spent_ = true;
    release();
    return;
  }
  AVPacket* ref = av_packet_clone(packet);
  if (!ref) {
    spent_ = true;
    release();
    return;
  }
  kept_.push_back(ref);
  bytes_ += static_cast<std::size_t>(packet->size);
}

std::vector<std::size_t> FileStart::packetsWithoutPicture(const AVCodecParameters* par,
                                                           const AVCodec* codec) {
  std::vector<std::size_t> none;
  if (!leadEnded_) startCount_ = kept_.size();  // the file ended within its start
  // A file without a keyframe (a stream copy begun after its last one) is
  // all before the first keyframe: what its decoding makes is learnt alike,
  // where the decoder makes pictures before a keyframe at all (HEVC's; and
  // where a packet's flag is all that tells a keyframe: H.264's in a
  // program stream come without it).
  const bool keyless = !sawKey_ && !spent_ && !kept_.empty() && codec && codec->id == AV_CODEC_ID_HEVC;
  if (keyless) keyPlace_ = kept_.size();
  const bool leads = keyless || (sawKey_ && !spent_ && (keyPlace_ > 0 || startCount_ > keyPlace_ + 1));
  if (leads && codec && par) {
    std::vector<bool> made(kept_.size(), false);
    OneThreadDecoder decoder(par, codec);
    for (std::size_t i = 0; i < kept_.size(); ++i) decoder.send(kept_[i], i, &made);
    decoder.send(nullptr, 0, &made);
    // A decoding that makes nothing from the keyframe on tells nothing; nor
    // does one that makes nothing of a file without a keyframe (it stays a
    // file without frames). A keyframe damage left without a picture (its
    // group's later pictures made) is a frame that brings none, as any
    // damaged frame is, not a picture of the file's start.
    // So does one of a leading B-frame after it: a closed group's B-frames
    // decode without the group before (a program stream's damage can put
    // them ahead of a keyframe whose next reference was lost), and are
    // shown before it.
    for (std::size_t i = 0; i < startCount_; ++i)
      picturesBeforeKey_ = picturesBeforeKey_ || (made[i] && i != keyPlace_);
    const bool makesPictures =
        keyless ? picturesBeforeKey_
                : std::find(made.begin() + static_cast<std::ptrdiff_t>(keyPlace_), made.end(), true) != made.end();
    if (decoder.ok() && makesPictures) {
      for (std::size_t i = 0; i < startCount_; ++i)
        if (!made[i] && i != keyPlace_) none.push_back(i);
      madeUpAfter_ = decoder.madeUpAfter();
      if (recovers_ && !made[keyPlace_]) keyWithoutPicture_ = keyPlace_;
    } else {
      picturesBeforeKey_ = false;
    }
  }
  release();
  return none;
}

}  // namespace media
