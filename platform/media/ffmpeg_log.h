// FFmpeg's log, as the program uses it: FFmpeg's messages are printed only
// at the level of failures the program does not report itself (fatal), or
// at the level the environment variable FRAME_ENHANCER_FFMPEG_LOG names
// (quiet, panic, fatal, error, warning, info, verbose, debug, trace, or
// FFmpeg's number); and the messages at error level that a decoder logs on
// its own context (or on its frame threads' copies of it, which carry its
// opaque pointer), and those by which its error concealment says it
// concealed part of a picture, are counted for the decoder, as damage it
// met. Installed once per process; messages come from any thread.
#pragma once

#include <atomic>
#include <cstdint>

struct AVCodecContext;

namespace media {

// Counts the messages at error level, and those of concealment, logged on
// the decoder contexts it is attached to (and on their frame threads'
// copies of them), and keeps the earliest packet they were logged for: the
// caller stamps each packet's place in the context's reordered_opaque
// before sending it, and every frame thread carries the stamp of the packet
// it decodes.
class DecoderLogCounter {
 public:
  DecoderLogCounter();
  ~DecoderLogCounter();
  DecoderLogCounter(const DecoderLogCounter&) = delete;
  DecoderLogCounter& operator=(const DecoderLogCounter&) = delete;

  // Before the context is opened: its threads copy what it carries.
  void attach(AVCodecContext* context);
  std::uint64_t errors() const { return errors_.load(std::memory_order_acquire); }
  // The smallest stamp of a packet a message was counted for since the last
  // forgetPlaces (INT64_MAX for none; an unstamped packet's is INT64_MIN).
  std::int64_t earliestPlace() const { return earliest_.load(std::memory_order_acquire); }
  void forgetPlaces();

  // Counts one message at error level logged on a context whose opaque
  // pointer is `opaque`, where that is a live counter, for the packet
  // stamped `place`.
  static void count(void* opaque, std::int64_t place);

 private:
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::int64_t> earliest_{INT64_MAX};
};

// The log level FFmpeg prints at, from the value of the environment
// variable (null when it is not set).
int ffmpegLogLevel(const char* setting);

// Routes FFmpeg's log through the program's filter (idempotent).
void installFfmpegLog();

}  // namespace media
