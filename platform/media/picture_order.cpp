#include "platform/media/picture_order.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/key_frame_header.h"
#include "platform/media/placed_times.h"
#include "platform/media/random_access.h"
#include "platform/media/slice_heads.h"
#include "platform/media/stray_packets.h"
#include "platform/media/vop_coding.h"

namespace media {

namespace {

// How many start codes followed by `code` the packet holds, counted up to
// `upTo`: picture headers, which a packet of damaged or missing data lacks.
// Stopping there spares reading the rest of every large packet when the
// file is indexed.
int countStartCodes(const AVPacket* p, std::uint8_t code, int upTo) {
  if (!p->data || p->size < 4) return 0;
  const std::uint8_t* d = p->data;
  int count = 0;
  for (int i = 0; i + 3 < p->size && count < upTo; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == code) ++count;
  return count;
}

// Whether the B-pictures right after this keyframe are decoded, not dropped,
// when decoding starts here: MPEG-1/2 decode them when the group-of-pictures
// header marks the group closed; the MPEG-4 decoder always drops them.
bool groupIsClosed(const AVPacket* p) {
  if (!p->data || p->size < 8) return false;
  const std::int64_t end = static_cast<std::int64_t>(p->size) - 8;
  for (std::int64_t i = 0; i <= end; ++i) {
    const std::uint8_t* b = p->data + i;
    if (b[0] != 0 || b[1] != 0 || b[2] != 1) continue;
    if (b[3] == 0x00) return false;  // a picture without a group header before it
    // Group header: a 25-bit time code, then the closed-group bit.
    if (b[3] == 0xB8) return (b[7] & 0x40) != 0;
  }
  return false;
}

// The place of the packet's first MPEG-1/2 picture header, the coding type
// it gives (any of 0 to 7) and its temporal reference (the ten bits after
// its start code); -1 for each where it holds none.
struct FirstPictureHeader {
  int at = -1;
  int coded = -1;
  int temporalReference = -1;
};

FirstPictureHeader firstPictureHeader(const AVPacket* p) {
  if (!p->data || p->size < 6) return {};
  const std::uint8_t* d = p->data;
  const int size = p->size;
  int i = 0;
  while (i + 3 < size && !(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00)) ++i;
  if (i + 5 >= size) return {};
  return {i, (d[i + 5] >> 3) & 7, (d[i + 4] << 2) | (d[i + 5] >> 6)};
}

// The picture type FFmpeg's MPEG-1/2 decoder takes for the packet's first
// picture header: the coded one where it is I, P or B; else (damage garbled
// it), where a picture coding extension follows the header before its
// slices, the one the decoder guesses from that extension's motion codes: a
// backward code of 15 in both directions is no B-picture (an I-picture
// where the forward codes are 15 too, else a P-picture), any other a
// B-picture. AV_PICTURE_TYPE_NONE where the packet tells none of these.
int decodedPictureType(const AVPacket* p) {
  const FirstPictureHeader header = firstPictureHeader(p);
  if (header.at < 0) return AV_PICTURE_TYPE_NONE;
  const std::uint8_t* d = p->data;
  const int size = p->size;
  int i = header.at;
  const int coded = header.coded;
  if (coded >= AV_PICTURE_TYPE_I && coded <= AV_PICTURE_TYPE_B) return coded;
  for (i += 4; i + 3 < size; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const std::uint8_t code = d[i + 3];
    // A slice, or the next picture's headers: the picture went without one.
    if (code < 0xB0 || code == 0xB3 || code == 0xB8) return AV_PICTURE_TYPE_NONE;
    if (code != 0xB5 || i + 6 >= size || (d[i + 4] >> 4) != 0x8) continue;
    // After the extension's identifier, four 4-bit codes: forward
    // horizontal and vertical, then backward.
    const int forward[2] = {d[i + 4] & 15, d[i + 5] >> 4};
    const int backward[2] = {d[i + 5] & 15, d[i + 6] >> 4};
    if (backward[0] != 15 || backward[1] != 15) return AV_PICTURE_TYPE_B;
    return forward[0] == 15 && forward[1] == 15 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
  }
  return AV_PICTURE_TYPE_NONE;
}

// Whether FFmpeg's MPEG-1/2 decoder gives the packet up before it starts
// the picture of its first picture header: the first slice after that
// header (and its extensions and user data) names a row below the
// picture's `rows` of macroblocks (damage made a slice start code of the
// coding extension's, say). The decoder stops reading the packet there and
// makes no picture of it. `rows` is the most a picture of the video's
// height has (an interlaced sequence's count, as large as a progressive
// one's or larger); a field picture's rows count twice, so that a slice
// below these rows lies below any picture's.
bool firstSliceBelowPicture(const AVPacket* p, int rows) {
  if (!p->data || p->size < 4 || rows <= 0) return false;
  const std::uint8_t* d = p->data;
  const int size = p->size;
  int i = 0;
  while (i + 3 < size && !(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00)) ++i;
  for (i += 4; i + 3 < size; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const std::uint8_t code = d[i + 3];
    if (code == 0xB5 || code == 0xB2) continue;  // an extension, user data
    return code >= 0x01 && code <= 0xAF && code - 1 >= rows;
  }
  return false;
}

// Picture types: a B-picture is shown as it is decoded; a reference picture
// is held back until the next reference picture comes. A packet whose header
// could not be read counts as a B-picture when that keeps the run of
// B-pictures around it within the longest run seen elsewhere (the encoder's
// pattern), else as a reference picture; one that makes no picture holds
// nothing back, and takes its place as a B-picture would.
std::vector<std::int64_t> orderByPictureTypes(const std::vector<PictureHeader>& headers,
                                              const std::vector<bool>& keys) {
  const std::size_t n = headers.size();
  auto knownB = [&](std::size_t i) { return headers[i].known && headers[i].bFrame; };
  std::size_t longestRun = 0;
  for (std::size_t i = 0, run = 0; i < n; ++i) {
    run = knownB(i) ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  std::vector<bool> isB(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (headers[i].known || headers[i].noPicture) {
      isB[i] = headers[i].bFrame || headers[i].noPicture;
      continue;
    }
    if (keys[i]) continue;
    std::size_t before = 0, after = 0;
    while (before < i && knownB(i - 1 - before)) ++before;
    while (i + 1 + after < n && knownB(i + 1 + after)) ++after;
    isB[i] = before + 1 + after <= longestRun;
  }
  std::vector<std::int64_t> display(n, -1);
  std::int64_t next = 0;
  std::size_t held = n;  // the reference picture waiting to be shown
  for (std::size_t i = 0; i < n; ++i) {
    if (isB[i]) {
      display[i] = next++;
      continue;
    }
    if (held < n) display[held] = next++;
    held = i;
  }
  if (held < n) display[held] = next++;
  return display;
}

// Ranks the pictures [begin, end) of one run of picture order counts. When
// some headers could not be read, the counts that were read show the
// encoder's step, and the missing packets take the places left free, so
// that every picture read keeps its place; a keyframe that opens the run
// (its IDR picture) is shown first. Without such a step, a missing packet
// is shown right after the pictures decoded before it.
void rankOrderCounts(const std::vector<PictureHeader>& headers, const std::vector<bool>& keys,
                     std::size_t begin, std::size_t end, std::vector<std::int64_t>* display) {
  const std::size_t n = end - begin;
  const std::int64_t lead = keys[begin] && !headers[begin].known ? 1 : 0;
  std::vector<std::size_t> known;
  for (std::size_t i = begin; i < end; ++i)
    if (headers[i].known) known.push_back(i);
  std::stable_sort(known.begin(), known.end(), [&](std::size_t a, std::size_t b) {
    return headers[a].orderCount < headers[b].orderCount;
  });
  std::vector<std::int64_t> slot(n, -1);
  bool placed = false;
  if (known.size() < n && known.size() > 1) {
    std::int64_t step = 0;
    bool distinct = true;
    for (std::size_t k = 1; k < known.size(); ++k) {
      const std::int64_t d = headers[known[k]].orderCount - headers[known[k - 1]].orderCount;
      distinct = distinct && d > 0;
      step = std::gcd(step, d);
    }
    const std::int64_t base = headers[known.front()].orderCount;
    if (distinct && step > 0 &&
        lead + (headers[known.back()].orderCount - base) / step < static_cast<std::int64_t>(n)) {
      for (std::size_t i : known) slot[i - begin] = lead + (headers[i].orderCount - base) / step;
      placed = true;
    }
  }
  if (!placed) {
    // The counts read give the order; a picture whose header could not be
    // read is taken to be shown right after those decoded before it.
    std::vector<std::size_t> order = known;
    for (std::size_t i = begin; i < end; ++i) {
      if (headers[i].known) continue;
      std::size_t at = 0;
      for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] < i) at = k + 1;
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), i);
    }
    for (std::size_t k = 0; k < order.size(); ++k)
      slot[order[k] - begin] = static_cast<std::int64_t>(k);
  }
  std::vector<bool> used(n, false);
  for (std::int64_t s : slot)
    if (s >= 0) used[static_cast<std::size_t>(s)] = true;
  std::size_t free = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (slot[j] < 0) {
      while (used[free]) ++free;
      used[free] = true;
      slot[j] = static_cast<std::int64_t>(free);
    }
    (*display)[begin + j] = static_cast<std::int64_t>(begin) + slot[j];
  }
}

