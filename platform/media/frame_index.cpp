// Builds the index of a video's frames (see frame_index.h): one reading of
// every packet at Connect, on the controlling thread, deciding which packets
// are frames, their numbers and the keyframes decoding starts from; the
// streaming thread only reads the result.
#include "platform/media/frame_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/file_start.h"
#include "platform/media/key_frame_header.h"
#include "platform/media/picture_order.h"
#include "platform/media/placed_times.h"
#include "platform/media/video_input.h"

namespace media {

namespace {

// A jump back of the decode times further than this many frames starts a
// new recording (see unwrapJumpsBack). Decode times never fall in a clean
// stream, and a time garbled back alone is told apart by the packets after
// it, which are not back with it; so a recording joined after only a few
// frames of the one before is found too.
constexpr double kJumpBackFrames = 2.0;
// The packets on each side of a place whose times are compared there.
constexpr std::size_t kJumpWindow = 8;
// How many packets that start a PES with a time a program stream's
// keyframe is sought before (see leadingSeekTime). Over program streams
// of 160x96 to 720x576 at 60 kbit/s to 6 Mbit/s, sought from the last one
// the demuxer read up to 28 of 41 keyframes out of step, from the second
// up to 19 of 33, from the third none; the fourth gives a margin.
constexpr std::size_t kSeekLeadingStarts = 4;

std::int64_t middleOf(std::vector<std::int64_t> times) {
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  return *middle;
}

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
  FileStart start(st->codecpar->width, st->codecpar->height);
  while (input.readVideoPacket(packet)) {
    start.see(packet);
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const bool shown = !(packet->flags & AV_PKT_FLAG_DISCARD);
    const PictureHeader header = pictures.read(packet);
    packets_.push_back({packet->pts, packet->dts, key, shown, header.bFrame,
                        key && header.keepsLeadingB, key && header.carriesPackedB,
                        key && keyFrameHeaderIntact(codecId, packet->data, packet->size), false,
                        packet->pts, packet->dts, packet->pos});
    packets_.back().corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    packets_.back().size = packet->size;
    packets_.back().temporalReference = header.temporalReference;
    av_packet_unref(packet);
  }
  setAsideWhatTheStartMakesNoPictureOf(start.packetsWithoutPicture(st->codecpar, input.codec()));
  unwrapJumpsBack(step, input.timesMayJumpBack());
  giveSplitSlicesTheirTimes(pictures.headers());
  // Pictures that share a PES (an MPEG program stream's): some packets have
  // no byte position of their own.
  const bool sharedPes = std::any_of(packets_.begin(), packets_.end(),
                                     [](const PacketInfo& p) { return p.pos < 0; });
  bool allPts = !packets_.empty(), allDts = !packets_.empty();
  for (const PacketInfo& p : packets_) allDts = allDts && p.dts != AV_NOPTS_VALUE;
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
  guessesUnsure_ = sharedPes && allDts && !decodeTimesTellPacketsApart();
  double placingStep = step;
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
    placingStep = rateNum > 0 ? stepOf(AVRational{rateNum, rateDen}, st->time_base) : guessedStep;
    const bool fragmentsBefore = fragmentsSetAside_;
    setPiecesAside(pictures.headers());
    placed = placeUntimed(placingStep, pictures);
    if (placed.empty()) {
      takePiecesBack();
      fragmentsSetAside_ = fragmentsBefore;
      placingStep = guessedStep;
      placed = placeUntimed(placingStep, pictures);
    }
    guessesUnsure_ = !placed.empty();
    if (!guessesUnsure_) placingStep = step;
  }
  if (!guessesUnsure_) placed = placeUntimed(step, pictures);
  const std::vector<bool> garbled = setAsideOffGrid(placingStep, placed, pictures);
  placeGarbledTimes(garbled, placed, placingStep, pictures);
  for (const PacketInfo& p : packets_) allPts = allPts && (p.pts != AV_NOPTS_VALUE || !p.shown);
  if (allPts) timestampMode_ = presentationTimesTellFramesApart();
  if (!timestampMode_ && allDts) countMode_ = decodeTimesTellPacketsApart();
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
  const bool mpeg12 = codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO;
  startDecodesBeforeKeys_ = start.picturesBeforeKey() &&
                            ((timestampMode_ && (codecId == AV_CODEC_ID_HEVC || mpeg12)) ||
                             (mpeg12 && !displayOfDecode_.empty()));
  countMadeUpPicture(start.madeUpPictureAfter());

