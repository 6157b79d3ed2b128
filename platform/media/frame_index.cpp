// Builds the index of a video's frames (see frame_index.h): one reading of
// every packet at Connect, on the controlling thread, deciding which packets
// are frames, their numbers and the keyframes decoding starts from; the
// streaming thread only reads the result. The packets' times are mended
// first (frame_index_times.cpp); the lookups a decoding makes are in
// frame_index_lookup.cpp.
#include "platform/media/frame_index.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/file_start.h"
#include "platform/media/key_frame_header.h"
#include "platform/media/picture_order.h"
#include "platform/media/random_access.h"
#include "platform/media/video_input.h"

namespace media {

namespace {

// How many packets that start a PES with a time a program stream's
// keyframe is sought before (see leadingSeekTime). Over program streams
// of 160x96 to 720x576 at 60 kbit/s to 6 Mbit/s, sought from the last one
// the demuxer read up to 28 of 41 keyframes out of step, from the second
// up to 19 of 33, from the third none; the fourth gives a margin.
constexpr std::size_t kSeekLeadingStarts = 4;

double stepOf(AVRational rate, AVRational tb);

// One frame's duration from the frame rate the container states, in the
// stream's time base (0 when unknown).
double statedStep(const AVStream* st) {
  return stepOf(st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate, st->time_base);
}

// One frame's duration at `rate` in time base `tb` (0 when unknown).
double stepOf(AVRational rate, AVRational tb) {
  if (rate.num > 0 && rate.den > 0 && tb.num > 0 && tb.den > 0)
    return static_cast<double>(tb.den) * rate.den / (static_cast<double>(tb.num) * rate.num);
  return 0.0;
}

}  // namespace

// Only the frames the file shows are counted: packets an edit list hides
// are decoded as references but never shown. Frames are numbered by their
// presentation times where those tell them apart, else counted in decode
// order where the decode times tell the packets apart, else by presentation
// times where the pictures without one can all be placed (placeUntimed);
// else the file plays once from its start.
void FrameIndex::scan(VideoInput& input, AVPacket* packet) {
  packets_.clear();
  const AVStream* st = input.stream();
  const double step = statedStep(st);
  PictureParser pictures(st->codecpar, step, input.timesMayJumpBack());
  const int codecId = st->codecpar->codec_id;
  const bool mpeg12 = codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO;
  FileStart start(st->codecpar->width, st->codecpar->height);
  bool refreshed = false;  // an H.264 keyframe counted frames to its recovery
  while (input.readVideoPacket(packet)) {
    const PictureHeader header = pictures.read(packet);
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const int recovery = key ? recoveryFrameCount(st->codecpar, packet->data, packet->size) : 0;
    refreshed = refreshed || recovery > 0;
    const bool reference = !refreshed || holdsReferencePicture(st->codecpar, packet->data, packet->size);
    start.see(packet,
              mpeg12 ? header.bFrame
                     : start.judgingLead() && skippedWhereDecodingStarts(st->codecpar, packet->data, packet->size),
              recovery, reference);
    const bool shown = !(packet->flags & AV_PKT_FLAG_DISCARD);
    packets_.push_back({packet->pts, packet->dts, key, shown, header.bFrame,
                        key && header.keepsLeadingB, key && header.carriesPackedB,
                        key && keyFrameHeaderIntact(codecId, packet->data, packet->size), false,
                        packet->pts, packet->dts, packet->pos});
    packets_.back().corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    packets_.back().size = packet->size;
    packets_.back().temporalReference = header.temporalReference;
    packets_.back().recoveryCount = recovery;
    packets_.back().reference = reference;
    av_packet_unref(packet);
  }
  setAsideWhatTheStartMakesNoPictureOf(start.packetsWithoutPicture(st->codecpar, input.codec()));
  // A keyframe refreshed over the frames after it makes no picture where
  // the file begins: a decoding started there is still a way to the first
  // frame, which that recovery brings.
  if (const std::size_t k = start.keyWithoutPicture(); k < packets_.size()) packets_[k].shown = false;
  unwrapJumpsBack(step, input.timesMayJumpBack());
  giveSplitSlicesTheirTimes(pictures.headers());
  // Pictures that share a PES (an MPEG program stream's): some packets have
  // no byte position of their own.
  const bool sharedPes = std::any_of(packets_.begin(), packets_.end(),
                                     [](const PacketInfo& p) { return p.pos < 0; });
  bool allPts = !packets_.empty(), allDts = !packets_.empty();
  for (const PacketInfo& p : packets_) allDts = allDts && p.dts != AV_NOPTS_VALUE;
  double placingStep = step;
  const std::vector<std::int64_t> placed = timesFromPlaces(st, step, pictures, sharedPes, allDts, &placingStep);
  const std::vector<bool> garbled = setAsideOffGrid(placingStep, placed, pictures);
  placeGarbledTimes(garbled, placed, placingStep, pictures);
  for (const PacketInfo& p : packets_) allPts = allPts && (p.pts != AV_NOPTS_VALUE || !p.shown);
  if (allPts) timestampMode_ = presentationTimesTellFramesApart();
  if (!timestampMode_ && allDts) countMode_ = decodeTimesTellPacketsApart();
  findsByPosition_ = countMode_ && input.seeksToBytes() && positionsIncrease() &&
                     (input.timesAreGuessed() || seekGuessesTimes(input, packet));
  if (!timestampMode_ && !countMode_ && !placed.empty()) takePlacedTimes(placed, input.seeksToBytes());
  if (!timestampMode_ && !countMode_) setFragmentsAside();
  setAsidePiecesWithoutPicture(pictures.headers());
  frameCount_ = std::count_if(packets_.begin(), packets_.end(),
                              [](const PacketInfo& p) { return p.shown; });
  displayOfDecode_.clear();
  if (countMode_ && pictures.ordering() != PictureOrdering::Unknown) {
    // Only where every packet's header was read (HEVC's may be from some
    // keyframe on).
    const std::vector<std::int64_t> display = pictures.displayOrder();
    if (std::find(display.begin(), display.end(), -1) == display.end())
      displayOfDecode_ = shownOrder(display);
  }
  // Numbered by times, the file's or those their places gave pictures, or
  // (MPEG-1/2) by each packet's place in display order.
  startDecodesBeforeKeys_ = start.picturesBeforeKey() &&
                            ((timestampMode_ && (codecId == AV_CODEC_ID_HEVC || mpeg12)) ||
                             (mpeg12 && !displayOfDecode_.empty()));
  countMadeUpPicture(start.madeUpPictureAfter());

  findKeyFrames(input, sharedPes);
  seekable_ = (timestampMode_ || countMode_) && (!keys_.empty() || startDecodesBeforeKeys_) && input.canSeek();

  orderByFileTimes();
}

// The times the pictures without one take from their places (see
// placeUntimed), and the frame duration they were placed by
// (`placingStep`).
// Where pictures share a PES, the demuxer guesses the times of those that
// start none from the PES headers' times before them and the durations
// the picture headers give; where damage garbles a picture header or a
// PES header's time, its guesses run off, and the decode times fall back
// at the next header's (a clean program stream's never do). The times of
// such a stream are then only those its PES headers give.
// The average frame rate FFmpeg states for it is then off too: frames are
// placed by the rate of the stream's headers. Where they cannot all be
// placed so (pictures lost with a PES header), the guesses are taken as
// times, as in any other stream.
std::vector<std::int64_t> FrameIndex::timesFromPlaces(const AVStream* st, double step,
                                                       const PictureParser& pictures, bool sharedPes,
                                                       bool allDts, double* placingStep) {
  guessesUnsure_ = sharedPes && allDts && !decodeTimesTellPacketsApart();
  *placingStep = step;
  std::vector<std::int64_t> placed;
  piecesAside_.clear();
  if (guessesUnsure_) {
    // The rate the sequence headers state where they were read (the rate
    // FFmpeg guesses from the decode times doubles where damage left two
    // of them half a frame apart), else FFmpeg's guess.
    // Where the pictures cannot all be placed so, they are placed as
    // before: the pieces taken back, at FFmpeg's guess.
    const auto [rateNum, rateDen] = pictures.statedRate();
    const double guessedStep = st->r_frame_rate.num > 0 ? stepOf(st->r_frame_rate, st->time_base) : step;
    *placingStep = rateNum > 0 ? stepOf(AVRational{rateNum, rateDen}, st->time_base) : guessedStep;
    const bool fragmentsBefore = fragmentsSetAside_;
    setPiecesAside(pictures.headers());
    placed = placeUntimed(*placingStep, pictures);
    if (placed.empty()) {
      takePiecesBack();
      fragmentsSetAside_ = fragmentsBefore;
      *placingStep = guessedStep;
      placed = placeUntimed(*placingStep, pictures);
    }
    guessesUnsure_ = !placed.empty();
    if (!guessesUnsure_) *placingStep = step;
  }
  if (!guessesUnsure_) placed = placeUntimed(step, pictures);
  return placed;
}

// The keyframes a decoding starts from, by display index, each with the
// times it is sought from and known again by.
void FrameIndex::findKeyFrames(const VideoInput& input, bool sharedPes) {
  keys_.clear();
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    // A damaged packet the demuxer takes for a keyframe starts no decoding.
    // Nor does one without a time, but for the first keyframe of a stream
    // refreshed a column at a time that the file's start makes no picture
    // of: where the file keeps no times (a raw H.264 stream, whose times
    // come from its pictures) it has none, and still starts the decoding,
    // found again by its byte position.
    const bool untimedRecovery = p.recoveryCount > 0 && p.reference && !p.shown && keys_.empty() &&
                                 p.pos >= 0 && seeksByBytePosition();
    if (!p.startsDecoding || p.setAside || (timestampMode_ && p.pts == AV_NOPTS_VALUE && !untimedRecovery))
      continue;
    // A keyframe that counts frames to its recovery point starts a decoding
    // only where none starts before it (the file begins after its last
    // whole picture): the frames between it and its recovery come from the
    // decoding before, run on through it, which groups of pictures told
    // apart by keyframes do not give.
    if (p.recoveryCount > 0 && p.reference && !keys_.empty()) continue;
    // A keyframe placed by the index is found again by its byte position:
    // its time is none of the file's. One without a byte position of its
    // own (it starts inside a PES after another picture: a program stream's
    // at a low bit rate, or one whose guessed times ran off) is sought as
    // the others there are, from a PES header with a time before it (see
    // leadingSeekTime), and known again by its place in the file, read on
    // from there.
    const std::int64_t lead = leadingSeekTime(i, sharedPes);
    const bool bytesReach = p.pos >= 0 && (bytePositionsOnly_ || input.seeksToBytes());
    const bool placedInPes = p.placed && p.pos < 0 && lead != AV_NOPTS_VALUE && !seeksByBytePosition();
    // A keyframe of a transport or program stream whose decode time damage
    // garbled past its presentation time (no picture is decoded after it is
    // shown) is found by its byte position too: a seek by time there reads
    // the packet headers' decode times, and lands elsewhere.
    const bool decodeTimeGarbled = input.timesMayJumpBack() && p.dts != AV_NOPTS_VALUE &&
                                   p.pts != AV_NOPTS_VALUE && p.dts > p.pts;
    const bool byBytes = seeksByBytePosition() || ((p.placed || decodeTimeGarbled) && bytesReach);
    if (p.placed && !bytesReach && !placedInPes) continue;
    if (timestampMode_) {
      // A keyframe the file does not show starts the decoding that leads
      // to the first frame shown after it.
      const std::int64_t display =
          p.shown ? displayOfPts(p.pts)
                  : std::lower_bound(sortedPts_.begin(), sortedPts_.end(), p.pts) -
                        sortedPts_.begin();
      if (display < 0) continue;
      const std::int64_t first = firstFrameMade(i, display);
      if (first >= frameCount_) continue;
      if (lead != AV_NOPTS_VALUE) keys_.push_back({first, lead, p.pts, lead, i, p.pos, byBytes});
      else keys_.push_back({first, p.pts, p.pts, p.dts, i, p.pos, byBytes});
    } else if (countMode_) {
      const std::int64_t first = firstFrameMade(i, countModeKeyDisplay(i));
      if (p.recoveryCount > 0 && first >= frameCount_) continue;
      keys_.push_back({first, lead != AV_NOPTS_VALUE ? lead : p.dts, p.dts, AV_NOPTS_VALUE, i, p.pos, byBytes});
    }
  }
  keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                             [](const KeyFrame& k) { return k.display < 0; }),
              keys_.end());
  for (KeyFrame& k : keys_) k.shownAfterFromBefore = latestShownAfterFromBefore(k.packet, k.display);
  std::sort(keys_.begin(), keys_.end(),
            [](const KeyFrame& a, const KeyFrame& b) { return a.display < b.display; });
}

