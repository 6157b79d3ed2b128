// The media layer on a 720x576 video of 60 frames in two codecs (MPEG-4 Part 2
// in AVI with B-frames, H.264 in MP4 with B-frames): opening a graph, a random
// seek until the frame is delivered, and sequential decoding per frame; a
// step back just after a keyframe of a 1280x720 H.264 video with long groups
// of pictures in three containers; and a step back deep in a group of
// pictures at 720p and 1080p beside FFmpeg's own threaded decode of the same
// frames, and twenty quick steps back there; playback from the first frame to
// the last of two damaged videos (1080p, 720p) beside FFmpeg's own decode on one
// thread, and of a clean 2160p H.264 video.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/media_graph.h"
#include "tests/support/test_video.h"
#include "tests/support/video_damage.h"

namespace {

constexpr int kFrames = 60;

struct Videos {
  std::string dir;
  std::string avi, mp4;
  Videos() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fe_bench_media_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    testvideo::VideoSpec spec;
    spec.width = 720;
    spec.height = 576;
    spec.frames = kFrames;
    spec.gop = 12;
    spec.bFrames = 2;
    spec.container = "avi";
    spec.codec = "mpeg4";
    avi = dir + "/bench.avi";
    if (!testvideo::writeVideo(avi, spec, nullptr)) std::abort();
    spec.container = "mp4";
    spec.codec = "libx264";
    mp4 = dir + "/bench.mp4";
    if (!testvideo::writeVideo(mp4, spec, nullptr)) mp4.clear();
  }
  ~Videos() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Videos& videos() {
  static Videos v;
  return v;
}

const std::string& videoFor(int which) { return which == 0 ? videos().avi : videos().mp4; }

class CountingCallback : public media::FrameCallback {
 public:
  media::MediaStatus BufferCB(double, const std::uint8_t*, long) override {
    ++frames;
    return media::kOk;
  }
  std::atomic<long> frames{0};
};

bool build(media::MediaGraph& graph, media::FrameCallback* cb, const std::string& path) {
  media::VideoFormat format;
  return !media::Failed(graph.Load(path)) && !media::Failed(graph.Connect()) &&
         !media::Failed(graph.GetConnectedMediaType(&format)) &&
         !media::Failed(graph.SetCallback(cb)) && !media::Failed(graph.Render()) &&
         !media::Failed(graph.SetTimeFormat(media::TimeFormat::Frame));
}

// Builds the graph on `path`, written by one of the video makers here
// (empty or "-" when it could not be); marks the benchmark skipped and
// returns false when there is no such video or it does not open.
bool openVideo(benchmark::State& state, media::MediaGraph& graph, media::FrameCallback* cb,
               const std::string& path) {
  if (path.empty() || path == "-") {
    state.SkipWithError("no video (no encoder)");
    return false;
  }
  if (!build(graph, cb, path)) {
    state.SkipWithError("open failed");
    return false;
  }
  return true;
}

// The same on the video the benchmark's argument names.
bool openForBenchmark(benchmark::State& state, media::MediaGraph& graph, media::FrameCallback* cb) {
  return openVideo(state, graph, cb, videoFor(static_cast<int>(state.range(0))));
}

void BM_Open(benchmark::State& state) {
  const std::string& path = videoFor(static_cast<int>(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("no encoder");
    return;
  }
  for (auto _ : state) {
    CountingCallback cb;  // outlives the graph's streaming thread
    media::MediaGraph graph;
    if (!build(graph, &cb, path)) state.SkipWithError("open failed");
  }
}

void BM_RandomSeek(benchmark::State& state) {
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openForBenchmark(state, graph, &cb)) return;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> frame(0, kFrames - 1);
  graph.Pause();
  for (auto _ : state) {
    graph.SetPositions(frame(random));
    media::GraphState s;
    graph.GetState(10000, &s);
  }
}

void BM_SequentialDecodePerFrame(benchmark::State& state) {
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openForBenchmark(state, graph, &cb)) return;
  graph.SetRate(1e6);  // no pacing: as fast as frames decode
  long delivered = 0;
  for (auto _ : state) {
    graph.Pause();
    graph.SetPositions(0);
    media::GraphState s;
    graph.GetState(10000, &s);
    const long before = cb.frames;
    graph.Run();
    long code = 0, p1, p2;
    while (graph.GetEvent(&code, &p1, &p2, 10000) == media::kOk && code != media::kEventComplete) {
    }
    delivered += cb.frames - before;
  }
  state.SetItemsProcessed(delivered);
}

// An H.264 video with two B-frames at most in a row, as the benchmarks'
// longer videos are.
testvideo::VideoSpec h264Spec(int width, int height, int frames, int gop, const char* container) {
  testvideo::VideoSpec spec;
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  spec.gop = gop;
  spec.bFrames = 2;
  spec.codec = "libx264";
  spec.container = container;
  return spec;
}

