// The video file being read: the demuxer over it, the video stream chosen
// in it, and for a pipe, socket or character device the reader that keeps
// a read from waiting for ever. Opened on the controlling thread (Load,
// Connect); afterwards read, sought and reopened only on the streaming
// thread. `interrupt` may be called from any thread: a read that waits
// then gives up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/palette_carrier.h"

struct AVCodec;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace media {

class StreamInput;
class VopCodingReader;

class VideoInput {
 public:
  VideoInput();
  ~VideoInput();
  VideoInput(const VideoInput&) = delete;
  VideoInput& operator=(const VideoInput&) = delete;

  // Opens `path` (again, for reopen): false when it cannot be opened or
  // holds no streams FFmpeg can read. A reopen frees the demuxer and with
  // it every AVStream and codec parameters stream() handed out: callers
  // keep copies, never the pointers.
  bool open(const std::string& path);
  bool reopen();
  // The file could not be opened again: nothing can be read from it.
  void breakOff();
  bool broken() const { return broken_; }
  bool isOpen() const { return fc_ != nullptr; }

  // Picks the video stream and its codec; false when there is none to decode
  // (or only an attached picture). Every other stream is discarded.
  bool chooseVideoStream();
  const AVCodec* codec() const { return codec_; }
  AVStream* stream() const;

  // The file's size in bytes now (it may have shrunk since it was opened);
  // -1 where the input does not tell.
  std::int64_t byteSize() const;
  // Whether the demuxer can seek in the input.
  bool canSeek() const;
  // The next packet of the video stream; false at the end or on an error.
  // Flagged as a keyframe only where it can be one (see random_access.h).
  bool readVideoPacket(AVPacket* packet);
  // Whether the last read failed for want of memory, not at the end.
  bool readRanOutOfMemory() const { return readOutOfMemory_; }
  // Seeks the demuxer to the last keyframe at or before `ts` (stream time).
  bool seek(std::int64_t ts);
  // Whether the container lets its times jump (an MPEG transport or program
  // stream) and the demuxer can seek to a byte position in it.
  bool timesMayJumpBack() const;
  // Whether the demuxer can seek to a byte position of the input.
  bool seeksToBytes() const;
  // Whether the file keeps no times at all (an elementary stream): FFmpeg
  // could only estimate its duration from the bit rate, and the packets'
  // times are its guesses from the frame rate, guessed anew from wherever
  // reading starts (from the start read again, or after a seek).
  bool timesAreGuessed() const;
  // Seeks the demuxer to byte position `pos` of the file, where a packet
  // read before started.
  bool seekToByte(std::int64_t pos);

  // Whether a stream input stopped without an end (stalled or failed).
  bool lost() const;
  // Lets a read that waits on a slow input give up (any thread).
  void interrupt() { closing_ = true; }

 private:
  static int interrupted(void* opaque);
  void discardOthers();
  // False where the packet cannot be copied to be changed.
  bool clearBytesPastTheEnd(AVPacket* packet) const;
  // Whether a packet flagged as a keyframe holds a picture a decoding can
  // start at, as far as its bytes tell.
  bool canStartDecoding(const AVPacket* packet);

  std::string path_;
  std::atomic<bool> closing_{false};
  // The reader of a pipe or similar input; freed after fc_, which uses it.
  std::unique_ptr<StreamInput> input_;
  AVFormatContext* fc_ = nullptr;
  int videoIndex_ = -1;
  const AVCodec* codec_ = nullptr;
  bool broken_ = false;
  bool readOutOfMemory_ = false;
  // The bytes at the start of a raw stream read past, from the second open
  // on: the tail of a unit before the first start code.
  std::int64_t skippedBytes_ = 0;
  // MPEG-4 Part 2: the reader of the VOP headers of packets flagged as
  // keyframes.
  std::unique_ptr<VopCodingReader> keyVops_;
  PaletteCarrier palettes_;
};

}  // namespace media