// Where the file's times do not find every packet again (they repeat
// after a jump back, or a packet set aside carries a time of another's),
// packets are found by their times and byte positions.
void FrameIndex::orderByFileTimes() {
  byFileTimes_.clear();
  if (jumpsBack_ || fragmentsSetAside_ || timesPlaced_) {
    byFileTimes_.resize(packets_.size());
    for (std::size_t i = 0; i < packets_.size(); ++i) byFileTimes_[i] = i;
    std::stable_sort(byFileTimes_.begin(), byFileTimes_.end(), [this](std::size_t a, std::size_t b) {
      return std::pair(packets_[a].fileDts, packets_[a].filePts) <
             std::pair(packets_[b].fileDts, packets_[b].filePts);
    });
  }
}

// The reference MPEG-1/2's decoder makes up for a first picture that reads
// as a P- or B-picture, and shows next to it with its stamp (see
// file_start.h), is a frame of FFmpeg's decoding of the file: where the
// packets' places in display order number the frames and the frames before
// the first keyframe come from a decoding begun at the file's first
// packet, the second of the two pictures of packet `after` is numbered
// right after the first, the frames from there on one later.
void FrameIndex::countMadeUpPicture(std::size_t after) {
  madeUpAfter_ = SIZE_MAX;
  madeUpFrame_ = -1;
  if (after >= displayOfDecode_.size() || displayOfDecode_[after] < 0 || !startDecodesBeforeKeys_) return;
  madeUpAfter_ = after;
  madeUpFrame_ = displayOfDecode_[after] + 1;
  for (std::int64_t& d : displayOfDecode_)
    if (d >= madeUpFrame_) ++d;
  ++frameCount_;
}