  keys_.clear();
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    // A damaged packet the demuxer takes for a keyframe starts no decoding.
    if (!p.startsDecoding || p.setAside || (timestampMode_ && p.pts == AV_NOPTS_VALUE)) continue;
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
      if (display < 0 || display >= frameCount_) continue;
      if (lead != AV_NOPTS_VALUE) keys_.push_back({display, lead, p.pts, lead, i, p.pos, byBytes});
      else keys_.push_back({display, p.pts, p.pts, p.dts, i, p.pos, byBytes});
    } else if (countMode_) {
      keys_.push_back({countModeKeyDisplay(i), lead != AV_NOPTS_VALUE ? lead : p.dts, p.dts, AV_NOPTS_VALUE, i,
                       p.pos, byBytes});
    }
  }
  keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                             [](const KeyFrame& k) { return k.display < 0; }),
              keys_.end());
  for (KeyFrame& k : keys_) k.shownAfterFromBefore = latestShownAfterFromBefore(k.packet, k.display);
  std::sort(keys_.begin(), keys_.end(),
            [](const KeyFrame& a, const KeyFrame& b) { return a.display < b.display; });
  seekable_ = (timestampMode_ || countMode_) && (!keys_.empty() || startDecodesBeforeKeys_) && input.canSeek();

  // Where the file's times do not find every packet again (they repeat
  // after a jump back, or a packet set aside carries a time of another's),
  // packets are found by their times and byte positions.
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

