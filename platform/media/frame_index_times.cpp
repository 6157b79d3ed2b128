// Mends the packets' times before they number frames (see frame_index.h):
// recordings joined end to end, times damage garbled, pictures without a
// time placed by their places in the file, and the packets that make no
// picture (pieces damage left, a start no decoding makes a picture of) set
// aside.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/frame_index.h"
#include "platform/media/picture_order.h"
#include "platform/media/placed_times.h"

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
// At most one timed packet in this many may lack a byte position: where
// more do (the pictures of a program stream that share a PES), the
// positions do not find the packets again.
constexpr std::size_t kPositionlessShare = 16;

std::int64_t middleOf(std::vector<std::int64_t> times) {
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  return *middle;
}

}  // namespace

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
  // The places of the packets with a decode time and a byte position. One
  // with a time and without a position of its own (the rest of a picture
  // that a garbled transport packet split off under a PES header of its
  // own) is found again by its order, as any such packet is: it tells no
  // jump, and takes its run's times.
  std::vector<std::size_t> timed;
  std::size_t withoutPosition = 0;
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    if (p.fileDts == AV_NOPTS_VALUE) continue;
    if (p.pos < 0) ++withoutPosition;
    else timed.push_back(i);
  }
  if (withoutPosition * kPositionlessShare > timed.size()) return;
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
    for (std::size_t i = timed[t]; i < packets_.size(); ++i) {
      PacketInfo& p = packets_[i];
      if (p.fileDts == AV_NOPTS_VALUE) continue;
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
  const auto dtsOf = [this](std::size_t j) {
    return packets_[j].dts == AV_NOPTS_VALUE ? kNoTime : packets_[j].dts;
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
    const bool dtsGarbled = garbled[i] && (p.dts == p.pts || !decodeTimeInOrder(packets_.size(), i, dtsOf));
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
  // Where the demuxer's guesses ran off (guessesUnsure_), a packet that
  // starts no PES has no time of its own, shown or not, nor has a packet
  // not shown without a picture header (the piece a recording cut
  // mid-picture begins with carries the time of the picture that starts
  // after it in its PES): the packets before the first keyframe that no
  // decoding makes a picture of hold such times, and must not place the
  // pictures after them.
  const std::vector<PictureHeader>& pictureHeaders = pictures.headers();
  const auto noTimeOfItsOwn = [&](std::size_t i) {
    const bool hiddenPiece = !packets_[i].shown && i < pictureHeaders.size() && pictureHeaders[i].noPicture;
    return guessesUnsure_ && (packets_[i].pos < 0 || hiddenPiece);
  };
  std::vector<std::size_t> firstOfTwo;
  bool any = false;
  for (std::size_t i = 0; i < packets_.size(); ++i) {
    const PacketInfo& p = packets_[i];
    const bool repeat = i > 0 && p.pos >= 0 && p.pos == packets_[i - 1].pos &&
                        p.filePts == packets_[i - 1].filePts &&
                        (p.fileDts == packets_[i - 1].fileDts || p.filePts != AV_NOPTS_VALUE);
    untimed[i] = p.shown && (p.pts == AV_NOPTS_VALUE || repeat || noTimeOfItsOwn(i));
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
      if (untimed[i] || noTimeOfItsOwn(i) || packets_[i].pts == AV_NOPTS_VALUE) continue;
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
    const bool none = untimed[i] || noTimeOfItsOwn(i) || (i < piecesAside_.size() && piecesAside_[i]);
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

}  // namespace media
