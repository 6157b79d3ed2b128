// The media layer on a 720x576 video of 60 frames in two codecs (MPEG-4 video
// in AVI with B-frames, H.264 in MP4 with B-frames): opening a graph, a random
// seek until the frame is delivered, and sequential decoding per frame; a
// step back just after a keyframe of a 1280x720 H.264 video with long groups
// of pictures in three containers; and a step back deep in a group of
// pictures at 720p and 1080p beside FFmpeg's own threaded decode of the same
// frames, and twenty quick steps back there; playback from the first frame to
// the last of a minute of 5 Mbit/s footage (1080p MPEG-2, 720p H.264, 1080p
// HEVC) with one and with ten damaged groups of pictures per minute, beside
// FFmpeg's own decode and conversion on one thread, and of a clean 2160p
// H.264 video. The benchmarks run on the benchmark library's thread; the
// videos are written to a scratch folder on first use (the playback videos
// side by side, a thread each).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
#include <libswscale/swscale.h>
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

// The damaged playback videos: real-looking footage (the panning scene) at an
// ordinary bit rate, about 60 s at 25 frames per second, with one or ten
// damaged groups of pictures per minute. Argument 0: 0, 1920x1080 MPEG-2 in an
// MPEG transport stream (groups of 12, two B-frames); 1, 1280x720 H.264 in
// MP4 (keyframe every 50 frames, B-frames); both asked for 5 Mbit/s.
// The scene is slow to draw (about 1.7 s of processor time per 1080p frame),
// so a clip of a few groups (2.9 s of MPEG-2, 6 s of H.264; the two drawn
// side by side, about two minutes) is encoded once and the video is that
// clip again and again, its times moved on by the clip's length each time.
constexpr int kPlaybackFps = 25;
constexpr int kPlaybackSeconds = 60;

struct PlaybackShape {
  const char* name;  // for the benchmark's label
  int width, height;
  const char* codec;
  const char* container;
  int gop;
  int clipGroups;  // groups drawn; the video repeats them
  // The encoder's settings for 5 Mbit/s. The test videos' MPEG-2 is coded
  // at a fixed quantiser, which a bit rate alone does not turn off; and with
  // a bit rate alone the MPEG-2 encoder still spends 8 to 13 Mbit/s on this
  // footage, so its buffer model holds the rate as well.
  const char* rate;
};

constexpr int kPlaybackShapeCount = 3;
constexpr PlaybackShape kPlaybackShapes[kPlaybackShapeCount] = {
    {"1080p MPEG-2 TS", 1920, 1080, "mpeg2video", "ts", 12, 6, "flags=-qscale:b=5000000:maxrate=5000000:bufsize=8000000"},
    {"720p H.264 MP4", 1280, 720, "libx264", "mp4", 50, 3, "bitrate=5000"},
    {"1080p HEVC MP4", 1920, 1080, "libx265", "mp4", 50, 2, "bitrate=5000"},
};

