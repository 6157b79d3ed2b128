// One number and one picture per frame, however the frame is reached: a
// draw of generated videos (tests/support/video_corpus.h) opened in the
// player as a user opens them, every frame reached through the frame field
// from before and from after, by steps forward and back, by playback and by
// a capture of a frame and its eight neighbours, at several decoder thread
// counts, each picture and number compared with FFmpeg's own decoding
// (tests/support/frame_oracle.h).
//
// Clean videos: frame n is the n-th picture a one-thread decoder makes of
// the whole stream, and every way must show exactly it under n. Damaged
// videos (the large draw only): their numbering is the index's own, so every
// number must show one picture whatever the way, one that a decoding of its
// group from the keyframe makes.
//
// The test suite runs a small draw of clean videos. The large draw, clean
// and damaged, runs with FRAME_PROMISE_DRAW=large (FRAME_PROMISE_SEED and
// FRAME_PROMISE_COUNT choose it; FRAME_PROMISE_BUSY=1 keeps every core busy
// meanwhile; FRAME_PROMISE_ONLY surveys only the videos whose names hold the
// text given) and prints its counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/grabbed_frame.h"
#include "app/video_player.h"
#include "platform/media/decoder_set.h"
#include "tests/app/quiet_player_host.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/stream_copy.h"
#include "tests/support/video_corpus.h"

namespace {

using testvideo::CorpusVideo;
using testvideo::Damage;
using testvideo::TimeShape;

// Shapes on which the promise is known to break today, left out of the
// test suite's draw (the large draw keeps them): an entry goes once its
// fault is fixed.
struct KnownFault {
  const char* fault;
  bool (*matches)(const CorpusVideo&);
};
const std::vector<KnownFault> kKnownFaults = {};

const char* knownFault(const CorpusVideo& v) {
  for (const KnownFault& k : kKnownFaults)
    if (k.matches(v)) return k.fault;
  return nullptr;
}

int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// Hands frames on to the player's own callback and keeps their checksums
// and times, while a playback runs.
class PlaybackRecorder : public media::FrameCallback {
 public:
  media::MediaStatus BufferCB(double time, const std::uint8_t* buffer, long length) override {
    g_grabberCallback.BufferCB(time, buffer, length);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t stride = (std::int64_t{width} * 3 + 3) & ~std::int64_t{3};
    pictures.emplace_back(time, length >= stride * height
                                    ? testvideo::pictureChecksum(buffer, width, height,
                                                                 static_cast<int>(stride))
                                    : 0);
    return media::kOk;
  }
  int width = 0, height = 0;
  std::mutex mutex_;
  std::vector<std::pair<double, std::uint64_t>> pictures;
};

// One picture shown: the number the field names and the picture's checksum
// and time.
struct Shown {
  std::int64_t number = -1;
  std::uint64_t sum = 0;
  double time = 0;
};

// The player over one video, paused, and the ways a user reaches a frame.
class Ways {
 public:
  explicit Ways(const std::string& path) {
    host_.file = path;
    host_.speed = 100;  // playback as fast as it decodes
    player_.OnOpenVideo();
    player_.OnPlayPause();
    ok_ = host_.errors.empty() && player_.playState() == kPlayPaused && player_.seekable();
    if (ok_) settle();
  }
  ~Ways() { player_.OnDestroy(); }
  bool ok() const { return ok_; }
  std::int64_t frames() const { return player_.frameCount(); }

  // The frame field set to `frame` (typed, or an arrow's step from the
  // number in it), then the position poll, whose change of the field the
  // dialog hands to the field's handler too.
  Shown set(std::int64_t frame) {
    host_.frameText = std::to_string(frame);
    player_.OnFrameEditChange();
    settle();
    return shown();
  }