// Two recordings joined end to end (transport streams joined byte for byte,
// a broadcast whose clock was set back) start their times again: the decode
// times jump back far before those of the packets before and run on from
// there, so that times repeat and tell neither frames nor keyframes apart.
// As players of such streams do, the index moves the times of each run that
// starts so on, to follow the times before it by one frame; the frames are
// then numbered in file order across the jump. A single time garbled far
// back is no such run: the packets after it are not back with it. Done only
// where the container lets its times jump and the packets with a time can
// be found again by their byte positions (the keyframes are then sought by
// them). The jump is read from the packets that carry a time, in file
// order: a packet without one (a transport stream needs one only every 0.7
// seconds, and a lost transport packet can take a PES header, its times
// and byte position with it) keeps none here, and is placed by its place
// in the file afterwards (see placeUntimed).
void FrameIndex::unwrapJumpsBack(double step, bool bytePositions) {
  jumpsBack_ = false;
  if (!bytePositions || !(step > 0) || packets_.size() < 2) return;
  std::vector<std::size_t> timed;  // places of the packets with a decode time
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    if (p.fileDts == AV_NOPTS_VALUE) continue;
    if (p.pos < 0) return;
    timed.push_back(i);
  }
  const auto dtsAt = [&](std::size_t t) { return packets_[timed[t]].fileDts; };
  const double far = kJumpBackFrames * step;
  std::size_t runStart = 0;  // in `timed`
  for (std::size_t t = 1; t < timed.size(); ++t) {
    // A run starts where the time falls far below the one before.
    if (!(static_cast<double>(dtsAt(t)) < static_cast<double>(dtsAt(t - 1)) - far)) continue;
    std::vector<std::int64_t> before, after;
    for (std::size_t u = std::max(runStart, t >= kJumpWindow ? t - kJumpWindow : 0); u < t; ++u)
      before.push_back(dtsAt(u));
    for (std::size_t u = t; u < std::min(timed.size(), t + kJumpWindow); ++u) after.push_back(dtsAt(u));
    const double was = static_cast<double>(middleOf(before));
    const std::int64_t first = dtsAt(t);
    if (after.size() < 2 || !(static_cast<double>(first) < was - far) ||
        !(static_cast<double>(middleOf(after)) < was - far) ||
        first != *std::min_element(after.begin(), after.end()))
      continue;
    // The latest time shown before the jump, and the earliest after it,
    // among the packets a decoder reorders.
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t u = t >= 2 * kJumpWindow ? t - 2 * kJumpWindow : 0; u < t; ++u) {
      const PacketInfo& p = packets_[timed[u]];
      latest = std::max(latest, p.pts != AV_NOPTS_VALUE ? p.pts : p.dts);
    }
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t u = t; u < std::min(timed.size(), t + 2 * kJumpWindow); ++u) {
      const PacketInfo& p = packets_[timed[u]];
      earliest = std::min(earliest, p.filePts != AV_NOPTS_VALUE ? p.filePts : p.fileDts);
    }
    const std::int64_t offset = latest + std::llround(step) - earliest;
    runStart = t;
    jumpsBack_ = true;
    for (std::size_t u = t; u < timed.size(); ++u) {
      PacketInfo& p = packets_[timed[u]];
      p.dts = p.fileDts + offset;
      p.pts = p.filePts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : p.filePts + offset;
    }
  }
}
// Where the frames' times lie on a grid of one frame's duration, the
// packets that are no frame are found on it (fragments without a time, times
// garbled far off, a second time in one frame's place) and set aside: not
// shown, and their pictures get no number (their packets go into the
// decoder without a time, so that a garbled one neither names a picture nor
// leads the decoder's guesses at the times of the pictures after it). The
// frames kept are numbered by the rank of their times, as in any video
// whose times tell its frames apart.
//
// Pictures without a time that the index can place (`placed`, where every
// one of them can be: see placeUntimed) stand on the grid at their places,
// as the frames they are.
std::vector<bool> FrameIndex::setAsideOffGrid(double stepHint, const std::vector<std::int64_t>& placed,
                                              const PictureParser& pictures) {
  // The places in display order tell which of two packets with one time
  // carries the other's.
  std::vector<std::int64_t> display;
  if (pictures.ordering() != PictureOrdering::Unknown) display = placesInDisplayOrder(pictures);
  std::vector<TimedPacket> timed;
  timed.reserve(packets_.size());
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    const std::int64_t at = !placed.empty() && placed[i] != kNoTime ? placed[i]
                            : p.pts != AV_NOPTS_VALUE                 ? p.pts
                                                                      : kNoTime;
    const bool picture = i >= pictures.headers().size() || !pictures.headers()[i].noPicture;
    timed.push_back({at, p.shown, display.empty() ? -1 : display[i], picture});
  }
  StrayPackets strays = findStrayPackets(timed, stepHint);
  if (!strays.onGrid) return {};
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    if (!strays.setAside[i]) continue;
    packets_[i].shown = false;
    packets_[i].setAside = true;
    fragmentsSetAside_ = true;
  }
  return std::move(strays.garbled);
}

