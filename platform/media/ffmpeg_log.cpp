#include "platform/media/ffmpeg_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace media {

namespace {

// The live counters, by address: a context's opaque pointer is taken for a
// counter only when it is one of them, so contexts of other code that use
// their opaque pointer for something else are left alone.
std::mutex& countersMutex() {
  static std::mutex m;
  return m;
}
std::vector<DecoderLogCounter*>& counters() {
  static std::vector<DecoderLogCounter*> v;
  return v;
}

// FFmpeg's error concealment (H.264, MPEG-1, MPEG-2, DivX and Xvid, and the
// other codecs that share it) says that it concealed parts of a picture with
// one message at info level, just before it flags the picture. On frame threads
// the flag may reach the picture handed out too late (the picture is handed
// on by a later thread, which may copy it before the concealment ends), but
// the message always comes before the thread that concealed has finished,
// and so before any picture of a later packet is handed out: it is counted
// as damage like an error.
bool reportsConcealment(int level, const char* fmt) {
  static constexpr char kConcealing[] = "concealing ";
  return level <= AV_LOG_INFO && fmt &&
         std::strncmp(fmt, kConcealing, sizeof kConcealing - 1) == 0;
}

void logCallback(void* avcl, int level, const char* fmt, va_list args) {
  if (avcl && (level <= AV_LOG_ERROR || reportsConcealment(level, fmt))) {
    const AVClass* cls = *static_cast<AVClass**>(avcl);
    if (cls && cls->class_name && std::strcmp(cls->class_name, "AVCodecContext") == 0)
      // The place is read as an atomic: a decoder's threads log while the
      // next packet's place may be stamped.
      DecoderLogCounter::count(static_cast<AVCodecContext*>(avcl)->opaque,
                               __atomic_load_n(&static_cast<AVCodecContext*>(avcl)->reordered_opaque,
                                               __ATOMIC_RELAXED));
  }
  av_log_default_callback(avcl, level, fmt, args);  // prints up to av_log_get_level()
}

}  // namespace

void DecoderLogCounter::count(void* opaque, std::int64_t place) {
  if (!opaque) return;
  std::lock_guard<std::mutex> lock(countersMutex());
  const auto& live = counters();
  if (std::find(live.begin(), live.end(), opaque) == live.end()) return;
  auto* counter = static_cast<DecoderLogCounter*>(opaque);
  if (place < counter->earliest_.load(std::memory_order_acquire))
    counter->earliest_.store(place, std::memory_order_release);
  counter->errors_.fetch_add(1, std::memory_order_acq_rel);
}

DecoderLogCounter::DecoderLogCounter() {
  installFfmpegLog();
  std::lock_guard<std::mutex> lock(countersMutex());
  counters().push_back(this);
}

DecoderLogCounter::~DecoderLogCounter() {
  std::lock_guard<std::mutex> lock(countersMutex());
  auto& live = counters();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void DecoderLogCounter::forgetPlaces() {
  std::lock_guard<std::mutex> lock(countersMutex());
  earliest_.store(INT64_MAX, std::memory_order_release);
}

void DecoderLogCounter::attach(AVCodecContext* context) { context->opaque = this; }

int ffmpegLogLevel(const char* setting) {
  if (!setting || !*setting) return AV_LOG_FATAL;
  static const struct {
    const char* name;
    int level;
  } kLevels[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC}, {"fatal", AV_LOG_FATAL},
                 {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING},
                 {"info", AV_LOG_INFO},       {"verbose", AV_LOG_VERBOSE},
                 {"debug", AV_LOG_DEBUG},     {"trace", AV_LOG_TRACE}};
  for (const auto& l : kLevels)
    if (std::strcmp(setting, l.name) == 0) return l.level;
  char* end = nullptr;
  const long n = std::strtol(setting, &end, 10);
  if (end != setting && *end == '\0') return static_cast<int>(std::clamp(n, -8L, 56L));
  return AV_LOG_FATAL;
}

void installFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(ffmpegLogLevel(std::getenv("FRAME_ENHANCER_FFMPEG_LOG")));
    av_log_set_callback(&logCallback);
  });
}

}  // namespace media