// Whether the presentation times of the frames shown tell them apart,
// sorting them into sortedPts_; packets without one are left out.
bool FrameIndex::presentationTimesTellFramesApart() {
  sortShownTimes();
  return !sortedPts_.empty() &&
         std::adjacent_find(sortedPts_.begin(), sortedPts_.end()) == sortedPts_.end();
}

// The presentation times of the frames, in order (sortedPts_).
void FrameIndex::sortShownTimes() {
  sortedPts_.clear();
  for (const PacketInfo& p : packets_)
    if (p.shown && p.pts != AV_NOPTS_VALUE) sortedPts_.push_back(p.pts);
  std::sort(sortedPts_.begin(), sortedPts_.end());
}

// Whether the decode times name every packet and keyframe: never falling,
// and a time shared by two packets at most, never by two keyframes. A
// single repeat is what an MPEG program stream leaves where the demuxer
// gave a packet the timestamps of the next one and counted on from there
// until the file's next timestamps: the packets stay apart by their order,
// the keyframes by their times.
bool FrameIndex::decodeTimesTellPacketsApart() const {
  for (std::size_t i = 1; i < packets_.size(); ++i) {
    const PacketInfo& a = packets_[i - 1];
    const PacketInfo& b = packets_[i];
    if (b.dts < a.dts) return false;
    if (b.dts == a.dts && ((a.key && b.key) || (i >= 2 && packets_[i - 2].dts == b.dts)))
      return false;
  }
  return true;
}