// A frame whose time damage garbled out of its place in the file (far off,
// or onto another frame's) is a frame all the same: FFmpeg decodes its
// picture. It takes the time its place gives it, as a picture without a
// time does (see placed_times.h), from the pictures near it in the file
// whose times stand (`placed` holds those the index gave pictures without
// one), else (its header garbled with its time) the one slot left free
// among its neighbours' times. One that cannot be placed either way stays
// set aside.
void FrameIndex::placeGarbledTimes(const std::vector<bool>& garbled,
                                   const std::vector<std::int64_t>& placed, double step,
                                   const PictureParser& pictures) {
  if (std::find(garbled.begin(), garbled.end(), true) == garbled.end()) return;
  std::vector<std::int64_t> display;
  if (pictures.ordering() != PictureOrdering::Unknown) {
    display = placesInDisplayOrder(pictures);
  } else {
    // Headers that give no display order (AV1, VP8, VP9 ...): where every
    // other time rises in file order, the stream shows its pictures in the
    // order it stores them, and a garbled one's place is its place in the
    // file.
    std::int64_t last = kNoTime;
    for (std::size_t i = 0; i < packets_.size(); ++i) {
      const PacketInfo& p = packets_[i];
      if (garbled[i] || p.setAside || p.pts == AV_NOPTS_VALUE) continue;
      if (last != kNoTime && p.pts <= last) return;
      last = p.pts;
    }
    display.resize(packets_.size());
    for (std::size_t i = 0; i < display.size(); ++i) display[i] = static_cast<std::int64_t>(i);
  }
  // Whether packet i's decode time lies strictly between those of the
  // nearest packets before and after it that carry one.
  const auto decodeTimeInOrder = [this](std::size_t i) {
    const std::int64_t dts = packets_[i].dts;
    if (dts == AV_NOPTS_VALUE) return true;
    for (std::size_t j = i; j-- > 0;) {
      if (packets_[j].dts == AV_NOPTS_VALUE) continue;
      if (packets_[j].dts >= dts) return false;
      break;
    }
    for (std::size_t j = i + 1; j < packets_.size(); ++j) {
      if (packets_[j].dts == AV_NOPTS_VALUE) continue;
      return packets_[j].dts > dts;
    }
    return true;
  };
  std::vector<PlacingPacket> placing;
  placing.reserve(packets_.size());
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    std::int64_t pts = p.setAside || p.pts == AV_NOPTS_VALUE ? kNoTime : p.pts;
    if (!placed.empty() && placed[i] != kNoTime) pts = placed[i];
    // Only the garbled pictures are placed here: the others keep what they
    // have, and stand as the places' anchors where they carry a time.
    // A decode time equal to the garbled presentation time (a container
    // that stores one time), or out of order with its neighbours' (a
    // header garbled whole), is garbled with it.
    const bool dtsGarbled = garbled[i] && (p.dts == p.pts || !decodeTimeInOrder(i));
    placing.push_back({pts, p.dts == AV_NOPTS_VALUE || dtsGarbled ? kNoTime : p.dts,
                       garbled[i] || pts != kNoTime, display[i]});
  }
  std::vector<std::int64_t> at = placeUntimedPictures(placing, step);
  takeFreeSlots(placing, garbled, step, &at);
  bool anySetAside = false;
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    PacketInfo& p = packets_[i];
    if (i < garbled.size() && garbled[i] && at[i] != kNoTime) {
      p.pts = at[i];
      p.placed = true;
      p.shown = true;
      p.setAside = false;
      timesPlaced_ = true;
    }
    anySetAside = anySetAside || p.setAside;
  }
  fragmentsSetAside_ = anySetAside;
}

