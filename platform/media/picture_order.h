// The order in which a video's pictures are shown, worked out from the
// headers of its packets in decode order: for containers that keep no
// presentation times (AVI, for one) a picture is named by the packet it was
// decoded from, so a packet that yields no picture leaves a gap in the
// numbering instead of shifting every later picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

struct AVCodecParameters;
struct AVCodecParserContext;
struct AVCodecContext;
struct AVPacket;

namespace media {

class VopCodingReader;

// How a codec's display order follows from its headers.
enum class PictureOrdering {
  Decode,         // shown in decode order: no picture is held back
  PictureTypes,   // MPEG-4 Part 2, MPEG-1/2: a reference picture is shown
                  // after the B-pictures that follow it in decode order
  OrderCount,     // H.264, and HEVC without times: by picture order count,
                  // which restarts at IDR pictures
  Unknown,        // pictures may be reordered in a way not worked out here
};

// What the headers of one packet tell about its picture.
struct PictureHeader {
  bool known = false;          // a picture header was found and read
  // A B-picture (picture-types codecs), as the decoder takes it; also an
  // MPEG-1/2 picture whose garbled coding type leaves the decoder without
  // one, or whose first slice lies below the picture, and an MPEG-4 Part 2
  // VOP that the decoder passes over (see vop_coding.h; not a keyframe nor
  // the first reference picture after one), which it makes no picture of:
  // like a B-picture, it holds no reference picture back.
  bool bFrame = false;
  bool keepsLeadingB = false;  // a keyframe whose following B-pictures the decoder keeps
  // MPEG-4 packed B-frames: the packet carries a second picture, the
  // B-picture decoded after this one and shown before it.
  bool carriesPackedB = false;
  std::int64_t orderCount = 0;  // the picture order count (H.264, HEVC)
  // MPEG-1/2: the temporal reference of the packet's first picture header
  // (its place in display order within its group of pictures); -1 where
  // none was read.
  int temporalReference = -1;
  // MPEG-1/2 cut into packets from a transport or program stream: a packet
  // without a picture header, which FFmpeg's decoder makes no picture of (it
  // reads a slice only after a picture header in the same packet): the tail
  // of a picture that damage split off it, flagged as a keyframe or not,
  // unless it is flagged so and starts with a start code of the video's
  // headers (decodings start there).
  bool noPicture = false;
  // H.264 from a transport or program stream: a packet whose NAL units hold
  // no slice a picture is made of (see holdsNoSlice); its header is not
  // known (a count read from a slice cut short is none of a picture's).
  bool noSlice = false;
};

// Reads the picture headers of a video stream's packets, in decode order,
// and keeps what they tell.
//
// HEVC's order counts are read only where the display order is wanted: in
// a stream whose packets carry presentation times they name the order
// already, and reading every slice header would slow the opening of a long
// video. Such a stream keeps (by reference) its last packets, as many as a
// picture without a time looks back for one with a time (kAnchorWindow),
// where its container may leave times out or carry garbled ones (transport
// and program streams; elsewhere keeping them costs the demuxer its buffers,
// and only the file's first ones are kept: a stream copied from a start
// time may leave a B-frame shown before that start without a time), and
// from the first packet that leaves its time out (a transport or
// program stream needs one only every 0.7 seconds) or whose time lies far
// from the one before it (a time garbled, or a gap) reads their headers
// (from the last keyframe among them, where the order counts restart) and
// every one after them: the pictures there take their places from the
// headers (see placed_times.h, frame_index.h). A raw stream, without
// times, is read whole.
class PictureParser {
 public:
  // `step`: one frame's duration in the stream's time base (0 unknown);
  // `timesInPacketHeaders`: the container may leave times out or garble
  // them (an MPEG transport or program stream).
  PictureParser(const AVCodecParameters* par, double step, bool timesInPacketHeaders);
  ~PictureParser();
  PictureParser(const PictureParser&) = delete;
  PictureParser& operator=(const PictureParser&) = delete;

  // What the packets read so far allow.
  PictureOrdering ordering() const {
    return packed_ ? PictureOrdering::Unknown : reading_ ? ordering_ : PictureOrdering::Unknown;
  }
  // Reads the next packet's header; what it tells now (a packet kept for
  // later is told of only in headers()).
  PictureHeader read(const AVPacket* p);
  // Every packet's header, in decode order.
  const std::vector<PictureHeader>& headers() const { return headers_; }
  // The display index of every packet read, from the headers; -1 for the
  // packets before the first whose header was read (HEVC read from some
  // keyframe on). Not for PictureOrdering::Unknown.
  std::vector<std::int64_t> displayOrder() const;
  // The frame rate the first sequence header read states (MPEG-1/2), as
  // numerator and denominator; {0, 0} where none was read. The rate FFmpeg
  // guesses from the decode times is off where damage left them half a
  // frame apart; the headers' rate is the video's.
  std::pair<int, int> statedRate() const { return {rateNum_, rateDen_}; }

 private:
  PictureHeader parse(const AVPacket* p);
  bool wantsOrder(const AVPacket* p) const;
  void keep(const AVPacket* p);
  void releaseKept();

  const AVCodecParameters* par_;
  PictureOrdering ordering_ = PictureOrdering::Unknown;
  bool packed_ = false;
  int codec_ = 0;
  int mbRows_ = 0;  // the most macroblock rows a picture of the video has (MPEG-1/2)
  bool timesInPacketHeaders_ = false;
  double step_ = 0;
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* ctx_ = nullptr;
  std::unique_ptr<VopCodingReader> vops_;  // MPEG-4 Part 2
  bool lastReferenceWasKey_ = false;       // the last packet not a B-frame was a keyframe
  std::vector<PictureHeader> headers_;
  std::vector<bool> keys_;
  // HEVC with times: whether its headers are being read, from which packet
  // on, the last packets kept (the oldest first) and the place of the
  // first, and the last presentation time seen.
  bool reading_ = true;
  std::size_t readFrom_ = 0;
  int unitLengthSize_ = 0;  // HEVC framed by unit lengths: their bytes; else 0
  bool keeps_ = false;
  std::deque<AVPacket*> kept_;
  std::size_t keptFrom_ = 0;
  std::int64_t lastPts_;
  int rateNum_ = 0, rateDen_ = 0;  // statedRate
};

// The display index of every packet, given its header and keyframe flag in
// decode order. Not for PictureOrdering::Unknown.
std::vector<std::int64_t> displayOrder(PictureOrdering ordering,
                                       const std::vector<PictureHeader>& headers,
                                       const std::vector<bool>& keys);

}  // namespace media