// Whether every packet has a byte position of its own, later than the one
// before it's: then a position finds the packet again.
bool FrameIndex::positionsIncrease() const {
  for (std::size_t i = 0; i < packets_.size(); ++i)
    if (packets_[i].pos < 0 || (i > 0 && packets_[i].pos <= packets_[i - 1].pos)) return false;
  return true;
}

// Whether the demuxer guesses the decode times of the packets it reads
// after a seek by time: one read at a byte position the scan read carries
// another decode time than the scan read there. An MXF file whose index
// tables were lost with its end is sought by its stated bit rate, and the
// first packet read is stamped with the time asked for. Tried once, at the
// middle keyframe, over the first packets read there; only where packets
// are counted by decode times and positions increase.
bool FrameIndex::seekGuessesTimes(VideoInput& input, AVPacket* packet) const {
  constexpr int kPacketsRead = 8;
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < packets_.size(); ++i)
    if (packets_[i].key && packets_[i].fileDts != AV_NOPTS_VALUE) keys.push_back(i);
  if (keys.size() < 2 || !input.seek(packets_[keys[keys.size() / 2]].fileDts)) return false;
  bool guessed = false;
  for (int read = 0; read < kPacketsRead && !guessed && input.readVideoPacket(packet); ++read) {
    const std::int64_t at = placeAtPosition(packet->pos);
    guessed = at >= 0 && packets_[at].fileDts != packet->dts;
    av_packet_unref(packet);
  }
  return guessed;
}

