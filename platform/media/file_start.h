// What a decoding from the file's start makes of its first packets, learnt
// by decoding them once when the video is opened. A recording that begins
// in the middle of a group of pictures (a broadcast recorded from a
// transport packet on, a stream copy begun at a start time) holds packets
// before its first keyframe that refer to pictures the file no longer
// holds, and may hold B-frames decoded after that keyframe that refer to
// the group before it. FFmpeg's decoders make no picture of most of them
// (H.264 shows nothing before its first keyframe, MPEG-2 nothing before its
// first sequence header, and no B-frame without both its references), and
// neither the packets' flags nor their times tell which: a stream copy may
// even give such B-frames the keyframe's own time.
//
// The index keeps the first packets while it reads them (up to the first
// keyframe and the B-frames after it, and two packets more; where that
// keyframe's recovery point counts frames before its pictures are whole, up
// to the picture that count ends at and the B-frames after that one), and
// where the file begins otherwise than with a keyframe followed by later
// frames, decodes them once on one thread, as FFmpeg's own decoding of the
// file does from its start. A file that begins with a keyframe shown first
// costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodec;
struct AVCodecParameters;
struct AVPacket;

namespace media {

class FileStart {
 public:
  // `width` x `height`: the pictures' size, for the budget (0 when unknown).
  FileStart(int width, int height);
  ~FileStart();
  FileStart(const FileStart&) = delete;
  FileStart& operator=(const FileStart&) = delete;

  // Sees every packet of the video stream in file order while the index
  // reads them, and keeps a reference to those of the file's start: the
  // packets before the first keyframe, the keyframe, and the packets after
  // it shown no later than it (its leading B-frames). Beyond a budget of
  // packets, bytes or pixels before a keyframe comes, nothing is kept.
  // `leadingKind`: the packet's header tells a picture of a kind that may
  // lead the keyframe before it, an MPEG-1/2 B-picture or an HEVC RASL
  // picture (after a keyframe without a time, the leading ones are told
  // so). `recoveryCount`: the keyframe's count of frames to its recovery
  // point (see recoveryFrameCount); the start then runs on to the
  // reference picture (`reference`) that many frames later, and its
  // leading pictures are judged from that picture on.
  void see(const AVPacket* packet, bool leadingKind, int recoveryCount, bool reference);
  // Whether see() still judges which packets lead the first keyframe (the
  // caller reads `leadingKind` only then).
  bool judgingLead() const { return sawKey_ && !leadEnded_ && !spent_; }

  // The places in decode order of the packets at the file's start that a
  // decoding from the start makes no picture of: packets before the first
  // keyframe and leading B-frames after it (never the keyframe itself: one
  // damage left without a picture is a frame that brings none). Empty where
  // the file begins with a keyframe shown first, where the budget was spent,
  // or where the decoding makes no picture from the keyframe on (nothing is
  // then learnt). A file without a keyframe is all before the first one, and
  // learnt from where its decoding makes a picture. Frees the packets kept.
  std::vector<std::size_t> packetsWithoutPicture(const AVCodecParameters* par, const AVCodec* codec);

  // Whether that decoding made a picture of a packet before the first
  // keyframe: HEVC's decoder makes one of every picture it has the
  // parameter sets for, the references it misses drawn grey. Such pictures
  // come only from a decoding begun at the file's first packet.
  bool picturesBeforeKey() const { return picturesBeforeKey_; }

  // The place of the packet of which that decoding handed out two
  // pictures, one of them made of no packet: where the file's first
  // picture reads as a P- or B-picture, MPEG-1/2's decoder makes up the
  // references it lacks and shows one of them too, next to that picture.
  // SIZE_MAX where none was.
  std::size_t madeUpPictureAfter() const { return madeUpAfter_; }

  // The place of the first keyframe where that decoding made no picture of
  // it because it counts frames to its recovery point (it is no damage:
  // the decoder shows nothing before the recovery); SIZE_MAX otherwise.
  std::size_t keyWithoutPicture() const { return keyWithoutPicture_; }

 private:
  void release();

  std::vector<AVPacket*> kept_;
  std::size_t keyPlace_ = 0;  // the first keyframe's place, once one was seen
  std::size_t leadFrom_ = 0;  // the place of the picture its leading ones are judged by
  bool sawKey_ = false;
  bool leadEnded_ = false;  // the packets after the keyframe are no longer shown before it
  std::size_t startCount_ = 0;  // the packets of the start, once it ended
  bool spent_ = false;      // the budget ran out before a keyframe
  bool picturesBeforeKey_ = false;
  std::size_t madeUpAfter_ = SIZE_MAX;
  std::int64_t keyPts_ = 0;  // that picture's time
  int referencesToRecovery_ = 0;  // the reference pictures still to come before it
  bool recovers_ = false;         // the first keyframe counts frames to its recovery
  std::size_t keyWithoutPicture_ = SIZE_MAX;
  std::size_t bytes_ = 0;
  const std::uint64_t pixels_;  // of one picture
};

}  // namespace media
