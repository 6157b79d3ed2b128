// The index of a video's frames, built once by reading every packet of the
// video stream before playback (Connect, on the controlling thread) and
// read-only from then on, by the streaming thread: the packets in decode
// order with their times and flags, how frames are numbered (by
// presentation time, or counted in decode order), how many the file shows,
// and the keyframes that decoding can start from. Where the file's times
// jump back (recordings joined end to end) the index's times run on past
// them, and packets are told apart by their byte positions as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/picture_order.h"
#include "platform/media/stray_packets.h"

struct AVFrame;
struct AVStream;
struct AVPacket;

namespace media {

class VideoInput;

struct PacketInfo {
  // The index's times: the file's, but after a jump back of the times (two
  // recordings joined), which the index moves on past the times before it
  // (see unwrapJumpsBack).
  std::int64_t pts;
  std::int64_t dts;
  bool key;            // flagged as a keyframe by the demuxer
  bool shown;          // not marked to be discarded (the part an edit list hides)
  bool bFrame;         // a bidirectionally predicted picture, as the codec's headers say
  bool keepsLeadingB;  // a keyframe whose following B-frames the decoder keeps
  // A keyframe whose packet also carries a packed B-frame of the group
  // before, shown before it.
  bool carriesPackedB;
  // A keyframe that decoding can start from: one whose header is intact,
  // where the codec has one to check (a damaged packet may read as one).
  bool startsDecoding;
  // No frame: a fragment split off one, or a time given twice, or garbled
  // where its place gives it none (see stray_packets.h).
  bool setAside = false;
  // The times the demuxer gives the packet, and its byte position (-1 when
  // unknown): what tells a packet read again apart.
  std::int64_t filePts = 0;
  std::int64_t fileDts = 0;
  std::int64_t pos = -1;
  int size = 0;  // its bytes
  // Marked damaged by the demuxer: a transport stream's error flag, or a
  // break in its count of transport packets (one lost).
  bool corrupt = false;
  // Without a presentation time in the file, or with one garbled out of its
  // place: `pts` is the one its place gives it (see placed_times.h).
  bool placed = false;
  // MPEG-1/2: its picture's place in display order within its group of
  // pictures, as the picture header gives it; -1 where none was read.
  int temporalReference = -1;
  // H.264: a keyframe whose recovery point counts frames before a decoding
  // begun at it makes a picture (see recoveryFrameCount): that count; 0 for
  // any other packet.
  int recoveryCount = 0;
  // H.264, once such a keyframe was read: a reference picture, which those
  // frames are counted in (see holdsReferencePicture).
  bool reference = true;
};

// A keyframe where decoding can start: its display index and the timestamp
// handed to the demuxer to get there.
struct KeyFrame {
  std::int64_t display;
  std::int64_t seekTs;
  std::int64_t ident;  // the pts (timestamp mode) or dts (count mode) that identifies it
  // Its decode timestamp, for demuxers that search by it, when seekTs is its
  // presentation timestamp; AV_NOPTS_VALUE when there is none.
  std::int64_t decodeTs;
  std::size_t packet = 0;  // its place in decode order
  std::int64_t pos = -1;   // its byte position, where keyframes are sought by it
  // Sought by its byte position: the file's times jump back or are none,
  // or the keyframe's time is the one its place gave it (see placed_times.h).
  bool byBytePosition = false;
  // The latest frame shown after it whose packet comes before it in the
  // file, else -1: a decoding begun at it cannot make that frame, the
  // keyframe before can (see FrameIndex::latestShownAfterFromBefore).
  std::int64_t shownAfterFromBefore = -1;
};

// The place in `keys` of the last keyframe at or before display index
// `target` (0 when none is).
std::size_t keyPlaceBefore(const std::vector<KeyFrame>& keys, std::int64_t target);

class FrameIndex {
 public:
  // Reads every packet of the input's video stream once, leaving the
  // demuxer at the end of the file; `scratch` is a packet to read into.
  void scan(VideoInput& input, AVPacket* scratch);

