// The index's answers to a decoding (see frame_index.h): the keyframe to
// start from, a packet read from the file found again among the scan's,
// its times restamped, and a frame's place in time.
#include <algorithm>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/frame_index.h"

namespace media {

std::size_t keyPlaceBefore(const std::vector<KeyFrame>& keys, std::int64_t target) {
  const auto after = std::upper_bound(keys.begin(), keys.end(), target,
                                      [](std::int64_t t, const KeyFrame& k) { return t < k.display; });
  return after == keys.begin() ? 0 : static_cast<std::size_t>(after - keys.begin()) - 1;
}

std::size_t FrameIndex::keyBefore(std::int64_t target) const { return keyPlaceBefore(keys_, target); }

std::int64_t FrameIndex::keyDisplayOf(const AVPacket* p, std::size_t likely) const {
  if (!(p->flags & AV_PKT_FLAG_KEY)) return -1;
  // Without a time, read where a keyframe of its size is due: that one.
  if (p->pts == AV_NOPTS_VALUE && likely < packets_.size() && packets_[likely].key && readAsScanned(p, likely))
    return keyDisplayAtPacket(likely);
  if (const std::int64_t byTimes = keyDisplayByTimes(p, likely); byTimes >= 0) return byTimes;
  // Read just after a seek, a keyframe may carry times the demuxer guessed
  // otherwise than reading on (Matroska keeps no decode times; in an MPEG
  // program stream the pictures after the tail read first take the times of
  // the ones after them): one at a keyframe's byte position, of that
  // keyframe's size, is that one.
  if (p->pos < 0) return -1;
  for (const KeyFrame& k : keys_)
    if (packets_[k.packet].pos == p->pos && readAsScanned(p, k.packet)) return k.display;
  return -1;
}

std::int64_t FrameIndex::keyDisplayAtPacket(std::size_t place) const {
  for (const KeyFrame& k : keys_)
    if (k.packet == place) return k.display;
  return -1;
}

std::int64_t FrameIndex::keyDisplayByTimes(const AVPacket* p, std::size_t likely) const {
  if (!byFileTimes_.empty()) {
    const std::int64_t i = packetOf(p, std::min(likely, packets_.size()));
    // One known by its place alone is the scan's packet there only where
    // its size and byte position say so too.
    if (i < 0 || (p->pts == AV_NOPTS_VALUE && !readAsScanned(p, static_cast<std::size_t>(i)))) return -1;
    return keyDisplayAtPacket(static_cast<std::size_t>(i));
  }
  if (findsByPosition_) {
    const std::int64_t i = packetAtPosition(p);
    return i < 0 ? -1 : keyDisplayAtPacket(static_cast<std::size_t>(i));
  }
  const std::int64_t ident = timestampMode_ ? p->pts : p->dts;
  if (ident == AV_NOPTS_VALUE) return -1;
  for (const KeyFrame& k : keys_)
    if (k.ident == ident) return k.display;
  return -1;
}

std::int64_t FrameIndex::keyWhoseTimesItBears(const AVPacket* p) const {
  if ((p->flags & AV_PKT_FLAG_KEY) || p->pts == AV_NOPTS_VALUE) return -1;
  for (const KeyFrame& k : keys_) {
    const PacketInfo& key = packets_[k.packet];
    if (key.filePts == p->pts && key.fileDts == p->dts && p->size < key.size) return static_cast<std::int64_t>(k.packet);
  }
  return -1;
}

std::int64_t FrameIndex::packetOf(const AVPacket* p, std::size_t likely) const {
  const auto times = [this](std::size_t i) {
    return std::pair(packets_[i].fileDts, packets_[i].filePts);
  };
  const std::pair<std::int64_t, std::int64_t> wanted(p->dts, p->pts);
  const auto first = std::lower_bound(byFileTimes_.begin(), byFileTimes_.end(), wanted,
                                      [&](std::size_t i, const auto& t) { return times(i) < t; });
  auto last = first;
  while (last != byFileTimes_.end() && times(*last) == wanted) ++last;
  // A picture without a presentation time whose decode time the demuxer
  // guessed, read again after a seek, may be guessed otherwise: the packet
  // after the one read before is it, where that one has no time either.
  if (first == last && timesPlaced_ && p->pts == AV_NOPTS_VALUE && likely < packets_.size() &&
      packets_[likely].filePts == AV_NOPTS_VALUE)
    return static_cast<std::int64_t>(likely);
  if (last - first == 1) return static_cast<std::int64_t>(*first);
  // Two pictures the demuxer gave one PES header's times and byte position
  // are told apart by their order alone.
  std::int64_t byPosition = -1;
  for (auto it = first; it != last; ++it) {
    if (p->pos < 0 || packets_[*it].pos != p->pos) continue;
    if (*it == likely) return static_cast<std::int64_t>(likely);
    if (byPosition < 0) byPosition = static_cast<std::int64_t>(*it);
  }
  if (byPosition >= 0) return byPosition;
  for (auto it = first; it != last; ++it)
    if (*it == likely) return static_cast<std::int64_t>(likely);
  return -1;
}

std::int64_t FrameIndex::packetAtPosition(const AVPacket* p) const {
  const std::int64_t place = placeAtPosition(p->pos);
  if (place < 0 || packets_[place].key != ((p->flags & AV_PKT_FLAG_KEY) != 0)) return -1;
  return place;
}

// The scan's place of the packet that starts at byte `pos`; -1 where none
// does. Only for files whose packets' positions increase.
std::int64_t FrameIndex::placeAtPosition(std::int64_t pos) const {
  if (pos < 0) return -1;
  const auto it = std::lower_bound(packets_.begin(), packets_.end(), pos,
                                   [](const PacketInfo& a, std::int64_t at) { return a.pos < at; });
  if (it == packets_.end() || it->pos != pos) return -1;
  return it - packets_.begin();
}

bool FrameIndex::readAsScanned(const AVPacket* p, std::size_t place) const {
  if (place >= packets_.size()) return false;
  const PacketInfo& scanned = packets_[place];
  return p->size == scanned.size && (p->pos < 0 || scanned.pos < 0 || p->pos == scanned.pos);
}

void FrameIndex::startAsScanned(AVPacket* p, std::size_t place) const {
  if (place >= packets_.size()) return;
  const PacketInfo& scanned = packets_[place];
  p->pts = scanned.filePts;
  p->dts = scanned.fileDts;
  const int extra = p->size - scanned.size;
  if (extra <= 0 || scanned.size < 3 || (p->pos >= 0 && scanned.pos >= 0 && p->pos != scanned.pos)) return;
  const std::uint8_t* start = p->data + extra;
  const std::uint8_t* first = p->data;
  if (std::any_of(first, start, [](std::uint8_t b) { return b != 0; }) || start[0] != 0 || start[1] != 0 ||
      start[2] != 1)
    return;
  // A buffer of its own, aligned as the scan's packet was: the decoder's
  // reading of a damaged slice hangs on where its bytes lie.
  AVPacket* cut = av_packet_alloc();
  if (!cut || av_new_packet(cut, scanned.size) < 0 || av_packet_copy_props(cut, p) < 0) {
    av_packet_free(&cut);
    return;
  }
  std::copy(start, start + scanned.size, cut->data);
  av_packet_unref(p);
  av_packet_move_ref(p, cut);
  av_packet_free(&cut);
}

std::int64_t FrameIndex::restampTimes(AVPacket* p, std::size_t likely) const {
  const std::int64_t i = packetOf(p, likely);
  if (i < 0) {
    // After a jump back the file's times may name another packet's frame:
    // its picture is better left without a number.
    if (jumpsBack_) p->pts = p->dts = AV_NOPTS_VALUE;
    return i;
  }
  const PacketInfo& info = packets_[static_cast<std::size_t>(i)];
  // A packet set aside makes no frame: its picture, without a time, gets no
  // number, and its garbled time leads the decoder's guesses at the times
  // of the pictures after it nowhere.
  p->pts = info.setAside ? AV_NOPTS_VALUE : info.pts;
  p->dts = info.setAside ? AV_NOPTS_VALUE : info.dts;
  return i;
}

std::int64_t FrameIndex::displayOfPts(std::int64_t pts) const {
  if (sortedPts_.empty()) return -1;
  auto it = std::lower_bound(sortedPts_.begin(), sortedPts_.end(), pts);
  if (it == sortedPts_.end()) return -1;
  if (*it != pts) {
    // Not a timestamp of the index: take the nearer neighbour.
    if (it != sortedPts_.begin() && pts - *(it - 1) < *it - pts) --it;
  }
  return it - sortedPts_.begin();
}

double FrameIndex::sampleTimeOf(std::int64_t index, double fps, double timeBase) const {
  if (timestampMode_ && index >= 0 && index < static_cast<std::int64_t>(sortedPts_.size()))
    return static_cast<double>(sortedPts_[index] - sortedPts_[0]) * timeBase;
  return static_cast<double>(index) / fps;
}

}  // namespace media