// Writes `spec` to `name` in the benchmarks' folder: its path, or "-" when
// it cannot be written.
std::string written(const testvideo::VideoSpec& spec, const std::string& name) {
  const std::string path = videos().dir + "/" + name;
  return testvideo::writeVideo(path, spec, nullptr) ? path : "-";
}

// A 1280x720 H.264 video with B-frames and a keyframe every 250 frames, in
// the container the argument names (0 MP4, 1 Matroska, 2 MPEG transport
// stream), written on first use.
const std::string& longGopVideo(int container) {
  static const std::string names[3] = {"mp4", "mkv", "ts"};
  static std::string paths[3];
  std::string& path = paths[container];
  if (path.empty())
    path = written(h264Spec(1280, 720, 260, 250, names[container].c_str()), "long_gop." + names[container]);
  return path;
}

// Steps back from frame 256 to 252 and on again to 256, as the arrow keys do
// on a paused video: the step back decodes from the keyframe at 250.
void BM_StepBackAfterKeyframe(benchmark::State& state) {
  const std::string& path = longGopVideo(static_cast<int>(state.range(0)));
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openVideo(state, graph, &cb, path)) return;
  graph.Pause();
  media::GraphState s;
  graph.SetPositions(256);
  graph.GetState(60000, &s);
  for (auto _ : state) {
    for (std::int64_t frame : {252, 256}) {
      graph.SetPositions(frame);
      graph.GetState(60000, &s);
    }
  }
}

// A noisy H.264 video in MP4 (the noisy numbered scene: fresh noise in every
// frame, as in grainy footage) with B-frames, whose only keyframe is its
// first frame, `height` lines high (720 or 1080), written on first use.
constexpr int kDeepFrames = 210;
constexpr int kDeepTarget = 199;  // the step goes back from 200 to it

const std::string& deepGopVideo(int height) {
  static std::string paths[2];
  std::string& path = paths[height == 1080 ? 1 : 0];
  if (path.empty()) {
    testvideo::VideoSpec spec = h264Spec(height * 16 / 9, height, kDeepFrames, 250, "mp4");
    spec.scene = testvideo::Scene::NoisyNumbered;
    path = written(spec, "deep_gop_" + std::to_string(height) + ".mp4");
  }
  return path;
}

// FFmpeg's own threaded decode: a plain libavcodec loop over a file, with
// as many threads as libavcodec chooses.
class PlainThreadedDecode {
 public:
  explicit PlainThreadedDecode(const std::string& path) {
    if (avformat_open_input(&fc_, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fc_, nullptr) < 0)
      return;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(fc_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !(dec_ = avcodec_alloc_context3(codec))) return;
    avcodec_parameters_to_context(dec_, fc_->streams[stream_]->codecpar);
    dec_->thread_count = 0;
    if (avcodec_open2(dec_, codec, nullptr) < 0) return;
    // Presentation times in display order.
    while (av_read_frame(fc_, packet_) >= 0) {
      if (packet_->stream_index == stream_) pts_.push_back(packet_->pts);
      av_packet_unref(packet_);
    }
    std::sort(pts_.begin(), pts_.end());
  }
  ~PlainThreadedDecode() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&dec_);
    avformat_close_input(&fc_);
  }
  PlainThreadedDecode(const PlainThreadedDecode&) = delete;
  PlainThreadedDecode& operator=(const PlainThreadedDecode&) = delete;

  // Decodes from the first frame, a keyframe, until frame `display` (in
  // display order) comes out; false when it does not.
  bool decodeTo(int display) {
    if (display < 0 || display >= static_cast<int>(pts_.size())) return false;
    avcodec_flush_buffers(dec_);
    if (av_seek_frame(fc_, stream_, pts_.front(), AVSEEK_FLAG_BACKWARD) < 0) return false;
    bool flushed = false;
    for (;;) {
      const int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) {
        const bool found = frame_->pts == pts_[display];
        av_frame_unref(frame_);
        if (found) return true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || flushed) return false;
      if (av_read_frame(fc_, packet_) < 0) {
        avcodec_send_packet(dec_, nullptr);
        flushed = true;
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(dec_, packet_);
      av_packet_unref(packet_);
    }
  }

 private:
  AVFormatContext* fc_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVPacket* packet_ = av_packet_alloc();
  AVFrame* frame_ = av_frame_alloc();
  int stream_ = -1;
  std::vector<std::int64_t> pts_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The step back from frame 200 to 199 on a paused video, as the down arrow
