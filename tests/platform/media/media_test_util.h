// Shared helpers of the media tests: a temporary directory that lives for
// the test program, videos generated into it on first use, and a frame
// callback that records what the streaming thread delivered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <sched.h>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/decoder_set.h"
#include "platform/media/frame_index.h"
#include "platform/media/media_graph.h"
#include "platform/media/video_input.h"
#include "tests/support/test_video.h"

struct AVCodecParameters;

namespace mediatest {

// Codec parameters made by hand, as a demuxer gives them for a video stream
// of `codec` (an AVCodecID), `width` x `height`, with `extradata` where
// given (padded as FFmpeg asks); freed with the object.
struct CodecParameters {
  explicit CodecParameters(int codec, const std::vector<std::uint8_t>& extradata = {}, int width = 0,
                           int height = 0);
  ~CodecParameters();
  CodecParameters(const CodecParameters&) = delete;
  CodecParameters& operator=(const CodecParameters&) = delete;
  AVCodecParameters* par;
};

// The program's scratch directory (created on first use, removed at exit).
const std::string& scratchDir();

// Path of a video written from `spec` (written once per program run).
// Empty when this FFmpeg build cannot write it.
std::string videoFor(const testvideo::VideoSpec& spec);

// A small clean video of `codec` in `container` (320x192, 48 frames in
// groups of 24 with B-frames), written once per program run. Empty when
// this FFmpeg build cannot write it.
std::string smallVideo(const char* container, const char* codec);

// The encoders of the AVI codecs whose picture headers tell an intra
// picture (where an AVI lost its index, FFmpeg flags every packet a
// keyframe): DivX 3 and MS-MPEG-4 v2, WMV 1 and 2, Sorenson H.263, Cinepak,
// ZMBV, FFV1 and Snow.
inline constexpr const char* kAviCodecsWithIntraHeaders[] = {"msmpeg4", "msmpeg4v2", "wmv1", "wmv2", "flv",
                                                             "cinepak", "zmbv",      "ffv1", "snow"};

// Scans the video stream of `path` into `index`, as the media graph does on
// opening: on `input` where given (left open, for the caller to go on
// reading it), else on an input of its own. A test failure where the file
// cannot be opened.
void scanned(const std::string& path, media::FrameIndex* index, media::VideoInput* input = nullptr);

// A short readable name for a spec, for test names and file names.
std::string specName(const testvideo::VideoSpec& spec);

// A numbered H.264 video (75 frames, a keyframe every 24, B-frames) cut so
// that it starts before a keyframe: by a stream copy that keeps the frames
// before the first keyframe (cut at 1.3 s), or, given `byteCut`, a
// transport stream cut halfway through its bytes. The packets before the
// first keyframe make no picture and are no frames: the first keyframe's
// picture is frame 0. Empty (after a test failure
// where the cut failed) when this FFmpeg build cannot write H.264.
std::string videoStartingBeforeAKeyframe(const std::string& container, bool byteCut, int width,
                                         int height);

// Feeds a video file through a named pipe (an input that cannot seek) from
// a thread of its own, for as long as a reader takes the bytes. Given
// `stallAfter`, it writes only that many bytes and then keeps the pipe open
// without writing more until it is destroyed: a source that stalled.
class FifoFeeder {
 public:
  FifoFeeder(const std::string& video, const std::string& name,
             std::size_t stallAfter = std::numeric_limits<std::size_t>::max());
  ~FifoFeeder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

class RecordingCallback : public media::FrameCallback {
 public:
  RecordingCallback(int width, int height) : width_(width), height_(height) {}
  media::MediaStatus BufferCB(double sampleTime, const std::uint8_t* buffer, long length) override;

  std::vector<int> numbers() const;  // frame numbers read back, in delivery order
  std::vector<double> times() const;
  // A checksum of each picture's bytes, in delivery order: tells pictures
  // apart whose numbers cannot be read (the decoder's concealed pictures).
  std::vector<std::uint64_t> checksums() const;
  std::vector<std::uint8_t> lastBuffer() const;
  long lastLength() const;
  void clear();

