// Reads a pipe, socket or character device through its own descriptor,
// opened without blocking, so that neither the open nor a read waits for
// ever: a read waits for data at most kInputWaitMs, in short slices that
// also watch `closing`, and then reports an error. An input that gave up
// (or failed) is lost: the source stopped, and the reads that a demuxer
// tries again after the error fail at once instead of waiting once more.
// Used by the thread that reads the demuxer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct AVIOContext;

namespace media {

class StreamInput {
 public:
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;
  ~StreamInput();

  // Null when the path cannot be opened.
  static std::unique_ptr<StreamInput> open(const std::string& path,
                                           const std::atomic<bool>* closing);

  AVIOContext* io() const { return io_; }

  // Whether the input stopped without an end: unlike a writer that closed
  // its end, that is no end of the video.
  bool lost() const { return lost_ != 0; }

 private:
  explicit StreamInput(const std::atomic<bool>* closing) : closing_(closing) {}
  static int read(void* opaque, std::uint8_t* buf, int size);

  const std::atomic<bool>* closing_;
  int fd_ = -1;
  AVIOContext* io_ = nullptr;
  bool gotData_ = false;
  int lost_ = 0;  // the error a read gave up with
};

// Whether a path names something to read through StreamInput: neither a
// regular file nor a block device, which can seek.
bool isStreamPath(const std::string& path);

}  // namespace media