// A recording that begins in the middle of a group of pictures starts with
// packets that a decoding from the file's start makes no picture of (see
// file_start.h): they are no frames, and the frames are numbered from the
// first picture that decoding shows. Set aside as fragments are, they go
// into the decoder without a time: a picture made of one gets no number,
// though it shared its time with the keyframe after it (a stream copy gives
// a keyframe's leading B-frames its time).
void FrameIndex::setAsideWhatTheStartMakesNoPictureOf(const std::vector<std::size_t>& places) {
  for (const std::size_t i : places) {
    packets_[i].shown = false;
    packets_[i].setAside = true;
    fragmentsSetAside_ = true;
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

// The times of the shown pictures without one, from their places in the
// file (see placed_times.h), where every one of them can be placed; empty
// where some cannot (a fragment damage left among them, a codec whose
// display order the headers do not tell), or none lacks a time.
std::vector<std::int64_t> FrameIndex::placeUntimed(double step, const PictureParser& pictures) const {
  // A picture that repeats the presentation time and byte position of the
  // packet before it (the demuxer gave two pictures one PES header's time;
  // the second's decode time may be the parser's guess) has no time of its
  // own either, unless its place gives it that time and the first's does
  // not (see giveSharedTimesTheirPictures).
  std::vector<bool> untimed(packets_.size(), false);
  std::vector<std::size_t> firstOfTwo;
  bool any = false;
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    const bool repeat = i > 0 && p.pos >= 0 && p.pos == packets_[i - 1].pos &&
                        p.filePts == packets_[i - 1].filePts &&
                        (p.fileDts == packets_[i - 1].fileDts || p.filePts != AV_NOPTS_VALUE);
    // Where the demuxer's guesses ran off (guessesUnsure_), a picture that
    // starts no PES has no time of its own.
    untimed[i] = p.shown && (p.pts == AV_NOPTS_VALUE || repeat || (guessesUnsure_ && p.pos < 0));
    if (repeat && untimed[i] && packets_[i - 1].shown && p.pts != AV_NOPTS_VALUE) firstOfTwo.push_back(i - 1);
    any = any || untimed[i];
  }
  if (!any || pictures.ordering() == PictureOrdering::Unknown) return {};
  const std::vector<std::int64_t> display = placesInDisplayOrder(pictures);
  if (guessesUnsure_) {
    // Nor has a PES header's time garbled far off among the other headers',
    // or one the demuxer handed the picture before the one it belongs to:
    // either lies off the place the other headers' times give it.
    std::vector<TimedPacket> headers;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < packets_.size(); ++i) {
      if (untimed[i] || packets_[i].pts == AV_NOPTS_VALUE) continue;
      headers.push_back({packets_[i].pts, packets_[i].shown, display[i]});
      at.push_back(i);
    }
    const std::vector<bool> garbled = findTimesGarbledFarOff(headers, step);
    const std::vector<bool> offPlace = findTimesOffTheirPlaces(headers, step);
    for (std::size_t k = 0; k < at.size(); ++k)
      if (garbled[k] || offPlace[k]) untimed[at[k]] = true;
  }
  std::vector<PlacingPacket> placing;
  placing.reserve(packets_.size());
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    // A piece set aside holds no time of a picture's either.
    const bool none = untimed[i] || (i < piecesAside_.size() && piecesAside_[i]);
    placing.push_back({p.pts == AV_NOPTS_VALUE || none ? kNoTime : p.pts,
                       p.dts == AV_NOPTS_VALUE || none ? kNoTime : p.dts, p.shown, display[i]});
  }
  // Only the twos whose first kept its time (not garbled far off).
  firstOfTwo.erase(std::remove_if(firstOfTwo.begin(), firstOfTwo.end(), [&](std::size_t a) { return untimed[a]; }),
                   firstOfTwo.end());
  for (const std::size_t a : giveSharedTimesTheirPictures(placing, firstOfTwo, step)) {
    untimed[a] = true;
    untimed[a + 1] = false;
  }
  std::vector<std::int64_t> placed = placeUntimedPictures(placing, step);
  for (std::size_t i = 0; i < packets_.size(); ++i)
    if (untimed[i] && placed[i] == kNoTime) return {};
  return placed;
}

// Where the demuxer's guesses ran off (guessesUnsure_), damage may have
// left codes of the system layer inside the video (its pack headers, read
// as part of a PES whose length was garbled): the parser cuts the pictures
// there, and the pieces after the cuts have no picture header. FFmpeg's
// decoder makes no picture of them: they are no frames and take no place
// among the frames, whose times are placed by the places of the others.
void FrameIndex::setPiecesAside(const std::vector<PictureHeader>& headers) {
  piecesAside_ = setAsideWithoutPicture(headers, false);
  if (std::find(piecesAside_.begin(), piecesAside_.end(), true) != piecesAside_.end()) fragmentsSetAside_ = true;
}

// Sets aside the frames whose packets make no picture (see
// PictureHeader::noPicture), all of them or (`onlyPlaced`) those whose time
// is not the file's own; which they were.
std::vector<bool> FrameIndex::setAsideWithoutPicture(const std::vector<PictureHeader>& headers,
                                                     bool onlyPlaced) {
  std::vector<bool> aside(packets_.size(), false);
  for (std::size_t i = 0; i < packets_.size() && i < headers.size(); ++i) {
    PacketInfo& p = packets_[i];
    if (!headers[i].noPicture || !p.shown || (onlyPlaced && !p.placed)) continue;
    aside[i] = true;
    p.shown = false;
    p.setAside = true;
  }
  return aside;
}

// Where the pictures cannot all be placed so, the pieces are read as they
// were before.
void FrameIndex::takePiecesBack() {
  for (std::size_t i = 0; i < piecesAside_.size(); ++i) {
    if (!piecesAside_[i]) continue;
    packets_[i].shown = true;
    packets_[i].setAside = false;
  }
  piecesAside_.clear();
}

