/*
 * Provides helpers for media tests: it writes test videos on demand into one scratch directory,
 * streams them through a named pipe, and records the frames a graph delivers. videoFor caches each
 * video by specName, so a spec is encoded at most once per process, and failures are cached too.
 * RecordingCallback and HoldingCallback are called on the graph's streaming thread and guard their
 * state with a mutex the test thread also takes. Built must have build called before seekPaused or
 * playToEnd; FrameReached drives a Built through seeks and playback and reads its settled flag and
 * callback. Sanitizer suppressions at the end excuse allocations made inside FFmpeg and x265.
 */
#include "tests/platform/media/media_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/mem.h>
}

#include "platform/media/allocation_watch.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/stream_copy.h"
#include "tests/support/video_damage.h"

namespace mediatest {

CodecParameters::CodecParameters(int codec, const std::vector<std::uint8_t>& extradata, int width, int height)
    : par(avcodec_parameters_alloc()) {
  if (!par) throw std::bad_alloc();
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = static_cast<AVCodecID>(codec);
  par->width = width;
  par->height = height;
  // Extradata is copied into a buffer that av_mallocz over-allocates by the padding size and
  // zero-fills, so a decoder reading past the end sees zeros.
  if (!extradata.empty()) {
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
      // A throwing constructor never runs its destructor, so the parameters must be freed here.
      avcodec_parameters_free(&par);
      throw std::bad_alloc();
    }
    std::memcpy(par->extradata, extradata.data(), extradata.size());
    par->extradata_size = static_cast<int>(extradata.size());
  }
}

CodecParameters::~CodecParameters() { avcodec_parameters_free(&par); }