  const std::vector<PacketInfo>& packets() const { return packets_; }
  // By display index.
  const std::vector<KeyFrame>& keys() const { return keys_; }
  // The first keyframe's frame; past the last frame where the file has no
  // keyframe (its frames come from a decoding of its start).
  std::int64_t firstKeyDisplay() const { return keys_.empty() ? frameCount_ : keys_.front().display; }
  std::int64_t frameCount() const { return frameCount_; }
  // Whether a frame can be found again by its number: the numbering holds
  // for the whole file, and the input can seek.
  bool seekable() const { return seekable_; }
  bool timestampMode() const { return timestampMode_; }
  // Whether the frames shown before the first keyframe's come from a
  // decoding begun at the file's first packet: an HEVC file whose start
  // makes pictures of packets before its first keyframe (see
  // file_start.h; HEVC's decoder makes one of each picture it has the
  // parameter sets for, the references it misses drawn grey, and FFmpeg
  // shows them), or an MPEG-1/2 one (damage turned the first I-picture's
  // coding type to another, and the demuxer flags it no keyframe), numbered
  // by times or by the packets' places in display order. Elsewhere the
  // first keyframe's frame stands in for them.
  bool startDecodesBeforeKeys() const { return startDecodesBeforeKeys_; }
  // Count mode: the frame that is the second picture a decoding from the
  // file's first packet hands out of packet madeUpAfter() (MPEG-1/2's
  // decoder shows a reference it made up for that packet's picture, see
  // file_start.h); -1 and SIZE_MAX where none is.
  std::int64_t madeUpFrame() const { return madeUpFrame_; }
  std::size_t madeUpAfter() const { return madeUpAfter_; }
  bool fragmentsSetAside() const { return fragmentsSetAside_; }
  // The times jump back somewhere in the file: the keyframes are sought by
  // their byte positions, since their times do not tell them apart.
  // So does a stream without any times (a raw H.264 or HEVC stream), and
  // one counted whose times are the demuxer's guesses (findsByPosition).
  bool seeksByBytePosition() const { return jumpsBack_ || bytePositionsOnly_ || findsByPosition_; }
  // Count mode where the file keeps no times (a raw MPEG-1/2/4 stream): the
  // demuxer's guesses at the decode times differ with where reading began
  // (before the first sequence header it guesses another frame rate), so a
  // packet read again is known by its byte position, which each packet
  // has its own of.
  bool findsByPosition() const { return findsByPosition_; }
  // The scan's place of packet `p`, known by its byte position and keyframe
  // flag; -1 where no packet of the scan starts there.
  std::int64_t packetAtPosition(const AVPacket* p) const;
  // Whether packets on their way into the decoder take the index's times
  // (restampTimes): where these differ from the file's, packets are set
  // aside, or pictures without a time were placed.
  bool restampsTimes() const {
    return timestampMode_ && (jumpsBack_ || fragmentsSetAside_ || timesPlaced_);
  }
  // Pictures without a presentation time in the file were given one by
  // their places (see placed_times.h).
  bool timesPlaced() const { return timesPlaced_; }
  // Pictures share PESes and the demuxer's guesses at the times of those
  // that start none ran off (a program stream's damage): the average frame
  // rate FFmpeg measured from them is off as well, and the stream headers'
  // rate is the video's.
  bool guessedTimesRanOff() const { return guessesUnsure_; }
  // Count mode with a known display order: the display index of each
  // packet in decode order (-1 for one not shown); empty otherwise.
  const std::vector<std::int64_t>& displayOfDecode() const { return displayOfDecode_; }

  // The place in keys() of the last keyframe at or before display index
  // `target` (0 when none is).
  std::size_t keyBefore(std::int64_t target) const;
  // Identifies a keyframe packet; -1 when it is not one of the index's.
  // `likely`: the packet's place in decode order where the reader knows it
  // (see packetOf); a keyframe without a time of its own is known so, or by
  // its byte position and size.
  std::int64_t keyDisplayOf(const AVPacket* p, std::size_t likely = SIZE_MAX) const;
  // Sought into the middle of a pack, an MPEG program stream's demuxer
  // hands out first the tail of the picture before a keyframe, with the
  // times the pack's PES header gives the keyframe (the first picture that
  // starts in it), then the keyframe whole without a presentation time. The
  // place in decode order of the keyframe whose times `p` so bears (a
  // packet shorter than it, not flagged as a keyframe): the packet read
  // next is likely that one. -1 for any other packet.
  std::int64_t keyWhoseTimesItBears(const AVPacket* p) const;
  // The place in decode order of a packet read from the file, by its times
  // and, where those are given to several packets, its byte position, else
  // the place `likely` (the one after the packet read before); -1 when it
  // is none of the index's.
  std::int64_t packetOf(const AVPacket* p, std::size_t likely) const;
  // Timestamp mode: gives a packet read from the file the index's times,
  // and no time when it is set aside (no frame), so that the decoder hands
  // them on to its picture; the file's times are left where the packet is
  // not found. Returns the packet's place as packetOf does.
  std::int64_t restampTimes(AVPacket* p, std::size_t likely) const;
  // Whether a packet read from the file is the one the scan read at
  // `place` in decode order, as far as its size and byte position tell. The
  // same demuxer reads the same file the same way: a packet it now leaves
  // out or cuts short is one it could not allocate for.
  bool readAsScanned(const AVPacket* p, std::size_t place) const;
  // Gives the first packet read after a seek, the scan's packet at `place`,
  // the bytes the scan read. In an MPEG transport or program stream the
  // parser that splits H.264 and HEVC into packets gives the zero byte that
  // may open a start code to the packet before it when it reads on, but
  // leaves it on the first packet after a seek. A whole packet decodes
  // alike either way; a damaged one need not (the decoder reads on past a
  // slice cut short by how its bytes lie in memory), so such leading zeros
  // are dropped, into a buffer of the packet's own. Left as read where the
  // bytes before the start code are not zeros, or memory runs out. The
  // packet gets the times the scan read: after a seek into an MPEG program
  // stream the demuxer may give it none, or guess them otherwise (see
  // keyWhoseTimesItBears).
  void startAsScanned(AVPacket* p, std::size_t place) const;
  // The display index of a presentation time (the nearer neighbour for a
  // time the index does not hold); -1 past the last.
  std::int64_t displayOfPts(std::int64_t pts) const;
  // The frame's time in seconds from the first frame.
  double sampleTimeOf(std::int64_t index, double fps, double timeBase) const;

