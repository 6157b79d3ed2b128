#include "platform/media/decode_executor.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/frame_index.h"
#include "platform/media/video_input.h"

namespace media {

namespace {

std::atomic<std::int64_t> refusedStartKey{-1};
std::atomic<std::int64_t> overshotStartKey{-1};

}  // namespace

void refuseStartsAtKey(std::int64_t display) { refusedStartKey = display < 0 ? -1 : display; }
void overshootStartsAtKey(std::int64_t display) { overshotStartKey = display < 0 ? -1 : display; }

DecodeExecutor::DecodeExecutor(VideoInput& input, const FrameIndex& index, bool indexed,
                               bool positioned)
    : input_(input),
      index_(index),
      indexed_(indexed),
      positioned_(positioned),
      namer_(index),
      packet_(av_packet_alloc()),
      held_(av_packet_alloc()),
      scratch_(av_frame_alloc()) {
  for (const PacketInfo& p : index.packets()) lastPacketPos_ = std::max(lastPacketPos_, p.pos);
}

DecodeExecutor::~DecodeExecutor() {
  av_frame_free(&scratch_);
  av_packet_free(&packet_);
  av_packet_free(&held_);
}

bool DecodeExecutor::allocated() const { return packet_ && held_ && scratch_; }

DecodeStart DecodeExecutor::decodeStart() const {
  DecodeStart s;
  s.keyFrame = startKey_;
  s.packetsDecoded = packetsDecoded_;
  s.decoderThreads = decoders_.decoderThreads();
  return s;
}

bool DecodeExecutor::restart(DecoderKind kind) {
  av_packet_unref(held_);
  namer_.restartCount();
  startKey_ = -1;
  packetsDecoded_ = 0;
  return decoders_.start(kind);
}

// Demuxers that search an index (MP4, MOV, Matroska) go by presentation
// time; the ones that search the file for decode timestamps (MPEG transport
// streams) land past the keyframe with it and are given its decode
// timestamp instead: two ways, where the keyframe has two times.
int DecodeExecutor::seekWays(Origin from) const {
  if (from.fileStart) return 1;
  const KeyFrame& key = index_.keys()[from.place];
  const bool twoTimes = !key.byBytePosition && key.decodeTs != AV_NOPTS_VALUE &&
                        key.decodeTs != key.seekTs;
  return twoTimes ? 2 : 1;
}

// Takes the input to where a decoding starts, the `pass`-th way. The file's
// start: the input read again from its start (unless it was never read, as
// a pipe is not). A keyframe: by presentation time first, and by decode
// time as a second try that is then kept for the file (keepSeekWay). Where
// the file's times jump back (two recordings joined), they name no one
// place, and a keyframe whose time the index placed has none of the
// file's: the keyframe's byte position does.
bool DecodeExecutor::reach(Origin from, int pass) {
  if (from.fileStart) return !indexed_ || input_.reopen();
  if (index_.keys()[from.place].display == refusedStartKey.load()) return false;
  const bool overshot =
      index_.keys()[from.place].display == overshotStartKey.load() && from.place + 1 < index_.keys().size();
  const KeyFrame& key = index_.keys()[overshot ? from.place + 1 : from.place];
  if (key.byBytePosition) return input_.seekToByte(key.pos);
  const bool twoTimes = seekWays(from) == 2 && key.decodeTs != AV_NOPTS_VALUE;
  const bool byDecodeTime = twoTimes && (pass == 0) == seeksByDecodeTime_;
  return input_.seek(byDecodeTime ? key.decodeTs : key.seekTs);
}

void DecodeExecutor::keepSeekWay(int pass) {
  if (pass == 1) seeksByDecodeTime_ = !seeksByDecodeTime_;
}

// Keyframes before `from` (a demuxer that landed early) are read past:
// reading costs far less than decoding from them. A `from` before the first
// keyframe's frame: the file's first packet, read again from the start,
// begins the decoding (see FrameIndex::startDecodesBeforeKeys). The packet
// held is decoded from the bytes the index's scan read at its place.
StartKey DecodeExecutor::findStartKey(std::int64_t from, std::int64_t target) {
  const bool firstPacket = from < index_.firstKeyDisplay();
  // The place of the packet read next, once one read tells it.
  std::size_t likely = index_.packets().size();
  while (input_.readVideoPacket(packet_)) {
    const std::int64_t display = firstPacket ? from : index_.keyDisplayOf(packet_, likely);
    if (display >= from) {
      if (display > target) {
        av_packet_unref(packet_);
        return StartKey{};
      }
      const std::int64_t place =
          firstPacket ? 0 : static_cast<std::int64_t>(index_.keys()[index_.keyBefore(display)].packet);
      index_.startAsScanned(packet_, static_cast<std::size_t>(place));
      av_packet_unref(held_);  // a keyframe held before and never fed
      av_packet_move_ref(held_, packet_);
      namer_.startAt(display, static_cast<std::size_t>(place));
      startKey_ = display;
      packetsDecoded_ = 0;
      return StartKey{display, place};
    }
    const std::int64_t read = index_.packetOf(packet_, likely);
    const std::int64_t keyDue = index_.keyWhoseTimesItBears(packet_);
    likely = keyDue >= 0 ? static_cast<std::size_t>(keyDue)
             : read >= 0 ? static_cast<std::size_t>(read) + 1
                         : index_.packets().size();
    av_packet_unref(packet_);
  }
  return StartKey{};
}

void DecodeExecutor::countFrom(std::int64_t started, std::int64_t handed) {
  startKey_ = std::min(started, startKey_.load());
  packetsDecoded_ += handed;
}

// Whether the file no longer holds the packets the index found in it: it
// was cut short while open. Whatever the container and codec, that is a
// video that can no longer be read, not damage to decode around.
bool DecodeExecutor::cutShort() const {
  if (!positioned_ || lastPacketPos_ < 0) return false;
  const std::int64_t size = input_.byteSize();
  return size >= 0 && size <= lastPacketPos_;
}

void DecodeExecutor::breakOff() { input_.breakOff(); }

Received DecodeExecutor::receive() {
  Received got;
  const int r = decoders_.receive(scratch_);
  if (decoders_.ranShortOfMemory()) {
    av_frame_unref(scratch_);
    got.outcome = Outcome::OutOfMemory;
  } else if (r == 0) {
    got.outcome = Outcome::Picture;
    got.index = namer_.name(scratch_);
    got.place = DecoderSet::placeOf(scratch_);
    got.showsDamage = DecoderSet::showsDamage(scratch_);
  } else if (r == AVERROR_EOF) {
    got.outcome = Outcome::End;
  } else if (r == AVERROR(ENOMEM)) {
    got.outcome = Outcome::OutOfMemory;
  } else if (r != AVERROR(EAGAIN)) {
    // The decoder has dropped its packet.
    decoders_.noteDamage();
    got.outcome = Outcome::Damage;
  }
  return got;
}

void DecodeExecutor::dropPicture() { av_frame_unref(scratch_); }

Sent DecodeExecutor::sendHeld(std::int64_t place) {
  const Sent sent = send(held_, place);
  av_packet_unref(held_);
  return sent;
}

// A demuxer short of memory has not reached the end.
Read DecodeExecutor::read() {
  if (input_.readVideoPacket(packet_)) return Read::Packet;
  if (cutShort()) return Read::CutShort;
  if (input_.readRanOutOfMemory()) return Read::OutOfMemory;
  return Read::End;
}

bool DecodeExecutor::readAsScanned(std::size_t place) const { return index_.readAsScanned(packet_, place); }

std::int64_t DecodeExecutor::keyDisplayOfRead(std::int64_t place) const {
  return index_.keyDisplayOf(packet_, place >= 0 ? static_cast<std::size_t>(place) : SIZE_MAX);
}

void DecodeExecutor::dropRead() { av_packet_unref(packet_); }

Sent DecodeExecutor::sendRead(std::int64_t place) {
  const Sent sent = send(packet_, place);
  av_packet_unref(packet_);
  return sent;
}

void DecodeExecutor::flush() { decoders_.send(nullptr); }

// Hands a packet to the decoder: whether it took it, reported damage (in
// the packet or in one handed to it before), or could not allocate. The
// packet's place in decode order (-1 unknown) goes with it where the index
// gives frames positions, so that damage is placed (DecoderSet::send).
Sent DecodeExecutor::send(AVPacket* p, std::int64_t place) {
  ++packetsDecoded_;
  namer_.stamp(p);
  const int r = decoders_.send(p, place >= 0 && positioned_ ? place : DecoderSet::kUnplaced);
  if (r == AVERROR(ENOMEM) || decoders_.ranShortOfMemory()) return Sent::OutOfMemory;
  if (r >= 0 || r == AVERROR_EOF || r == AVERROR(EAGAIN)) return Sent::Taken;
  decoders_.noteDamage();
  return Sent::Damaged;
}

}  // namespace media