namespace {

// Holds the process's scratch directory; mkdtemp replaces the XXXXXX in place, which needs the
// writable buffer from std::string::data.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fe_media_test_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal at exit from throwing out of a destructor.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// The ASSERT macros return early from this void function, so a failed open leaves the index
// unscanned; an own input closes when the function returns.
void scanned(const std::string& path, media::FrameIndex* index, media::VideoInput* input) {
  media::VideoInput own;
  if (input == nullptr) input = &own;
  ASSERT_TRUE(input->open(path));
  ASSERT_TRUE(input->chooseVideoStream());
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  index->scan(*input, packet);
  av_packet_free(&packet);
}

const std::string& scratchDir() {
  // Created on the first call and destroyed at program exit, which deletes every video written
  // into it.
  static ScratchDir dir;
  return dir.path;
}

// Only settings that differ from the defaults add a suffix: a 48-frame 320x192 libx264 mp4 with
// two B-frames and GOP 24 is "mp4_libx264_b2_320x192_n48_g24".
std::string specName(const testvideo::VideoSpec& s) {
  std::string name = s.container + "_" + s.codec + "_b" + std::to_string(s.bFrames) + "_" +
                     std::to_string(s.width) + "x" + std::to_string(s.height) + "_n" +
                     std::to_string(s.frames) + "_g" + std::to_string(s.gop);
  if (s.scene == testvideo::Scene::Panning) name += "_panning";
  if (s.scene == testvideo::Scene::NoisyNumbered) name += "_noisy";
  if (s.fps != 25) name += "_fps" + std::to_string(s.fps);
  if (s.bitRate > 0) name += "_r" + std::to_string(s.bitRate);
  if (s.lossless) name += "_lossless";
  if (!s.closedGop) name += "_opengop";
  if (!s.adaptiveBFrames) name += "_fixedb";
  if (s.fastStart) name += "_faststart";
  if (s.rotation != 0) name += "_turned" + std::to_string(s.rotation);
  for (int frame : s.zeroedFrames) name += "_z" + std::to_string(frame);
  if (!s.colourMatrix.empty()) name += "_" + s.colourMatrix;
  if (!s.colourRange.empty()) name += "_" + s.colourRange;
  if (!s.encoderParams.empty()) {
    name += "_";
    // Characters that are not letters or digits become '_', so "crf=18:ref=1" adds
    // "_crf_18_ref_1"; specs whose names come out equal share one file.
    for (char c : s.encoderParams) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

std::string videoFor(const testvideo::VideoSpec& spec) {
  static std::mutex mutex;
  static std::map<std::string, std::string> written;
  // One lock covers the lookup and the write, so two threads asking for the same spec never write
  // the same file at once.
  std::lock_guard<std::mutex> lock(mutex);
  const std::string name = specName(spec);
  auto it = written.find(name);
  if (it != written.end()) return it->second;
  std::string path;
  if (testvideo::canWrite(spec)) {
    path = scratchDir() + "/" + name + "." + spec.container;
    std::string error;
    if (!testvideo::writeVideo(path, spec, &error)) path.clear();
  }
  // An empty path is stored as well, so a spec that cannot be written is not tried again.
  written[name] = path;
  return path;
}

std::string smallVideo(const char* container, const char* codec) {
  testvideo::VideoSpec spec;
  spec.container = container;
  spec.codec = codec;
  spec.width = 320;
  spec.height = 192;
  spec.frames = 48;
  spec.gop = 24;
  spec.bFrames = 2;
  return videoFor(spec);
}

std::string videoStartingBeforeAKeyframe(const std::string& container, bool byteCut, int width,
                                         int height) {
  testvideo::VideoSpec spec;
  spec.container = container;
  spec.codec = "libx264";
  spec.width = width;
  spec.height = height;
  spec.frames = 75;
  spec.gop = 24;
  spec.bFrames = 2;
  const std::string whole = videoFor(spec);
  if (whole.empty()) return whole;
  const std::string cut = scratchDir() + "/starting_before_a_keyframe_" + std::to_string(width) + "x" +
                          std::to_string(height) + (byteCut ? "_bytes." : ".") + container;
  std::string error;
  const std::uintmax_t size = std::filesystem::file_size(whole);
  // The byte cut starts at half the file rounded down to a 188-byte packet boundary: a 100000-byte
  // file is copied from byte 49820.
  const bool ok = byteCut ? testvideo::copyByteRange(whole, cut, size / 2 / 188 * 188, size, &error)
                          : testvideo::cutByStreamCopy(whole, cut, 1.3, &error);
  // A non-fatal failure: the caller gets an empty path and decides whether to go on.
  if (!ok) ADD_FAILURE() << error;
  return ok ? cut : std::string();
}

FifoFeeder::FifoFeeder(const std::string& video, const std::string& name, std::size_t stallAfter)
    : path_(scratchDir() + "/" + name) {
  // With SIGPIPE ignored, a reader that closes early makes write fail instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  ::unlink(path_.c_str());
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot create a pipe");
  std::ifstream in(video, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With the default of SIZE_MAX no file is that long, so the feeder never stalls and closes the
  // pipe after the last byte.
  const bool stalls = stallAfter < bytes.size();
  if (stalls) bytes.resize(stallAfter);
  writer_ = std::thread([this, stalls, bytes = std::move(bytes)] {
    // Opening for writing blocks until a reader opens the pipe; the destructor's own open releases
    // it if none ever comes.
    const int fd = ::open(path_.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      // A reader that went away makes write fail (EPIPE), which ends the copy.
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    // Closing would tell the reader that the video ended.
    while (stalls && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
  });
}

FifoFeeder::~FifoFeeder() {
  // Set before the wake-up open, so a stalled writer leaves its sleep loop instead of waiting
  // forever.
  done_ = true;
  // A writer still waiting for a reader, or for room in the pipe, wakes up
  // when a reader comes and goes.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
  // Joined before unlinking, so the writer never opens a path that no longer exists.
  writer_.join();
  ::unlink(path_.c_str());
}

media::MediaStatus RecordingCallback::BufferCB(double sampleTime, const std::uint8_t* buffer,
                                               long length) {
  // Rows of 24-bit pixels padded to four bytes: width 318 gives 954 bytes, stored as 956.
  const int stride = (width_ * 3 + 3) & ~3;
  // A buffer shorter than one whole picture records number -2 and checksum 0 instead of reading
  // past its end.
  const int number = length >= static_cast<long>(stride) * height_
                         ? testvideo::readFrameNumber(buffer, width_, height_, stride)
                         : -2;
  const std::uint64_t checksum = length >= static_cast<long>(stride) * height_
                                     ? testvideo::pictureChecksum(buffer, width_, height_, stride)
                                     : 0;
  // The lock is taken only after the slow reads of the picture, so test-thread getters wait
  // briefly.
  std::lock_guard<std::mutex> lock(mutex_);
  numbers_.push_back(number);
  times_.push_back(sampleTime);
  checksums_.push_back(checksum);
  last_.assign(buffer, buffer + length);
  lastLength_ = length;
  return media::kOk;
}

std::vector<int> RecordingCallback::numbers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return numbers_;
}
std::vector<double> RecordingCallback::times() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return times_;
}
std::vector<std::uint64_t> RecordingCallback::checksums() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return checksums_;
}
std::vector<std::uint8_t> RecordingCallback::lastBuffer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}
long RecordingCallback::lastLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastLength_;
}
// Leaves the last buffer and its length as they were.
void RecordingCallback::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  numbers_.clear();
  times_.clear();
  checksums_.clear();
}