// Display indices among the frames shown; -1 for the packets not shown.
std::vector<std::int64_t> FrameIndex::shownOrder(const std::vector<std::int64_t>& display) const {
  std::vector<std::pair<std::int64_t, std::size_t>> byDisplay;
  for (std::size_t i = 0; i < packets_.size(); ++i)
    if (packets_[i].shown) byDisplay.push_back({display[i], i});
  std::sort(byDisplay.begin(), byDisplay.end());
  std::vector<std::int64_t> shown(packets_.size(), -1);
  for (std::size_t r = 0; r < byDisplay.size(); ++r)
    shown[byDisplay[r].second] = static_cast<std::int64_t>(r);
  return shown;
}

// In count mode, the display index of the first frame delivered when
// decoding starts at keyframe `i` (-1 when none is). The B-frames that
// follow a keyframe in decode order up to the next reference picture are
// shown before it; in an open group of pictures they also refer to the
// group before, and those frames are not taken (the MPEG decoders drop
// them, the H.264 decoder makes them from missing references), so the
// first frame delivered is the keyframe itself. Where the decoder keeps
// them (a closed MPEG-1/2 group), the first is the earliest of them.
std::int64_t FrameIndex::countModeKeyDisplay(std::size_t i) const {
  // Without a display order the frames are counted as they come out of
  // the decoder, from the keyframe's decode index on. With packed B-frames
  // each packet stands for one frame, but a keyframe's packet that also
  // carries the B-frame shown just before it (an open group of pictures)
  // starts a decoding that drops that B-frame, for want of the picture it
  // refers to in the group before, and so the B-frames in the packets
  // right after it (two or more B-frames in a row, as Xvid writes by
  // default): the first frame out is the keyframe, one place later for each.
  if (displayOfDecode_.empty()) {
    if (!packets_[i].carriesPackedB) return static_cast<std::int64_t>(i);
    std::size_t next = i + 1;
    while (next < packets_.size() && packets_[next].bFrame) ++next;
    return static_cast<std::int64_t>(next);
  }
  std::int64_t display = displayOfDecode_[i];
  if (display < 0 || !packets_[i].keepsLeadingB) return display;
  for (std::size_t j = i + 1; j < packets_.size() && packets_[j].bFrame; ++j)
    if (displayOfDecode_[j] >= 0) display = std::min(display, displayOfDecode_[j]);
  return display;
}

