#include "platform/media/frame_reader.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/frame_index.h"
#include "platform/media/video_input.h"

namespace media {

FrameReader::FrameReader(VideoInput& input, const FrameIndex& index, bool indexed,
                         std::function<bool()> giveWay)
    : input_(input),
      index_(index),
      indexed_(indexed),
      giveWay_(std::move(giveWay)),
      namer_(index),
      packet_(av_packet_alloc()),
      held_(av_packet_alloc()),
      scratch_(av_frame_alloc()),
      current_(av_frame_alloc()),
      damageFollows_(index.packets().size(), false) {}

FrameReader::~FrameReader() {
  av_frame_free(&scratch_);
  av_frame_free(&current_);
  av_packet_free(&packet_);
  av_packet_free(&held_);
}

bool FrameReader::allocated() const { return packet_ && held_ && scratch_ && current_; }

bool FrameReader::broken() const { return input_.broken() || decoderLost_; }

bool FrameReader::tookGaveWay() { return std::exchange(gaveWay_, false); }

void FrameReader::takeFrame() {
  currentValid_ = false;
  av_frame_unref(current_);
}

DecodeStart FrameReader::decodeStart() const {
  DecodeStart s;
  s.keyFrame = startKey_;
  s.packetsDecoded = packetsDecoded_;
  s.decoderThreads = decoders_.decoderThreads();
  return s;
}

// Starts the decoder afresh for a decoding from a keyframe.
void FrameReader::resetDecoding() {
  if (!decoders_.reset()) decoderLost_ = true;
  av_packet_unref(held_);
  haveHeld_ = false;
  demuxEnd_ = false;
  flushSent_ = false;
  atEnd_ = false;
  streamValid_ = false;
  namer_.restartCount();
  lastOut_ = -1;
  startKey_ = -1;
  packetsDecoded_ = 0;
}

void FrameReader::useDecoderFrom(std::size_t packet) {
  runStart_ = packet;
  const std::size_t count = index_.packets().size();
  const bool damaged = packet < count && damageFollows_[packet];
  decoders_.choose(damaged, count - std::min(packet, count));
}

// After a demuxer seek: reads up to the first known keyframe shown at or
// after `from` and keeps it for the decoder. Keyframes before `from` (a
// demuxer that landed early) are read past: reading costs far less than
// decoding from them. Fails when that keyframe lies after `target`.
bool FrameReader::findStartKey(std::int64_t from, std::int64_t target) {
  while (input_.readVideoPacket(packet_)) {
    const std::int64_t display = index_.keyDisplayOf(packet_);
    if (display >= from) {
      if (display > target) {
        av_packet_unref(packet_);
        return false;
      }
      av_packet_move_ref(held_, packet_);
      haveHeld_ = true;
      namer_.startAt(display);
      streamValid_ = true;
      startKey_ = display;
      packetsDecoded_ = 0;
      return true;
    }
    av_packet_unref(packet_);
  }
  return false;
}

// Seeks the demuxer to keys()[key] and reads up to it. The demuxers that
// search an index (MP4, MOV, Matroska) go by presentation time, so that is
// tried first; the ones that search the file for decode timestamps (MPEG
// transport streams) land past the keyframe with it and are given its
// decode timestamp instead, the first time as a second try that is then
// kept for the file.
bool FrameReader::seekToKey(std::size_t keyPlace, std::int64_t target) {
  const KeyFrame& key = index_.keys()[keyPlace];
  const bool twoTimes = key.decodeTs != AV_NOPTS_VALUE && key.decodeTs != key.seekTs;
  for (int pass = 0; pass < (twoTimes ? 2 : 1); ++pass) {
    const bool byDecodeTime = twoTimes && (pass == 0) == seeksByDecodeTime_;
    useDecoderFrom(key.packet);
    resetDecoding();
    const std::int64_t ts = byDecodeTime ? key.decodeTs : key.seekTs;
    if (input_.seek(ts) && findStartKey(key.display, target)) {
      if (pass == 1) seeksByDecodeTime_ = byDecodeTime;
      return true;
    }
  }
  return false;
}

void FrameReader::breakInput() {
  input_.breakOff();
  atEnd_ = true;
}

void FrameReader::moveTo(std::int64_t target) {
  if (broken()) {
    atEnd_ = true;
    return;
  }
  if (currentValid_ && currentIndex_ == target) return;
  if (!indexed_ || !index_.seekable()) {
    // An input that cannot seek plays once, from where it starts; a file
    // whose index gives no frame positions (timestamps missing or out of
    // order) is read again from its start, as the index scan left the
    // demuxer at its end.
    decodeKey_ = -1;
    if (indexed_) {
      resetDecoding();
      if (!input_.reopen()) {
        breakInput();
        return;
      }
    }
    streamValid_ = true;
    wantIndex_ = 0;
    namer_.startAt(0);
    return;
  }
  const std::vector<KeyFrame>& keys = index_.keys();
  if (target >= index_.frameCount()) {
    currentValid_ = false;
    av_frame_unref(current_);
    atEnd_ = true;
    return;
  }
  if (target < 0) target = 0;
  // Frames before the first keyframe (a stream cut in the middle of a group
  // of pictures) cannot be decoded: show the first frame that can. That
  // may be the frame decoded and not yet shown, which the decoder has
  // already given out: it is kept.
  if (!keys.empty() && target < keys.front().display) target = keys.front().display;
  if (currentValid_ && currentIndex_ == target) return;
  const bool hadCurrent = currentValid_;
  currentValid_ = false;
  av_frame_unref(current_);
  const std::size_t k = index_.keyBefore(target);
  // Going forward within reach of the frames already being decoded:
  // decode on instead of seeking.
  const std::int64_t next = hadCurrent ? currentIndex_ : wantIndex_;
  // Frames the decoder still holds count too once the demuxer has ended.
  if (streamValid_ && !atEnd_ && target >= next && !keys.empty() && keys[k].display <= next) {
    wantIndex_ = target;
    return;
  }
  const std::size_t attempts[3] = {k, k > 0 ? k - 1 : 0, 0};
  for (std::size_t a : attempts) {
    if (a >= keys.size()) break;
    if (seekToKey(a, target)) {
      wantIndex_ = target;
      decodeKey_ = static_cast<std::ptrdiff_t>(a);
      retriedFor_ = -1;
      return;
    }
  }
  decodeKey_ = -1;
  // Last resort: read the file again from its start.
  useDecoderFrom(keys.front().packet);
  resetDecoding();
  if (!input_.reopen()) {
    breakInput();
    return;
  }
  if (findStartKey(keys.front().display, target)) {
    wantIndex_ = target;
    return;
  }
  atEnd_ = true;
}

// Damage found by the decoder on frame threads (or the plain one on
// several threads): the decoding under way starts again from a keyframe
// on one thread, as every later decoding from its keyframe will, so that
// every frame after the damage gets the picture a decoding on one thread
// gives it, every time. The frames handed out before came from packets
// decoded before the damage: the same pictures. False when nothing more
// can be decoded.
bool FrameReader::decodeOnOneThread() {
  if (decoders_.watchesDamage() && runStart_ < damageFollows_.size())
    damageFollows_[runStart_] = true;
  // Seeks to the keyframe anew, the decoding under way being no start.
  streamValid_ = false;
  currentValid_ = false;
  moveTo(wantIndex_);
  return !atEnd_;
}

// Whether a frame is shown before the keyframe the decoding under way
// started from: after a move into an open group of pictures such frames
// miss the pictures they refer to, and come out concealed or flagged
// whether or not the video is damaged.
bool FrameReader::leadsRunStart(std::int64_t index) const {
  return decodeKey_ >= 0 && index < index_.keys()[static_cast<std::size_t>(decodeKey_)].display;
}

// A decoding that ended short of the frames the index lists is tried once
// more from the keyframe before the one it started from: after the last
// keyframe of an open group of pictures, the frames may come only from a
// decoding begun in the group before. False when there is none to try.
bool FrameReader::decodeAgainFromEarlierKey() {
  if (decodeKey_ <= 0 || wantIndex_ >= index_.frameCount() || retriedFor_ == wantIndex_)
    return false;
  const std::int64_t target = wantIndex_;
  retriedFor_ = target;
  --decodeKey_;
  if (!seekToKey(static_cast<std::size_t>(decodeKey_), target)) return false;
  wantIndex_ = target;
  return true;
}

// Where a decoding on the plain decoder (see plainStartsAtEachKey) runs
// into the group of a later keyframe than the one it started from, it
// starts again there as a move to that group does: decoders conceal a
// damaged picture from what the pictures decoded before it left behind
// (in the reference pictures they keep, or in the buffers they recycle),
// also across a keyframe, so the frame would get another picture than a
// move to it gives. Undamaged groups decode alike either way, and on frame
// threads reported damage sends the decoding to one thread first. A later
// frame that comes where the keyframe before was tried for a frame that
// does not come goes the same way; the frame itself, when that try brings
// it, is taken as it comes. True when the decoding started again.
bool FrameReader::startAgainAtGroupOf(std::int64_t index) {
  if (!decoders_.plainStartsAtEachKey() || decodeKey_ < 0 || !decoders_.onPlain()) return false;
  if (index == wantIndex_ && retriedFor_ == wantIndex_) return false;
  const std::vector<KeyFrame>& keys = index_.keys();
  std::size_t group = static_cast<std::size_t>(decodeKey_);
  while (group + 1 < keys.size() && keys[group + 1].display <= index) ++group;
  if (group == static_cast<std::size_t>(decodeKey_)) return false;
  // The move still started where it started, and its packets count on.
  const std::int64_t target = wantIndex_, started = startKey_, handed = packetsDecoded_;
  if (seekToKey(group, index)) {
    decodeKey_ = static_cast<std::ptrdiff_t>(group);
    startKey_ = started;
    packetsDecoded_ += handed;
  } else {
    // The demuxer cannot start there: decode as a move would, without
    // starting again on the way.
    moveTo(target);
    decodeKey_ = -1;
  }
  wantIndex_ = target;
  return true;
}

// Decodes up to the next frame whose display index is at least wantIndex_.
// Between packets it gives way to a newer command (false, with gaveWay_
// set): wantIndex_ then names the first frame still to come, so that moveTo
// can decode on toward a newer target that lies ahead.
bool FrameReader::decodeNext() {
  if (atEnd_ || !input_.isOpen()) return false;
  for (;;) {
    // Every start of a decoding may have had to open a decoder again.
    if (!decoders_.current() && !decoders_.ready()) {
      decoderLost_ = true;
      atEnd_ = true;
      return false;
    }
    AVCodecContext* dec = decoders_.current();
    int r = avcodec_receive_frame(dec, scratch_);
    // A frame a decoder on frame threads says is damaged counts as the
    // error it reports for the damage (which it may leave unsaid).
    if (r == 0 && decoders_.watchesDamage() && DecoderSet::showsDamage(scratch_)) {
      av_frame_unref(scratch_);
      r = AVERROR_INVALIDDATA;
    }
    if (r == 0) {
      const std::int64_t index = namer_.name(scratch_);
      if (index >= 0) lastOut_ = std::max(lastOut_, index);
      if (DecoderSet::showsDamage(scratch_) && !leadsRunStart(index) && decoders_.metDamage()) {
        av_frame_unref(scratch_);
        if (!decodeOnOneThread()) return false;
        continue;
      }
      if (index < 0 || index < wantIndex_ || (indexed_ && index >= index_.frameCount())) {
        av_frame_unref(scratch_);
        continue;
      }
      if (startAgainAtGroupOf(index)) {
        av_frame_unref(scratch_);
        if (atEnd_) return false;
        continue;
      }
      // A later frame than the one wanted, which the index lists: the
      // frames between may come from a decoding begun at the keyframe
      // before, as at the end of an open group of pictures, where frame
      // threads hand out the frame after one they drop.
      if (index > wantIndex_ && decodeAgainFromEarlierKey()) {
        av_frame_unref(scratch_);
        continue;
      }
      av_frame_unref(current_);
      av_frame_move_ref(current_, scratch_);
      currentIndex_ = index;
      currentValid_ = true;
      wantIndex_ = index + 1;
      return true;
    }
    if (r == AVERROR_EOF) {
      if (decodeAgainFromEarlierKey()) continue;
      atEnd_ = true;
      return false;
    }
    // Any other error is a frame that does not decode, passed over like a
    // packet that makes no picture: the decoder has dropped its packet.
    // Frames threads report damage so, and then decode on one thread. A
    // decoder short of memory met no damage.
    if (r != AVERROR(EAGAIN)) {
      if (r != AVERROR(ENOMEM) && decoders_.metDamage() && !decodeOnOneThread()) return false;
      continue;
    }
    if (haveHeld_) {
      haveHeld_ = false;
      const bool damaged = !send(held_);
      av_packet_unref(held_);
      if (damaged && !decodeOnOneThread()) return false;
      continue;
    }
    if (demuxEnd_) {
      if (flushSent_) {
        atEnd_ = true;
        return false;
      }
      avcodec_send_packet(dec, nullptr);
      flushSent_ = true;
      continue;
    }
    if (giveWay_()) {
      gaveWay_ = true;
      wantIndex_ = std::max(lastOut_ + 1, namer_.countBase());
      return false;
    }
    if (!input_.readVideoPacket(packet_)) {
      demuxEnd_ = true;
      continue;
    }
    // A packet the decoder refuses (damaged data) is skipped.
    const bool damaged = !send(packet_);
    av_packet_unref(packet_);
    if (damaged && !decodeOnOneThread()) return false;
  }
}

// Hands a packet to the decoder; false when the damage it reports (in the
// packet or in one handed to it before) sends the decoding to one thread
// (metDamage).
bool FrameReader::send(AVPacket* p) {
  ++packetsDecoded_;
  namer_.stamp(p);
  const int r = avcodec_send_packet(decoders_.current(), p);
  return r >= 0 || r == AVERROR(EAGAIN) || r == AVERROR_EOF || r == AVERROR(ENOMEM) ||
         !decoders_.metDamage();
}

bool FrameReader::obtainFrame() { return currentValid_ || decodeNext(); }

}  // namespace media