// The places in display order of the packets' pictures, the pieces set
// aside and the packets whose times went to the slices after them left out
// of them.
std::vector<std::int64_t> FrameIndex::placesInDisplayOrder(const PictureParser& pictures) const {
  if (piecesAside_.empty() && splitAside_.empty()) return pictures.displayOrder();
  std::vector<bool> gone(packets_.size(), false);
  for (std::size_t i = 0; i < gone.size(); ++i)
    gone[i] = (i < piecesAside_.size() && piecesAside_[i]) || (i < splitAside_.size() && splitAside_[i]);
  return placesWithout(pictures.displayOrder(), gone);
}

// Damage that split an H.264 access unit in a transport or program stream
// (a start code garbled before its slices) leaves its delimiter, and what
// else came before the slices, as a packet of its own with the picture's
// times, and the slices as the next packet, without any: FFmpeg's decoder
// makes the picture of the slices. The times are that picture's: the
// slices take them (restamped on their way into the decoder), and the
// packet before, which makes no picture, is set aside and takes no place
// among the frames.
void FrameIndex::giveSplitSlicesTheirTimes(const std::vector<PictureHeader>& headers) {
  splitAside_.clear();
  for (std::size_t i = 0; i + 1 < packets_.size() && i + 1 < headers.size(); ++i) {
    PacketInfo& split = packets_[i];
    PacketInfo& slices = packets_[i + 1];
    if (!headers[i].noSlice || headers[i + 1].noSlice || !split.shown || !slices.shown ||
        split.pts == AV_NOPTS_VALUE || slices.pts != AV_NOPTS_VALUE || slices.dts != AV_NOPTS_VALUE)
      continue;
    slices.pts = split.pts;
    slices.dts = split.dts;
    slices.placed = true;
    split.pts = split.dts = AV_NOPTS_VALUE;
    split.shown = false;
    split.setAside = true;
    splitAside_.resize(packets_.size(), false);
    splitAside_[i] = true;
    fragmentsSetAside_ = true;
    timesPlaced_ = true;
  }
}

// A packet that makes no picture (an MPEG-1/2 packet of a transport or
// program stream without a picture header: the tail of a picture damage
// split off it) is no frame where decode times count the frames, or where
// the time it would be numbered by is one its place gave it (it had none,
// or a garbled one): it gets no number, and the frames after it keep the
// numbers of FFmpeg's pictures. A time of its own in the file stays a
// frame's: in a transport stream each picture has its PES header, and a
// packet with one but without a picture header is a picture whose header
// damage moved into the packet before; that frame has no picture of its
// own, and the frames after it keep their times' numbers.
void FrameIndex::setAsidePiecesWithoutPicture(const std::vector<PictureHeader>& headers) {
  if (!timestampMode_ && !countMode_) return;
  const std::vector<bool> aside = setAsideWithoutPicture(headers, !countMode_);
  if (timestampMode_ && std::find(aside.begin(), aside.end(), true) != aside.end()) sortShownTimes();
}

// Where neither the file's presentation times nor its decode times number
// the frames, the pictures without a time take the times their places
// give them (every one can be placed): frames are then numbered by
// presentation time, and their packets restamped on the way into the
// decoder. A stream without any time of its own (a raw H.264 or HEVC
// stream) is sought by the keyframes' byte positions, where the demuxer
// can seek to one (`bytes`).
void FrameIndex::takePlacedTimes(const std::vector<std::int64_t>& placed, bool bytes) {
  bool anyFileTime = false;
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    PacketInfo& p = packets_[i];
    anyFileTime = anyFileTime || p.filePts != AV_NOPTS_VALUE || p.fileDts != AV_NOPTS_VALUE;
    if (placed[i] == kNoTime) continue;
    p.pts = placed[i];
    p.placed = true;
  }
  timestampMode_ = presentationTimesTellFramesApart();
  if (!timestampMode_) {
    for (std::size_t i = 0; i < packets_.size(); ++i)
      if (placed[i] != kNoTime) packets_[i].pts = AV_NOPTS_VALUE, packets_[i].placed = false;
    return;
  }
  timesPlaced_ = true;
  bytePositionsOnly_ = bytes && !anyFileTime &&
                       std::all_of(packets_.begin(), packets_.end(),
                                   [](const PacketInfo& p) { return p.pos >= 0; });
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