  // Plays from frame 0 to the end: every picture delivered after frame 0's,
  // in order.
  std::vector<std::pair<double, std::uint64_t>> play() {
    set(0);
    recorder_.width = g_grabbedFrame.image.width;
    recorder_.height = g_grabbedFrame.image.height;
    recorder_.pictures.clear();
    player_.graph()->SetCallback(&recorder_);
    const int before = host_.posted->load();
    player_.OnPlayPause();
    for (int i = 0; i < 120000 && host_.posted->load() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    player_.graph()->SetCallback(&g_grabberCallback);
    player_.OnGraphNotify();  // the end: paused, back at frame 0
    waitPaused();
    if (player_.playState() != kPlayPaused) {
      player_.OnPlayPause();
      settle();
    }
    std::lock_guard<std::mutex> lock(recorder_.mutex_);
    return recorder_.pictures;
  }

  // A capture of the frame shown and its eight neighbours, as the capture
  // collects them: the picture of the frame shown, then each of frames
  // c-4 .. c+4 (moved inside the video) in turn, a slot left empty (0)
  // where its frame did not come.
  std::vector<std::pair<std::int64_t, std::uint64_t>> capture(std::uint64_t* chosen) {
    media::MediaGraph* graph = player_.graph();
    player_.FinishStepBack();
    std::int64_t c = 0;
    graph->GetCurrentPosition(&c);
    if (graph->WaitForFrame(c, kSeekWaitMs) == media::kFail) {
      graph->SetPositions(c);
      graph->Pause();
    }
    *chosen = take(c);
    std::vector<std::pair<std::int64_t, std::uint64_t>> slots;
    for (std::int64_t i = 0, p = c - 4; i < 9; ++i, ++p) {
      const std::int64_t at = std::clamp<std::int64_t>(p, 0, std::max<std::int64_t>(frames() - 1, 0));
      graph->SetPositions(at);
      graph->Pause();
      slots.emplace_back(at, take(at));
    }
    graph->SetPositions(c);
    graph->Pause();
    settle();
    return slots;
  }

 private:
  void waitPaused() {
    media::GraphState state;
    if (player_.graph()) player_.graph()->GetState(kSeekWaitMs, &state);
  }
  void settle() {
    waitPaused();
    player_.FinishStepBack();
    for (int polls = 0; polls < 4; ++polls) {
      const std::string before = host_.frameText;
      player_.OnPositionTimer();
      if (host_.frameText == before) break;
      player_.OnFrameEditChange();
      waitPaused();
      player_.FinishStepBack();
    }
  }
  std::uint64_t take(std::int64_t position) {
    media::MediaGraph* graph = player_.graph();
    if (graph->WaitForFrame(position, kSeekWaitMs) != media::kOk) return 0;
    return shown().sum;
  }
  Shown shown() {
    Shown s;
    s.number = host_.frameText.empty() ? -1 : std::stoll(host_.frameText);
    std::lock_guard<std::mutex> lock(g_grabbedFrame.mutex);
    const Image8uC3& im = g_grabbedFrame.image;
    if (g_grabbedFrame.filled)
      s.sum = testvideo::pictureChecksum(reinterpret_cast<const std::uint8_t*>(im.data), im.width,
                                         im.height, im.step);
    s.time = g_grabbedFrame.sampleTime;
    return s;
  }

  player_test::QuietPlayerHost host_;
  PlaybackRecorder recorder_;  // before the player: it outlives the streaming thread
  VideoPlayer player_{&host_};
  bool ok_ = false;
};

struct Counts {
  int videos = 0, frames = 0;
  int twoPictures = 0;       // numbers shown with more than one picture
  int lostOrMisnamed = 0;    // clean: frames not shown under their rank with their picture
  int capturesNotShown = 0;  // captures not made from the picture shown
  int notReference = 0;      // damaged: numbers showing a picture no decoding of a group makes
  bool any() const { return twoPictures || lostOrMisnamed || capturesNotShown || notReference; }
  void add(const Counts& c) {
    videos += c.videos;
    frames += c.frames;
    twoPictures += c.twoPictures;
    lostOrMisnamed += c.lostOrMisnamed;
    capturesNotShown += c.capturesNotShown;
    notReference += c.notReference;
  }
  std::string text() const {
    std::ostringstream s;
    s << videos << " videos, " << frames << " frames: " << twoPictures
      << " with more than one picture, " << lostOrMisnamed << " lost or misnamed, "
      << capturesNotShown << " captures not of the picture shown, " << notReference
      << " showing a picture no group decoding makes";
    return s.str();
  }
};

// What FFmpeg makes of a video: for a clean one its pictures in order, for a
// damaged one the pictures of its groups decoded alone.
struct Oracle {
  bool clean = true;
  std::vector<std::uint64_t> pictures;
  std::set<std::uint64_t> reference;
};

// Reaches the frames of one video every way and counts what breaks the
// promise; `detail` says which frames.
Counts survey(const std::string& path, const Oracle& oracle, std::uint32_t seed, std::string* detail) {
  Counts counts;
  counts.videos = 1;
  Ways ways(path);
  const std::int64_t n = ways.ok() ? ways.frames() : 0;
  const auto expected = static_cast<std::int64_t>(oracle.pictures.size());
  counts.frames = static_cast<int>(oracle.clean ? expected : n);
  std::ostringstream why;
  if (oracle.clean && n != expected) why << " " << n << " frames listed of " << expected << ";";
  if (n <= 0) {
    counts.lostOrMisnamed = static_cast<int>(expected);
    *detail = why.str();
    return counts;
  }
  std::map<std::int64_t, std::map<std::uint64_t, std::string>> pictures;  // by number
  std::map<std::int64_t, std::string> bad;  // clean frames lost or misnamed, and the first way that showed it
  std::map<long long, std::set<std::int64_t>> numberOfTime;               // microseconds
  // Which frame of FFmpeg's decoding a picture is, for the report.
  const auto rankOf = [&](std::uint64_t sum) {
    const auto at = std::find(oracle.pictures.begin(), oracle.pictures.end(), sum);
    return at == oracle.pictures.end() ? std::string(" a picture FFmpeg does not make")
                                       : " the picture of frame " + std::to_string(at - oracle.pictures.begin());
  };
  const auto see = [&](std::int64_t asked, const Shown& s, const std::string& way) {
    pictures[s.number].emplace(s.sum, way + " " + std::to_string(asked));
    numberOfTime[std::llround(s.time * 1e6)].insert(s.number);
    if (oracle.clean && (s.number != asked || s.number >= expected || s.sum != oracle.pictures[s.number]))
      bad.emplace(asked, way + " it showed " + std::to_string(s.number) + rankOf(s.sum));
  };

  // Every frame by steps forward from the first and back from the last.
  see(0, ways.set(0), "moved to");
  for (std::int64_t f = 1; f < n; ++f) see(f, ways.set(f), "stepped forward to");
  for (std::int64_t f = n - 2; f >= 0; --f) see(f, ways.set(f), "stepped back to");
  // Some frames moved to from the first frame and from the last, and
  // captured.
  std::mt19937 random(seed);
  std::set<std::int64_t> targets = {1, n / 2, n - 2, n - 1};
  for (int i = 0; i < 8; ++i) targets.insert(static_cast<std::int64_t>(random() % static_cast<unsigned>(n)));
  for (std::int64_t t : targets) {
    if (t <= 0 || t >= n) continue;
    ways.set(0);
    see(t, ways.set(t), "moved from 0 to");
    ways.set(n - 1);
    see(t, ways.set(t), "moved from the end to");
  }
  for (std::int64_t t : {n / 3, static_cast<std::int64_t>(random() % static_cast<unsigned>(n))}) {
    const Shown before = ways.set(t);
    std::uint64_t chosen = 0;
    const auto slots = ways.capture(&chosen);
    if (chosen != before.sum) {
      ++counts.capturesNotShown;
      why << " the capture at " << t << " not of the picture shown;";
    }
    for (const auto& [at, sum] : slots) {
      if (sum == 0) {
        if (oracle.clean) bad.emplace(at, "not captured beside " + std::to_string(t));
        continue;
      }
      pictures[at].emplace(sum, "captured beside " + std::to_string(t) + " as");
      if (oracle.clean && (at >= expected || sum != oracle.pictures[at]))
        bad.emplace(at, "captured beside " + std::to_string(t) + rankOf(sum));
    }
  }
  // Playback from the first frame to the end: the frames after it, in order.
  const auto played = ways.play();
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (oracle.clean) {
      const auto frame = static_cast<std::int64_t>(i + 1);
      if (frame >= expected || played[i].second != oracle.pictures[frame])
        bad.emplace(frame, "played" + rankOf(played[i].second));
      pictures[frame].emplace(played[i].second, "played as");
    } else {
      const auto named = numberOfTime.find(std::llround(played[i].first * 1e6));
      if (named != numberOfTime.end() && named->second.size() == 1)
        pictures[*named->second.begin()].emplace(played[i].second, "played as");
    }
  }
  if (oracle.clean)
    for (auto i = static_cast<std::int64_t>(played.size()) + 1; i < expected; ++i) bad.emplace(i, "not played");