// Picture order counts restart at IDR pictures: a keyframe whose count (or,
// where its header could not be read, the next count read) is not above
// every count since the last restart begins a new run, shown after the
// whole run before it.
std::vector<std::int64_t> orderByOrderCount(const std::vector<PictureHeader>& headers,
                                            const std::vector<bool>& keys) {
  const std::size_t n = headers.size();
  std::vector<std::int64_t> display(n, -1);
  std::size_t begin = 0;
  bool any = false;
  std::int64_t highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (any && keys[i]) {
      std::size_t next = i;
      while (next < n && !headers[next].known) ++next;
      if (next < n && headers[next].orderCount <= highest) {
        rankOrderCounts(headers, keys, begin, i, &display);
        begin = i;
        any = false;
      }
    }
    if (!headers[i].known) continue;
    highest = any ? std::max(highest, headers[i].orderCount) : headers[i].orderCount;
    any = true;
  }
  if (n > 0) rankOrderCounts(headers, keys, begin, n, &display);
  return display;
}

// The bytes of each unit's length in HEVC packets framed so (MP4,
// Matroska: the stream's configuration record says how many); 0 for a
// stream of start codes, or another codec.
int hevcUnitLengthSize(const AVCodecParameters* par) {
  constexpr int kRecordSize = 23;  // up to the count of parameter set arrays
  if (par->codec_id != AV_CODEC_ID_HEVC || !par->extradata || par->extradata_size < kRecordSize ||
      par->extradata[0] != 1)
    return 0;
  return (par->extradata[21] & 3) + 1;
}

}  // namespace