// does: the graph decodes from the keyframe at frame 0 and delivers 199.
// Each iteration also decodes the same frames with FFmpeg's own threaded
// decode, in turn first and second, so both see the same machine: the
// counters give its time (ffmpeg_ms) and the ratio of the two (ratio).
void BM_StepBackDeepInGop(benchmark::State& state) {
  const std::string& path = deepGopVideo(static_cast<int>(state.range(0)));
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openVideo(state, graph, &cb, path)) return;
  PlainThreadedDecode plain(path);
  graph.Pause();
  media::GraphState s;
  double graphSeconds = 0, plainSeconds = 0;
  bool plainFirst = false;
  for (auto _ : state) {
    graph.SetPositions(kDeepTarget + 1);
    graph.GetState(60000, &s);
    double plainTime = 0;
    const auto timePlain = [&] {
      const auto start = std::chrono::steady_clock::now();
      if (!plain.decodeTo(kDeepTarget)) state.SkipWithError("FFmpeg did not decode the frame");
      plainTime = secondsSince(start);
    };
    if (plainFirst) timePlain();
    const auto start = std::chrono::steady_clock::now();
    graph.SetPositions(kDeepTarget);
    if (graph.WaitForFrame(kDeepTarget, 60000) != media::kOk) state.SkipWithError("wrong frame");
    const double graphTime = secondsSince(start);
    if (!plainFirst) timePlain();
    plainFirst = !plainFirst;
    state.SetIterationTime(graphTime);
    graphSeconds += graphTime;
    plainSeconds += plainTime;
  }
  if (plainSeconds > 0) {
    state.counters["ffmpeg_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = graphSeconds / plainSeconds;
  }
}

// Twenty steps back from frame 200, one every 33 ms as a held down arrow
// sends them, until frame 180 is shown: each step stops the decoding toward
// the one before and goes on from where it got, so the whole takes about one
// decode from the keyframe, not one per step.
void BM_HeldStepsBackDeepInGop(benchmark::State& state) {
  const std::string& path = deepGopVideo(static_cast<int>(state.range(0)));
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openVideo(state, graph, &cb, path)) return;
  graph.Pause();
  media::GraphState s;
  for (auto _ : state) {
    state.PauseTiming();
    graph.SetPositions(kDeepTarget + 1);
    graph.GetState(60000, &s);
    state.ResumeTiming();
    for (int step = 1; step <= 20; ++step) {
      graph.SetPositions(kDeepTarget + 1 - step);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    if (graph.WaitForFrame(kDeepTarget - 19, 60000) != media::kOk) state.SkipWithError("wrong frame");
  }
}

// A damaged video of 250 frames of noise over the numbers, written on first
// use: 0, 1920x1080 MPEG-2
// in an MPEG transport stream (groups of 12, two B-frames) with 300 bytes of
// its sixth packet zeroed past the first four; 1, 1280x720 H.264 in MP4
// (keyframe every 48 frames, B-frames) with the middle third of four packets
// zeroed, one of them in each of the first four groups.
constexpr int kDamagedFrames = 250;

const std::string& damagedVideo(int which) {
  static std::string paths[2];
  std::string& path = paths[which];
  if (path.empty()) {
    testvideo::VideoSpec spec;
    // Noise over the numbers, as a recording has it: the decoder, not the
    // conversion of its pictures, takes most of the time, as in real videos.
    spec.scene = testvideo::Scene::NoisyNumbered;
    spec.width = which == 0 ? 1920 : 1280;
    spec.height = which == 0 ? 1080 : 720;
    spec.frames = kDamagedFrames;
    spec.bFrames = 2;
    std::vector<int> packets;
    std::function<void(AVPacket*)> damage;
    if (which == 0) {
      spec.codec = "mpeg2video";
      spec.container = "ts";
      spec.gop = 12;
      packets = {5};
      damage = [](AVPacket* p) {
        if (p->size > 4) std::fill(p->data + 4, p->data + std::min(p->size, 304), 0);
      };
    } else {
      spec.codec = "libx264";
      spec.container = "mp4";
      spec.gop = 48;
      packets = {5, 60, 120, 180};
      damage = testvideo::zeroMiddleThird;
    }
    const std::string clean = written(spec, "clean_" + std::to_string(which) + "." + spec.container);
    path = videos().dir + "/damaged_" + std::to_string(which) + "." + spec.container;
    if (clean == "-" || !testvideo::damageVideoPackets(clean, path, packets, damage, nullptr))
      path = "-";
  }
  return path;
}

// A clean 3840x2160 H.264 video in MP4 of 60 frames (keyframe every 48,
// B-frames), written on first use.
const std::string& cleanUhdVideo() {
  static std::string path;
  if (path.empty()) path = written(h264Spec(3840, 2160, 60, 48, "mp4"), "clean_2160.mp4");
  return path;
}