// Copies the video `in` `times` times one after the other into `out`
// without decoding, each copy's times moved on by `length` frames of
// `kPlaybackFps`. False when it cannot.
bool repeatVideo(const std::string& in, const std::string& out, int times, int length) {
  AVFormatContext* ic = nullptr;
  AVFormatContext* oc = nullptr;
  AVPacket* packet = av_packet_alloc();
  std::vector<AVPacket*> clip;
  bool ok = packet && avformat_open_input(&ic, in.c_str(), nullptr, nullptr) >= 0 &&
            avformat_find_stream_info(ic, nullptr) >= 0 && ic->nb_streams == 1 &&
            avformat_alloc_output_context2(&oc, nullptr, nullptr, out.c_str()) >= 0;
  AVStream* os = ok ? avformat_new_stream(oc, nullptr) : nullptr;
  ok = os && avcodec_parameters_copy(os->codecpar, ic->streams[0]->codecpar) >= 0;
  if (ok) {
    const AVRational inBase = ic->streams[0]->time_base;
    os->codecpar->codec_tag = 0;
    os->time_base = inBase;
    ok = avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(oc, nullptr) >= 0;
    while (ok && av_read_frame(ic, packet) >= 0) {
      AVPacket* kept = av_packet_clone(packet);
      av_packet_unref(packet);
      if (!(ok = kept != nullptr)) break;
      clip.push_back(kept);
    }
    const std::int64_t step = av_rescale_q(length, AVRational{1, kPlaybackFps}, inBase);
    for (int copy = 0; ok && copy < times; ++copy)
      for (const AVPacket* source : clip) {
        if (av_packet_ref(packet, source) < 0) {
          ok = false;
          break;
        }
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += copy * step;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += copy * step;
        packet->stream_index = 0;
        packet->pos = -1;
        av_packet_rescale_ts(packet, inBase, os->time_base);
        ok = av_interleaved_write_frame(oc, packet) >= 0;
        av_packet_unref(packet);
        if (!ok) break;
      }
    ok = av_write_trailer(oc) >= 0 && ok;
    avio_closep(&oc->pb);
  }
  for (AVPacket*& p : clip) av_packet_free(&p);
  av_packet_free(&packet);
  avformat_free_context(oc);
  avformat_close_input(&ic);
  return ok;
}

struct PlaybackVideos {
  std::string clean[kPlaybackShapeCount];  // "-" when it could not be written
  double megabits[kPlaybackShapeCount] = {};  // the clean video's bit rate, container included
  int frames[kPlaybackShapeCount] = {};
};

// The clean videos, drawn side by side on first use.
const PlaybackVideos& playbackVideos() {
  static const PlaybackVideos made = [] {
    PlaybackVideos v;
    const auto write = [&v](int which) {
      const PlaybackShape& shape = kPlaybackShapes[which];
      testvideo::VideoSpec spec;
      spec.scene = testvideo::Scene::Panning;
      spec.width = shape.width;
      spec.height = shape.height;
      spec.codec = shape.codec;
      spec.container = shape.container;
      spec.fps = kPlaybackFps;
      spec.gop = shape.gop;
      spec.bFrames = 2;
      spec.frames = shape.clipGroups * shape.gop;
      spec.encoderParams = shape.rate;
      const std::string base = videos().dir + "/playback_" + std::to_string(which);
      const std::string clip = base + "_clip." + spec.container;
      const int times = (kPlaybackSeconds * kPlaybackFps + spec.frames - 1) / spec.frames;
      std::string& path = v.clean[which];
      path = base + "." + spec.container;
      if (!testvideo::writeVideo(clip, spec, nullptr) ||
          !repeatVideo(clip, path, times, spec.frames)) {
        path = "-";
        return;
      }
      v.frames[which] = times * spec.frames;
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(path, ec);
      if (!ec)
        v.megabits[which] = 8e-6 * static_cast<double>(bytes) * kPlaybackFps / v.frames[which];
    };
    std::vector<std::thread> others;
    for (int which = 1; which < kPlaybackShapeCount; ++which) others.emplace_back(write, which);
    write(0);
    for (std::thread& other : others) other.join();
    return v;
  }();
  return made;
}

// The damage of a playback video: the middle third of a packet's bytes
// overwritten with garbage (the same for every run), as a bad sector read
// back leaves it. Zeros there, as zeroMiddleThird writes them, go unnoticed
// by the H.264 decoder at this bit rate: the video would play as a clean
// one.
void garbleMiddleThird(AVPacket* packet) {
  std::mt19937 random(static_cast<std::uint32_t>(packet->size));
  for (int i = packet->size / 3; i < 2 * packet->size / 3; ++i)
    packet->data[i] = static_cast<std::uint8_t>(random());
}