  for (const auto& [number, sums] : pictures) {
    if (sums.size() > 1 && ++counts.twoPictures <= 5) {  // the first few told
      why << " frame " << number << " shows " << sums.size() << " pictures (";
      for (const auto& [sum, way] : sums) why << way << " " << number << ": " << sum % 100000 << ", ";
      why << ");";
    }
    if (!oracle.clean) {
      for (const auto& [sum, way] : sums) {
        if (oracle.reference.count(sum) || sum == 0) continue;
        if (++counts.notReference <= 5)
          why << " frame " << number << " " << way << " " << number << " from no group decoding;";
        break;
      }
    }
  }
  counts.lostOrMisnamed = static_cast<int>(bad.size());
  if (!bad.empty()) {
    why << " frames lost or misnamed:";
    int shownFrames = 0;
    for (const auto& [f, way] : bad)
      if (shownFrames++ < 12) why << " " << f << " (" << way << ")";
    why << ";";
  }
  *detail = why.str();
  return counts;
}

// Keeps every core busy while it lives.
class BusyCores {
 public:
  explicit BusyCores(bool on) {
    const unsigned cores = on ? std::max(1u, std::thread::hardware_concurrency()) : 0;
    for (unsigned i = 0; i < cores; ++i)
      spinners_.emplace_back([this] {
        volatile std::uint64_t x = 0;
        while (!stop_) x = x + 1;
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : spinners_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

// The decoder thread counts tried: one, two, the machine's and more.
std::vector<int> threadCounts() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts = {1, 2, cores, cores + 3};
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

// Surveys the video at `path` at every thread count against FFmpeg's
// decoding of it, adding each thread count's counts to `table` and a failure
// where it breaks the promise; false where FFmpeg cannot decode it at all.
bool surveyVideo(const std::string& name, const std::string& path, bool clean, std::uint32_t seed,
                 const char* known, std::map<int, Counts>* table, std::string* error) {
  Oracle oracle;
  oracle.clean = clean;
  std::map<std::int64_t, std::uint64_t> byTime;
  const bool decoded = oracle.clean ? testvideo::decodeEveryPicture(path, &oracle.pictures, error)
                                    : testvideo::decodeGroupsAlone(path, &byTime, &oracle.reference, error);
  if (!decoded) return false;
  for (int threads : threadCounts()) {
    media::setDecoderThreadsForTests(threads);
    std::string detail;
    const Counts c = survey(path, oracle, seed + static_cast<std::uint32_t>(threads), &detail);
    (*table)[threads].add(c);
    if (c.any()) {
      ADD_FAILURE() << name << " at " << threads << " decoder threads"
                    << (known ? std::string(" (known: ") + known + ")" : std::string()) << ":"
                    << detail;
    }
  }
  media::setDecoderThreadsForTests(0);
  return true;
}

void printCounts(const std::map<int, Counts>& clean, const std::map<int, Counts>& damaged) {
  for (const auto& [name, table] : {std::make_pair("clean", &clean), std::make_pair("damaged", &damaged)})
    for (const auto& [threads, counts] : *table)
      std::cout << name << ", " << threads << " decoder threads: " << counts.text() << "\n";
}

// Surveys `videos` at every thread count; returns the counts per thread
// count, clean and damaged apart, and adds a failure per video that breaks
// the promise.
void surveyDraw(const std::vector<CorpusVideo>& videos, bool busy) {
  std::map<int, Counts> clean, damaged;
  BusyCores cores(busy);
  const char* only = std::getenv("FRAME_PROMISE_ONLY");
  for (const CorpusVideo& v : videos) {
    if (only && v.name().find(only) == std::string::npos) continue;
    std::string path, error;
    if (!testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) {
      // A stream copy cannot carry every damage (a muxer that parses AV1
      // refuses flipped bits): such a video is left out.
      if (v.damage == Damage::None) ADD_FAILURE() << v.name() << " cannot be written: " << error;
      else std::cout << "left out, cannot be written (" << error << "): " << v.name() << "\n";
      continue;
    }
    std::cout << "video " << v.name() << "\n";
    const bool isClean = v.damage == Damage::None;
    if (!surveyVideo(v.name(), path, isClean, v.seed, knownFault(v), isClean ? &clean : &damaged,
                     &error)) {
      // A cut can take a file's only index with it (an MP4 whose index
      // comes last): then there is no video left to reach frames in.
      if (isClean) ADD_FAILURE() << v.name() << ": " << error;
      else std::cout << "left out, no video left (" << error << "): " << v.name() << "\n";
    }
  }
  printCounts(clean, damaged);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSuiteDrawCount = 3;
#else
constexpr int kSuiteDrawCount = 8;
#endif

TEST(FramePromise, CleanVideosShowEveryFrameUnderItsRankWithItsPicture) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  const auto seed = static_cast<std::uint32_t>(envInt("FRAME_PROMISE_SEED", 5501));
  std::vector<CorpusVideo> videos;
  for (const CorpusVideo& v : testvideo::drawCorpus(seed, envInt("FRAME_PROMISE_COUNT", kSuiteDrawCount) * 3, false, 320)) {
    if (const char* fault = knownFault(v)) {
      std::cout << "left out, known to fail (" << fault << "): " << v.name() << "\n";
      continue;
    }
    if (static_cast<int>(videos.size()) < envInt("FRAME_PROMISE_COUNT", kSuiteDrawCount)) videos.push_back(v);
  }
  ASSERT_FALSE(videos.empty());
  surveyDraw(videos, envInt("FRAME_PROMISE_BUSY", 0) != 0);
}

// A clean video of plain times and closed groups of pictures, to be shaped
// further.
CorpusVideo plainVideo(const char* codec, const char* container, int width, int height,
                       int frames, int gop, int bFrames) {
  CorpusVideo v;
  v.codec = codec;
  v.container = container;
  v.width = width;
  v.height = height;
  v.frames = frames;
  v.gop = gop;
  v.bFrames = bFrames;
  return v;
}

// Shapes the large draw found, small enough for the suite:
// - a clean H.264 transport stream in open groups, spliced, whose last
//   frame comes only from a decoding begun in the group before, where the
//   last group was known to need the exact decoder (its leading pictures
//   conceal when decoded from its own keyframe): the fast decoder stopped
//   before that group's packets, and a move to the last frame showed none;
// - MPEG-2 whose keyframe's picture header the damage changed: its group,
//   decoded from that keyframe, brings its pictures out of order and names
//   one frame twice, and frames reached by steps came from a decoding begun
//   in the group before;
// - VP8 whose damage no decoder reports: the fast decoder ran on over it
//   from the group before, drawing parts of pictures from what its buffers
//   held.
TEST(FramePromise, ShapesOnceFoundShowOnePicturePerFrame) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  CorpusVideo lastFromBefore = plainVideo("libx264", "ts", 160, 96, 52, 50, 2);
  lastFromBefore.closedGop = false;
  lastFromBefore.shape = TimeShape::Splice;
  lastFromBefore.shapeAt = 24;
  lastFromBefore.shapeShift = 45;
  CorpusVideo keyHeader = plainVideo("mpeg2video", "mp4", 96, 64, 60, 15, 2);
  keyHeader.closedGop = false;
  keyHeader.damage = Damage::FlippedBits;
  keyHeader.seed = 3832676164u;
  CorpusVideo vp8 = plainVideo("libvpx", "webm", 96, 64, 78, 12, 0);
  vp8.damage = Damage::FlippedBits;
  vp8.seed = 49909871u;
  surveyDraw({lastFromBefore, keyHeader, vp8}, false);
}

// A clean video as users bring it, made by the test support and rewritten
// without decoding where its shape needs it.
struct EverydayCase {
  const char* name;
  testvideo::VideoSpec spec;
  bool (*rewrite)(const std::string& in, const std::string& out, std::string* error) = nullptr;
};

void PrintTo(const EverydayCase& c, std::ostream* os) { *os << c.name; }

testvideo::VideoSpec everyday(const char* container, const char* codec, int width, int height,
                              int frames, int gop, int bFrames, int bitRate = 0,
                              testvideo::Scene scene = testvideo::Scene::Numbered) {
  testvideo::VideoSpec s;
  s.scene = scene;
  s.container = container;
  s.codec = codec;
  s.width = width;
  s.height = height;
  s.frames = frames;
  s.gop = gop;
  s.bFrames = bFrames;
  s.bitRate = bitRate;
  s.closedGop = false;  // as FFmpeg's encoders write by default
  return s;
}

// A transport stream whose PES headers leave out the time on 7 of its 200
// pictures (none keyframes), which the format allows: a time is needed
// only every 0.7 seconds.
bool timesLeftOut(const std::string& in, const std::string& out, std::string* error) {
  int sinceLast = 0;
  return testvideo::copyStreams(
      in, out,
      [&](AVFormatContext* ic, AVPacket* p) {
        if (ic->streams[p->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return true;
        // A reference picture (shown after the B-pictures decoded after
        // it) every 28 packets or so: the demuxer cannot take its time from
        // its decode time, as it does for a B-picture.
        if (++sinceLast >= 28 && p->pts > p->dts && !(p->flags & AV_PKT_FLAG_KEY)) {
          p->pts = AV_NOPTS_VALUE;
          sinceLast = 0;
        }
        return true;
      },
      error);
}

// Frame 150 alone 1.8 seconds (45 frame durations) after frame 149 and as
// long before frame 151: a recorder that writes a frame only when the
// picture changes.
bool loneFrame(const std::string& in, const std::string& out, std::string* error) {
  return testvideo::moveVideoTimes(
      in, out, [](int frame, bool, int) { return frame > 150 ? 88 : frame == 150 ? 44 : 0; }, error);
}

class EverydayVideos : public ::testing::TestWithParam<EverydayCase> {};

// Every picture FFmpeg's own decoding makes is a frame under its place, and
// every way of reaching it shows it: program streams whose PES headers give
// times only to the first picture starting in them, a transport stream
// that leaves some out, a frame alone between two pauses, raw H.264 and
// HEVC streams without any times.
TEST_P(EverydayVideos, ShowEveryFrameUnderItsRankWithItsPicture) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  const EverydayCase& c = GetParam();
  std::string path = mediatest::videoFor(c.spec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.name;
  std::string error;
  if (c.rewrite) {
    const std::string rewritten = mediatest::scratchDir() + "/everyday_" + c.name + "." + c.spec.container;
    ASSERT_TRUE(c.rewrite(path, rewritten, &error)) << error;
    path = rewritten;
  }
  std::map<int, Counts> clean;
  ASSERT_TRUE(surveyVideo(c.name, path, true, 1, nullptr, &clean, &error)) << error;
  printCounts(clean, {});
}

// Program streams of the panning scene (or of noise) at these bit rates
// hold small pictures that start in a PES after another one: they carry
// no time of their own.
constexpr testvideo::Scene kPanning = testvideo::Scene::Panning;
constexpr testvideo::Scene kNoisy = testvideo::Scene::NoisyNumbered;

const EverydayCase kEverydayCases[] = {
    {"DvdMpeg2", everyday("vob", "mpeg2video", 320, 192, 50, 15, 2, 700000, kPanning)},
    {"DvdMpeg2At720x576", everyday("vob", "mpeg2video", 720, 576, 100, 15, 2, 4000000, kNoisy)},
    {"VcdMpeg1", everyday("vcd", "mpeg1video", 352, 288, 100, 15, 2, 1150000, kPanning)},
    {"SvcdMpeg2", everyday("svcd", "mpeg2video", 320, 192, 100, 15, 2, 1500000, kPanning)},
    {"ProgramStreamH264", everyday("vob", "libx264", 320, 192, 100, 50, 3, 2000000, kPanning)},
    // Pictures without any time, presentation or decode, more than one in
    // sixteen.
    {"ProgramStreamH264At700k", everyday("vob", "libx264", 320, 192, 100, 50, 3, 700000, kPanning)},
    {"TsMpeg2TimesLeftOut", everyday("ts", "mpeg2video", 320, 192, 200, 15, 2), timesLeftOut},
    {"Mp4H264LoneFrame", everyday("mp4", "libx264", 160, 96, 300, 50, 2), loneFrame},
    {"MkvMpeg2LoneFrame", everyday("mkv", "mpeg2video", 160, 96, 300, 15, 0), loneFrame},
    {"RawH264", everyday("h264", "libx264", 160, 96, 30, 12, 3)},
    {"RawH264Longer", everyday("h264", "libx264", 160, 96, 100, 25, 2)},
    {"RawHevc", everyday("hevc", "libx265", 160, 96, 30, 12, 3)},
    {"RawHevcLonger", everyday("hevc", "libx265", 160, 96, 100, 25, 2)},
};

INSTANTIATE_TEST_SUITE_P(Shapes, EverydayVideos, ::testing::ValuesIn(kEverydayCases),
                         [](const ::testing::TestParamInfo<EverydayCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FramePromise, LargeDraw) {
  const char* draw = std::getenv("FRAME_PROMISE_DRAW");
  if (!draw || std::string(draw) != "large") GTEST_SKIP() << "runs with FRAME_PROMISE_DRAW=large";
  const auto seed = static_cast<std::uint32_t>(envInt("FRAME_PROMISE_SEED", 55));
  std::vector<CorpusVideo> videos = testvideo::drawCorpus(seed, envInt("FRAME_PROMISE_COUNT", 40), true, 640);
  // The shapes that once failed, always among them.
  CorpusVideo packed = plainVideo("mpeg4", "avi", 320, 192, 40, 12, 1);
  packed.closedGop = false;  // a keyframe's packet carries the B-frame before it
  packed.packedB = true;
  CorpusVideo stall = plainVideo("libx264", "mp4", 320, 192, 250, 30, 2);
  stall.shape = TimeShape::Stall;
  stall.shapeAt = 200;
  stall.shapeShift = 50;
  CorpusVideo splice = plainVideo("libx264", "ts", 320, 192, 120, 30, 2);
  splice.shape = TimeShape::Splice;
  splice.shapeAt = 60;
  splice.shapeShift = 40;
  CorpusVideo joined = plainVideo("mpeg2video", "ts", 320, 192, 96, 12, 2);
  joined.shape = TimeShape::Joined;
  joined.shapeAt = 48;
  // An open group at the end whose last frames come only from a decoding
  // begun in the group before.
  CorpusVideo openEnd = plainVideo("libx264", "ts", 96, 64, 66, 15, 3);
  openEnd.closedGop = false;
  // Damaged shapes that once showed a frame with several pictures, or lost
  // frames: HEVC in a transport stream with garbled transport packets, VP8
  // with packets left out, and VP8 with flipped bits, which FFmpeg's slice
  // threads reject in frames that one thread decodes.
  const auto damaged = [](CorpusVideo v, Damage damage, std::uint32_t at) {
    v.damage = damage;
    v.seed = at;
    return v;
  };
  videos.insert(videos.begin(),
                {packed, stall, splice, joined, openEnd,
                 damaged(plainVideo("libx265", "ts", 640, 360, 150, 50, 3), Damage::TsGarbled, 1),
                 damaged(plainVideo("libvpx", "webm", 640, 360, 150, 50, 0), Damage::LostPackets, 1),
                 damaged(plainVideo("libvpx", "webm", 320, 192, 60, 30, 0), Damage::FlippedBits, 1)});
  surveyDraw(videos, envInt("FRAME_PROMISE_BUSY", 0) != 0);
}

}  // namespace