PictureParser::PictureParser(const AVCodecParameters* par, double step, bool timesInPacketHeaders)
    : par_(par),
      codec_(par->codec_id),
      mbRows_(par->height > 0 ? 2 * ((par->height + 31) / 32) : 0),
      timesInPacketHeaders_(timesInPacketHeaders),
      step_(step),
      unitLengthSize_(hevcUnitLengthSize(par)),
      keeps_(timesInPacketHeaders || unitLengthSize_ > 0),
      lastPts_(AV_NOPTS_VALUE) {
  const bool types = codec_ == AV_CODEC_ID_MPEG4 || codec_ == AV_CODEC_ID_MPEG1VIDEO ||
                     codec_ == AV_CODEC_ID_MPEG2VIDEO;
  const bool counts = codec_ == AV_CODEC_ID_H264 || codec_ == AV_CODEC_ID_HEVC;
  if (!types && !counts) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    if (desc && !(desc->props & AV_CODEC_PROP_REORDER)) ordering_ = PictureOrdering::Decode;
    return;
  }
  parser_ = av_parser_init(codec_);
  if (!parser_) return;
  parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  ctx_ = avcodec_alloc_context3(nullptr);
  if (!ctx_ || avcodec_parameters_to_context(ctx_, par) < 0) {
    avcodec_free_context(&ctx_);
    av_parser_close(parser_);
    parser_ = nullptr;
    return;
  }
  ordering_ = types ? PictureOrdering::PictureTypes : PictureOrdering::OrderCount;
  reading_ = codec_ != AV_CODEC_ID_HEVC;
  if (codec_ == AV_CODEC_ID_MPEG4)
    vops_ = std::make_unique<VopCodingReader>(par->extradata, par->extradata_size > 0 ? par->extradata_size : 0);
}

PictureParser::~PictureParser() {
  releaseKept();
  if (parser_) av_parser_close(parser_);
  avcodec_free_context(&ctx_);
}

// A packet without a time, or with one far from the time before it: half
// the far-off distance of stray_packets.h, so that a time garbled there is
// seen (at itself, or at the packet after it) even where the frame rate the
// container states is up to twice the times' own.
bool PictureParser::wantsOrder(const AVPacket* p) const {
  if (p->pts == AV_NOPTS_VALUE) return true;
  return lastPts_ != AV_NOPTS_VALUE && step_ > 0 &&
         std::abs(static_cast<double>(p->pts) - static_cast<double>(lastPts_)) > kFarOffFrames / 2 * step_;
}

