// Stream copies of test videos written with FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVPacket;

namespace testvideo {

// Sees each packet read from `input` (in its stream's time base, writable)
// before it is written; may change it, or return false to leave it out.
using PacketEdit = std::function<bool(AVFormatContext* input, AVPacket* packet)>;

// Copies every stream of `in` to `out` without decoding (the streams' side
// data, a display matrix among them, with them), each packet through
// `edit`; `beforeReading`, when given, runs once the output's header is
// written (to seek the input, say). Returns false and a reason in `error` on
// failure.
bool copyStreams(const std::string& in, const std::string& out, const PacketEdit& edit,
                 std::string* error,
                 const std::function<bool(AVFormatContext* input)>& beforeReading = {});

// Moves a time of the video stream by a number of frame durations, given
// the frame it names (counted from the stream's first frame at its frame
// rate, before the move), whether it is a decode time (else a presentation
// time), and its packet's number among the video packets in file order.
using FrameTimeMove = std::function<int(int frame, bool decodeTime, int packet)>;

// Copies every stream of `in` to `out` without decoding, each time of the
// video stream's packets moved by `move`: a camera that stalled, a splice,
// a garbled header. Returns false and a reason in `error` on failure.
bool moveVideoTimes(const std::string& in, const std::string& out, const FrameTimeMove& move,
                    std::string* error);

// Copies every stream of `in` to `out` without decoding, the presentation
// time left out of a reference picture's packet (not a keyframe) once at
// least `every` video packets have passed since the last one left out: a
// transport stream whose PES headers give a time only as often as the
// format asks (every 0.7 s). Returns false and a reason in `error` on
// failure.
bool leaveOutReferenceTimes(const std::string& in, const std::string& out, int every,
                            std::string* error);

// Copies every stream of `in` to `out` without decoding, `frame` shown
// `pause` frame durations later than its place and every frame after it
// 2 * `pause` later: a frame alone between two pauses, as a recorder that
// writes a frame only when the picture changes leaves it. Returns false and
// a reason in `error` on failure.
bool standFrameAlone(const std::string& in, const std::string& out, int frame, int pause,
                     std::string* error);

// Copies every stream of `in` to `out` without decoding, starting at the
// last keyframe of the video at or before `startSeconds`, with all
// timestamps moved so that `startSeconds` becomes 0: the packets before it
// keep negative times, as a stream copy cut at a start time leaves them. MP4
// and MOV then carry an edit list that hides the pictures before the start,
// which the demuxer reads back as packets marked to be discarded. Returns
// false and a reason in `error` on failure.
bool trimByStreamCopy(const std::string& in, const std::string& out, double startSeconds,
                      std::string* error);

// Copies every stream of `in` to `out` without decoding, each packet shown at
// or after `startSeconds`, keyframe or not, with all timestamps moved back by
// `startSeconds`: a stream copy cut at a start time that keeps the frames
// before the first keyframe, which never decode.
// Returns false and a reason in `error` on failure.
bool cutByStreamCopy(const std::string& in, const std::string& out, double startSeconds,
                     std::string* error);

// How a stream copy begins at a start time, as FFmpeg's command line copies
// with `-ss` before its input.
enum class CopyStart {
  // At the first keyframe in file order shown at or after the start: the
  // B-frames decoded after it and shown before it come along (`-c copy`).
  KeyframeAfter,
  // At the first packet in file order shown at or after the start, keyframe
  // or not (`-c copy -copyinkf`).
  AnyPacketAfter,
  // At the keyframe at or before the start, shown at time 0: the B-frames
  // decoded after it and shown before it are raised to time 0 with it, as
  // FFmpeg writes them into Matroska.
  KeyframeBeforeAtZero,
};

// Copies every stream of `in` to `out` without decoding, from where `start`
// says, every later packet in file order with it, all times moved back by
// `startSeconds` (by the keyframe's time for KeyframeBeforeAtZero).
// Returns false and a reason in `error` on failure.
bool copyFromStartTime(const std::string& in, const std::string& out, double startSeconds,
                       CopyStart start, std::string* error);

// The bytes a recording is cut at: a transport packet, a DVD's pack, a
// VCD's or SVCD's sector.
constexpr std::uintmax_t kTransportPacketBytes = 188;
constexpr std::uintmax_t kDvdPackBytes = 2048;
constexpr std::uintmax_t kVcdSectorBytes = 2324;

// Copies the bytes of the transport or program stream `in` from `fraction`
// of its length, rounded down to a whole unit of `unitBytes`, to its end: a
// recording begun in the middle of a broadcast, a DVD's VOB file after the
// first (a title is split into files of 1 GB, wherever a group of pictures
// stands there). Returns false and a reason in `error` on failure.
bool cutRecordingAt(const std::string& in, const std::string& out, double fraction, std::uintmax_t unitBytes,
                    std::string* error);

// Rewrites an AVI of MPEG-4 Part 2 whose B-frames come one at a time as an
// AVI with packed B-frames, as DivX and Xvid write them: each reference
// picture shares its packet with the B-frame decoded after it, the other
// B-frames of that run follow one to a packet, the packet after them holds
// only a picture that is not coded, and the stream's headers name the
// packing. Returns false and a reason in `error` on failure.
bool packBFrames(const std::string& in, const std::string& out, std::string* error);

}  // namespace testvideo