// A damaged stretch of a transport stream can end in bytes that read as
// the start of a picture: the demuxer splits the packet there, and the
// second fragment has no presentation time and a decode time out of order,
// so neither way of counting frames holds for the whole file. Where such
// fragments are few (one packet in kMaxStrayShare at most), they are set
// aside: counted as no frame, and the pictures the decoder makes of them
// get no number (fragmentsSetAside). The frames are then counted by their
// presentation times, and the video can be sought but for the fragments.
void FrameIndex::setFragmentsAside() {
  constexpr std::size_t kMaxStrayShare = 16;
  const std::size_t fragments =
      std::count_if(packets_.begin(), packets_.end(),
                    [](const PacketInfo& p) { return p.pts == AV_NOPTS_VALUE; });
  if (fragments == 0 || fragments > packets_.size() / kMaxStrayShare) return;
  if (!presentationTimesTellFramesApart()) return;
  for (PacketInfo& p : packets_)
    if (p.pts == AV_NOPTS_VALUE) p.shown = false;
  fragmentsSetAside_ = timestampMode_ = true;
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
  // refers to in the group before: the first frame out is the keyframe,
  // one place later.
  if (displayOfDecode_.empty())
    return static_cast<std::int64_t>(i) + (packets_[i].carriesPackedB ? 1 : 0);
  std::int64_t display = displayOfDecode_[i];
  if (display < 0 || !packets_[i].keepsLeadingB) return display;
  for (std::size_t j = i + 1; j < packets_.size() && packets_[j].bFrame; ++j)
    if (displayOfDecode_[j] >= 0) display = std::min(display, displayOfDecode_[j]);
  return display;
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
  for (std::size_t j = i; j-- > 0;) {
    const PacketInfo& p = packets_[j];
    // A PES header whose time was garbled (placed anew) names no place.
    if (guessesUnsure_ && p.placed && p.filePts != AV_NOPTS_VALUE) continue;
    if (p.pos >= 0 && p.fileDts != AV_NOPTS_VALUE && ++starts == kSeekLeadingStarts) return p.dts;
  }
  // Near the file's start: from its first packet.
  return starts > 0 ? packets_.front().dts : AV_NOPTS_VALUE;
}

std::size_t keyPlaceBefore(const std::vector<KeyFrame>& keys, std::int64_t target) {
  const auto after = std::upper_bound(keys.begin(), keys.end(), target,
                                      [](std::int64_t t, const KeyFrame& k) { return t < k.display; });
  return after == keys.begin() ? 0 : static_cast<std::size_t>(after - keys.begin()) - 1;
}

std::size_t FrameIndex::keyBefore(std::int64_t target) const { return keyPlaceBefore(keys_, target); }

std::int64_t FrameIndex::keyDisplayOf(const AVPacket* p, std::size_t likely) const {
  if (!(p->flags & AV_PKT_FLAG_KEY)) return -1;
  if (!byFileTimes_.empty()) {
    const std::int64_t i = packetOf(p, std::min(likely, packets_.size()));
    // One known by its place alone is the scan's packet there only where
    // its size and byte position say so too.
    if (i < 0 || (p->pts == AV_NOPTS_VALUE && !readAsScanned(p, static_cast<std::size_t>(i)))) return -1;
    for (const KeyFrame& k : keys_)
      if (k.packet == static_cast<std::size_t>(i)) return k.display;
    return -1;
  }
  const std::int64_t ident = timestampMode_ ? p->pts : p->dts;
  if (ident == AV_NOPTS_VALUE) return -1;
  for (const KeyFrame& k : keys_)
    if (k.ident == ident) return k.display;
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

bool FrameIndex::readAsScanned(const AVPacket* p, std::size_t place) const {
  if (place >= packets_.size()) return false;
  const PacketInfo& scanned = packets_[place];
  return p->size == scanned.size && (p->pos < 0 || scanned.pos < 0 || p->pos == scanned.pos);
}

void FrameIndex::startAsScanned(AVPacket* p, std::size_t place) const {
  if (place >= packets_.size()) return;
  const PacketInfo& scanned = packets_[place];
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