// FFmpeg's own decode of a whole file with `threads` threads (0: as many as
// libavcodec chooses): a plain send/receive loop over every packet, opened
// afresh each time. Returns the pictures it made (-1 when the file does not
// open) and the seconds the decoding took, opening left out.
long plainDecodeAll(const std::string& path, int threads, double* seconds) {
  AVFormatContext* fc = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  long pictures = -1;
  const AVCodec* codec = nullptr;
  int stream = -1;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) >= 0 &&
      avformat_find_stream_info(fc, nullptr) >= 0 &&
      (stream = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) >= 0 &&
      (dec = avcodec_alloc_context3(codec)) &&
      avcodec_parameters_to_context(dec, fc->streams[stream]->codecpar) >= 0) {
    dec->thread_count = threads;
    if (avcodec_open2(dec, codec, nullptr) >= 0) {
      pictures = 0;
      const auto start = std::chrono::steady_clock::now();
      const auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
          ++pictures;
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(fc, packet) >= 0) {
        if (packet->stream_index == stream) {
          avcodec_send_packet(dec, packet);
          drain();
        }
        av_packet_unref(packet);
      }
      avcodec_send_packet(dec, nullptr);
      drain();
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  avformat_close_input(&fc);
  return pictures;
}

// Plays `path` from frame 0 to its end with no pacing, as many times as the
// benchmark runs, and each time decodes the whole file with FFmpeg's own
// decode on `plainThreads` threads, in turn first and second so both see the
// same machine. Iteration time: from Run to the graph's completion. Counters:
// frames delivered per playback (frames), the graph's frames per second
// (fps), FFmpeg's time (ffmpeg_ms) and the ratio of the two times (ratio).
void playWholeVideo(benchmark::State& state, const std::string& path, int plainThreads) {
  av_log_set_level(AV_LOG_QUIET);  // the damage makes both decoders complain at every run
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openVideo(state, graph, &cb, path)) return;
  graph.SetRate(1e6);  // no pacing: as fast as frames decode
  double graphSeconds = 0, plainSeconds = 0;
  long delivered = 0, plainPictures = 0;
  bool plainFirst = false;
  for (auto _ : state) {
    graph.Pause();
    graph.SetPositions(0);
    media::GraphState s;
    graph.GetState(60000, &s);
    double plainTime = 0;
    const auto timePlain = [&] {
      const long made = plainDecodeAll(path, plainThreads, &plainTime);
      if (made < 0) state.SkipWithError("FFmpeg did not open the video");
      plainPictures += made;
    };
    if (plainFirst) timePlain();
    const long before = cb.frames;
    const auto start = std::chrono::steady_clock::now();
    graph.Run();
    long code = 0, p1, p2;
    bool complete = false;
    while (graph.GetEvent(&code, &p1, &p2, 60000) == media::kOk)
      if ((complete = code == media::kEventComplete)) break;
    const double graphTime = secondsSince(start);
    if (!complete) state.SkipWithError("playback did not complete");
    delivered += cb.frames - before;
    if (!plainFirst) timePlain();
    plainFirst = !plainFirst;
    state.SetIterationTime(graphTime);
    graphSeconds += graphTime;
    plainSeconds += plainTime;
  }
  graph.Pause();
  const double runs = static_cast<double>(state.iterations());
  if (runs > 0 && graphSeconds > 0) {
    state.counters["frames"] = static_cast<double>(delivered) / runs;
    state.counters["fps"] = static_cast<double>(delivered) / graphSeconds;
    state.counters["ffmpeg_frames"] = static_cast<double>(plainPictures) / runs;
  }
  if (plainSeconds > 0) {
    state.counters["ffmpeg_ms"] = 1000 * plainSeconds / runs;
    state.counters["ratio"] = graphSeconds / plainSeconds;
  }
}

// Playback of a damaged video from its first frame to its last, beside
// FFmpeg's own decode of it on one thread: the graph's decoder that meets
// the damage has more to do than one that only runs on, and the ratio shows
// what that costs over a whole playback.
void BM_DamagedPlayback(benchmark::State& state) {
  playWholeVideo(state, damagedVideo(static_cast<int>(state.range(0))), 1);
}

// Playback of a clean 2160p H.264 video from its first frame to its last,
// beside FFmpeg's own threaded decode of it: the frames per second the graph
// keeps up with where nothing is damaged.
void BM_CleanPlayback(benchmark::State& state) { playWholeVideo(state, cleanUhdVideo(), 0); }

}  // namespace

// Argument: 0 MPEG-4 in AVI, 1 H.264 in MP4.
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomSeek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialDecodePerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: 0 MP4, 1 Matroska, 2 MPEG transport stream.
BENCHMARK(BM_StepBackAfterKeyframe)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: the video's height.
BENCHMARK(BM_StepBackDeepInGop)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_HeldStepsBackDeepInGop)->Arg(720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Argument: 0 MPEG-2 in a transport stream, 1 H.264 in MP4.
BENCHMARK(BM_DamagedPlayback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_CleanPlayback)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

BENCHMARK_MAIN();