 private:
  int width_, height_;
  mutable std::mutex mutex_;
  std::vector<int> numbers_;
  std::vector<double> times_;
  std::vector<std::uint64_t> checksums_;
  std::vector<std::uint8_t> last_;
  long lastLength_ = 0;
};

// Hands every frame on to another callback and then holds the streaming
// thread inside the callback until the test releases that frame: the test
// can act while a delivery is under way. Every wait gives up after ten
// seconds, so a failing test cannot hang. It must outlive the graph.
class HoldingCallback : public media::FrameCallback {
 public:
  explicit HoldingCallback(media::FrameCallback* next = nullptr) : next_(next) {}
  void forwardTo(media::FrameCallback* next) { next_ = next; }  // before it is installed
  media::MediaStatus BufferCB(double sampleTime, const std::uint8_t* buffer, long length) override;

  // Waits until `count` frames have arrived in all; false when they do not.
  bool waitArrivals(int count);
  void release();     // lets the thread out of the callback once
  void releaseAll();  // and from now on at once

 private:
  media::FrameCallback* next_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0, released_ = 0;
  bool open_ = false;
};

// A built graph over one video with a recording callback, counting frames.
struct Built {
  // Declared before the graph: the streaming thread uses them until the
  // graph is destroyed.
  std::unique_ptr<RecordingCallback> callback;
  std::atomic<int> notifications{0};

  media::VideoFormat format;
  media::MediaGraph graph;

  bool build(const std::string& path);

  // Seeks while paused, waits until the pause has completed and returns
  // the number read from the last frame delivered (-3 when none came; -4,
  // a failure, when the move did not settle within `settleBoundMs`).
  int seekPaused(std::int64_t frame);
  // The bound on that wait: a guard against a move that does not end, far
  // beyond what a move of these videos takes (well under a second alone, up
  // to about 3 s with a core shared by several busy processes).
  int settleBoundMs = 20000;
  // Whether the last seekPaused's move settled.
  bool settled = true;

  // Waits for the next event.
  bool waitForEvent(long* code);

  // Plays the video at `rate` times its speed and waits for the next event,
  // as long as frames keep arriving: true when it says that the video
  // played to its end.
  bool playToEnd(double rate);
};

// The events the graph has queued so far, taken from it; each call to the
// graph waits up to `waitMs` for one.
std::set<long> eventsNow(Built& b, int waitMs = 0);

// A damaged video's frame shown by each way of reaching it: a move from the
// first frame, a step back from the frame after it, steps forward from eight
// frames before it, and playback from the start. A frame that does not
// decode shows the next one; each is keyed by the frame the position names.
// A frame played is keyed by the frame a move named for the picture's time
// (a video with frames lost in a copy shows gaps in its times, not in its
// numbers), and one never moved to is left out. A way taken again is kept
// beside the earlier ones, numbered.
class FrameReached {
 public:
  explicit FrameReached(Built& b) : b_(b) {}

  void byEveryWay(int target, int frames);
  void byPlayback();

  // The frames shown with more than one picture, and the ways that showed
  // each picture.
  std::string framesWithTwoPictures() const;

 private:
  void note(const std::string& way);
  void record(int frame, const std::string& way, std::uint64_t sum);

  Built& b_;
  std::map<int, std::map<std::string, std::uint64_t>> pictures_;
  // The frames the moves named for each picture time, in microseconds.
  std::map<long long, std::set<int>> named_;
};

// The fast decoder's threads for the length of a scope (0: FFmpeg's choice).
struct FastDecoderThreads {
  explicit FastDecoderThreads(int n) { media::setDecoderThreadsForTests(n); }
  ~FastDecoderThreads() { media::setDecoderThreadsForTests(0); }
  FastDecoderThreads(const FastDecoderThreads&) = delete;
  FastDecoderThreads& operator=(const FastDecoderThreads&) = delete;
};

// The calling thread, and the threads it starts, kept to the first core it
// may run on for the length of a scope (where `on`): FFmpeg then counts one
// core, as on a machine of one.
class OnOneCore {
 public:
  explicit OnOneCore(bool on) {
    if (!on || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      CPU_SET(cpu, &one);
      break;
    }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OnOneCore() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OnOneCore(const OnOneCore&) = delete;
  OnOneCore& operator=(const OnOneCore&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

}  // namespace mediatest