void PictureParser::keep(const AVPacket* p) {
  // Elsewhere only the file's first packets are kept: a stream copied from
  // a start time may leave its first B-frames without a time (one shown
  // before that start), and their order counts run on from the packets
  // before them, which the file cannot restart from. Where units come with
  // their lengths (MP4, Matroska), only what the parser reads of each
  // packet is kept: a time garbled far off there is placed by the order
  // counts of the packets before it too, and whole packets held would keep
  // the demuxer's buffers.
  if (!keeps_ && headers_.size() > kAnchorWindow) {
    releaseKept();
    return;
  }
  if (kept_.size() >= kAnchorWindow) {
    av_packet_free(&kept_.front());
    kept_.pop_front();
    ++keptFrom_;
  }
  AVPacket* ref = unitLengthSize_ > 0 ? sliceHeadsOf(p, unitLengthSize_) : av_packet_clone(p);
  if (!ref) {
    // Without it, the packets kept no longer run up to the next one.
    releaseKept();
    keptFrom_ = headers_.size();
    return;
  }
  kept_.push_back(ref);
}

void PictureParser::releaseKept() {
  for (AVPacket*& p : kept_) av_packet_free(&p);
  kept_.clear();
}

PictureHeader PictureParser::read(const AVPacket* p) {
  const std::size_t place = headers_.size();
  headers_.emplace_back();
  keys_.push_back((p->flags & AV_PKT_FLAG_KEY) != 0);
  if (parser_ && !reading_) {
    if (!wantsOrder(p)) {
      lastPts_ = p->pts;
      keep(p);
      return headers_.back();
    }
    // From the last keyframe kept on (the order counts restart there), else
    // from the first packet kept.
    reading_ = true;
    std::size_t from = 0;
    for (std::size_t k = 0; k < kept_.size(); ++k)
      if (kept_[k]->flags & AV_PKT_FLAG_KEY) from = k;
    readFrom_ = kept_.empty() ? place : keptFrom_ + from;
    for (std::size_t k = from; k < kept_.size(); ++k) headers_[keptFrom_ + k] = parse(kept_[k]);
    releaseKept();
  }
  if (p->pts != AV_NOPTS_VALUE) lastPts_ = p->pts;
  headers_.back() = parse(p);
  return headers_.back();
}