media::MediaStatus HoldingCallback::BufferCB(double sampleTime, const std::uint8_t* buffer,
                                             long length) {
  if (next_) next_->BufferCB(sampleTime, buffer, length);
  std::unique_lock<std::mutex> lock(mutex_);
  // Each frame gets its arrival ordinal; it passes once that many releases have been given, so a
  // release given early lets a later frame through at once.
  const int number = ++arrived_;
  changed_.notify_all();
  // On timeout the thread leaves anyway and the frame still counts as delivered.
  changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_ || released_ >= number; });
  return media::kOk;
}

bool HoldingCallback::waitArrivals(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
}

void HoldingCallback::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++released_;
  changed_.notify_all();
}

void HoldingCallback::releaseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

// The steps must run in this order: the recording callback is sized from the connected format and
// must be installed before Render.
bool Built::build(const std::string& path) {
  if (media::Failed(graph.Load(path)) || media::Failed(graph.Connect()) ||
      media::Failed(graph.GetConnectedMediaType(&format)))
    return false;
  callback = std::make_unique<RecordingCallback>(format.width, format.height);
  graph.SetCallback(callback.get());
  if (media::Failed(graph.Render())) return false;
  graph.SetNotify([this](unsigned message) {
    if (message == 0x8001) ++notifications;
  }, 0x8001);
  graph.SetTimeFormat(media::TimeFormat::Frame);  // refused where the input cannot seek
  return true;
}

int Built::seekPaused(std::int64_t frame) {
  // Paused first: a graph still running would go on past the frame.
  graph.Pause();
  EXPECT_EQ(graph.SetPositions(frame), media::kOk);
  media::GraphState state = media::GraphState::Stopped;
  // GetState waits up to settleBoundMs; settled is true only if the graph reports Paused within
  // that time.
  settled = graph.GetState(settleBoundMs, &state) == media::kOk && state == media::GraphState::Paused;
  // The last picture delivered is then the move before's: none is read.
  EXPECT_TRUE(settled) << "the move to frame " << frame << " did not settle within " << settleBoundMs << " ms";
  if (!settled) return -4;
  const auto n = callback->numbers();
  return n.empty() ? -3 : n.back();
}

bool Built::waitForEvent(long* code) {
  long p1, p2;
  // Waits up to ten seconds; the event's two parameters are discarded.
  return graph.GetEvent(code, &p1, &p2, 10000) == media::kOk;
}

std::set<long> eventsNow(Built& b, int waitMs) {
  std::set<long> codes;
  long code = 0, p1 = 0, p2 = 0;
  while (b.graph.GetEvent(&code, &p1, &p2, waitMs) == media::kOk) codes.insert(code);
  return codes;
}

bool Built::playToEnd(double rate) {
  graph.SetRate(rate);
  graph.Run();
  // Waits as long as pictures keep coming: under a sanitizer on a busy
  // machine a playback of a few hundred frames outlasts one wait, and only
  // one that stops delivering has not completed. Ten minutes at the most:
  // a playback that delivers for longer does not end.
  constexpr int kMostWaits = 60;
  // At most 60 waits of ten seconds each: a run ends with true only on the completion event, and
  // with false on any other event or on a wait in which no picture arrived.
  long code = 0;
  std::size_t seen = callback->times().size();
  for (int wait = 0; wait < kMostWaits; ++wait) {
    if (waitForEvent(&code)) return code == media::kEventComplete;
    const std::size_t now = callback->times().size();
    if (now == seen) return false;
    seen = now;
  }
  return false;
}