 private:
  // The display index of the keyframe whose packet is at `place` in decode
  // order; -1 where none is.
  std::int64_t keyDisplayAtPacket(std::size_t place) const;
  // A keyframe packet known by its times (or, where frames are found by
  // byte position, by that); -1 where they name none.
  std::int64_t keyDisplayByTimes(const AVPacket* p, std::size_t likely) const;
  std::vector<std::int64_t> timesFromPlaces(const AVStream* st, double step, const PictureParser& pictures,
                                            bool sharedPes, bool allDts, double* placingStep);
  void findKeyFrames(const VideoInput& input, bool sharedPes);
  void orderByFileTimes();
  void setAsideWhatTheStartMakesNoPictureOf(const std::vector<std::size_t>& places);
  void giveSplitSlicesTheirTimes(const std::vector<PictureHeader>& headers);
  void countMadeUpPicture(std::size_t after);
  void setAsidePiecesWithoutPicture(const std::vector<PictureHeader>& headers);
  void setPiecesAside(const std::vector<PictureHeader>& headers);
  std::vector<bool> setAsideWithoutPicture(const std::vector<PictureHeader>& headers, bool onlyPlaced);
  void sortShownTimes();
  void takePiecesBack();
  std::vector<std::int64_t> placesInDisplayOrder(const PictureParser& pictures) const;
  void unwrapJumpsBack(double step, bool bytePositions);
  std::vector<std::int64_t> placeUntimed(double step, const PictureParser& pictures) const;
  std::vector<bool> setAsideOffGrid(double stepHint, const std::vector<std::int64_t>& placed,
                                    const PictureParser& pictures);
  void placeGarbledTimes(const std::vector<bool>& garbled, const std::vector<std::int64_t>& placed,
                         double step, const PictureParser& pictures);
  void takePlacedTimes(const std::vector<std::int64_t>& placed, bool bytes);
  bool presentationTimesTellFramesApart();
  void setFragmentsAside();
  bool decodeTimesTellPacketsApart() const;
  bool positionsIncrease() const;
  bool seekGuessesTimes(VideoInput& input, AVPacket* packet) const;
  std::int64_t placeAtPosition(std::int64_t pos) const;
  std::vector<std::int64_t> shownOrder(const std::vector<std::int64_t>& display) const;
  std::int64_t countModeKeyDisplay(std::size_t i) const;
  std::int64_t firstFrameMade(std::size_t key, std::int64_t display) const;
  std::int64_t latestShownAfterFromBefore(std::size_t i, std::int64_t display) const;
  std::int64_t leadingSeekTime(std::size_t i, bool sharedPes) const;

  std::vector<PacketInfo> packets_;      // decode order
  std::vector<std::int64_t> sortedPts_;  // display order (timestamp mode)
  std::vector<KeyFrame> keys_;
  std::vector<std::int64_t> displayOfDecode_;
  // Places in decode order sorted by the file's (dts, pts): finds packets.
  std::vector<std::size_t> byFileTimes_;
  bool timestampMode_ = false;   // frames are identified by their pts
  bool fragmentsSetAside_ = false;  // packets without a pts are no frames (setFragmentsAside)
  bool countMode_ = false;       // frames are counted from a keyframe found by dts
  bool jumpsBack_ = false;       // the index's times differ from the file's (unwrapJumpsBack)
  bool timesPlaced_ = false;     // pictures without a time were placed (takePlacedTimes)
  bool bytePositionsOnly_ = false;  // no times in the file: keyframes sought by byte position
  bool findsByPosition_ = false;    // count mode on guessed times: packets known by byte position
  // Pictures share PESes and the demuxer's guesses at the times of those
  // that start none ran off (their decode times fall): only the PES
  // headers' times are the file's (see scan).
  bool guessesUnsure_ = false;
  // Where the demuxer's guesses ran off, the packets set aside as pieces
  // without a picture header, which take no place among the frames
  // (setPiecesAside); empty elsewhere. Only while scanning.
  std::vector<bool> piecesAside_;
  // The H.264 packets without a slice whose times went to the slices after
  // them (giveSplitSlicesTheirTimes), which take no place among the frames
  // either; empty where there are none. Only while scanning.
  std::vector<bool> splitAside_;
  std::int64_t frameCount_ = 0;
  bool seekable_ = false;
  bool startDecodesBeforeKeys_ = false;
  std::int64_t madeUpFrame_ = -1;
  std::size_t madeUpAfter_ = SIZE_MAX;
};

}  // namespace media
