/*
 * Wraps a non-blocking descriptor in an FFmpeg I/O context whose read callback waits in 100 ms
 * slices, checking `closing` each time, until data, end or kInputWaitMs. The first failure or
 * timeout is stored in lost_, and every later read returns that error at once. isStreamPath
 * decides which paths go through it.
 */
#include "platform/media/stream_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "platform/media/media_types.h"

namespace media {

StreamInput::~StreamInput() {
  // The caller owns the context's buffer, so it is freed through io_ before the context itself.
  if (io_) av_freep(&io_->buffer);
  avio_context_free(&io_);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<StreamInput> StreamInput::open(const std::string& path,
                                               const std::atomic<bool>* closing) {
  std::unique_ptr<StreamInput> in(new StreamInput(closing));
  in->fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in->fd_ < 0) return nullptr;
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  // Returning here lets the unique_ptr's destructor close fd_.
  if (!buffer) return nullptr;
  in->io_ = avio_alloc_context(buffer, kBufferSize, 0, in.get(), &StreamInput::read, nullptr,
                               nullptr);
  if (!in->io_) {
    av_free(buffer);
    return nullptr;
  }
  return in;
}

int StreamInput::read(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<StreamInput*>(opaque);
  if (self->lost_) return self->lost_;
  constexpr int kSliceMs = 100;
  for (int waited = 0;; waited += kSliceMs) {
    if (self->closing_->load(std::memory_order_relaxed)) return AVERROR_EXIT;
    const ssize_t n = ::read(self->fd_, buf, static_cast<std::size_t>(size));
    if (n > 0) {
      self->gotData_ = true;
      return static_cast<int>(n);
    }
    // No writer: before the first byte it may still come, afterwards it
    // has gone for good.
    if (n == 0 && self->gotData_) return AVERROR_EOF;
    // EINTR and "no data yet" fall through to another wait slice.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return self->lost_ = AVERROR(errno);
    if (waited >= kInputWaitMs) return self->lost_ = AVERROR(ETIMEDOUT);
    // With no writer, read returns 0 at once, so a plain sleep keeps this from spinning.
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    } else {
      pollfd p{self->fd_, POLLIN, 0};
      ::poll(&p, 1, kSliceMs);
    }
  }
}

bool isStreamPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Character devices, pipes and sockets all count as streams.
  return !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

}  // namespace media