// For target 10 of 48 frames: moves 0 to 10, then 11 to 10, then 2 and single steps 3 to 10. The
// step back is skipped for the last frame, and for target 3 the steps start at frame 0.
void FrameReached::byEveryWay(int target, int frames) {
  b_.seekPaused(0);
  b_.seekPaused(target);
  note("a move from frame 0 to " + std::to_string(target));
  if (target + 1 < frames) {
    b_.seekPaused(target + 1);
    b_.seekPaused(target);
    note("a step back to " + std::to_string(target));
  }
  b_.seekPaused(std::max(0, target - 8));
  for (int f = std::max(0, target - 7); f <= target; ++f) b_.seekPaused(f);
  note("steps forward to " + std::to_string(target));
}

void FrameReached::byPlayback() {
  b_.seekPaused(0);
  // Cleared after the seek so the recorded times and checksums index only this playback.
  b_.callback->clear();
  ASSERT_TRUE(b_.playToEnd(100.0));
  const std::vector<double> times = b_.callback->times();
  const std::vector<std::uint64_t> sums = b_.callback->checksums();
  for (std::size_t i = 0; i < times.size(); ++i) {
    const auto named = named_.find(std::llround(times[i] * 1e6));
    // Times are rounded to microseconds exactly as note keys them; a time that moves named as
    // several frames is ambiguous and is skipped.
    if (named != named_.end() && named->second.size() == 1)
      record(*named->second.begin(), "playback", sums[i]);
  }
}

std::string FrameReached::framesWithTwoPictures() const {
  std::string report;
  for (const auto& [frame, ways] : pictures_) {
    std::set<std::uint64_t> distinct;
    for (const auto& way : ways) distinct.insert(way.second);
    if (distinct.size() < 2) continue;
    report += "\n frame " + std::to_string(frame) + ":";
    // Only the last five digits of each checksum are printed, enough to tell the pictures apart in
    // a message.
    for (const auto& [way, sum] : ways) report += " " + way + " " + std::to_string(sum % 100000) + ";";
  }
  for (const auto& [time, frames] : named_) {
    if (frames.size() < 2) continue;
    report += "\n the picture of time " + std::to_string(time) + " us named as frames";
    for (int frame : frames) report += " " + std::to_string(frame);
  }
  return report;
}

void FrameReached::note(const std::string& way) {
  // A move still under way names its frame, but shows the picture before.
  if (!b_.settled) return;
  std::int64_t position = -1;
  // ASSERT returns from this void function, so a failed position query records nothing.
  ASSERT_EQ(b_.graph.GetCurrentPosition(&position), media::kOk);
  ASSERT_FALSE(b_.callback->checksums().empty());
  record(static_cast<int>(position), way, b_.callback->checksums().back());
  named_[std::llround(b_.callback->times().back() * 1e6)].insert(static_cast<int>(position));
}

void FrameReached::record(int frame, const std::string& way, std::uint64_t sum) {
  std::map<std::string, std::uint64_t>& ways = pictures_[frame];
  std::string key = way;
  // A repeated way gets a numbered key, "playback", then "playback (2)", "playback (3)", so no
  // earlier picture is overwritten.
  for (int again = 2; ways.count(key); ++again) key = way + " (" + std::to_string(again) + ")";
  ways[key] = sum;
}

}  // namespace mediatest

#if defined(__SANITIZE_THREAD__)
// FFmpeg's libraries are not built for ThreadSanitizer: the decoder's threads
// hand frames to each other and to the caller through atomics it cannot see,
// so the memory functions those libraries call look unordered to it. What
// they call is left out; the code of these tests and of the media layer stays
// checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libavcodec.so\n"
         "called_from_lib:libavutil.so\n"
         "called_from_lib:libswscale.so\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// x265, the HEVC encoder that writes some of the test videos, keeps one
// allocation of its own until the program ends. And where a test refused
// allocations inside FFmpeg (the process runs one test: ctest starts each
// apart), FFmpeg's own paths out of a failed allocation leave some of what
// it had allocated: those are FFmpeg's, not the program's. The leak check
// reads this at the end of the process.
extern "C" const char* __lsan_default_suppressions() {
  // Evaluated when the leak check runs at process end, so the count covers every allocation the
  // test refused.
  return media::refusedAllocations() == 0 ? "leak:libx265.so\n"
                                          : "leak:libx265.so\nleak:av_malloc\nleak:av_realloc\n";
}
#endif