PictureHeader PictureParser::parse(const AVPacket* p) {
  PictureHeader h;
  if (!parser_ || !p->data || p->size <= 0) return h;
  std::uint8_t* out = nullptr;
  int outSize = 0;
  parser_->pict_type = AV_PICTURE_TYPE_NONE;
  parser_->output_picture_number = INT_MIN;
  av_parser_parse2(parser_, ctx_, &out, &outSize, p->data, p->size, AV_NOPTS_VALUE,
                   AV_NOPTS_VALUE, 0);
  const bool mpeg12 = codec_ == AV_CODEC_ID_MPEG1VIDEO || codec_ == AV_CODEC_ID_MPEG2VIDEO;
  if (mpeg12 && rateNum_ == 0 && ctx_->framerate.num > 0 && ctx_->framerate.den > 0) {
    rateNum_ = ctx_->framerate.num;
    rateDen_ = ctx_->framerate.den;
  }
  if (ordering_ == PictureOrdering::OrderCount) {
    // The parser leaves the count alone when it finds no slice to read.
    h.known = parser_->output_picture_number != INT_MIN;
    h.orderCount = parser_->output_picture_number;
    // The parser may read a count from a slice cut short, of which the
    // decoder makes no picture.
    if (timesInPacketHeaders_ && holdsNoSlice(par_, p->data, p->size)) {
      h.known = false;
      h.noSlice = true;
    }
    return h;
  }
  // The parser may report the type of an earlier picture for a packet
  // without a picture header of its own. Only MPEG-4 packs two pictures in
  // a packet: elsewhere one header will do.
  const bool mpeg4 = codec_ == AV_CODEC_ID_MPEG4;
  const int pictures = countStartCodes(p, mpeg4 ? 0xB6 : 0x00, mpeg4 ? 2 : 1);
  // MPEG-4 with packed B-frames (two pictures in one packet, the B-frame
  // made while the next, nearly empty packet is decoded) names no picture
  // by its packet.
  if (mpeg4 && pictures > 1) packed_ = true;
  h.carriesPackedB = mpeg4 && pictures > 1;
  h.known = pictures > 0;
  // A VOP the decoder makes no picture of (see vop_coding.h) leaves its
  // reference pictures as they were: like a B-frame it holds no picture
  // back, a frame that brings no picture. With packed B-frames the nearly
  // empty packet after the packed one is a VOP not coded and stands for the
  // B-frame's place; a keyframe keeps its type (decodings start there), and
  // so does the first reference picture after it: taken for a B-frame, it
  // would put the B-frames after it before the keyframe in display order,
  // frames that a decoding started at the keyframe makes otherwise than the
  // decoding running on from the group before, which FFmpeg shows.
  const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
  const bool passedOver = mpeg4 && !vops_->makesPicture(p->data, static_cast<std::size_t>(p->size)) &&
                          !packed_ && !key && !lastReferenceWasKey_;
  // A transport or program stream's packets are cut by FFmpeg's parser at
  // picture starts: one without any is a piece of the picture before it.
  // A packet flagged as a keyframe that starts with a header of the video
  // stream is left as it was read: decodings start there. One that starts
  // with a slice, or with a code of the system layer that damage left in a
  // keyframe, is the rest of that keyframe split off there, flagged as the
  // keyframe was: a piece like any other, of which no picture is made.
  const bool startsGroup = key && keyFrameHeaderIntact(codec_, p->data, p->size);
  h.noPicture = !mpeg4 && !h.known && timesInPacketHeaders_ && !startsGroup;
  // FFmpeg's parser hands on the coded type as it reads; a type damage
  // garbled to none of I, P and B the decoder guesses, and shows the
  // picture in the place of the type it guessed. Where it has nothing to
  // guess from (MPEG-1, or a coding extension lost) it makes no picture of
  // the packet and keeps its reference pictures as they were: the packet
  // holds no picture back, and takes its place as a B-picture would.
  // So too a picture whose first slice lies below the picture: the
  // decoder gives the packet up there.
  int type = parser_->pict_type;
  // FFmpeg's parser reports the type of the last picture header it read in
  // the packet. Where damage broke a B-picture's slices, the parser read on
  // into the next picture and cut the two as one packet; the MPEG-1/2
  // decoder ignores the second header and decodes the slices after it into
  // the first picture, a B-picture it shows at once. A keyframe's packet
  // keeps the parser's type (its group's decodings start there, and show
  // its picture first), but for one that begins with a B-picture's header
  // (a B-picture merged with the keyframe after it, which starts no
  // decoding), as does a reference picture followed by a
  // B-picture (the demuxer guessed its times as a B-picture's, and the
  // index places it by them). A first header whose type damage garbled
  // decides as a lone one would (see decodedPictureType): the decoder
  // ignores the second header whatever became of the first, and where it
  // has no type to guess makes no picture of the packet.
  const FirstPictureHeader first = mpeg12 && h.known ? firstPictureHeader(p) : FirstPictureHeader{};
  if (!startsGroup && first.coded == AV_PICTURE_TYPE_B) type = AV_PICTURE_TYPE_B;
  const bool firstGarbled = !key && first.coded >= 0 && (first.coded < AV_PICTURE_TYPE_I || first.coded > AV_PICTURE_TYPE_B);
  if (!mpeg4 && h.known && (type < AV_PICTURE_TYPE_I || type > AV_PICTURE_TYPE_B || firstGarbled)) {
    const int decoded = decodedPictureType(p);
    type = decoded != AV_PICTURE_TYPE_NONE ? decoded : AV_PICTURE_TYPE_B;
  }
  if (!mpeg4 && h.known && firstSliceBelowPicture(p, mbRows_)) type = AV_PICTURE_TYPE_B;
  h.bFrame = h.known && (type == AV_PICTURE_TYPE_B || passedOver);
  if (!h.bFrame) lastReferenceWasKey_ = key;
  h.keepsLeadingB = !mpeg4 && groupIsClosed(p);
  h.temporalReference = first.temporalReference;
  return h;
}

std::vector<std::int64_t> PictureParser::displayOrder() const {
  std::vector<std::int64_t> display(headers_.size(), -1);
  if (readFrom_ >= headers_.size()) return display;
  const auto from = static_cast<std::ptrdiff_t>(readFrom_);
  const std::vector<std::int64_t> read =
      media::displayOrder(ordering_, std::vector<PictureHeader>(headers_.begin() + from, headers_.end()),
                          std::vector<bool>(keys_.begin() + from, keys_.end()));
  for (std::size_t i = 0; i < read.size(); ++i)
    display[readFrom_ + i] = static_cast<std::int64_t>(readFrom_) + read[i];
  return display;
}

std::vector<std::int64_t> displayOrder(PictureOrdering ordering,
                                       const std::vector<PictureHeader>& headers,
                                       const std::vector<bool>& keys) {
  if (ordering == PictureOrdering::PictureTypes) return orderByPictureTypes(headers, keys);
  if (ordering == PictureOrdering::OrderCount) return orderByOrderCount(headers, keys);
  std::vector<std::int64_t> display(headers.size());
  std::iota(display.begin(), display.end(), std::int64_t{0});
  return display;
}

}  // namespace media