// Video `which` with `perMinute` damaged groups per minute, written on first
// use: the first P-frame of each damaged group (the packet after its
// keyframe, in file order) is garbled, so the damage runs on to the group's
// end. The damaged groups are spread evenly over the video.
const std::string& damagedVideo(int which, int perMinute) {
  static std::string paths[kPlaybackShapeCount][2];
  std::string& path = paths[which][perMinute == 1 ? 0 : 1];
  if (!path.empty()) return path;
  const PlaybackVideos& made = playbackVideos();
  const std::string& clean = made.clean[which];
  const int gop = kPlaybackShapes[which].gop;
  const int groups = made.frames[which] / gop;
  const int damaged = std::max(1, perMinute * made.frames[which] / (60 * kPlaybackFps));
  std::vector<int> packets;
  for (int k = 0; k < damaged; ++k) packets.push_back((2 * k + 1) * groups / (2 * damaged) * gop + 1);
  path = videos().dir + "/damaged_" + std::to_string(which) + "_" + std::to_string(perMinute) + "." +
         kPlaybackShapes[which].container;
  if (clean == "-" ||
      !testvideo::damageVideoPackets(clean, path, packets, garbleMiddleThird, nullptr))
    path = "-";
  return path;
}

// A clean 3840x2160 H.264 video in MP4 of 60 frames (keyframe every 48,
// B-frames), written on first use.
const std::string& cleanUhdVideo() {
  static std::string path;
  if (path.empty()) path = written(h264Spec(3840, 2160, 60, 48, "mp4"), "clean_2160.mp4");
  return path;
}

// Processor time of the whole process (every thread, user and system), in
// seconds.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// FFmpeg's own decode of a whole file with `threads` threads (0: as many as
// libavcodec chooses): a plain send/receive loop over every packet, opened
// afresh each time; with `convert`, each picture is also converted to
// 24-bit BGR by libswscale with the bicubic filter FFmpeg's command line
// takes by default, into one picture kept for all. Returns the pictures it
// made (-1 when the file does not open), the seconds the decoding took,
// opening left out, and the processor seconds of the same stretch.
long plainDecodeAll(const std::string& path, int threads, bool convert, double* seconds,
                    double* processor) {
  AVFormatContext* fc = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* bgr = av_frame_alloc();
  SwsContext* sws = nullptr;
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
      const double startProcessor = processorSeconds();
      const auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
          if (convert) {
            if (!bgr->data[0]) {
              bgr->format = AV_PIX_FMT_BGR24;
              bgr->width = frame->width;
              bgr->height = frame->height;
              if (av_frame_get_buffer(bgr, 0) < 0) std::abort();
            }
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), bgr->width,
                                       bgr->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr);
            if (!sws) std::abort();
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, bgr->data,
                      bgr->linesize);
          }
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
      *seconds = secondsSince(start);
      *processor = processorSeconds() - startProcessor;
    }
  }
  sws_freeContext(sws);
  av_frame_free(&bgr);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  avformat_close_input(&fc);
  return pictures;
}

