#include "platform/media/frame_naming.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "platform/media/frame_index.h"

namespace media {

// In count mode the packet is found by its decode time (and keyframe flag,
// where two packets share a time), most likely the packet after the last
// one; where those times are the demuxer's guesses, by its byte position.
// A packet the index does not tell apart gets no time, and its picture no
// number.
void FrameNamer::stamp(AVPacket* p) {
  if (index_.restampsTimes()) {
    const std::int64_t found = index_.restampTimes(p, nextDecode_);
    nextDecode_ = found >= 0 ? static_cast<std::size_t>(found) + 1 : index_.packets().size();
    return;
  }
  const std::vector<std::int64_t>& displayOfDecode = index_.displayOfDecode();
  if (displayOfDecode.empty()) {
    // A few at most wait: a keyframe's picture comes out a few packets
    // after it at most, or (damaged) never.
    constexpr std::size_t kMostWaiting = 64;
    if (const std::int64_t key = index_.keyDisplayOf(p); key >= 0) {
      if (keysSent_.size() >= kMostWaiting) keysSent_.pop_front();
      keysSent_.push_back(key);
    }
    return;
  }
  const std::vector<PacketInfo>& packets = index_.packets();
  const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
  std::int64_t found = -1;
  if (index_.findsByPosition()) {
    found = index_.packetAtPosition(p);
  } else if (nextDecode_ < packets.size() && packets[nextDecode_].fileDts == p->dts &&
      packets[nextDecode_].key == key) {
    found = static_cast<std::int64_t>(nextDecode_);
  } else if (p->dts != AV_NOPTS_VALUE) {
    auto it = std::lower_bound(packets.begin(), packets.end(), p->dts,
                               [](const PacketInfo& a, std::int64_t dts) { return a.fileDts < dts; });
    for (; it != packets.end() && it->fileDts == p->dts; ++it) {
      if (it->key != key) continue;
      if (found >= 0) {  // two alike: no telling which
        found = -1;
        break;
      }
      found = it - packets.begin();
    }
  }
  p->pts = found >= 0 ? found : AV_NOPTS_VALUE;
  nextDecode_ = found >= 0 ? static_cast<std::size_t>(found) + 1 : packets.size();
}

std::int64_t FrameNamer::name(const AVFrame* f) {
  if (f->flags & AV_FRAME_FLAG_DISCARD) return -1;  // hidden by an edit list
  if (index_.timestampMode()) {
    // A picture made from a fragment set aside, or from a packet the index
    // could not find to give it its placed time, has no time of its own;
    // the decoder would guess one from a neighbour's.
    if ((index_.fragmentsSetAside() || index_.timesPlaced()) && f->pts == AV_NOPTS_VALUE) return -1;
    // A picture is named by its own packet's time; FFmpeg's best guess
    // turns to the decode times once the packets' times run backwards (lost
    // packets, a jump in the times), and names pictures after other packets.
    std::int64_t ts = f->pts;
    if (ts == AV_NOPTS_VALUE) ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return -1;
    return index_.displayOfPts(ts);
  }
  const std::vector<std::int64_t>& displayOfDecode = index_.displayOfDecode();
  if (!displayOfDecode.empty()) {
    const std::int64_t stamp = f->pts;
    if (stamp < 0 || stamp >= static_cast<std::int64_t>(displayOfDecode.size())) return -1;
    if (static_cast<std::size_t>(stamp) == index_.madeUpAfter()) {
      // The decoding's second picture of that packet: the two are shown in
      // the order they come.
      const bool madeUp = madeUpDue_;
      madeUpDue_ = true;
      if (madeUp) return index_.madeUpFrame();
    }
    return displayOfDecode[static_cast<std::size_t>(stamp)];
  }
  if (f->key_frame) {
    // The keyframe this picture is: the first waiting that the count has
    // not passed (one the count passed made no picture of its own). Only a
    // count left behind moves on to it; a clean stream's count is there.
    const std::int64_t counted = countBase_ + countOut_;
    while (!keysSent_.empty() && keysSent_.front() < counted) keysSent_.pop_front();
    if (!keysSent_.empty()) {
      countBase_ = keysSent_.front();
      countOut_ = 0;
      keysSent_.pop_front();
    }
  }
  return countBase_ + countOut_++;
}

}  // namespace media