// The first frame a decoding begun at keyframe packet `key`, shown as
// `display`, makes. Where the keyframe's recovery point counts frames
// before its pictures are whole (a stream refreshed a column at a time),
// FFmpeg's decoder shows no picture before the reference picture that many
// frame numbers later, counted in reference pictures (each takes the next
// frame number; those the file's start makes no picture of among them),
// and none shown before that one. Past the last frame where the file ends
// first.
std::int64_t FrameIndex::firstFrameMade(std::size_t key, std::int64_t display) const {
  int left = packets_[key].recoveryCount;
  if (left <= 0 || !packets_[key].reference) return display;
  for (std::size_t j = key + 1; j < packets_.size(); ++j) {
    const PacketInfo& p = packets_[j];
    if (!p.reference || --left > 0) continue;
    std::int64_t recovered = -1;
    if (timestampMode_ && p.pts != AV_NOPTS_VALUE)
      recovered = p.shown ? displayOfPts(p.pts)
                          : std::lower_bound(sortedPts_.begin(), sortedPts_.end(), p.pts) - sortedPts_.begin();
    else if (countMode_)
      recovered = displayOfDecode_.empty() ? static_cast<std::int64_t>(j) : displayOfDecode_[j];
    return recovered < 0 ? display : std::max(display, recovered);
  }
  return frameCount_;
}

// As encoded, every picture decoded before a keyframe is shown before it
// (a reference picture comes out before the next one, and a B-frame before
// the reference picture after it). A packet before keyframe packet `i` in
// the file shown after it (`display`) tells damage that made a picture read
// as a keyframe: an MPEG-4 B-frame whose zeroed header reads as an I-frame
// comes after the reference picture it is shown before. Looked for among
// the packets a stream reorders over, back to the keyframe before; packets
// set aside (garbled times among them) tell nothing. The latest such
// frame, else -1.
std::int64_t FrameIndex::latestShownAfterFromBefore(std::size_t i, std::int64_t display) const {
  constexpr std::size_t kReorderReach = 16;
  std::int64_t latest = -1;
  for (std::size_t j = i; j > 0 && i - j < kReorderReach;) {
    const PacketInfo& p = packets_[--j];
    if (p.key) break;
    if (p.setAside || !p.shown) continue;
    std::int64_t shownAt = -1;
    if (timestampMode_) {
      if (p.pts != AV_NOPTS_VALUE && p.pts > packets_[i].pts) shownAt = displayOfPts(p.pts);
    } else if (j < displayOfDecode_.size()) {
      shownAt = displayOfDecode_[j];
    }
    if (shownAt > display) latest = std::max(latest, shownAt);
  }
  return latest;
}

// A keyframe is sought by its times and known again by them. Where
// pictures share a PES (an MPEG program stream: the demuxer gives a byte
// position and times only to the first picture that starts in one, and
// guesses the others' times from the PES headers read before them), a
// seek lands on a PES header that may begin inside the picture before,
// and the demuxer guesses otherwise than where it reads on: the first
// packet it hands out, that picture's end, takes the header's times, and
// each picture after it takes its neighbour's until the next PES header
// with a time. Sought by its own times, a keyframe (one that starts its
// PES too) comes under other times, and its group cannot be started at.
// It is sought instead from the decode time of the kSeekLeadingStarts-th
// packet before it that starts a PES with a time, so that the demuxer reads
// it in step; the packets before it are read past. AV_NOPTS_VALUE where it
// is sought by its own times: where every packet has its own byte position
// (a seek to a keyframe's time lands on it), or none before it starts a
// PES with a time.
std::int64_t FrameIndex::leadingSeekTime(std::size_t i, bool sharedPes) const {
  if (!sharedPes) return AV_NOPTS_VALUE;
  std::size_t starts = 0;
  std::int64_t earliest = AV_NOPTS_VALUE;  // the first such start's time
  for (std::size_t j = i; j-- > 0;) {
    const PacketInfo& p = packets_[j];
    // A PES header whose time was garbled (placed anew) names no place.
    if (guessesUnsure_ && p.placed && p.filePts != AV_NOPTS_VALUE) continue;
    if (p.pos >= 0 && p.fileDts != AV_NOPTS_VALUE) {
      earliest = p.dts;
      if (++starts == kSeekLeadingStarts) return p.dts;
    }
  }
  // Near the file's start: from its first packet, or where that has no
  // time (a recording begun inside a PES), from the first PES header with one.
  if (starts == 0) return AV_NOPTS_VALUE;
  return packets_.front().dts != AV_NOPTS_VALUE ? packets_.front().dts : earliest;
}

}  // namespace media