// Plays `path` from frame 0 to its end with no pacing, as many times as the
// benchmark runs, and each time decodes the whole file with FFmpeg's own
// decode on `plainThreads` threads (and converts it with `convert`), in turn
// first and second so both see the same machine. Iteration time: from Run to
// the graph's completion. Counters: frames delivered per playback (frames),
// the graph's frames per second (fps), FFmpeg's pictures (ffmpeg_frames) and
// time (ffmpeg_ms), the ratio of the two times (ratio) and of the two
// processor times, every thread's (cpu_ratio), which other programs on the
// machine disturb less.
void playWholeVideo(benchmark::State& state, const std::string& path, int plainThreads,
                    bool convert) {
  av_log_set_level(AV_LOG_QUIET);  // the damage makes both decoders complain at every run
  CountingCallback cb;  // outlives the graph's streaming thread
  media::MediaGraph graph;
  if (!openVideo(state, graph, &cb, path)) return;
  graph.SetRate(1e6);  // no pacing: as fast as frames decode
  double graphSeconds = 0, plainSeconds = 0, graphProcessor = 0, plainProcessor = 0;
  long delivered = 0, plainPictures = 0;
  bool plainFirst = false;
  for (auto _ : state) {
    // Frame 0 comes with the move, before Run: it counts among the frames.
    const long before = cb.frames;
    graph.Pause();
    graph.SetPositions(0);
    media::GraphState s;
    graph.GetState(60000, &s);
    double plainTime = 0, plainCpu = 0;
    const auto timePlain = [&] {
      const long made = plainDecodeAll(path, plainThreads, convert, &plainTime, &plainCpu);
      if (made < 0) state.SkipWithError("FFmpeg did not open the video");
      plainPictures += made;
    };
    if (plainFirst) timePlain();
    const auto start = std::chrono::steady_clock::now();
    const double startProcessor = processorSeconds();
    graph.Run();
    // Waits for the end as long as frames keep coming: on a busy machine
    // a playback of a minute's video may take longer than a minute, and
    // only one that stops delivering for a minute has not completed.
    long code = 0, p1, p2;
    bool complete = false;
    for (long seen = cb.frames;;) {
      if (graph.GetEvent(&code, &p1, &p2, 60000) == media::kOk) {
        if ((complete = code == media::kEventComplete)) break;
        continue;
      }
      if (cb.frames == seen) break;
      seen = cb.frames;
    }
    const double graphTime = secondsSince(start);
    graphProcessor += processorSeconds() - startProcessor;
    if (!complete) state.SkipWithError("playback did not complete");
    delivered += cb.frames - before;
    if (!plainFirst) timePlain();
    plainFirst = !plainFirst;
    state.SetIterationTime(graphTime);
    graphSeconds += graphTime;
    plainSeconds += plainTime;
    plainProcessor += plainCpu;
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
  if (plainProcessor > 0) state.counters["cpu_ratio"] = graphProcessor / plainProcessor;
}

// Playback of a damaged video from its first frame to its last, beside
// FFmpeg's own decode of it on one thread with the conversion to 24-bit BGR
// (what `ffmpeg -threads 1 -i VIDEO -pix_fmt bgr24 -f null -` does): the
// graph's decoder that meets the damage has more to do than one that only
// runs on, and the ratio shows what that costs over a whole playback.
// Arguments: the video (0 MPEG-2 in a transport stream, 1 H.264 in MP4, 2
// HEVC in MP4, whose fast decoder clears every picture buffer it takes)
// and its damaged groups per minute.
void BM_DamagedPlayback(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const int perMinute = static_cast<int>(state.range(1));
  const std::string& path = damagedVideo(which, perMinute);
  const PlaybackVideos& made = playbackVideos();
  char label[160];
  std::snprintf(label, sizeof label, "%s, %.1f Mbit/s, %.1f s, %d damaged group%s/min",
                kPlaybackShapes[which].name, made.megabits[which],
                static_cast<double>(made.frames[which]) / kPlaybackFps, perMinute,
                perMinute == 1 ? "" : "s");
  state.SetLabel(label);
  playWholeVideo(state, path, 1, true);
}

// Playback of a clean 2160p H.264 video from its first frame to its last,
// beside FFmpeg's own threaded decode of it: the frames per second the graph
// keeps up with where nothing is damaged.
void BM_CleanPlayback(benchmark::State& state) { playWholeVideo(state, cleanUhdVideo(), 0, false); }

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

// Arguments: 0 MPEG-2 in a transport stream, 1 H.264 in MP4, 2 HEVC in MP4; damaged groups per minute.
BENCHMARK(BM_DamagedPlayback)
    ->Args({0, 1})
    ->Args({0, 10})
    ->Args({1, 1})
    ->Args({1, 10})
    ->Args({2, 1})
    ->Args({2, 10})
    ->ArgNames({"video", "damaged_per_min"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(BM_CleanPlayback)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

BENCHMARK_MAIN();
