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
// videos: the frames are what the written numbering rule makes of the
// packets (testvideo::damagedFrameTable), each with the picture a decoding of
// its group from the keyframe makes, and every way must keep to them: every
// frame whose group's decoding makes a picture is shown (none lost), a move
// ends on the frame asked or on the one the rule for frames that bring no
// picture names, each number shows the picture of its own place, playback
// shows every frame that decodes in order, and the program's capture takes
// the pictures shown. Every video is also held to FFmpeg's one-thread
// decoding of the whole file: where a damaged video's frames are named by
// file order (no times), the frames listed, but those without a picture
// (each a packet holding a picture that decoding makes none of), are its
// pictures in turn, each number showing the one of its rank. Every move must end within kMoveBoundMs: one that does
// not is counted and the survey goes on with the next.
//
// The test suite runs a small draw of clean videos, a small draw of the
// videos users bring most (testvideo::drawEverydayVideos) and a few damaged
// shapes; the shapes on which a count finds a fault today are disabled
// tests, one per fault. The large draw, clean and damaged, runs with FRAME_PROMISE_DRAW=large (FRAME_PROMISE_SEED and
// FRAME_PROMISE_COUNT choose it; FRAME_PROMISE_BUSY=1 keeps every core busy
// meanwhile; FRAME_PROMISE_ONLY surveys only the videos whose names hold the
// text given; FRAME_PROMISE_THREADS lists the decoder thread counts, "1,8")
// and prints its counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/enhance_controller.h"
#include "app/grabbed_frame.h"
#include "app/video_player.h"
#include "platform/media/decoder_set.h"
#include "platform/media/frame_index.h"
#include "platform/media/frame_reader.h"
#include "tests/app/capture/capture_hosts.h"
#include "tests/app/quiet_player_host.h"
#include "tests/platform/media/media_test_util.h"
#include "tests/support/frame_oracle.h"
#include "tests/support/stream_copy.h"
#include "tests/support/video_corpus.h"
#include "tests/support/video_damage.h"

namespace {

using testvideo::CorpusVideo;
using testvideo::Damage;
using testvideo::TimeShape;

// The counts of a survey, as bits: which of them a known fault breaks.
enum CountBit : unsigned {
  kTwoPicturesBit = 1,
  kLostOrMisnamedBit = 2,
  kCapturesBit = 4,
  kFramesLostBit = 8,
  kLandedBit = 16,
  kWrongPictureBit = 32,
  kSkippedBit = 64,
  kNotEndedBit = 128,
  kListedUnlikeBit = 256,
};

// Shapes on which the promise is known to break today, and the counts they
// break: the test suite's draw of clean videos leaves them out, the suite's
// shapes assert every other count, and the large draw and the disabled
// tests that show each fault assert all. An entry goes once its fault is
// fixed.
struct KnownFault {
  const char* fault;
  bool (*matches)(const CorpusVideo&);
  unsigned counts;
};
const std::vector<KnownFault> kKnownFaults = {};

const KnownFault* knownFault(const CorpusVideo& v) {
  for (const KnownFault& k : kKnownFaults)
    if (k.matches(v)) return &k;
  return nullptr;
}

// How long a move may take before it counts as one that does not end: far
// beyond what decoding a group takes, even busy; a bound on a hang, not a
// measure of speed.
constexpr int kMoveBoundMs = 20000;
// Moves that do not end before the survey of a video gives up on it.
constexpr int kHungMovesPerVideo = 3;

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
  // Takes frames and keeps nothing.
  struct Sink : media::FrameCallback {
    media::MediaStatus BufferCB(double, const std::uint8_t*, long) override { return media::kOk; }
  };
  std::vector<std::pair<double, std::uint64_t>> pictures;
};

// One picture shown: the number the field names and the picture's checksum
// and time.
struct Shown {
  std::int64_t number = -1;
  std::uint64_t sum = 0;
  double time = 0;
  bool ended = true;  // the move ended within kMoveBoundMs
  // For a move that did not end: whether the decoders were still handed
  // packets meanwhile (slow) or not (stuck), and what became of it within
  // a second bound (ended late, or the video lost: a decoder call left
  // unanswered at the program's own bound), for whoever reads the report.
  std::string stall;
};

// A capture made by the program's capture: the picture it chose and the
// frames it stored, in the order it stored them (a frame that did not come
// leaves its slot out).
struct Captured {
  bool made = false;
  std::uint64_t chosen = 0;
  std::vector<std::int64_t> asked;  // the frames it sought, c-4 .. c+4 moved inside the video
  std::vector<std::pair<std::int64_t, std::uint64_t>> slots;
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

  // Leaves the player open (closing it would wait on a decoding that does
  // not end), its pictures from now on going nowhere rather than into the
  // grabbed frame the next video's survey reads. The graph is told from a
  // thread of its own, given a second: a graph that does not answer is left
  // as it is.
  static void abandon(std::unique_ptr<Ways> ways) {
    static PlaybackRecorder::Sink sink;
    Ways* left = ways.release();
    auto told = std::make_shared<std::atomic<bool>>(false);
    std::thread([left, told] {
      if (left->player_.graph()) left->player_.graph()->SetCallback(&sink);
      *told = true;
    }).detach();
    for (int i = 0; i < 1000 && !*told; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool ok() const { return ok_; }
  std::int64_t frames() const { return player_.frameCount(); }
  // The frame rate the player states for the video (0 when none).
  double framesPerSecond() const {
    media::VideoFormat format;
    return player_.graph() && player_.graph()->GetConnectedMediaType(&format) == media::kOk ? format.framesPerSecond : 0.0;
  }

  // The frame field set to `frame` (typed, or an arrow's step from the
  // number in it), then the position poll, whose change of the field the
  // dialog hands to the field's handler too.
  Shown set(std::int64_t frame) {
    host_.frameText = std::to_string(frame);
    player_.OnFrameEditChange();
    const std::uint64_t sentBefore = media::packetsSentForTests();
    if (!moveEnds()) {
      Shown s = shown();
      s.ended = false;
      s.stall = stallNote(sentBefore);
      return s;
    }
    settle();
    return shown();
  }

  // Plays from frame 0 to the end: every picture delivered after frame 0's,
  // in order.
  std::vector<std::pair<double, std::uint64_t>> play(Shown* start) {
    *start = set(0);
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

  // The program's capture of the frame shown with its eight neighbours
  // (the capture's own driver, its engine run on what it collected): the
  // picture it chose and each frame as it stored it.
  Captured capture() {
    Captured c;
    enhanceHost_.options.neighbors = 3;  // eight neighbours: frames c-4 .. c+4
    enhanceHost_.errors.clear();
    controller_.frameStoredHook = [&c](int, std::int64_t p) {
      // The frame just stored is the one shown while the graph waits paused.
      std::lock_guard<std::mutex> lock(g_grabbedFrame.mutex);
      const Image8uC3& im = g_grabbedFrame.image;
      c.slots.emplace_back(p, testvideo::pictureChecksum(reinterpret_cast<const std::uint8_t*>(im.data),
                                                         im.width, im.height, im.step));
    };
    controller_.OnCaptureEnhance();
    controller_.frameStoredHook = nullptr;
    c.made = enhanceHost_.errors.empty() && !c.slots.empty();
    const std::int64_t at = controller_.capturePosition();
    for (std::int64_t p = at - 4; p <= at + 4; ++p)
      c.asked.push_back(std::clamp<std::int64_t>(p, 0, std::max<std::int64_t>(frames() - 1, 0)));
    const Image8uC3& raw = controller_.rawFrame();
    if (c.made && raw.data)
      c.chosen = testvideo::pictureChecksum(reinterpret_cast<const std::uint8_t*>(raw.data), raw.width,
                                            raw.height, raw.step);
    settle();
    return c;
  }

 private:
  // Whether the move just asked ends (its frame comes, or the graph tells
  // that none will) within kMoveBoundMs.
  bool moveEnds() {
    media::MediaGraph* graph = player_.graph();
    return !graph || graph->WaitForFrame(0, kMoveBoundMs) != media::kStateIntermediate;
  }
  // What a move that did not end did meanwhile, and then.
  std::string stallNote(std::uint64_t sentBefore) {
    const std::uint64_t sent = media::packetsSentForTests() - sentBefore;
    media::MediaGraph* graph = player_.graph();
    const media::MediaStatus then = graph ? graph->WaitForFrame(0, kMoveBoundMs) : media::kFail;
    const std::uint64_t later = media::packetsSentForTests() - sentBefore - sent;
    std::ostringstream note;
    note << " (" << sent << " packets decoded in the bound, " << later << " in another; then "
         << (then == media::kStateIntermediate ? "still not ended"
             : then == media::kFail            ? "ended without a frame, the video lost or at its end"
                                               : "ended")
         << ")";
    return note.str();
  }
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
  capture_test::RecordingHost enhanceHost_;
  EnhanceController controller_{&enhanceHost_, &player_};
  bool ok_ = false;
};

struct Counts {
  int videos = 0, frames = 0;
  int twoPictures = 0;       // numbers shown with more than one picture
  int lostOrMisnamed = 0;    // clean: frames not shown under their rank with their picture
  int capturesNotShown = 0;  // captures not made from the picture shown, or storing another
  int framesLost = 0;        // damaged: frames whose group's decoding makes a picture, shown by no way
  int landedElsewhere = 0;   // damaged: moves ending on another frame than the one asked or its landing
  int wrongPicture = 0;      // damaged: numbers showing another picture than their place's
  int playbackSkipped = 0;   // damaged: frames that decode, not played in order
  int movesNotEnded = 0;     // moves not ended within kMoveBoundMs
  int listedUnlike = 0;      // frames listed unlike FFmpeg's decoding of the whole file: the frames
                             // listed beyond or short of its pictures, and numbers named by file
                             // order showing another picture than its picture of that rank
  // Whether a count outside `excused` (CountBit) is not 0.
  bool broken(unsigned excused = 0) const {
    const std::pair<int, unsigned> all[] = {
        {twoPictures, kTwoPicturesBit}, {lostOrMisnamed, kLostOrMisnamedBit}, {capturesNotShown, kCapturesBit},
        {framesLost, kFramesLostBit},   {landedElsewhere, kLandedBit},          {wrongPicture, kWrongPictureBit},
        {playbackSkipped, kSkippedBit}, {movesNotEnded, kNotEndedBit}, {listedUnlike, kListedUnlikeBit}};
    return std::any_of(std::begin(all), std::end(all),
                       [excused](const auto& c) { return c.first != 0 && !(c.second & excused); });
  }
  void add(const Counts& c) {
    videos += c.videos;
    frames += c.frames;
    twoPictures += c.twoPictures;
    lostOrMisnamed += c.lostOrMisnamed;
    capturesNotShown += c.capturesNotShown;
    framesLost += c.framesLost;
    landedElsewhere += c.landedElsewhere;
    wrongPicture += c.wrongPicture;
    playbackSkipped += c.playbackSkipped;
    movesNotEnded += c.movesNotEnded;
    listedUnlike += c.listedUnlike;
  }
  std::string text() const {
    std::ostringstream s;
    s << videos << " videos, " << frames << " frames: " << twoPictures
      << " with more than one picture, " << lostOrMisnamed << " lost or misnamed (clean), "
      << capturesNotShown << " captures not of the pictures shown, " << framesLost << " frames lost, "
      << landedElsewhere << " moves landing elsewhere, " << wrongPicture
      << " showing another picture than their place's, " << playbackSkipped << " skipped in playback, "
      << movesNotEnded << " moves not ended, " << listedUnlike << " frames listed unlike FFmpeg's";
    return s.str();
  }
};

// What FFmpeg makes of a video: for a clean one its pictures in order, for a
// damaged one its frames by the written rule, each with its group's picture.
struct Oracle {
  bool clean = true;
  std::vector<std::uint64_t> pictures;
  testvideo::FrameTable table;
  // Damaged, its frames named by file order: the pictures FFmpeg's
  // one-thread decoding of the whole file shows (testvideo::decodeEveryPicture),
  // in the order it shows them, and how many of the packets that hold a
  // picture make none there (each such packet may leave a frame without a
  // picture, a gap in the numbering).
  std::vector<std::uint64_t> whole;
  std::int64_t gapsAllowed = 0;
};

// Whether `sum` is a picture FFmpeg's decoding of the whole file drops: a
// group's decoding alone hands it out at its end, the decoding run on into
// the next group never does (see FrameTable::droppedAtNextKey).
bool droppedByWhole(const testvideo::FrameTable& t, const std::vector<std::uint64_t>& whole, std::uint64_t sum) {
  return t.droppedAtNextKey.count(sum) && std::find(whole.begin(), whole.end(), sum) == whole.end();
}

// The places of a damaged video's frames named by file order that hold a
// rank among FFmpeg's pictures: all, or (`countDropped`) all but those of a
// reference picture its decoding drops where the next keyframe's packet
// fails.
std::vector<std::size_t> placesWholeShows(const testvideo::FrameTable& t, const std::vector<std::uint64_t>& whole,
                                          bool countDropped) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < t.pictures.size(); ++i) {
    const std::set<std::uint64_t>& sums = t.pictures[i];
    if (!countDropped || sums.empty() ||
        !std::all_of(sums.begin(), sums.end(), [&](std::uint64_t sum) { return droppedByWhole(t, whole, sum); }))
      shown.push_back(i);
  }
  return shown;
}

// FFmpeg's decoding of the whole damaged video at `path`, where its frames
// are named by file order. (Where frames are named by their times, the
// table holds them: a decoding run on through damage may make fewer or more
// pictures than the decodings from each group's keyframe, as MPEG-4 and
// HEVC with flipped bits do, and the frames are those of the times.)
bool decodeWholeDamaged(const std::string& path, Oracle* oracle, std::string* error) {
  if (oracle->table.timed) return true;
  if (!testvideo::decodeEveryPicture(path, &oracle->whole, error)) return false;
  const std::int64_t packets = testvideo::packetsWithAPicture(path);
  if (packets < 0) return false;
  oracle->gapsAllowed = std::max<std::int64_t>(0, packets - static_cast<std::int64_t>(oracle->whole.size()));
  // Damage in a group makes its decoding from the keyframe conceal
  // otherwise than FFmpeg's decoding run on from the file's start (a lost
  // picture header leaves a closed group's leading B-pictures referring to
  // the picture before its keyframe). Where the groups' decodings make as
  // many pictures as FFmpeg's, the picture FFmpeg shows at a rank stands
  // for that place as well as the groups' own (else, where a reference
  // picture it drops at a failed keyframe holds no rank, as many).
  std::vector<std::set<std::uint64_t>>& places = oracle->table.pictures;
  std::vector<std::size_t> shown = placesWholeShows(oracle->table, oracle->whole, false);
  if (shown.size() != oracle->whole.size()) shown = placesWholeShows(oracle->table, oracle->whole, true);
  if (shown.size() == oracle->whole.size())
    for (std::size_t r = 0; r < shown.size(); ++r) {
      places[shown[r]].insert(oracle->whole[r]);
      oracle->table.all.insert(oracle->whole[r]);
    }
  return true;
}

// The places of a damaged video's frames, as the oracle tells them, and
// what the ways showed of them.
class DamagedPlaces {
 public:
  explicit DamagedPlaces(const testvideo::FrameTable& t) : t_(t) {
    for (std::size_t i = 0; i < t.pictures.size(); ++i)
      for (std::uint64_t sum : t.pictures[i]) rank_.emplace(sum, static_cast<std::int64_t>(i));
  }

  // Whether number n shows `sum` as its place's picture (timed: the
  // pictures of frame n's time, named by that time where `time` is given,
  // not negative; untimed: a picture of the groups), and why not in `why`.
  bool check(std::int64_t n, std::uint64_t sum, double time, std::string* why) {
    if (t_.timed) {
      if (n < 0 || n >= static_cast<std::int64_t>(t_.times.size())) {
        *why = "a number past the frames";
        return false;
      }
      const double expected = static_cast<double>(t_.times[static_cast<std::size_t>(n)] - t_.times[0]) * t_.timeBase;
      if (!t_.pictures[static_cast<std::size_t>(n)].count(sum)) {
        *why = describe(sum);
        return false;
      }
      if (time >= 0 && std::abs(time - expected) > t_.timeBase / 2 + 1e-9) {
        *why = "its picture at time " + std::to_string(time) + " s where the frame's is " + std::to_string(expected);
        return false;
      }
      shown_.insert(n);
      return true;
    }
    if (!rank_.count(sum)) {
      *why = describe(sum);
      return false;
    }
    // A picture two places share (a P-frame that changes nothing after a
    // lost one) may stand at either.
    const auto [from, to] = rank_.equal_range(sum);
    for (auto r = from; r != to; ++r) ranksOf_[n].insert(r->second);
    shownSums_.insert(sum);
    return true;
  }

  // The number that playback's `time` names: -1 where no frame has it.
  std::int64_t numberOfTime(double time) const {
    if (!t_.timed) return t_.fps > 0 ? std::llround(time * t_.fps) : -1;
    const double ticks = time / t_.timeBase + static_cast<double>(t_.times.empty() ? 0 : t_.times[0]);
    const auto at = std::lower_bound(t_.times.begin(), t_.times.end(), std::llround(ticks));
    if (at == t_.times.end() || *at != std::llround(ticks)) return -1;
    return at - t_.times.begin();
  }

  // Whether frame n brings a picture: timed, by the oracle; untimed, where
  // any way showed one under it.
  bool hasPicture(std::int64_t n) const {
    if (t_.timed) return n >= 0 && n < static_cast<std::int64_t>(t_.pictures.size()) && !t_.pictures[static_cast<std::size_t>(n)].empty();
    return ranksOf_.count(n) > 0;
  }

  // Frames whose group's decoding makes a picture that no way showed in
  // their place, and the first few; but for up to `beyond` places, named by
  // file order, none of whose pictures `whole` (FFmpeg's decoding of the
  // whole file, where given) shows.
  int lost(std::vector<std::int64_t>* first, const std::vector<std::uint64_t>* whole = nullptr,
           std::int64_t beyond = 0) const {
    int count = 0;
    for (std::size_t i = 0; i < t_.pictures.size(); ++i) {
      const bool missed = t_.timed ? !t_.pictures[i].empty() && !shown_.count(static_cast<std::int64_t>(i))
                                   : std::none_of(t_.pictures[i].begin(), t_.pictures[i].end(),
                                                  [&](std::uint64_t s) { return shownSums_.count(s) > 0; });
      if (missed && !t_.timed && whole && beyond > 0 &&
          std::none_of(t_.pictures[i].begin(), t_.pictures[i].end(), [whole](std::uint64_t s) {
            return std::find(whole->begin(), whole->end(), s) != whole->end();
          })) {
        --beyond;
        continue;
      }
      if (missed && ++count <= 12) first->push_back(static_cast<std::int64_t>(i));
    }
    return count;
  }

  // Untimed: numbers whose pictures come in another order than the
  // decodings show them (a picture at several places counts at the first
  // of them after the place shown before).
  int outOfOrder(std::vector<std::int64_t>* first) const {
    int count = 0;
    if (!t_.ordered) return 0;
    std::int64_t last = -1;
    for (const auto& [n, ranks] : ranksOf_) {
      const auto next = ranks.upper_bound(last);
      if (next == ranks.end()) {
        if (++count <= 5) first->push_back(n);
        last = std::max(last, *ranks.rbegin());
      } else {
        last = *next;
      }
    }
    return count;
  }

  std::string describe(std::uint64_t sum) const {
    const auto r = rank_.find(sum);
    if (r != rank_.end()) return "the picture of frame " + std::to_string(r->second);
    if (t_.setAside.count(sum)) return "the picture of a packet set aside";
    if (t_.all.count(sum)) return "a group's picture at no frame's time";
    return "a picture no group decoding makes";
  }

 private:
  const testvideo::FrameTable& t_;
  std::multimap<std::uint64_t, std::int64_t> rank_;  // a picture's places, the first first
  std::set<std::int64_t> shown_;                         // timed: numbers shown with their picture
  std::map<std::int64_t, std::set<std::int64_t>> ranksOf_;  // untimed: the places each number showed
  std::set<std::uint64_t> shownSums_;
};

// A move a way made: the number asked, the one shown before and the one
// reached.
struct Move {
  std::int64_t asked, from, reached;
  std::string way;
};

// The first frame from `f` on that brings a picture; -1 for none.
std::int64_t nextWithPicture(std::int64_t f, const DamagedPlaces& places, std::int64_t frames) {
  for (; f < frames; ++f)
    if (places.hasPicture(f)) return f;
  return -1;
}

// Whether a move to `m.asked` from `m.from` ended where it must: on the
// frame asked where it brings a picture; else, moving forward, on the next
// that does, moving back, on the nearest earlier one; where none does, on
// the frame it left, or moving back, on the next that does (as a slider
// dragged there shows). `due` gets the frame it must end on.
bool landedRight(const Move& m, const DamagedPlaces& places, std::int64_t frames, std::int64_t* due) {
  *due = m.from;
  if (m.asked > m.from) {
    const std::int64_t next = nextWithPicture(m.asked, places, frames);
    if (next >= 0) *due = next;
  } else if (m.asked < m.from) {
    for (std::int64_t f = m.asked; f >= 0; --f)
      if (places.hasPicture(f)) {
        *due = f;
        return m.reached == f;
      }
    if (m.reached == nextWithPicture(m.asked, places, frames)) return true;
  }
  return m.reached == *due;
}

// Reaches the frames of one video every way and counts what breaks the
// promise; `detail` says which frames.
// How a damaged video's frames named by file order hold to FFmpeg's
// decoding of the whole file.
struct WholeListing {
  std::int64_t ranks = 0, gaps = 0;
  bool listed = false;  // as many pictures as FFmpeg's, and no more gaps than its decoding leaves
  // Numbers not showing FFmpeg's picture of their rank, and the first way.
  std::map<std::int64_t, std::string> unlike;
  bool holds() const { return listed && unlike.empty(); }
};

// Frames named by file order: every number but those of frames without a
// picture (no way showed one under it; no more than the packets that hold
// a picture and make none in FFmpeg's decoding) shows FFmpeg's pictures in
// turn, frame n the one of its rank among them (`shown`: the pictures each
// way showed under each number). Damage in a group makes its decoding from
// the keyframe conceal otherwise than FFmpeg's decoding run on from the
// file's start: there the picture of that rank among the groups' decodings
// (which the program shows) stands as well, where those make as many
// pictures. With `countDropped`, a frame showing a reference picture that
// FFmpeg's decoding drops where the next keyframe's packet fails (its
// group's decoding hands it out) holds no rank among FFmpeg's pictures,
// and its place none among the groups'.
WholeListing listAgainstWhole(const Oracle& oracle,
                              const std::vector<std::tuple<std::int64_t, std::uint64_t, std::string>>& shown,
                              std::int64_t n, bool countDropped) {
  WholeListing out;
  std::set<std::int64_t> pictured, droppedOnly;
  for (const auto& [number, sum, way] : shown) {
    if (pictured.insert(number).second && countDropped) droppedOnly.insert(number);
    if (!droppedByWhole(oracle.table, oracle.whole, sum)) droppedOnly.erase(number);
  }
  std::vector<std::int64_t> rankOfNumber(static_cast<std::size_t>(n), -1);
  for (std::int64_t f = 0; f < n; ++f) {
    if (droppedOnly.count(f)) continue;
    if (pictured.count(f)) rankOfNumber[static_cast<std::size_t>(f)] = out.ranks++;
    else ++out.gaps;
  }
  const auto whole = static_cast<std::int64_t>(oracle.whole.size());
  out.listed = out.ranks == whole && out.gaps <= oracle.gapsAllowed;
  const std::vector<std::set<std::uint64_t>>& groups = oracle.table.pictures;
  const std::vector<std::size_t> placeOfRank = placesWholeShows(oracle.table, oracle.whole, countDropped);
  const bool groupsAlign = static_cast<std::int64_t>(placeOfRank.size()) == whole;
  for (const auto& [number, sum, way] : shown) {
    if (droppedOnly.count(number)) continue;
    const std::int64_t r = number >= 0 && number < n ? rankOfNumber[static_cast<std::size_t>(number)] : -1;
    if (r >= 0 && r < whole &&
        (oracle.whole[static_cast<std::size_t>(r)] == sum ||
         (groupsAlign && groups[placeOfRank[static_cast<std::size_t>(r)]].count(sum))))
      continue;
    const auto at = std::find(oracle.whole.begin(), oracle.whole.end(), sum);
    out.unlike.emplace(number, way + " it showed " +
                                   (at == oracle.whole.end() ? std::string("a picture FFmpeg's decoding does not show")
                                                             : "FFmpeg's picture " + std::to_string(at - oracle.whole.begin())) +
                                   " for its picture " + std::to_string(r));
  }
  return out;
}

Counts survey(const std::string& path, const Oracle& oracle, std::uint32_t seed, std::string* detail) {
  Counts counts;
  counts.videos = 1;
  // A player whose moves do not end is left open (Ways::abandon).
  auto ways = std::make_unique<Ways>(path);
  const std::int64_t n = ways->ok() ? ways->frames() : 0;
  const auto expected = static_cast<std::int64_t>(oracle.clean ? oracle.pictures.size() : oracle.table.times.size());
  counts.frames = static_cast<int>(oracle.clean ? expected : n);
  std::ostringstream why;
  if (n != expected && (oracle.clean || oracle.table.timed))
    why << " " << n << " frames listed of " << expected << ";";
  // The frames listed against the pictures FFmpeg's decoding of the whole
  // file shows (clean), or against the frames of the times (damaged, timed;
  // named by file order, see below).
  if (ways->ok() && n != expected && (oracle.clean || oracle.table.timed))
    counts.listedUnlike += static_cast<int>(std::llabs(n - expected));
  // Frames without times are named in playback by the number a move showed
  // at the same time, else by the frame rate the player states (a damaged
  // stream's average rate, which FFmpeg measures from the times it guessed,
  // may be off the headers' one the player takes).
  testvideo::FrameTable table = oracle.table;
  if (!table.timed && ways->ok() && ways->framesPerSecond() > 0) table.fps = ways->framesPerSecond();
  DamagedPlaces places(table);
  if (n <= 0) {
    if (oracle.clean) counts.lostOrMisnamed = static_cast<int>(expected);
    else {
      std::vector<std::int64_t> first;
      counts.framesLost = places.lost(&first);
    }
    why << " no frame listed to reach (" << (ways->ok() ? "the video lists none" : "the player did not open it paused and seekable")
        << ");";
    *detail = why.str();
    return counts;
  }
  std::map<std::int64_t, std::map<std::uint64_t, std::string>> pictures;  // by number
  std::map<std::int64_t, std::string> bad;  // clean frames lost or misnamed, and the first way that showed it
  std::map<std::int64_t, std::string> wrong;  // damaged: numbers showing another picture, and the first way
  std::map<std::int64_t, std::string> unlike;  // damaged, named by file order: numbers not showing FFmpeg's picture of their rank
  std::vector<Move> moves;
  // Which frame of FFmpeg's decoding a picture is, for the report.
  const auto rankOf = [&](std::uint64_t sum) {
    if (!oracle.clean) return " " + places.describe(sum);
    const auto at = std::find(oracle.pictures.begin(), oracle.pictures.end(), sum);
    return at == oracle.pictures.end() ? std::string(" a picture FFmpeg does not make")
                                       : " the picture of frame " + std::to_string(at - oracle.pictures.begin());
  };
  // Where a damaged video's frames are named by file order, the pictures
  // shown under each number, held at the end to FFmpeg's decoding of the
  // whole file.
  std::vector<std::tuple<std::int64_t, std::uint64_t, std::string>> byFileOrder;
  const auto rankInWhole = [&](std::int64_t number, std::uint64_t sum, const std::string& way) {
    if (!oracle.clean && !oracle.table.timed && sum != 0) byFileOrder.emplace_back(number, sum, way);
  };
  // A picture shown under `number` by `way`: kept for the count of
  // pictures per number and held to its place.
  const auto place = [&](std::int64_t number, std::uint64_t sum, double time, const std::string& way) {
    pictures[number].emplace(sum, way);
    if (oracle.clean || sum == 0) return;
    rankInWhole(number, sum, way);
    std::string reason;
    if (!places.check(number, sum, time, &reason)) wrong.emplace(number, way + " it showed " + reason);
  };
  std::int64_t current = -1;  // the number the field names; none before the first move
  bool givenUp = false;
  // Untimed: the number each time was shown under by a move (microseconds);
  // where frames are lost, the times the program gives its frames leave
  // gaps the frame rate does not count.
  std::map<std::int64_t, std::int64_t> numberShownAt;
  const auto microseconds = [](double time) { return std::llround(time * 1e6); };
  const auto see = [&](std::int64_t asked, const Shown& s, const std::string& way) {
    if (!s.ended) {
      ++counts.movesNotEnded;
      why << " " << way << " " << asked << " did not end" << s.stall << ";";
      givenUp = counts.movesNotEnded >= kHungMovesPerVideo;
      return;
    }
    moves.push_back({asked, current, s.number, way});
    current = s.number;
    if (!oracle.clean && !table.timed) numberShownAt.emplace(microseconds(s.time), s.number);
    place(s.number, s.sum, s.time, way + " " + std::to_string(asked));
    if (oracle.clean && (s.number != asked || s.number >= expected || s.sum != oracle.pictures[s.number]))
      bad.emplace(asked, way + " it showed " + std::to_string(s.number) + rankOf(s.sum));
  };
  const auto go = [&](std::int64_t frame, const std::string& way) {
    if (!givenUp) see(frame, ways->set(frame), way);
  };

  // Every frame by steps forward from the first and back from the last.
  go(0, "moved to");
  for (std::int64_t f = 1; f < n; ++f) go(f, "stepped forward to");
  for (std::int64_t f = n - 2; f >= 0; --f) go(f, "stepped back to");
  // Some frames moved to from the first frame and from the last, and
  // captured.
  std::mt19937 random(seed);
  std::set<std::int64_t> targets = {1, n / 2, n - 2, n - 1};
  for (int i = 0; i < 8; ++i) targets.insert(static_cast<std::int64_t>(random() % static_cast<unsigned>(n)));
  for (std::int64_t t : targets) {
    if (t <= 0 || t >= n) continue;
    go(0, "moved to");
    go(t, "moved from 0 to");
    go(n - 1, "moved to");
    go(t, "moved from the end to");
  }
  for (std::int64_t t : {n / 3, static_cast<std::int64_t>(random() % static_cast<unsigned>(n))}) {
    if (givenUp) break;
    const Shown before = ways->set(t);
    see(t, before, "moved to");
    if (!before.ended) continue;
    const Captured c = ways->capture();
    if (!c.made || c.chosen != before.sum) {
      ++counts.capturesNotShown;
      why << " the capture at " << t << (c.made ? " not of the picture shown;" : " not made;");
    }
    for (std::int64_t at : c.asked) {
      const auto slot = std::find_if(c.slots.begin(), c.slots.end(), [at](const auto& s) { return s.first == at; });
      const std::string way = "captured beside " + std::to_string(t) + " as";
      if (slot == c.slots.end()) {
        if (oracle.clean) bad.emplace(at, "not captured beside " + std::to_string(t));
        else if (places.hasPicture(at) && ++counts.capturesNotShown)
          why << " frame " << at << " not captured beside " << t << ";";
        continue;
      }
      pictures[at].emplace(slot->second, way);
      if (oracle.clean && (at >= expected || slot->second != oracle.pictures[at]))
        bad.emplace(at, "captured beside " + std::to_string(t) + rankOf(slot->second));
      rankInWhole(at, slot->second, way);
      std::string reason;
      if (!oracle.clean && !places.check(at, slot->second, -1, &reason) && ++counts.capturesNotShown)
        why << " frame " << at << " captured beside " << t << " as " << reason << ";";
    }
  }
  // Playback from the first frame to the end: the frames after it, in order.
  Shown start;
  const auto played = givenUp ? std::vector<std::pair<double, std::uint64_t>>() : ways->play(&start);
  std::vector<std::int64_t> playedNumbers;
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (oracle.clean) {
      const auto frame = static_cast<std::int64_t>(i + 1);
      if (frame >= expected || played[i].second != oracle.pictures[frame])
        bad.emplace(frame, "played" + rankOf(played[i].second));
      pictures[frame].emplace(played[i].second, "played as");
      continue;
    }
    const auto shownAt = numberShownAt.find(microseconds(played[i].first));
    const std::int64_t number =
        shownAt != numberShownAt.end() ? shownAt->second : places.numberOfTime(played[i].first);
    if (number < 0) {
      wrong.emplace(-1 - static_cast<std::int64_t>(i), "played at " + std::to_string(played[i].first) +
                                                          " s, no frame's time," + rankOf(played[i].second));
      continue;
    }
    playedNumbers.push_back(number);
    place(number, played[i].second, played[i].first, "played as");
  }
  if (oracle.clean) {
    for (auto i = static_cast<std::int64_t>(played.size()) + 1; i < expected; ++i) bad.emplace(i, "not played");
  } else if (!givenUp && start.ended) {
    std::vector<std::int64_t> skipped;
    std::int64_t last = start.number;
    for (std::int64_t f : playedNumbers) {
      if (f <= last) skipped.push_back(f);  // out of order
      last = std::max(last, f);
    }
    const std::set<std::int64_t> playedSet(playedNumbers.begin(), playedNumbers.end());
    for (std::int64_t f = start.number + 1; f < n; ++f)
      if (places.hasPicture(f) && !playedSet.count(f)) skipped.push_back(f);
    counts.playbackSkipped = static_cast<int>(skipped.size());
    if (!skipped.empty()) {
      why << " " << played.size() << " pictures played from " << start.number << ", skipped or out of order:";
      for (std::size_t i = 0; i < skipped.size() && i < 12; ++i) why << " " << skipped[i];
      why << ";";
    }
  }

  for (const auto& [number, sums] : pictures) {
    if (sums.size() > 1 && ++counts.twoPictures <= 5) {  // the first few told
      why << " frame " << number << " shows " << sums.size() << " pictures (";
      for (const auto& [sum, way] : sums) why << way << " " << number << ": " << sum % 100000 << ", ";
      why << ");";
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
  if (!oracle.clean) {
    std::vector<std::int64_t> disordered;
    const int outOfOrder = places.outOfOrder(&disordered);
    for (std::int64_t f : disordered) wrong.emplace(f, "its picture out of the decodings' order");
    counts.wrongPicture = static_cast<int>(wrong.size()) + outOfOrder - static_cast<int>(disordered.size());
    int told = 0;
    for (const auto& [f, way] : wrong)
      if (told++ < 8) why << " frame " << f << " " << way << ";";
    for (const Move& m : moves) {
      std::int64_t due = -1;
      if (!landedRight(m, places, n, &due) && ++counts.landedElsewhere <= 5)
        why << " " << m.way << " " << m.asked << " from " << m.from << " landed on " << m.reached << " (due "
            << due << ");";
    }
  }
  bool wholeListed = false;  // named by file order, the frames listed hold FFmpeg's pictures
  if (!oracle.clean && !oracle.table.timed) {
    // FFmpeg's pictures as its decoding shows them, else with the
    // reference pictures it drops at a failed keyframe among them.
    WholeListing listing = listAgainstWhole(oracle, byFileOrder, n, false);
    if (!listing.holds()) {
      WholeListing withDropped = listAgainstWhole(oracle, byFileOrder, n, true);
      if (withDropped.holds()) listing = std::move(withDropped);
    }
    const auto whole = static_cast<std::int64_t>(oracle.whole.size());
    wholeListed = listing.listed;
    if (!wholeListed) {
      counts.listedUnlike +=
          static_cast<int>(std::llabs(listing.ranks - whole) + std::max<std::int64_t>(0, listing.gaps - oracle.gapsAllowed));
      why << " " << n << " frames listed, " << listing.gaps << " without a picture (at most " << oracle.gapsAllowed
          << "), where FFmpeg's decoding of the whole file shows " << whole << " pictures;";
    }
    unlike = std::move(listing.unlike);
  }
  counts.listedUnlike += static_cast<int>(unlike.size());
  if (!unlike.empty()) {
    why << " frames showing another picture than FFmpeg's of their rank:";
    int told = 0;
    for (const auto& [f, way] : unlike)
      if (told++ < 8) why << " " << f << " (" << way << ")";
    why << ";";
  }
  if (!oracle.clean) {
    // A group's decoding alone hands out at its end the reference picture
    // it still holds, which FFmpeg's decoding run on into the next group
    // may never show (the next keyframe's packet fails, and the picture
    // goes with it). Where the frames named by file order show FFmpeg's
    // pictures, each at its rank (above), as many places as the groups'
    // decodings make beyond FFmpeg's pictures, none of whose pictures
    // FFmpeg's decoding shows, are no frames lost.
    const bool wholeHolds = wholeListed && unlike.empty();
    const auto beyond = static_cast<std::int64_t>(oracle.table.pictures.size()) -
                        static_cast<std::int64_t>(oracle.whole.size());
    std::vector<std::int64_t> first;
    counts.framesLost = places.lost(&first, wholeHolds ? &oracle.whole : nullptr, beyond);
    if (counts.framesLost) {
      why << " " << counts.framesLost << " frames shown by no way:";
      for (std::int64_t f : first) why << " " << f;
      why << ";";
    }
  }
  *detail = why.str();
  if (counts.movesNotEnded > 0) Ways::abandon(std::move(ways));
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

// The decoder thread counts tried: one, two, the machine's and more, or
// those FRAME_PROMISE_THREADS lists ("1,8").
std::vector<int> threadCounts() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts = {1, 2, cores, cores + 3};
  if (const char* chosen = std::getenv("FRAME_PROMISE_THREADS"); chosen && *chosen) {
    counts.clear();
    std::istringstream list(chosen);
    for (std::string item; std::getline(list, item, ',');)
      if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
  }
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

// Surveys the video at `path` at every thread count against its oracle
// (FFmpeg's decoding of a clean video; each group's decoding of a damaged
// one), prints each thread count's counts and adds them to `table`, and adds
// a failure where it breaks the promise (but for the counts `known`
// excuses); false where FFmpeg cannot decode it at all. `ordered`: the
// groups' decodings tell the order of a damaged video's frames (not where a
// packet of packed B-frames holds two).
bool surveyVideo(const std::string& name, const std::string& path, bool clean, bool ordered,
                 std::uint32_t seed, const KnownFault* known, std::map<int, Counts>* table,
                 std::string* error) {
  Oracle oracle;
  oracle.clean = clean;
  const bool decoded = oracle.clean ? testvideo::decodeEveryPicture(path, &oracle.pictures, error)
                                    : testvideo::damagedFrameTable(path, &oracle.table, error);
  oracle.table.ordered = ordered;
  if (!decoded) return false;
  if (!clean && !decodeWholeDamaged(path, &oracle, error)) return false;
  for (int threads : threadCounts()) {
    media::setDecoderThreadsForTests(threads);
    std::string detail;
    const Counts c = survey(path, oracle, seed + static_cast<std::uint32_t>(threads), &detail);
    std::cout << "  " << threads << " decoder threads: " << c.text() << "\n";
    (*table)[threads].add(c);
    if (c.broken(known ? known->counts : 0)) {
      ADD_FAILURE() << name << " at " << threads << " decoder threads"
                    << (known ? std::string(" (known: ") + known->fault + ")" : std::string()) << ":"
                    << detail;
    } else if (c.broken()) {
      std::cout << "  known fault (" << known->fault << "):" << detail << "\n";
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

// Surveys `videos` at every thread count; prints the counts per video and
// per thread count, clean and damaged apart, and adds a failure per video
// that breaks the promise (`excuseKnown`: but for the counts a known fault
// breaks).
void surveyDraw(const std::vector<CorpusVideo>& videos, bool busy, bool excuseKnown = false) {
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
    if (!surveyVideo(v.name(), path, isClean, !v.packedB, v.seed, excuseKnown ? knownFault(v) : nullptr,
                     isClean ? &clean : &damaged, &error)) {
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
    if (const KnownFault* fault = knownFault(v)) {
      std::cout << "left out, known to fail (" << fault->fault << "): " << v.name() << "\n";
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

// The MPEG-2 whose keyframe's picture header the damage changed: frame 27,
// which its group's decoding makes, was shown by no way (steps passed from
// 26 to 28, playback skipped it), and frame 30 showed frame 24's picture,
// named by FFmpeg's guessed time instead of its packet's.
TEST(FramePromise, DamagedKeyHeaderLosesNoFrame) {
  CorpusVideo keyHeader = plainVideo("mpeg2video", "mp4", 96, 64, 60, 15, 2);
  keyHeader.closedGop = false;
  keyHeader.damage = Damage::FlippedBits;
  keyHeader.seed = 3832676164u;
  surveyDraw({keyHeader}, false);
}

// A video of `plainVideo` damaged by `damage` at `seed`.
CorpusVideo damagedVideo(CorpusVideo v, Damage damage, std::uint32_t seed) {
  v.damage = damage;
  v.seed = seed;
  return v;
}

// Damage that reordered groups and transport streams meet, on which the
// promise holds: times that jump 10 s mid-stream, unflagged, in MPEG-2 (the
// jump splitting a reordered group), and a time garbled on one of the last 8
// packets.
TEST(FramePromise, OrderDamagedShapesKeepEveryFrame) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "ts", 160, 96, 60, 12, 2), Damage::TimeJump, 1),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 60, 24, 2), Damage::EdgeTime, 1)},
             false);
}

// The videos users bring most, drawn small (one of each kind: a program
// stream, a transport stream cut at a transport packet, a stream-copied
// cut, a frame alone between two pauses, a raw stream, colour-tagged video,
// a turned MP4), each frame checked byte for byte against FFmpeg's decoding
// in the colours and the orientation it shows them; and the damaged ones of
// a damaged draw of them (two recordings joined among them). Seed 6005
// draws an SVCD, BT.709 in full range and a quarter turn.
TEST(FramePromise, EverydayVideosDrawnShowEveryFrame) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  const auto seed = static_cast<std::uint32_t>(envInt("FRAME_PROMISE_SEED", 6005));
  std::vector<CorpusVideo> videos = testvideo::drawEverydayVideos(seed, 7, false, 160);
  for (const CorpusVideo& v : testvideo::drawEverydayVideos(seed, 8, true, 160))
    if (v.damage != Damage::None) videos.push_back(v);
  ASSERT_GE(videos.size(), 7u);
  surveyDraw(videos, envInt("FRAME_PROMISE_BUSY", 0) != 0);
}

// Shapes on which a count found a fault, each asserting every count (those
// still disabled show a fault not mended yet):

// Found by the large draw (seed 424242, not used while building): a clean
// VCD (MPEG-1, 320x192, 66 frames in open groups of 15 with 2 B-frames,
// 400 kbit/s, a noisy scene), whose demuxer hands the keyframe of frame 30
// (its packet 28 in file order) the time of the B-picture after it, frame
// 28's, two frames early: two packets with one time, the P-picture after
// them without any, and decode times that fall there. FFmpeg's one-thread
// decoding shows 66 pictures; the program listed 65: 38 frames from 28 on
// showed, stepped onto forward, the picture of a later frame, and 34 from
// 30 on showed one picture stepped onto and another played; at 1, 2, 8
// and 11 decoder threads. Of the two packets with one time, the keyframe
// was set aside; the picture headers' display order tells that its time,
// not the B-picture's, is the one its place does not give, and it is
// placed by its place in the file.
TEST(FramePromise, ProgramStreamWithAKeyframeGivenTheNextTimeListsEveryFrame) {
  CorpusVideo vcd = plainVideo("mpeg1video", "vcd", 320, 192, 66, 15, 2);
  vcd.closedGop = false;
  vcd.bitRate = 400000;
  vcd.scene = testvideo::Scene::NoisyNumbered;
  surveyDraw({vcd}, false);
}

// VCDs (MPEG-1, 160x96, 60 frames in closed groups of 13 pictures with 2
// B-frames) whose damage garbled the coding type in the picture headers of
// one P-picture and one B-picture to none of I, P and B (4 is MPEG-1's
// D-picture, which FFmpeg does not decode either). Without a coding
// extension to guess the type from, FFmpeg's decoder makes no picture of
// either packet and keeps its reference pictures as they were. The display
// order read from the headers took both for reference pictures: the
// P-picture held before them was shown after the B-pictures decoded after
// them: stepped onto, frames 16, 17 and 18 showed FFmpeg's pictures 18, 16
// and 17, and 30 and 31 its 30 and 29 (mid-group); 1 and 2 showed each
// other's, 12 FFmpeg's 14, 13 and 14 pictures its decoding does not show
// (right after a keyframe); five frames listed unlike FFmpeg's pictures in
// each, at 1, 2, 8 and 11 decoder threads. Each such packet is now a frame
// that brings no picture, holding none back.
TEST(FramePromise, VcdWithGarbledPictureTypesListsThePicturesTheDecoderMakes) {
  struct Garbling {
    const char* name;
    std::vector<std::pair<int, int>> types;  // picture header in file order, type written there
  };
  const Garbling garblings[] = {
      {"p17_d_b31_0", {{17, 4}, {31, 0}}},  // mid-group
      {"p14_7_b2_5", {{14, 7}, {2, 5}}},    // right after a keyframe
  };
  CorpusVideo vcd = plainVideo("mpeg1video", "vcd", 160, 96, 60, 15, 2);
  std::string whole, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(vcd, mediatest::scratchDir(), &whole, &error)) << error;
  std::map<int, Counts> damaged;
  for (const Garbling& g : garblings) {
    SCOPED_TRACE(g.name);
    const std::string path = mediatest::scratchDir() + "/vcd_garbled_types_" + g.name + ".mpg";
    std::vector<int> was;
    ASSERT_TRUE(testvideo::rewritePictureCodingTypes(whole, path, g.types, &was, &error)) << error;
    ASSERT_EQ(was, (std::vector<int>{AV_PICTURE_TYPE_P, AV_PICTURE_TYPE_B}));
    std::cout << "video " << g.name << "\n";
    ASSERT_TRUE(surveyVideo(g.name, path, false, true, 1, nullptr, &damaged, &error)) << error;
  }
  printCounts({}, damaged);
}

// An MPEG-2 program stream with 12 bytes garbled in one pack: steps forward
// to 30, 31 and 32 never ended (the decoding was started again and again).
// Then, on one decoder thread, playback skipped frames 31 and 35, which the
// exact decoder makes: the demuxer could not start at the damaged group's
// keyframe (sought by the time it guesses otherwise after a seek), so the
// fast decoder's refusal of the damaged pictures was taken as it came.
TEST(FramePromise, ProgramStreamWithAGarbledPackEndsEveryMove) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 80, 12, 2), Damage::PackGarbled, 7)}, false);
}

// The same program stream where the demuxer cannot start at the damaged
// group's keyframe (a seek refused there): the fast decoder's pictures after
// the damage were taken as they came, and on one decoder thread playback
// skipped frames 31 and 35, which it refused and the exact decoder makes.
// The group is decoded on the exact decoder from the keyframe before.
TEST(FramePromise, DamagedGroupTheDemuxerCannotStartAtLosesNoFrame) {
  struct StartsRestored {
    ~StartsRestored() { media::refuseStartsAtKey(-1); }
  } restored;
  media::refuseStartsAtKey(30);
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 80, 12, 2), Damage::PackGarbled, 7)}, false);
}

// A DVD stream that lost 2048-byte packs (720x576, 4 Mbit/s, groups of 12
// with 2 B-frames, open; three runs of lost packs): the last P-picture of
// one group was lost with them, so the decoder hands out the B-pictures
// after it before the P-picture it holds, and the demuxer's search by time
// could not start at that group's keyframe, and landed on it when sent to
// the keyframe before. The decoding was taken to stand in the group before:
// the B-picture after the frame wanted was taken for a sign that the frame
// brings no picture, and moves to that P-picture's frame landed on the
// frames around it. Here the P-picture's packet is left out, and seeks fail
// and land so through seams.
TEST(FramePromise, StartThatLandsPastItsKeyframeKeepsTheFramesItsGroupHolds) {
  struct SeeksRestored {
    ~SeeksRestored() {
      media::refuseStartsAtKey(-1);
      media::overshootStartsAtKey(-1);
    }
  } restored;
  media::refuseStartsAtKey(36);
  media::overshootStartsAtKey(24);
  CorpusVideo v = plainVideo("mpeg2video", "vob", 160, 96, 80, 12, 2);
  v.closedGop = false;
  v.bitRate = 700000;  // every picture starts a PES of its own, with its time
  v.scene = testvideo::Scene::Panning;
  surveyDraw({damagedVideo(v, Damage::LostPacket, 43)}, false);
}

// The same demuxer where only a decoding from the group before brings the
// frames wanted (an open group's leading B-pictures, shown before their
// keyframe): a start sent to the keyframe before them lands on their own
// keyframe, which passes them over; the decoding reaches them from further
// back.
TEST(FramePromise, StartsFurtherBackWhereTheKeyframeBeforeLandsInTheSameGroup) {
  struct SeeksRestored {
    ~SeeksRestored() { media::overshootStartsAtKey(-1); }
  } restored;
  media::overshootStartsAtKey(24);
  CorpusVideo v = plainVideo("mpeg2video", "vob", 160, 96, 80, 12, 2);
  v.closedGop = false;
  v.bitRate = 700000;
  v.scene = testvideo::Scene::Panning;
  surveyDraw({v}, false);
}

// DVD streams that lost runs of 2048-byte packs, their pictures each
// spanning several packs, as on a disc. Sought to a keyframe's time, the
// demuxer hands out the tail of the picture before it with the keyframe's
// times, and the keyframe without a time: the keyframe went unknown, every
// group was taken for one the demuxer cannot start at, and a damaged group
// could not be decoded again on the exact decoder. Frames 70-74 of one
// showed two pictures each, the fast decoder's and the exact one's, and
// playback of the other skipped frame 24.
TEST(FramePromise, ProgramStreamThatLostPacksShowsOnePicturePerFrame) {
  CorpusVideo v = plainVideo("mpeg2video", "vob", 160, 96, 100, 12, 2);
  v.closedGop = false;
  v.bitRate = 4000000;
  v.scene = testvideo::Scene::NoisyNumbered;
  surveyDraw({damagedVideo(v, Damage::PacksLost, 1), damagedVideo(v, Damage::PacksLost, 4)}, false);
}

// An MPEG-1 program stream without sound that lost packs, some of whose
// pictures start no packet header: they come with a decode time and no
// presentation time, and the frames are counted in decode order. The
// reference set those pictures aside and timed the frames by the file's
// presentation times: it listed one frame fewer than FFmpeg decodes, and
// where a frame was lost whole, took the later frames' pictures for
// misplaced (at one thread, 73 frames counted with two pictures and 62
// lost). It names such frames by their packets, as the reader does.
TEST(FramePromise, ProgramStreamCountedByDecodeTimesThatLostPacksShowsOnePicturePerFrame) {
  CorpusVideo v = plainVideo("mpeg1video", "vob", 320, 192, 100, 12, 2);
  v.closedGop = false;
  v.bitRate = 1000000;
  v.scene = testvideo::Scene::Panning;
  v = damagedVideo(v, Damage::PacksLost, 2);
  std::string path, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  media::FrameIndex index;
  ASSERT_NO_FATAL_FAILURE(mediatest::scanned(path, &index));
  const auto& packets = index.packets();
  ASSERT_TRUE(std::all_of(packets.begin(), packets.end(),
                          [](const media::PacketInfo& p) { return p.fileDts != AV_NOPTS_VALUE; }));
  ASSERT_TRUE(std::any_of(packets.begin(), packets.end(),
                          [](const media::PacketInfo& p) { return p.filePts == AV_NOPTS_VALUE; }));
  surveyDraw({v}, false);
}

// The bytes of a file a copy keeps: from `from` up to `to`.
struct ByteRange {
  std::uintmax_t from = 0, to = 0;
};

// Surveys a copy of the bytes `kept` gives of the video `spec` describes
// (a copy broken off, or a recording begun inside the file), by FFmpeg's
// decoding of the copy (`clean`) or by the damaged-video reference. Skips
// where this FFmpeg cannot write such a video.
void surveyCopiedBytes(const std::string& name, const testvideo::VideoSpec& spec,
                       const std::function<ByteRange(const std::string& whole)>& kept, bool clean,
                       std::map<int, Counts>* table) {
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << spec.codec << " in " << spec.container;
  const std::string path = mediatest::scratchDir() + "/part_of_" + std::filesystem::path(whole).filename().string();
  const ByteRange range = kept(whole);
  std::string error;
  ASSERT_TRUE(testvideo::copyByteRange(whole, path, range.from, range.to, &error)) << error;
  ASSERT_TRUE(surveyVideo(name, path, clean, true, 1, nullptr, table, &error)) << error;
}

// A raw DV stream (a camcorder's, as captured) whose file ends inside its
// last frame. FFmpeg's demuxer hands out that frame whole, the bytes past
// the end being what the frame read before left in its buffer: the last
// frame showed another picture after most moves (5 or 6 pictures at each
// decoder thread count). Those bytes are read as zeros, every way.
TEST(FramePromise, RawDvEndingInsideAFrameShowsOnePicturePerFrame) {
  testvideo::VideoSpec spec;
  spec.container = "dv";
  spec.codec = "dvvideo";
  spec.width = 720;
  spec.height = 576;
  spec.frames = 12;
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "dv ending inside a frame", spec,
      [](const std::string& whole) {
        const std::uintmax_t frameBytes = std::filesystem::file_size(whole) / 12;
        return ByteRange{0, frameBytes * 11 + frameBytes / 3};
      },
      false, &table));
  for (const auto& [threads, counts] : table) EXPECT_EQ(counts.frames, 12) << threads << " decoder threads";
}

// A paletted uncompressed AVI (8 bits a pixel, 96x64, 30 frames) broken off
// before its index, inside its last frame. FFmpeg's demuxer hands out the
// bytes left of that frame, and its decoder takes the row length from their
// count and leaves the rest of the picture as the memory held it: the last
// frame showed 10 to 12 pictures at each decoder thread count, moved to
// from anywhere. The bytes lost are read as zeros, every way.
TEST(FramePromise, PalettedAviEndingInsideAFrameShowsOnePicturePerFrame) {
  testvideo::VideoSpec spec;
  spec.codec = "rawvideo";
  spec.paletted = true;
  spec.frames = 30;
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "paletted AVI ending inside a frame", spec,
      [](const std::string& whole) {
        media::FrameIndex index;
        mediatest::scanned(whole, &index);
        // A chunk's 8-byte header comes before the data its position points to.
        const std::int64_t last = index.packets().back().pos + 8;
        return ByteRange{0, static_cast<std::uintmax_t>(last + 96 * 64 / 3)};
      },
      false, &table));
  for (const auto& [threads, counts] : table) EXPECT_EQ(counts.frames, 30) << threads << " decoder threads";
}

// An MPEG-2 MXF file cut short (a copy broken off): its index tables, kept
// at its end, are gone. FFmpeg's demuxer then seeks by the stated bit rate
// and stamps the first packet it reads with the time asked for, and the
// packets it reads are counted by decode times: moves landed elsewhere, and
// frames stepped back to showed a later keyframe's picture. Such a file is
// found out at opening, and its packets are known by their byte positions.
TEST(FramePromise, MxfCutShortShowsEveryFrame) {
  testvideo::VideoSpec spec;
  spec.container = "mxf";
  spec.codec = "mpeg2video";
  spec.width = 320;
  spec.height = 192;
  spec.frames = 60;
  spec.gop = 12;
  spec.bFrames = 2;
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "mxf cut short", spec,
      [](const std::string& whole) { return ByteRange{0, std::filesystem::file_size(whole) * 6 / 10}; },
      false, &table));
}

// An AVI broken off before its index, which it keeps at its end (a
// download or a capture that stopped): FFmpeg's demuxer then flags every
// packet a keyframe, and decodings began at pictures coded from the one
// before, so that 87 of 90 frames showed several pictures. The codecs whose
// picture headers tell an intra picture are read by their headers: DivX 3
// (Microsoft MPEG-4), WMV 1 and 2, Sorenson H.263, Cinepak, ZMBV (DOSBox
// captures), FFV1 and Snow. Broken off where a packet starts, so that
// FFmpeg's decoding of the copy is the truth; inside a packet, by the
// damaged-video reference; and inside the index, by both.
TEST(FramePromise, AviThatLostItsIndexShowsEveryFrame) {
  for (const char* codec : mediatest::kAviCodecsWithIntraHeaders) {
    SCOPED_TRACE(codec);
    testvideo::VideoSpec spec;
    spec.codec = codec;
    spec.width = 160;
    spec.height = 96;
    spec.frames = 40;
    spec.gop = 12;
    spec.closedGop = false;  // no B-frames; MPEG-4's variants refuse the flag
    ASSERT_FALSE(mediatest::videoFor(spec).empty()) << "cannot write " << codec << " in AVI";
    std::map<int, Counts> table;
    // An AVI chunk's 8-byte header comes before its data, where a packet's
    // byte position points.
    ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
        std::string(codec) + " AVI without its index", spec,
        [](const std::string& whole) {
          media::FrameIndex index;
          mediatest::scanned(whole, &index);
          return ByteRange{0, static_cast<std::uintmax_t>(index.packets().at(30).pos - 8)};
        },
        true, &table));
    for (const auto& [threads, counts] : table) EXPECT_EQ(counts.frames, 30) << threads << " decoder threads";
  }
  testvideo::VideoSpec divx3;
  divx3.codec = "msmpeg4";
  divx3.width = 320;
  divx3.height = 192;
  divx3.frames = 60;
  divx3.gop = 25;
  divx3.closedGop = false;
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "DivX 3 AVI broken off inside a packet", divx3,
      [](const std::string& whole) { return ByteRange{0, std::filesystem::file_size(whole) * 6 / 10}; }, false,
      &table));
  // Broken off inside the index: the packets it no longer lists (its last
  // 600 bytes held 37 of its 16-byte entries) are flagged keyframes.
  for (const bool clean : {true, false}) {
    ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
        "DivX 3 AVI broken off inside its index", divx3,
        [](const std::string& whole) { return ByteRange{0, std::filesystem::file_size(whole) - 600}; }, clean,
        &table));
  }
}

// Found by the large draw (seed 4711): an MPEG-2 program stream whose
// garbled pack holds the keyframe of frame 88's group. The demuxer could
// not start at that keyframe (see above), so the group was decoded on from
// the group before, and its concealment drew on that group's pictures:
// frames 88-109 showed pictures no group's decoding makes, and on one
// decoder thread several each.
TEST(FramePromise, ProgramStreamWithAGarbledKeyframeShowsItsGroupsPictures) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 352, 288, 164, 24, 2), Damage::PackGarbled, 2583302612u)},
             false);
}

// Found by the large draw (seed 2067): an MPEG-2 program stream whose
// garbled pack split off the tail of a B-picture, without a picture header,
// carrying the same time as the P-picture before it. The tail kept the
// time and the P-picture, which FFmpeg shows, was set aside: 60 frames
// listed for FFmpeg's 61, its picture shown by no way.
TEST(FramePromise, ProgramStreamTailWithAPicturesTimeLeavesThePictureItsFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 352, 288, 61, 12, 2), Damage::PackGarbled, 3039244996u)},
             false);
}

// Found by the large draw (seed 2067): an MPEG-2 program stream, 96x64,
// 173 frames in groups of 30, whose garbled pack was its first: the video
// began with the tail of a picture, and the next PES header's time, which
// belongs to the P-picture starting after that tail, went to the tail. The
// demuxer's guessed times ran 2.5 frames late from there to the next PES
// header, and the index placed the pictures without a time of their own by
// the headers' times; but the tail, and the pictures before the first
// keyframe that no decoding makes (no frames), still held a time, and
// contradicted the next header: the placing gave up and the guesses stood.
// Frames 15-20, where the guesses met the next header's time, were listed
// in another order than FFmpeg's, each stepped onto showing another's
// picture, at 1 and 8 decoder threads.
TEST(FramePromise, ProgramStreamBegunWithAPictureTailListsFramesInFFmpegsOrder) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 173, 30, 2), Damage::PackGarbled, 2414737705u)},
             false);
}

// MPEG-4 in AVI with its P-frame packet 3 lost: playback from 0 showed 8
// pictures and skipped 45 frames that decode; a step to 2 landed on 48.
TEST(FramePromise, AviWithALostPFramePlaysEveryFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 56, 50, 1), Damage::LostPacket, 3)}, false);
}

// H.264 and HEVC in transport streams whose times jump 10 s at the middle
// transport packet, inside a reordered group: the frames shown last before
// the jump (H.264 46 and 47, HEVC 27 and 28) were never shown, and H.264's
// frame 49 showed frame 46's picture (named by FFmpeg's guessed time).
TEST(FramePromise, TimeJumpInsideAReorderedGroupLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 100, 50, 3), Damage::TimeJump, 1),
              damagedVideo(plainVideo("libx265", "ts", 160, 96, 60, 30, 3), Damage::TimeJump, 1)},
             false);
}

// H.264 and HEVC in transport streams whose first keyframe's time is
// garbled 168 frames late: set aside, the keyframe started no decoding, and
// its group's 23 frames, which FFmpeg decodes, were never shown (a move to 0
// landed on 23). The keyframe now keeps the place its file position gives
// it, and is sought by its byte position.
TEST(FramePromise, GarbledTimeOnTheFirstKeyframeLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 100, 24, 2), Damage::EdgeTime, 2),
              damagedVideo(plainVideo("libx265", "ts", 160, 96, 100, 24, 2), Damage::EdgeTime, 2)},
             false);
}

// Found by the large draw (seed 2026): HEVC in Matroska with three packets
// lost (a keyframe among them), whose decoder then hands pictures out of
// their times' order: frame 23, which its group's decoding makes, was shown
// by no way (moves and steps landed on 22 or 24, playback skipped it): the
// decoder holds its picture back past nine later ones, and the decoding
// kept only four. Named by FFmpeg's guessed time, frames 29, 31 and 33 also
// showed the pictures of 31, 32 and 23.
TEST(FramePromise, HevcWithLostPacketsNamesEachPictureByItsPacket) {
  surveyDraw({damagedVideo(plainVideo("libx265", "mkv", 96, 64, 68, 12, 1), Damage::LostPackets, 1247170998u)},
             false);
}

// Found by the large draw (seeds 777, 2026): HEVC in MP4 with two packet
// headers damaged, and H.264 in MP4 with flipped bits: a step forward onto a
// frame that brings no picture (38; 3) stayed where it was, and playback
// from 0 ended there, though the frames after it decode (steps back show
// them).
TEST(FramePromise, StepsAndPlaybackGoOnPastAFrameWithoutPicture) {
  surveyDraw({damagedVideo(plainVideo("libx265", "mp4", 352, 288, 45, 50, 0), Damage::DamagedHeader, 2628621272u),
              damagedVideo(plainVideo("libx264", "mp4", 320, 192, 24, 50, 0), Damage::FlippedBits, 2908731848u)},
             false);
}

// Found by the large draw (seed 424242, not used while building): VP8 in
// WebM, 96x64, 25 frames in groups of 24, two packet headers damaged:
// frame 1 brings no picture (FFmpeg's one-thread decoding refuses its
// header too), and frame 24, the keyframe of the last group and the
// video's last frame, decodes whole, yet a step forward to it from 23
// stayed on 23 and playback from 0 ended on 23 without it; at 1, 2, 8 and
// 11 decoder threads. The exact decoder, looking for frame 1 from 0, kept
// frames 2-23 and let 24's picture go, its group to be started afresh at
// its keyframe; the file then ended before a later picture sent the
// decoding there. A decoding that ends having let the wanted frame's group
// go now starts at that group.
TEST(FramePromise, StepsAndPlaybackReachALastKeyframeAfterDamage) {
  surveyDraw({damagedVideo(plainVideo("libvpx", "webm", 96, 64, 25, 24, 0), Damage::DamagedHeader, 2564670331u)},
             false);
}

// Found by the large draw (seed 777): H.264 in a transport stream with one
// of its last 8 packets shown 168 frames late: it was kept as a frame, and
// frames 133 and 134, which their group's decoding makes, were never shown;
// steps and playback passed from 132 to 140. Out of its place in the file,
// the garbled time is now set aside.
TEST(FramePromise, GarbledTimeNearTheEndLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 96, 64, 141, 8, 2), Damage::EdgeTime, 815022039u)}, false);
}

// Found by the large draw of seed 3571: the same damage on the third
// packet from the end, a B-picture shown between frames 117 and 118 whose
// time reads 168 frames late. Only two packets follow it in the file, no
// more than the stream reorders, so out of its place in the file it did not
// stand apart from a last frame alone after a pause: it was numbered 121 by
// that time, the decoder handed it out before 118, and frame 118 was shown
// by no way (steps onto it landed on 121 and 117; playback ran 118-120 out
// of order). Its time runs against the display order its picture headers
// give (pictures shown after it carry earlier times), which a frame alone
// after a pause keeps: it is now a frame whose time is garbled, placed by
// its place in the file.
TEST(FramePromise, GarbledTimeOnTheThirdLastPacketLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 96, 64, 122, 12, 2), Damage::EdgeTime, 490161531u)}, false);
}

// Found by the large draw (seed 4711): MPEG-4 in Matroska with flipped bits,
// among them a garbled header on the packet flagged as the keyframe of frame
// 72, which makes no picture (nor does 71): frames 73-76 each showed two
// pictures. A step to 71 started that group afresh for it, met damage, and
// its redo on the exact decoder was bounded by frame 71, before the group's
// keyframe: refused, the group was taken as one the demuxer cannot start
// at, and its frames came from a decoding begun at 70. Started again there
// for 71, its decoding brings 74 before 73, and 74 was taken. And a B-frame
// whose bits read as a keyframe (frame 42 of 90): frame 43, whose packet
// lies before it in the file, comes only from the keyframe before, which a
// move to 43 must still try with later frames of its group kept. And
// packets flagged as keyframes by damage at frames 2 and 22 of 60: a step to
// 1 met damage in the group begun at 2 and redid the group of 0 instead, four
// times, ending on a picture of a decoding from the file's start for frame
// 3; a step to 22 ran through its group naming none of its pictures and
// started afresh at the next group's instead, passing 22 over.
TEST(FramePromise, Mpeg4WithFlippedBitsShowsOnePicturePerFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "mkv", 160, 96, 81, 8, 1), Damage::FlippedBits, 3443718669u),
              damagedVideo(plainVideo("mpeg4", "mkv", 320, 192, 90, 24, 1), Damage::FlippedBits, 1057),
              damagedVideo(plainVideo("mpeg4", "mkv", 96, 64, 60, 12, 1), Damage::FlippedBits, 2037)},
             false);
}

// Found by the large draws of seeds 2033 and 2037: HEVC in MP4 and in
// Matroska with B-frames, one picture's time garbled 168 frames late. Out
// of its place, the time is set aside and the picture placed by the order
// counts its headers give, but these were read only from that picture on
// (a time far off is what starts their reading, and the packets before it
// were kept only in transport and program streams): its place could not be
// found among them, the frame was left out, 69 listed of 70, and from it on
// every frame stepped onto showed the next one's picture (27 frames with
// two pictures, captures of the wrong neighbours). The last packets' units
// are now kept in MP4 and Matroska too, slices cut to their headers.
TEST(FramePromise, HevcWithAGarbledTimeInMp4OrMatroskaKeepsThatFrameInItsPlace) {
  surveyDraw({damagedVideo(plainVideo("libx265", "mp4", 96, 64, 70, 12, 3), Damage::GarbledTime, 710819427u),
              damagedVideo(plainVideo("libx265", "mkv", 96, 64, 96, 50, 2), Damage::GarbledTime, 4058095365u)},
             false);
}

// Found by the large draw (seed 2032): MPEG-4 in Matroska whose B-frame 20
// had its header bytes zeroed, so that it reads as an I-frame and the
// demuxer flags it as a keyframe; FFmpeg makes no picture of it. Frame 21,
// the P-frame shown after it, comes before it in the file: a decoding begun
// there cannot make 21, yet it brought more than a few later frames of its
// group, and moves to 20 and 21 landed on 22; 21 was shown by no way and
// playback skipped it. The keyframe before is now tried for such a frame.
TEST(FramePromise, Mpeg4BFrameReadAsAKeyframeLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "mkv", 96, 64, 86, 15, 1), Damage::ZeroedRange, 3937661130u)},
             false);
}

// MPEG-4 in Matroska and MP4 with zeroed ranges, from a sweep of 72 such
// videos: a damaged picture header makes FFmpeg's decoder guess the width of
// the time code, which it keeps past a flush, with a warning only. The fast
// decoder, flushed at each start, read the times of later groups' pictures
// with it, and the B-frames whose motion those times scale came out otherwise
// than a decoder opened afresh makes them: frame 50 of the first (at a
// second's boundary) shown by no way, frames 23 and 24 of the second and 50
// of the third with two pictures each, stepped forward and back onto. The
// fast decoder of MPEG-4 is now opened afresh at every start.
TEST(FramePromise, Mpeg4FastDecoderKeepsNoGuessFromDamageAcrossStarts) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "mkv", 96, 64, 69, 15, 1), Damage::ZeroedRange, 21004u),
              damagedVideo(plainVideo("mpeg4", "mkv", 96, 64, 90, 15, 2), Damage::ZeroedRange, 70012u),
              damagedVideo(plainVideo("mpeg4", "mp4", 96, 64, 84, 15, 1), Damage::ZeroedRange, 56009u)},
             false);
}

// Found by the large draw (seed 4711): MPEG-4 in AVI with its P-frame packet
// 47 lost, so that the B-frame after it, last in its group, makes no picture
// (frame 46): frame 47, which its group's decoding brings after it, was kept
// while the decoding looked for 46 and let go when the next group's
// keyframe came; steps and playback passed from 45 to 48. The same last in
// the video (packet 37 of 40): frames 37 and 38 were let go at its end. And
// packet 33 of 40 lost: the P-frame after it changes nothing, so that two
// frames show one picture, each in its place.
TEST(FramePromise, AviWithALateLostPFramePlaysEveryFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 320, 192, 149, 50, 1), Damage::LostPacket, 47),
              damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 40, 50, 1), Damage::LostPacket, 37),
              damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 40, 50, 1), Damage::LostPacket, 33)},
             false);
}

// MPEG-4 in AVI with packed B-frames (as DivX writes them) and packets lost:
// the group's decoding makes one picture fewer than its packets, and a
// decoding running on from it into the next group counted that group's
// frames one place early: frames from the next keyframe on showed two
// pictures (stepped forward onto and stepped back onto) and playback
// skipped the last.
TEST(FramePromise, PackedAviWithLostPacketsCountsEachGroupFromItsKeyframe) {
  CorpusVideo lost = damagedVideo(plainVideo("mpeg4", "avi", 320, 192, 100, 24, 1), Damage::LostPackets, 12);
  lost.packedB = true;
  CorpusVideo lostP = damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 80, 12, 1), Damage::LostPacket, 7);
  lostP.packedB = true;
  surveyDraw({lost, lostP}, false);
}

// An Xvid AVI with B-frames, as Xvid writes one (packed: a reference
// picture and the B-frame before it in one packet, then a VOP that is not
// coded in the B-frame's place). After a keyframe's packet that VOP is an
// I-VOP, and the AVI index flags it a keyframe too; FFmpeg's decoder makes
// no picture of it. A decoding started there made the pictures after it
// from nothing: here steps back from the last frame stayed on it and a
// capture at 29 was not made; in a 15 fps Xvid file of another scene,
// frames 29 to 34 of 88 showed two pictures each, stepped forward onto and
// stepped back onto, and every frame from 29 on stepped forward to showed
// the next one's picture.
TEST(FramePromise, XvidAviWithPackedBFramesShowsEveryFrame) {
  testvideo::VideoSpec spec;
  spec.container = "avi";
  spec.codec = "libxvid";
  spec.width = 320;
  spec.height = 240;
  spec.frames = 90;
  spec.gop = 30;
  spec.bFrames = 2;
  spec.closedGop = false;  // Xvid's own setting: a keyframe's packet carries the B-frame before it
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "Xvid AVI with packed B-frames", spec, [](const std::string& whole) {
        return ByteRange{0, std::filesystem::file_size(whole)};
      }, true, &table));
}

// MPEG-4 in AVI with two B-frames in a row, packed as DivX and Xvid pack
// them (Xvid's own default): a reference picture and the first B-frame
// after it in one packet, the second B-frame alone, then a VOP that is not
// coded. In an open group the keyframe's packet carries the first B-frame
// shown before it, and the next packet the second; a decoding started at
// the keyframe makes neither, and its first picture, the keyframe, was
// named one place early (frame 29 of a keyframe shown at 30): frames from
// there on stepped onto showed two pictures, and the next frame's.
TEST(FramePromise, PackedAviWithTwoBFramesInARowShowsEveryFrame) {
  CorpusVideo v = plainVideo("mpeg4", "avi", 320, 192, 90, 30, 2);
  v.closedGop = false;
  v.packedB = true;
  surveyDraw({v}, false);
}

// Found by the large draws (seeds 31337, 8675309 and 1999; 2718 and
// 60061): MPEG-2 program streams with 12 bytes garbled in one pack, which
// the player did not open paused and seekable, with no frame to reach
// (160x96, 138 frames, each of which a group's decoding makes; 640x360,
// 163 frames). In a program stream the demuxer guesses the times of the
// pictures that start no PES from the headers before them; the garbled
// pack ran those guesses off (16 pictures guessed two frames apart in the
// one; a PES header's time garbled over 6 hours late in the other), the
// decode times fell back at the next PES header's, and neither the times
// nor the decode order numbered the frames: the guesses stood as times
// beside the pictures without one, and disagreed. Such a stream's times
// are now only its PES headers' (one garbled far off among them left out),
// every other picture placed from them by its place in the file at the
// rate the stream's headers give (FFmpeg's average rate, measured from the
// guesses, is 22.4 for 25 frames a second); keyframes that start no PES
// are sought from the PES headers before them. Both open seekable, every
// frame shown with its picture every way.
TEST(FramePromise, ProgramStreamWhoseGuessedTimesRanOffListsEveryFrame) {
  const auto pack = [](int width, int height, int frames, int gop, std::uint32_t seed) {
    return damagedVideo(plainVideo("mpeg2video", "vob", width, height, frames, gop, 2), Damage::PackGarbled, seed);
  };
  surveyDraw({pack(160, 96, 138, 15, 225721931u), pack(640, 360, 163, 30, 1362071913u)}, false);
}

// Found by the large draws (seeds 31337, 8675309 and 1999): an MPEG-2
// program stream, 352x288, 103 frames in groups of 30, with 12 bytes
// garbled in one pack: 26 frames from 30 on were shown by no way. Numbered
// in decode order, its keyframes sought from the PES headers before them,
// it holds now: every frame shows its group's picture every way, at 1, 2, 8
// and 11 decoder threads.
TEST(FramePromise, ProgramStreamWithAGarbledPackShowsTheFramesAfterIt) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 352, 288, 103, 30, 2), Damage::PackGarbled, 1138562080u)},
             false);
}

// Found by the draws of seeds 2718 and 60061, not used while building: an
// MPEG-2 program stream, 160x96, 152 frames in groups of 30, whose garbled
// pack left a code of the system layer (00 00 01 E5) inside the keyframe
// of frame 84: the parser split the picture there and flagged its rest, a
// packet of its own, as a keyframe too. Decoding cannot start at that rest
// (a decoding from it makes no picture of its group), but the index took
// it for the start of frame 85's group: a move to 85 landed on 113, 57 to
// 60 moves landed elsewhere (by thread count), and the 27 frames after it,
// whose pictures FFmpeg's decoding run on from frame 84 makes, were counted
// as showing pictures of no frame (the survey took each group's pictures
// from its keyframe alone). An MPEG-1/2 packet now starts a decoding only
// where it begins with a start code of the video's headers; and a group
// whose keyframe alone makes no picture has the pictures the decoding run
// on into it from the group before makes. Held to FFmpeg's decoding of the
// whole file, that rest, a piece of frame 84's picture without a picture
// header of its own, was still listed as frame 85, a frame without a
// picture: a packet without a picture header was no frame unless flagged
// as a keyframe, and the rest is flagged as its keyframe was. FFmpeg shows
// 152 pictures, the program listed 153, and every frame from 86 on showed
// the picture FFmpeg's decoding shows one place earlier (at 1 and 8
// decoder threads). A flagged packet without a picture header is now a
// frame only where it begins with a start code of the video's headers: the
// rest is no frame, still fed to the decoder, and 152 frames show FFmpeg's
// pictures under its numbers every way, at 1, 2, 8 and 11 decoder threads.
TEST(FramePromise, ProgramStreamWithAKeyframeSplitByDamageStartsNoDecodingAtItsRest) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 152, 30, 2), Damage::PackGarbled, 1887232892u)},
             false);
}

// Found by the large draws (seeds 31337, 8675309, 1999): MPEG-2 program
// streams with 12 bytes garbled in one pack, whose keyframes were sought by
// their own times: right after a seek the demuxer guessed the first
// pictures' times otherwise than where it reads on, the damaged group's
// keyframe came under another time, and its group could not be started at.
// Frames around the pack showed two or three pictures (stepped onto
// forward, back and played: 320x192 seed 960323861 frames 20-24, 352x288
// seed 2740559749 frames 39-43, with 13 frames shown by no way and 28 moves
// landing elsewhere), and 96x64 seed 300593107 lost frames 70, 71 and
// 73-76 on one decoder thread. Each keyframe is now sought from the fourth
// PES header with a time before it (FrameIndex::leadingSeekTime); sought by
// their own times again, these three break as before. One more of the
// draws holds now too, by other mends made since, and is kept here: 320x192
// seed 1227121084 (28 to 31 frames with two pictures at 1, 2 and 11
// threads).
TEST(FramePromise, ProgramStreamsWithAGarbledPackSoughtFromEarlierHeadersShowOnePicturePerFrame) {
  const auto pack = [](int width, int height, int frames, int gop, std::uint32_t seed) {
    return damagedVideo(plainVideo("mpeg2video", "vob", width, height, frames, gop, 2), Damage::PackGarbled, seed);
  };
  surveyDraw({pack(96, 64, 105, 15, 300593107u), pack(320, 192, 75, 12, 960323861u),
              pack(320, 192, 124, 30, 1227121084u),
              pack(352, 288, 191, 15, 2740559749u)},
             false);
}

// Found by the large draws (seeds 1999, 60061): MPEG-2 program streams whose
// garbled pack split a picture, the tail of its slices left in a packet of
// its own without a picture header, which FFmpeg's decoder makes no picture
// of (640x360 seed 1262208875: frame 84; seed 494621670: frames 69 and 70
// showed their pictures out of the decodings' order). Counted as a frame
// and taken for a reference picture, the piece put the P-frame the decoder
// held before the B-frame after it, and every later frame showed the
// picture of the frame before it (see frame_numbering_test). A packet
// without a picture header is now no frame: one picture per frame, in the
// decodings' order, at 1, 2, 8 and 11 decoder threads.
TEST(FramePromise, ProgramStreamPictureSplitByAGarbledPackIsOneFrame) {
  const auto pack = [](int frames, int gop, std::uint32_t seed) {
    return damagedVideo(plainVideo("mpeg2video", "vob", 640, 360, frames, gop, 2), Damage::PackGarbled, seed);
  };
  surveyDraw({pack(113, 15, 1262208875u), pack(165, 50, 494621670u)}, false);
}

// Found by the large draw (seed 1999): MPEG-4 with one B-frame in AVI,
// groups of 50, 640x360, its P-frame packet 23 lost: frame 25 was counted
// as showing its picture out of the order the groups' decodings show the
// pictures in. The decoding (FFmpeg's on one thread too) makes that picture
// at two places, two apart, and the survey took it at the first only; the
// frame shows it at the second, in order.
TEST(FramePromise, AviWithALostPFrameKeepsThePicturesInOrder) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 640, 360, 124, 50, 1), Damage::LostPacket, 23)}, false);
}

// Found by the large draw (seed 8675309): HEVC in MP4, 640x360, 25 frames
// in one group, bits flipped in eight packets, frames 20 and 21 without a
// picture: a step forward to 20 or 21 from 19 stayed on 19 where it must go
// on to 22, a move from 0 to 20 stayed on 0 (at 2 and 8 threads), and
// playback from 0 ended at 19, frames 22-24 never played; at 1, 2, 8 and 11
// decoder threads. The decoding looking for 20 ends with 22-24 kept, and
// now lands on 22.
TEST(FramePromise, HevcStepsAndPlaybackGoOnPastTwoFramesWithoutPicture) {
  surveyDraw({damagedVideo(plainVideo("libx265", "mp4", 640, 360, 25, 30, 3), Damage::FlippedBits, 1721521276u)},
             false);
}

// HEVC in MP4, 160x96, 60 frames in groups of 30, bits flipped: the
// damage holds a B-frame's picture in the decoder until it drains at the
// video's end (FFmpeg's one-thread decode too): frame 42 comes after 59 at
// seed 30 (41 brings none), frame 40 after 59 at seed 39. A move looking
// for it kept at most four later frames, then landed on the first kept:
// the frame was shown by no way, steps passed over it and playback skipped
// it; at 1, 2, 8 and 11 decoder threads. Later frames are now kept while
// they take little memory, and the held picture comes before those run out.
TEST(FramePromise, HevcPictureHeldToTheDrainIsShown) {
  surveyDraw({damagedVideo(plainVideo("libx265", "mp4", 160, 96, 60, 30, 3), Damage::FlippedBits, 30),
              damagedVideo(plainVideo("libx265", "mp4", 160, 96, 60, 30, 3), Damage::FlippedBits, 39)},
             false);
}

// Found by the large draw (seed 5150, not used while building): HEVC in
// MOV turned a quarter, 320x192, 85 frames in closed groups of 30 with 2
// B-frames, bits flipped in eight packets, the keyframe of frame 30 among
// them (its packet decodes to nothing). Frames 28 and 29, the last of the
// first group, are made by its decoding, but the decoder (FFmpeg's on one
// thread too) holds their pictures behind those of the next group, whose
// order counts start again below theirs, and hands them out only at the
// keyframe of frame 60, 26 pictures later: frames 28 and 29 were shown by
// no way, steps onto them landed on 27 or 31, playback skipped them and a
// capture beside 28 stored others; at 1, 2, 8 and 11 decoder threads.
// The exact decoder, which never takes a later group's pictures, now ends
// before a later closed group's keyframe and hands out what it holds.
TEST(FramePromise, HevcPicturesHeldPastALostKeyframeAreShown) {
  CorpusVideo turned = plainVideo("libx265", "mov", 320, 192, 85, 30, 2);
  turned.rotation = 90;
  surveyDraw({damagedVideo(turned, Damage::FlippedBits, 1311193102u)}, false);
}

// Found by the large draw (seed 8675309): two HEVC transport-stream
// recordings joined (36 frames each, groups of 8, 320x192) with 0.3% of
// their transport packets lost, one of them inside the slice of frame 52's
// keyframe: the keyframe sought by its byte position came with the zero
// byte before its first start code, which the reading from the start gives
// to the packet before, and FFmpeg decodes a slice cut short differently
// by where its bytes lie in memory: frames 52-59 showed, stepped onto
// forward (and captured, at 11 threads), pictures no decoding of their
// group from its keyframe makes, and their own pictures were shown by no
// way; the same at 1, 2, 8 and 11 decoder threads, and in every run.
TEST(FramePromise, JoinedHevcWithLostTransportPacketsShowsEachFramesPicture) {
  CorpusVideo joined = plainVideo("libx265", "ts", 320, 192, 72, 8, 0);
  joined.shape = TimeShape::Joined;
  joined.shapeAt = 36;
  surveyDraw({damagedVideo(joined, Damage::TsDropped, 1424601703u)}, false);
}

// Found by a draw of joined transport streams (seed 10): two HEVC
// recordings joined as above, a lost transport packet taking the packet
// header (times and byte position) of the first recording's fourth
// keyframe: FFmpeg decodes all 72 pictures, but the index found no jump
// back (it needed every packet's decode time and byte position) and placed
// no untimed HEVC picture, so the times repeated: the video opened
// unseekable with no frame listed, all 72 lost; at 1, 2, 8 and 11 decoder
// threads. The jump is now read from the packets with a time, and the
// keyframe without one placed by its place in the file.
TEST(FramePromise, JoinedHevcWithAKeyframesTimesLostListsEveryFrame) {
  CorpusVideo joined = plainVideo("libx265", "ts", 320, 192, 72, 8, 0);
  joined.shape = TimeShape::Joined;
  joined.shapeAt = 36;
  surveyDraw({damagedVideo(joined, Damage::TsDropped, 10)}, false);
}

// The same joined recordings with up to 3 B-frames, seed 27: the lost
// transport packets take a whole B-frame (FFmpeg's one-thread decode shows
// 69 pictures; the second is at 0.08 s) and the times of the first
// recording's second keyframe. The program lists 69 frames and shows each
// at its time, but the survey named the pictures playback delivered by
// time times the frame rate, as it does where a packet has no time: from
// frame 1 on every played picture was named one too high (65 frames with
// two pictures, 1 skipped), at 1, 2, 8 and 11 decoder threads. Played
// pictures are now named by the number the moves showed at their time.
TEST(FramePromise, JoinedHevcWithBFramesAndAKeyframesTimesLostPlaysEveryFrame) {
  CorpusVideo joined = plainVideo("libx265", "ts", 320, 192, 72, 8, 3);
  joined.shape = TimeShape::Joined;
  joined.shapeAt = 36;
  surveyDraw({damagedVideo(joined, Damage::TsDropped, 27)}, false);
}

// Found by the large draw (seed 2163): two MPEG-2 recordings joined end to
// end, 352x288, 59 frames each, with garbled transport packets. One of them
// split a picture, and the rest came out under a PES header of its own:
// times, no byte position. Joined runs were followed only where every
// packet with a time has a byte position, so the times of the second
// recording stayed those of the first: the video opened with no frame and
// could not be sought. Such a packet now tells no jump and takes its run's
// times.
TEST(FramePromise, JoinedRecordingsWithAPictureSplitByAGarbledPacketCanBeSought) {
  CorpusVideo joined = plainVideo("mpeg2video", "ts", 352, 288, 118, 24, 2);
  joined.shape = TimeShape::Joined;
  joined.shapeAt = 59;
  surveyDraw({damagedVideo(joined, Damage::TsGarbled, 2846816782u)}, false);
}

// Found by the large draw (seed 31337): AV1 in Matroska without B-frames,
// its packet 45 shown 168 frames late. FFmpeg decodes it in its place
// between frames 44 and 46, but the codec's headers give no display order
// to place it by (and its decode time, the same as its presentation time,
// is garbled too), so the index set it aside: 63 frames where FFmpeg shows
// 64, that picture shown by no way; at 1, 2, 8 and 11 decoder threads. A
// stream whose other times all rise in file order shows its pictures in
// file order, and the garbled one now takes its place there.
TEST(FramePromise, Av1WithAGarbledTimeKeepsThatFrameInItsPlace) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the AV1 encoder's own threads synchronise in ways the thread sanitizer does not see";
#endif
  surveyDraw({damagedVideo(plainVideo("libsvtav1", "mkv", 640, 360, 64, 24, 0), Damage::GarbledTime, 498219954u)},
             false);
}

// A video of `plainVideo` recorded from the whole one as `recording` says,
// from `from` (hundredths).
CorpusVideo recordedVideo(CorpusVideo v, testvideo::Recording recording, int from) {
  v.recording = recording;
  v.recordedFrom = from;
  return v;
}

// Clean DVD and MPEG-1 program streams cut at a pack, as a DVD title's VOB
// files after the first begin (a title is split every 1 GB, wherever a
// group stands) and as recordings begin. At these bit rates the first
// keyframe starts no PES and has no time: the index did not learn that the
// two B-pictures after it, which refer to the group before and which
// FFmpeg's decoder passes over, make no picture. Two frames more were
// listed than FFmpeg shows, and every frame showed another's picture (each
// of 44 cuts of a 320x192 DVD stream at 700 kbit/s; 13 of 22 of an MPEG-1
// stream). Where the cut fell inside a picture, the PES header's time on
// that picture's tail stopped the placing of the untimed pictures, and the
// video opened without frames (2 of the 22).
TEST(FramePromise, ProgramStreamsCutAtAPackShowEveryFrame) {
  const auto cut = [](const char* codec, const char* container, int width, int height, int bitRate, int from) {
    CorpusVideo v = plainVideo(codec, container, width, height, 100, 15, 2);
    v.bitRate = bitRate;
    v.closedGop = false;
    return recordedVideo(v, testvideo::Recording::PsCutAtPack, from);
  };
  surveyDraw({cut("mpeg2video", "vob", 320, 192, 700000, 10), cut("mpeg2video", "vob", 320, 192, 700000, 50),
              cut("mpeg1video", "mpg", 352, 240, 1000000, 14), cut("mpeg1video", "mpg", 352, 240, 1000000, 42)},
             false);
}

// Found by the large draw (seed 2135): an H.264 DVD stream at 400 kbit/s in
// open groups, cut at a pack. The file begins inside a PES without a time,
// and its first keyframe starts no PES: it was sought from the first
// packet's time, which it has none of, so it started no decoding, and moves
// to the frames before the second keyframe landed on that one. The B-picture
// decoded after it, shown before it and made by no decoding, was listed as
// frame 0 too. Before: 61 frames listed of FFmpeg's 60, and 43 frames with
// two pictures.
TEST(FramePromise, H264ProgramStreamCutBeforeAnUntimedKeyframeShowsEveryFrame) {
  CorpusVideo v = plainVideo("libx264", "vob", 640, 360, 76, 8, 1);
  v.bitRate = 400000;
  v.closedGop = false;
  v.scene = testvideo::Scene::NoisyNumbered;
  surveyDraw({recordedVideo(v, testvideo::Recording::PsCutAtPack, 14)}, false);
}

// A raw H.264 stream in open groups (as a camera or a recorder writes one)
// cut a fifth of the way in: its first keyframe is a recovery point, and
// the B-pictures decoded after it are shown before it and refer to the
// group before. FFmpeg's decoder makes no picture of them; they were listed
// as frames, and every later frame was named one place late (79 listed of
// FFmpeg's 76, 73 showing two pictures). FFmpeg's decoding of the cut file
// is the truth.
TEST(FramePromise, RawH264CutInsideAnOpenGroupShowsEveryFrame) {
  testvideo::VideoSpec spec;
  spec.container = "h264";
  spec.codec = "libx264";
  spec.width = 320;
  spec.height = 192;
  spec.frames = 100;
  spec.gop = 24;
  spec.bFrames = 3;
  spec.closedGop = false;
  spec.scene = testvideo::Scene::Panning;
  ASSERT_FALSE(mediatest::videoFor(spec).empty());
  const auto fromAFifth = [](const std::string& whole) {
    const std::uintmax_t size = std::filesystem::file_size(whole);
    return ByteRange{size / 5, size};
  };
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes("raw H.264 cut inside an open group", spec, fromAFifth, true, &table));
  // The damaged-video reference agrees: in a stream without times, it
  // knows an open group's leading pictures by the pictures neither group's
  // own decoding makes.
  ASSERT_NO_FATAL_FAILURE(
      surveyCopiedBytes("raw H.264 cut inside an open group, by the groups", spec, fromAFifth, false, &table));
}

// A raw H.264 stream (a dashcam's, say) with four bytes of one P-picture
// garbled, as a bad sector leaves it. A decoding begun at the group's keyframe
// conceals the damage otherwise than FFmpeg's decoding run on from the
// file's start, and the program shows the former, one picture a frame. The
// damaged-video reference took the run-on decoding's 25 concealed pictures
// for leading pictures of that group (in a stream without times it knows
// them as pictures neither group's own decoding makes), and counted 25
// frames lost: it now takes only as many as the decoding run on hands out
// beyond the two groups' own.
TEST(FramePromise, RawH264WithAGarbledPictureShowsItsGroupsPictures) {
  testvideo::VideoSpec spec;
  spec.container = "h264";
  spec.codec = "libx264";
  spec.width = 320;
  spec.height = 192;
  spec.frames = 70;
  spec.gop = 30;
  spec.bFrames = 3;
  spec.scene = testvideo::Scene::Panning;
  const std::string whole = mediatest::videoFor(spec);
  ASSERT_FALSE(whole.empty());
  media::FrameIndex index;
  mediatest::scanned(whole, &index);
  const std::int64_t from = index.packets().at(35).pos, to = index.packets().at(36).pos;
  const std::string path = mediatest::scratchDir() + "/garbled_" + std::filesystem::path(whole).filename().string();
  std::mt19937 random(1);
  std::string error;
  ASSERT_TRUE(testvideo::garbleFileBytes(whole, path, static_cast<std::uintmax_t>(from + (to - from) * 3 / 4), 8, 4,
                                         random, &error))
      << error;
  std::map<int, Counts> table;
  ASSERT_TRUE(surveyVideo("raw H.264 with a garbled picture", path, false, true, 1, nullptr, &table, &error)) << error;
}

// Found by the large draw (seed 2141): a raw H.264 stream cut 44% of the
// way in, three bytes into the start code of a slice, so that the file
// begins with that slice's unit without its start code. FFmpeg's parser
// makes a packet of it alone, and FFmpeg's probe of the stream fails on a
// packet without any start code: the video did not open, where FFmpeg's
// own tool decodes every picture (69 of 160x96; the cut unit makes none).
// The same cut of an HEVC stream. Read from the first start code on, every
// frame is there.
TEST(FramePromise, RawStreamsBegunInsideAStartCodeShowEveryFrame) {
  // From the byte 01 of the first start code of a slice past 44% of the
  // file: the unit follows without its start code.
  const auto insideAStartCode = [](bool hevc) {
    return [hevc](const std::string& whole) {
      std::ifstream in(whole, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::size_t i = bytes.size() * 44 / 100; i + 4 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
        const auto header = static_cast<unsigned char>(bytes[i + 3]);
        const unsigned type = hevc ? (header >> 1) & 0x3F : header & 0x1F;
        if (hevc ? type < 32 : type == 1 || type == 5) return ByteRange{i + 2, bytes.size()};
      }
      return ByteRange{0, bytes.size()};
    };
  };
  testvideo::VideoSpec spec;
  spec.container = "h264";
  spec.codec = "libx264";
  spec.width = 160;
  spec.height = 96;
  spec.frames = 133;
  spec.gop = 8;
  spec.bFrames = 2;
  spec.closedGop = false;
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(
      surveyCopiedBytes("raw H.264 begun inside a start code", spec, insideAStartCode(false), true, &table));
  spec.container = "hevc";
  spec.codec = "libx265";
  ASSERT_NO_FATAL_FAILURE(
      surveyCopiedBytes("raw HEVC begun inside a start code", spec, insideAStartCode(true), true, &table));
}

// H.264 refreshed a column at a time, as encoders for low delay write it
// (x264's intra refresh; 176x144, 100 frames): after the first picture
// every picture is predicted, and every 25th carries a recovery point about
// 20 frames ahead, flagged as a keyframe. A decoding begun there makes no
// picture before that recovery. Whole in a TS, 25 frames showed two
// pictures; a TS recording of it cut at a transport packet at 30% listed
// 72 frames where FFmpeg shows 41, the frames before the first recovery
// showing the picture after it (with 2 B-frames, 72 for 35, every frame
// another's picture). A raw stream cut the same way keeps no times, and its
// first keyframe, of which the start makes no picture, has none: the next
// one started the decoding, and every one of its 41 frames showed another
// frame's picture (the 25 before that keyframe's first picture all showed
// that one).
TEST(FramePromise, StreamsRefreshedAColumnAtATimeShowEveryFrame) {
  testvideo::VideoSpec spec;
  spec.container = "ts";
  spec.codec = "libx264";
  spec.width = 176;
  spec.height = 144;
  spec.frames = 100;
  spec.gop = 25;
  spec.encoderParams = "intra-refresh=1";
  const auto from = [](int hundredths) {
    return [hundredths](const std::string& whole) {
      const std::uintmax_t size = std::filesystem::file_size(whole);
      return ByteRange{size * static_cast<std::uintmax_t>(hundredths) / 100 / 188 * 188, size};
    };
  };
  std::map<int, Counts> table;
  for (const int cut : {0, 30})
    ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes("refreshed H.264 in TS from " + std::to_string(cut) + "%", spec,
                                              from(cut), true, &table));
  spec.container = "h264";
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes("refreshed raw H.264 from 30%", spec, from(30), true, &table));
  spec.container = "ts";
  spec.bFrames = 2;
  for (const int cut : {0, 30})
    ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes("refreshed H.264 with B-frames in TS from " + std::to_string(cut) + "%",
                                              spec, from(cut), true, &table));
}

// An animated PNG (160x96, 60 frames) as FFmpeg's encoder writes it: most
// frames redraw only the rows that changed, some cover the whole canvas, and
// a frame that covers it may hand the next frame the canvas from before it.
// FFmpeg's demuxer flags every whole-canvas frame that replaces the canvas a
// keyframe, but the frames after one that hands back the older canvas are
// drawn over it: a decoding begun at that frame draws them over nothing.
// Before, frames after such a keyframe showed two pictures, stepped onto
// forward and back.
TEST(FramePromise, AnimatedPngShowsEveryFrame) {
  testvideo::VideoSpec spec;
  spec.container = "apng";
  spec.codec = "apng";
  spec.width = 160;
  spec.height = 96;
  spec.frames = 60;
  spec.flashFrames = {30};
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "animated PNG", spec, [](const std::string& whole) { return ByteRange{0, std::filesystem::file_size(whole)}; },
      true, &table));
}

// Paletted video, as old AVIs and QuickTime movies store it (8-bit
// uncompressed, 96x64, 60 frames, the palette listed anew from frame 30).
// The demuxer gives the palette with the first packet read after opening,
// and AVI with the packet after each change; the file is read through once
// to index it, so the decodings after drew with a palette of zeros: in the
// MOV all 60 frames showed a picture FFmpeg does not make, in the AVI the
// 30 before the change showed two pictures each. A packet given the first
// palette wherever it lies showed frame 30 stepped back onto in the colours
// before the change.
TEST(FramePromise, PalettedVideoShowsEveryFrameInItsColours) {
  testvideo::VideoSpec spec;
  spec.codec = "rawvideo";
  spec.paletted = true;
  spec.paletteTurnsAt = 30;
  spec.frames = 60;
  const auto whole = [](const std::string& file) { return ByteRange{0, std::filesystem::file_size(file)}; };
  std::map<int, Counts> table;
  for (const char* container : {"avi", "mov"}) {
    spec.container = container;
    ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(std::string("paletted ") + container, spec, whole, true, &table));
  }
}

// Apple Video (RPZA) as FFmpeg writes it into a QuickTime movie (96x64, 40
// frames): frames after the first skip the blocks that did not change, and
// the movie has no table of keyframes, so every frame counts as one. A
// decoding begun at such a frame kept in the skipped blocks whatever the
// decoder drew last: 37 of the 40 frames showed two or three pictures.
TEST(FramePromise, AppleVideoShowsEveryFrame) {
  testvideo::VideoSpec spec;
  spec.container = "mov";
  spec.codec = "rpza";
  spec.frames = 40;
  std::map<int, Counts> table;
  ASSERT_NO_FATAL_FAILURE(surveyCopiedBytes(
      "Apple Video", spec, [](const std::string& whole) { return ByteRange{0, std::filesystem::file_size(whole)}; },
      true, &table));
}

// Open-group MPEG-2 in AVI, stream-copied from a keyframe on (320x192, 700
// kbit/s, groups of 15 with 2 B-frames): AVI gives its packets no
// presentation time, so the first keyframe has none, and its two leading
// B-pictures, which FFmpeg's decoder passes over, were listed as frames: 57
// for FFmpeg's 55, 53 of them showing two pictures (copies from 1.3, 2.1 and
// 2.9 s alike). The program-stream cuts' mend covers it.
TEST(FramePromise, Mpeg2AviCopiedFromAnOpenGroupsKeyframeShowsEveryFrame) {
  CorpusVideo v = plainVideo("mpeg2video", "avi", 320, 192, 100, 15, 2);
  v.bitRate = 700000;
  v.closedGop = false;
  surveyDraw({recordedVideo(v, testvideo::Recording::CopiedKeyframeAfter, 130)}, false);
}

// Raw MPEG-2 streams begun inside a picture, as one demuxed from a DVD
// title's VOB file after the first begins (320x192, 700 kbit/s, groups of
// 15 with 2 B-frames, open and closed). The file keeps no times: the
// demuxer guesses the decode times from the frame rate, at another rate
// before the first sequence header, and guesses anew from wherever reading
// starts. Read again from the start or after a seek, packets were taken for
// others, and frames stepped or played onto showed other frames' pictures
// (20 of 23 cuts of an open-group stream, 18 of 27 of a closed-group one).
TEST(FramePromise, RawMpeg2StreamsCutAnywhereShowEveryFrame) {
  const auto cut = [](bool closed, int from) {
    CorpusVideo v = plainVideo("mpeg2video", "m2v", 320, 192, 100, 15, 2);
    v.bitRate = 700000;
    v.closedGop = closed;
    return recordedVideo(v, testvideo::Recording::CutAnywhere, from);
  };
  surveyDraw({cut(false, 5), cut(false, 40), cut(true, 22), cut(true, 61)}, false);
}

// Raw HEVC streams of open groups begun inside a picture, as a recording
// of a camera's stream may begin (320x192, groups of 25 with 3 B-frames):
// the first CRA picture is followed by its RASL pictures, which refer to
// the group before the cut, and FFmpeg's decoder makes no picture of them.
// A raw stream has no times to tell that they are shown before the CRA:
// more frames were listed than FFmpeg shows, and most frames showed two
// pictures (these two cuts; 10 of 16 cuts of a 320x192 and of a 640x360
// stream of moving pictures).
TEST(FramePromise, RawHevcStreamsOfOpenGroupsCutAnywhereShowEveryFrame) {
  const auto cut = [](int from) {
    CorpusVideo v = plainVideo("libx265", "hevc", 320, 192, 100, 25, 3);
    v.closedGop = false;
    v.bitRate = 700000;
    return recordedVideo(v, testvideo::Recording::CutAnywhere, from);
  };
  surveyDraw({cut(14), cut(18)}, false);
}

// Found by the large draw (seed 31337): a clean HEVC transport stream cut
// at a transport packet 15% into the file (x265, groups of 50 with up to 3
// B-frames; 84 packets, the first keyframe the 44th in file order; FFmpeg's
// decoding shows 84 pictures, 22 of its first 44 one grey picture: HEVC's
// decoder makes a picture of every packet it has the parameter sets for,
// the references it misses drawn grey): the program listed 84 frames, but
// moves and steps to 0-42 all showed frame 43 and its picture, and playback
// begun on 0 (showing 43) delivered only 42 pictures where 83 frames follow
// frame 0; the same at 1, 2, 8 and 11 decoder threads. Those frames now
// come from a decoding of the file's start.
TEST(FramePromise, HevcTransportStreamCutAtAPacketShowsEveryFrame) {
  surveyDraw({recordedVideo(plainVideo("libx265", "ts", 160, 96, 91, 50, 3), testvideo::Recording::TsCutAtPacket, 15)},
             false);
}

// Found by the large draw of seed 2043 (not used while building): HEVC in
// a transport stream, 352x288, 39 frames in closed groups of 8 without
// B-frames, bits flipped. Two damaged packets of the last group hold a
// slice whose end the damage garbled: the decoder stops drawing there and
// tells nothing, and the rest of the picture holds what its buffer held.
// On one decoder thread the fast decoder, flushed at the group's keyframe
// or running on into it, drew those parts from pictures of earlier groups:
// frames 34 and 36 showed a picture no decoding begun at their keyframe
// makes, and the captures beside them stored them.
TEST(FramePromise, HevcSliceEndedEarlyByDamageShowsThePictureOfItsGroup) {
  surveyDraw({damagedVideo(plainVideo("libx265", "ts", 352, 288, 39, 8, 0), Damage::FlippedBits, 687365611u)},
             false);
}

// Found by the large draw (seed 8675309): a clean HEVC Matroska video
// stream-copied from 1.88 s on, from the first packet shown then (keyframe
// or not; the first packet, no keyframe, makes a picture with its missing
// references drawn grey: FFmpeg shows 71 pictures of 71 packets): a move to
// 0 landed on 1 (FFmpeg's first picture, the first packet's, was never
// shown), steps showed frame n's picture under n, and playback showed under
// every n the picture of frame n + 1; the same at 1, 2, 8 and 11 decoder
// threads. Frame 0 now comes from a decoding of the file's start.
TEST(FramePromise, HevcCopiedWithoutAKeyframeShowsEveryFrame) {
  surveyDraw({recordedVideo(plainVideo("libx265", "mkv", 96, 64, 118, 24, 0), testvideo::Recording::CopiedAnyPacket, 188)},
             false);
}

// Found with the cut HEVC faults: HEVC with up to 3 B-frames in Matroska,
// stream-copied from 0.8 s on, from the first packet shown then: its third
// packet, a B-frame shown before the cut's start, has no time in the file,
// yet HEVC's decoder makes its picture, the first FFmpeg shows (81
// pictures of 81 packets). The index could not place it (HEVC's order
// counts were read from that packet on, not from the two before it it is
// shown before) and set it aside: 80 frames listed of 81, and from frame 10
// on steps showed other frames' pictures (frames 0-9 are grey alike); seen
// at 1 decoder thread. The file's first packets are now kept to read their
// order counts from, and the frames before the first keyframe come from a
// decoding of the file's start, as where every packet has a time.
TEST(FramePromise, HevcCopiedWithAnUntimedBFrameFirstShowsEveryFrame) {
  surveyDraw({recordedVideo(plainVideo("libx265", "mkv", 160, 128, 100, 50, 3), testvideo::Recording::CopiedAnyPacket, 80)},
             false);
}

// Stream copies begun after the last keyframe (4 s, groups of 50 frames at
// 25 per second, copied from 2.4 s or 3.0 s on from the first packet shown
// then, keyframe or not): no packet of the copy is a keyframe. HEVC's
// decoder makes a picture of every packet (41 and 25, the references drawn
// grey), but the program listed 0 frames: the index had no keyframe to
// start a decoding at. The whole file is now what comes before the first
// keyframe, decoded from its start. H.264 copied so decodes to no picture
// in FFmpeg (and opens without frames, as before), nor does HEVC's in a
// transport stream (its parameter sets came with the keyframes); MPEG-2's
// copy holds two pictures. The same at 1, 2, 8 and 11 decoder threads.
TEST(FramePromise, CopiedWithoutAnyKeyframeShowsEveryFrame) {
  using testvideo::Recording;
  surveyDraw({recordedVideo(plainVideo("libx265", "mkv", 160, 128, 100, 50, 3), Recording::CopiedAnyPacket, 240),
              recordedVideo(plainVideo("libx265", "mkv", 160, 128, 100, 50, 3), Recording::CopiedAnyPacket, 300),
              recordedVideo(plainVideo("libx265", "mkv", 160, 128, 100, 50, 0), Recording::CopiedAnyPacket, 350),
              recordedVideo(plainVideo("libx265", "ts", 160, 128, 100, 50, 3), Recording::CopiedAnyPacket, 260),
              recordedVideo(plainVideo("libx264", "mkv", 160, 128, 100, 50, 3), Recording::CopiedAnyPacket, 240),
              recordedVideo(plainVideo("libx264", "ts", 160, 128, 100, 50, 3), Recording::CopiedAnyPacket, 300),
              recordedVideo(plainVideo("mpeg2video", "mkv", 160, 128, 100, 50, 2), Recording::CopiedAnyPacket, 240)},
             false);
}

// The same copies in MP4: a track without any keyframe is written without
// a table of keyframes, which means every packet is one, so the demuxer
// flags every packet a keyframe, and decodings began at any of them, drawing
// the missing references otherwise than FFmpeg's decoding from the file's
// start: with 3 B-frames 33 frames, 9 with two pictures and 19 misnamed;
// without B-frames 35 frames, from frame 2 on pictures FFmpeg does not make
// (at 1 and 8 decoder threads). A packet whose NAL units hold no random-
// access picture is now no keyframe, and the copies are read as the same
// copies in Matroska are. An all-intra copy, whose every packet is a
// keyframe in its bitstream too, is sought at each as before.
TEST(FramePromise, Mp4CopiedWithoutAnyKeyframeShowsEveryFrame) {
  using testvideo::Recording;
  surveyDraw({recordedVideo(plainVideo("libx265", "mp4", 160, 128, 100, 50, 3), Recording::CopiedAnyPacket, 260),
              recordedVideo(plainVideo("libx265", "mp4", 160, 128, 100, 50, 0), Recording::CopiedAnyPacket, 260),
              recordedVideo(plainVideo("libx265", "mp4", 160, 128, 100, 1, 0), Recording::CopiedAnyPacket, 260)},
             false);
}

// Found by the large draw (seed 2718, not used while building): transport
// streams cut at a transport packet 59% in and then damaged, at 1 and 8
// decoder threads. HEVC without B-frames, three packets lost: the program
// showed FFmpeg's 51 pictures, the 28 before the first keyframe (grey where
// their references are missing) among them, but the survey's reference
// took pictures from the keyframes' groups alone and counted 23 frames; it
// now takes those first pictures from a decoding of the file's start.
// MPEG-2 with flipped bits, one of which left the first keyframe without a
// picture: the decoding of the file's start made none of that keyframe, so
// nothing was learnt of the 6 packets before it, which make no picture; they
// were numbered as frames (27 where FFmpeg's pictures are 20 and the
// keyframe's frame), every later frame named 6 too high. Found with them
// (seed 5000032 of the same HEVC shape): a packet lost after the first
// keyframe, frames 37-45 stepped onto forward showed other pictures than
// stepped onto back, at 1 and 8 decoder threads: the decoding of the file's
// start ran on into the keyframe's group, and its concealment of the loss
// drew on the pictures before the keyframe; the group now starts afresh at
// its keyframe. And one of HEVC with 3 B-frames (320x192, cut 44% in,
// bits flipped, seed 2000023): two pictures before the first keyframe make
// no picture in FFmpeg's decoding (68 pictures), and the program lists 68
// frames, as the numbering of a recording's start says; the survey's
// reference dropped only the earliest pictures without one, and counted 70.
// The same shape cut 51% in (seed 8000041): a flipped bit joined two
// packets before the first keyframe into one, and FFmpeg hands out frame
// 5's picture after frame 6's; the decoding of the file's start took frame
// 6 for a move to 5, which no way showed, at 1 and 8 decoder threads. It
// now keeps the later picture until the one wanted comes, as a decoding
// begun at the wanted frame's group does.
TEST(FramePromise, RecordingsCutMidGroupAndDamagedLoseNoFrame) {
  surveyDraw({damagedVideo(recordedVideo(plainVideo("libx265", "ts", 640, 360, 124, 50, 0),
                                         testvideo::Recording::TsCutAtPacket, 59),
                           Damage::LostPackets, 749449366u),
              damagedVideo(recordedVideo(plainVideo("libx265", "ts", 640, 360, 124, 50, 0),
                                         testvideo::Recording::TsCutAtPacket, 59),
                           Damage::LostPackets, 5000032u),
              damagedVideo(recordedVideo(plainVideo("libx265", "ts", 320, 192, 124, 50, 3),
                                         testvideo::Recording::TsCutAtPacket, 44),
                           Damage::FlippedBits, 2000023u),
              damagedVideo(recordedVideo(plainVideo("libx265", "ts", 320, 192, 124, 50, 3),
                                         testvideo::Recording::TsCutAtPacket, 51),
                           Damage::FlippedBits, 8000041u),
              damagedVideo(recordedVideo(plainVideo("mpeg2video", "ts", 352, 288, 63, 8, 2),
                                         testvideo::Recording::TsCutAtPacket, 59),
                           Damage::FlippedBits, 3421980740u)},
             false);
}

// Found by a draw of MPEG-4 videos (seed 5116): MPEG-4 without B-frames in
// AVI with flipped bits, whose fourth keyframe's header the damage changed
// so that the decoder holds each picture of that group back by one packet;
// the next keyframe's header ends that, and the decoder drops the picture
// it held, the group's last (the table's 28th picture, frame 31). Frames
// named by their packets had every group taken for an open one, so the
// exact decoder ran on into the next keyframe; and the decoding started at
// that group for frame 23, which brings no picture (steps and playback keep
// its group's frames), ran on too: it had ended once for frame 23 already,
// before the group's own keyframe, and was taken for one begun at the
// keyframe before. That picture was shown by no way, and a step to 31
// landed on 32, at 1 and 8 decoder threads. Now the display order the
// picture headers give tells the next group closed, the exact decoder ends
// before it for one frame once per later group, and frame 31 shows the
// picture its group's decoding ends with, every way.
TEST(FramePromise, AviMpeg4WithFlippedBitsShowsEveryFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 0), Damage::FlippedBits, 1357722020u)}, false);
}

// MPEG-4 in AVI with one B-frame and flipped bits, 96x64, 46 frames in
// groups of 8: frame 12 brings no picture. Its group's decoding brings 13
// next and ends before the next closed group; a step forward from 11 then
// tried the keyframe before for 12, which let 13 go: that decoding, run on
// into the next group, has the decoder drop 13 there, and the step landed
// on 14 where it must land on 13, and playback from 0 skipped 13 (at 1, 2,
// 8 and 11 decoder threads). Now the later frames the group's decoding
// brought are set aside while the keyframe before is tried: it brings 14
// without 12, and the step lands on 13, the picture its group's decoding
// made; playback shows 13 in order.
TEST(FramePromise, AviMpeg4WithBFramesAndFlippedBitsLandsOnTheFrameAfterOneWithoutAPicture) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 1), Damage::FlippedBits, 142542)}, false);
}

// MPEG-4 in AVI with B-frames and flipped bits, 96x64, 46 frames in groups
// of 8 (the same at 1, 2, 8 and 11 decoder threads):
// - one B-frame, seed 1: frame 24 is shown by no way, and frames 15 and
//   24-31 show pictures other than FFmpeg's decoding of the whole file
//   shows for their rank (46 frames listed, 4 without a picture, where it
//   shows 41 pictures);
// - one B-frame, seed 9: frame 41 is shown by no way, and frames 28-34, 42
//   and 45 show pictures other than FFmpeg's of their rank;
// - two B-frames, seed 2: frame 24 is shown by no way, and frames 15, 16
//   and 25-27 show pictures other than FFmpeg's of their rank;
// - two B-frames, seed 8: steps forward from 21 and 22 land on 22 and 23
//   (due 25), which show a group's picture at no frame's time, steps back
//   from 25 and 23 land on 23 and 22 (due 21), and frames 14-22 show
//   pictures other than FFmpeg's of their rank;
// - two B-frames, seed 142542: frames 25 and 30 are shown by no way; steps
//   forward and back land on 16 and 19 (due 14, or 21 forward from 16),
//   which show a group's picture at no frame's time (the capture beside 15
//   takes 16's), and frames 16, 19, 32-34 and 41 show pictures other than
//   FFmpeg's of their rank.
TEST(FramePromise, DISABLED_AviMpeg4WithBFramesAndFlippedBitsShowsEveryFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 1), Damage::FlippedBits, 1),
              damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 1), Damage::FlippedBits, 9),
              damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 2), Damage::FlippedBits, 2),
              damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 2), Damage::FlippedBits, 8),
              damagedVideo(plainVideo("mpeg4", "avi", 96, 64, 46, 8, 2), Damage::FlippedBits, 142542)},
             false);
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
  return testvideo::leaveOutReferenceTimes(in, out, 28, error);
}

// The first picture without a time 45 packets after the first keyframe: in
// groups of 100, further from a keyframe than HEVC's packets are kept
// before their headers are read.
bool timesLeftOutRarely(const std::string& in, const std::string& out, std::string* error) {
  return testvideo::leaveOutReferenceTimes(in, out, 45, error);
}

// Frame 150 alone 1.8 seconds (45 frame durations) after frame 149 and as
// long before frame 151: a recorder that writes a frame only when the
// picture changes.
bool loneFrame(const std::string& in, const std::string& out, std::string* error) {
  return testvideo::standFrameAlone(in, out, 150, 44, error);
}

// Two recordings of a transport stream that leaves some times out, joined
// end to end byte for byte: the second's times start again.
bool joinedTimesLeftOut(const std::string& in, const std::string& out, std::string* error) {
  const std::string once = out + ".once.ts";
  const bool ok = timesLeftOut(in, once, error) && testvideo::joinFiles({once, once}, out, error);
  std::filesystem::remove(once);
  return ok;
}

// A program stream whose first pack's damage turned the first picture's
// coding type to B, so that the demuxer flags no keyframe before packet 13
// (MPEG-2, 96x64, 162 frames in groups of 15 with 2 B-frames): FFmpeg's
// decoder makes up that B-picture's references, decodes the pictures of
// packets 0-12 from them, and hands out the later one it made up (a blank
// picture) after packet 0's: 14 pictures before the keyframe's, 161 in all.
// The program learnt nothing of the file's start (two pictures of one
// packet), and only HEVC's frames before the first keyframe came from a
// decoding begun at the file's first packet: it listed frames 0-12, a move
// to any of them showed frame 13's picture, and frames 13-159 showed
// FFmpeg's pictures 14 on. Now the start is learnt, the frames before the
// keyframe are decoded from the first packet, and the made-up picture is
// frame 1: 161 frames, each FFmpeg's picture of its rank.
TEST(FramePromise, ProgramStreamWithoutItsFirstKeyframeFlagShowsTheFramesBeforeTheNext) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 162, 15, 2), Damage::PackGarbled, 2145582838u)},
             false);
}

// A transport stream (MPEG-2, 96x64, 60 frames in groups of 15 with 2
// B-frames) whose first I-picture's header reads as a P- or a B-picture, as
// damage to it may: the demuxer flags no keyframe before packet 15, and
// FFmpeg's decoder makes pictures of the packets before it from references
// it makes up (and shows one of those too, with the first picture's time).
// The frames before the keyframe showed the keyframe's picture: 13 frames
// shown by no way, 40 moves landing on frame 13 (at one decoder thread).
// They now come from a decoding begun at the file's first packet, each
// with its picture.
TEST(FramePromise, FirstPictureReadAsAnotherTypeShowsTheFramesBeforeTheNextKeyframe) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  testvideo::VideoSpec spec;
  spec.container = "ts";
  spec.codec = "mpeg2video";
  spec.frames = 60;
  spec.gop = 15;
  spec.bFrames = 2;
  const std::string clean = mediatest::videoFor(spec);
  if (clean.empty()) GTEST_SKIP() << "this FFmpeg build cannot write MPEG-2";
  for (const auto& [type, name] : {std::pair(2, "P"), std::pair(3, "B")}) {
    SCOPED_TRACE(name);
    const std::string path = mediatest::scratchDir() + "/first_picture_read_as_" + name + ".ts";
    bool first = true;
    std::string error;
    ASSERT_TRUE(testvideo::copyStreams(
        clean, path,
        [&, type = type](AVFormatContext*, AVPacket* p) {
          if (!first) return true;
          first = false;
          // The picture header: its start code, ten bits of temporal
          // reference, three of coding type.
          for (int i = 0; i + 5 < p->size; ++i) {
            if (p->data[i] != 0 || p->data[i + 1] != 0 || p->data[i + 2] != 1 || p->data[i + 3] != 0) continue;
            p->data[i + 5] = static_cast<std::uint8_t>((p->data[i + 5] & ~0x38) | (type << 3));
            break;
          }
          p->flags &= ~AV_PKT_FLAG_KEY;
          return true;
        },
        &error))
        << error;
    std::map<int, Counts> table;
    ASSERT_TRUE(surveyVideo(std::string("first picture read as ") + name, path, false, true, 1, nullptr, &table, &error))
        << error;
  }
}

// Found by the large draw (seed 31415, not used while building): an MPEG-2
// program stream, 96x64, 130 frames in groups of 12, with 12 bytes garbled
// in one pack, among them the coding type in the picture header of a
// B-picture (type 4, none of I, P and B). FFmpeg's decoder takes it for the
// B-picture its coding extension says it is; the display order read from
// the headers took it for a reference picture, and put the P-picture
// decoded before it after it: frames 28 and 29 showed each other's
// pictures (FFmpeg's 28 and 27, their own 27 and 28), at 1, 2 and 11
// decoder threads. Read as the decoder reads it, every frame shows its own.
TEST(FramePromise, ProgramStreamWithAGarbledPackStepsOntoEachFramesPicture) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 130, 12, 2), Damage::PackGarbled, 3635971659u)},
             false);
}

// Found by the large draw (seed 271828, not used while building): HEVC
// copied into Matroska from the first keyframe after 1.36 s, open groups
// of 8 with one B-frame, the first bytes of two packets damaged, keyframe
// 40's among them, which makes no picture. Frame 47, the leading picture
// of keyframe 48 (its packet after the keyframe's), shows in FFmpeg's
// decoding of the whole file, and the program shows that picture; the
// survey's reference took it from a decoding begun at keyframe 40, in which
// HEVC's decoder, having met no keyframe to start from, takes keyframe 48
// for the first and passes over its leading pictures: frame 47 was counted
// as showing a picture no group's decoding makes, and moves to it as
// landing wrong (at 1, 2, 8 and 11 decoder threads). Such a picture now
// comes from the decoding begun at the keyframe before.
TEST(FramePromise, HevcLeadingPictureAfterAKeyframeWithoutPictureIsShown) {
  CorpusVideo open = plainVideo("libx265", "mkv", 96, 64, 134, 8, 1);
  open.closedGop = false;
  surveyDraw({damagedVideo(recordedVideo(open, testvideo::Recording::CopiedKeyframeAfter, 136), Damage::DamagedHeader,
                           1067129495u)},
             false);
}

// Found by the large draw (seed 2127): an MPEG-2 recording in Matroska
// copied from a keyframe on (open groups of 24, one B-frame), three
// packets lost. Matroska keeps no decode times, and FFmpeg guesses them
// otherwise after a seek than reading on: sought, the first keyframe went
// unknown, and every move to its group decoded from the file's first
// packet, which took the B-picture the decoder handed out ahead of frame 8
// (after a lost reference picture) for the frame wanted: frame 8 was shown
// by no way, and playback skipped it. The keyframe is known by its byte
// position.
TEST(FramePromise, MatroskaKeyframeSoughtIsKnownByItsPosition) {
  CorpusVideo open = plainVideo("mpeg2video", "mkv", 320, 192, 85, 24, 1);
  open.closedGop = false;
  surveyDraw({damagedVideo(recordedVideo(open, testvideo::Recording::CopiedKeyframeAfter, 72), Damage::LostPackets,
                           1843044423u)},
             false);
}

// Found by the large draw (seed 271828): an MPEG-2 program stream, 96x64,
// 138 frames in groups of 8 with 2 B-frames, with a garbled pack. The
// second keyframe's packet fails to decode, and FFmpeg's one-thread
// decoding of the whole file never hands out the P-picture of the group
// before that it held (135 pictures), nor does the program; the survey's
// reference, decoding that group alone and flushing it, had the picture
// and counted its frame as shown by no way (at 1, 2, 8 and 11 decoder
// threads). Where the frames named by file order show FFmpeg's pictures,
// each at its rank, a picture FFmpeg's decoding does not show is no frame
// lost.
TEST(FramePromise, ProgramStreamWhosePictureFFmpegNeverShowsLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 138, 8, 2), Damage::PackGarbled, 1103072682u)},
             false);
}

// Found by the large draw (seed 161803, not used while building): MPEG-2
// in Matroska, 352x288, 83 frames in groups of 30 with one B-frame, the
// first bytes of two packets damaged. FFmpeg's decoder makes no picture of
// packet 50 (frame 51's P-picture) and so hands out frame 50's B-picture
// at once, and frame 49's P-picture, held for the next reference, after it:
// a step forward from 48 to 49 lands on 50, and playback does not show 49
// in order, where a move to 49 from elsewhere shows it (at 1, 2, 8 and 11
// decoder threads). The same in MP4 (seed 707106): 96x64, 73 frames in
// groups of 8 with one B-frame, the start code of frame 55's P-picture
// damaged; frame 53's P-picture comes after 54's B-picture, a step forward
// from 52 to 53 lands on 54, and playback does not show 53 in order (at 1
// and 8 decoder threads). A decoding that ran on into the group now keeps
// the B-picture for its frame and takes the P-picture for its own, as a
// move started at the group does.
TEST(FramePromise, Mpeg2WithAReferencePictureHeldPastTheNextStepsAndPlaysOntoIt) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "mkv", 352, 288, 83, 30, 1), Damage::DamagedHeader, 2024641025u),
              damagedVideo(plainVideo("mpeg2video", "mp4", 96, 64, 73, 8, 1), Damage::DamagedHeader, 744581454u)},
             false);
}

// Found by the large draws of seeds 141421 and 301029 (not used while
// building; the first quiet and with every core busy): VP9 in Matroska,
// 96x64, 52 frames in groups of 12, bits flipped in eight packets, keyframe
// 24 among them, which makes no picture; frames 25-35 after it decode in
// FFmpeg's decoding of the whole file, run on from keyframe 12, where the
// exact decoder started at keyframe 24 refuses them all. A step forward
// from 23 to 24 landed on 36 where it must land on 25, and playback from 0
// passed over 25-35 (at 1, 2, 8 and 11 decoder threads): the decoding begun
// at keyframe 12 for frame 24 brought 25, which was sent to a start afresh
// at its group, and that brings none of them. The same in VP8 in WebM,
// 640x360, 65 frames in groups of 24, the first bytes of keyframes 24 and
// 48 damaged, neither making a picture: the step forward from 23 to 24
// stayed on 23, playback passed over 25-47, and frames 49-64, which
// FFmpeg's decoding run on from keyframe 0 shows, no way showed (VP8's
// decoder started at keyframe 24 makes no picture at all). Now a decoding
// begun at the keyframe before for a frame whose group's own decoding
// brought none of the group's frames from it on takes the group's later
// frames as it goes on, and one that brings no picture at all goes on to a
// decoding that takes what comes from before its keyframe.
TEST(FramePromise, Vp8AndVp9StepsAndPlaybackGoOnIntoAGroupWhoseKeyframeMakesNoPicture) {
  surveyDraw({damagedVideo(plainVideo("libvpx-vp9", "mkv", 96, 64, 52, 12, 0), Damage::FlippedBits, 1650855205u),
              damagedVideo(plainVideo("libvpx", "webm", 640, 360, 65, 24, 0), Damage::DamagedHeader, 2571335820u)},
             false);
}

// Found by the large draws of seed 141421 (quiet and busy): H.264 in
// Matroska, 96x64, 53 frames in open groups of 15 with 3 B-frames, the
// first bytes of two packets damaged, so that frames 30 (an I-frame the
// file does not flag a keyframe) and 39 make no picture.
// The lost I-frame upsets the decoder's reordering: it holds frame 38's
// picture back past 40-44 and hands it out only after keyframe 45's, or
// at an end. A decoding of the group for 38 left it past more than four
// later frames kept and landed on 40: a step back from 40 to 39 landed on
// 37 where it must land on 38, and a step back from 37 to 38 on 40 (at 1,
// 2, 8 and 11 decoder threads; at 8 also a move from the end to 39 landed
// on 37, and frame 38 was left out of the capture beside 36). Now the
// group is first decoded once more alone, ending before keyframe 45, and
// the end hands out 38.
TEST(FramePromise, H264OpenGroupsWithDamagedHeadersStepBackOntoTheNearestFrame) {
  CorpusVideo open = plainVideo("libx264", "mkv", 96, 64, 53, 15, 3);
  open.closedGop = false;
  surveyDraw({damagedVideo(open, Damage::DamagedHeader, 1684408359u)}, false);
}

// Found by the large draws of seed 141421 (quiet and busy): an MPEG-2
// program stream, 160x96, 153 frames in groups of 12, whose garbled pack
// garbled the times of the pictures around it and split one picture: its
// rest, packet 29, begins with the picture's coding extension, without a
// picture header, and is not flagged a keyframe. FFmpeg's decoder makes no
// picture of it (152 pictures, 152 packets holding one), but the program
// listed it as a frame without a picture: 153 frames (at 1, 2, 8 and 11
// decoder threads). Such a packet was no frame only where the decode times
// numbered the frames; here the frames are numbered by the times their
// places give them, and the rest took a place and a time of its own. It is
// no frame now however the frames are numbered: 152 frames, each showing
// FFmpeg's picture of its rank, at 1, 2, 8 and 11 decoder threads. The
// rest of a split keyframe listed as a frame is
// ProgramStreamWithAKeyframeSplitByDamageStartsNoDecodingAtItsRest.
TEST(FramePromise, ProgramStreamWithGarbledTimesListsNoFrameForAPicturesRest) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 153, 12, 2), Damage::PackGarbled, 3158555248u)},
             false);
}

// Found by the large draw (seed 236067, not used while building): an
// MPEG-2 program stream, 160x96, 151 frames in groups of 12 with 2
// B-frames, whose garbled pack gave the first B-picture after keyframe 60
// the second one's temporal reference and left the P-picture after them
// (packet 64) failing to decode. Frames 61-65 show pictures of the group's
// decoding from its keyframe, the same every way, but 62-65 out of the
// decodings' order, and 61 and 63-65 not at the rank FFmpeg's decoding of
// the whole file shows them (at 1 and 8 decoder threads): the shape of
// ProgramStreamWithAGarbledPackStepsOntoEachFramesPicture, on more frames.
// The temporal references play no part (FFmpeg's decoder orders pictures
// by their types): the garbled pack made the start code of packet 64's
// coding extension that of a slice of row 143, below the picture, where
// the decoder gives the packet up before it starts a picture. Taken for a
// P-picture, it held the P-picture before it (packet 61) past the two
// B-pictures after it, which the decoder shows first. It now holds nothing
// back: 151 frames, 63 (packet 64) without a picture, each other showing
// FFmpeg's picture of its rank, at 1, 2, 8 and 11 decoder threads.
TEST(FramePromise, ProgramStreamWithAGarbledTemporalReferenceShowsEachFramesPicture) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 151, 12, 2), Damage::PackGarbled, 790365217u)},
             false);
}

// Found by the large draw (seed 505051, not used while building): two
// H.264 transport-stream recordings joined end to end (352x288, 86 frames
// in groups of 30 with one B-frame, the second's times starting again at
// frame 43), the first bytes of two packets damaged: frame 60's access unit
// delimiter came as a packet of its own with the frame's times (12 bytes,
// no picture), and its slices as the next packet, without a time. FFmpeg's
// decoding of the whole file makes frame 60's picture of that packet (85
// pictures); the program listed 85 frames, 60 among them without a picture,
// so that no way showed that picture, every later frame was named one place
// off FFmpeg's pictures, and frames 66 and 67 showed their pictures out of
// the decodings' order (at 1 and 8 decoder threads). The slices now take
// the delimiter's times, and frame 60 shows its picture. What still differs
// from FFmpeg's decoding of the whole file: it shows that picture (a
// B-picture) after the P-picture shown after it by the times, so frames 59
// and 60 show each other's picture of FFmpeg's ranks; and packet 67 holds
// two pictures (the next one's delimiter damaged), the first of which it
// shows after the picture of the packet after (frames 65-67 out of the
// decodings' order).
TEST(FramePromise, DISABLED_JoinedH264WhosePictureLostItsDelimiterShowsItsPicture) {
  CorpusVideo joined = plainVideo("libx264", "ts", 352, 288, 86, 30, 1);
  joined.shape = TimeShape::Joined;
  joined.shapeAt = 43;
  surveyDraw({damagedVideo(joined, Damage::DamagedHeader, 3805426281u)}, false);
}

// Found by the large draw (seed 123457, not used while building): an MPEG-2
// program stream, 96x64, 162 frames in groups of 24, with 12 bytes garbled
// in one 2048-byte pack: the demuxer's guesses at the decode times of the
// pictures that start no PES ran late, and the decode time of the first
// picture after keyframe 88 fell half a frame before the keyframe's.
// FFmpeg's decoding of the whole file makes a picture of every packet (162
// pictures); the program opened it as a video it cannot seek, to be played
// once from its start. Such pictures are placed by the PES headers' times,
// one frame's duration per place in display order, and the duration was
// that of the rate FFmpeg guesses from the decode times, which the
// half-frame step made 50 frames a second for the stream's 25: the PES
// headers' times on the two sides of a picture disagreed, and none could
// be placed. Placed at the rate the sequence header states, every frame is
// reached every way.
TEST(FramePromise, ProgramStreamsWithAGarbledPackCanBeSought) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 162, 24, 2), Damage::PackGarbled, 1164910953u)},
             false);
}

// Found by the large draw (seed 662607, not used while building): an
// MPEG-2 program stream, 640x360, 70 frames in groups of 8 with 2
// B-frames, whose garbled pack left the system layer's pack headers inside
// the video: 13 of its packets begin with one (nine of them flagged
// keyframes), and the decode times fall back (198000 to 174600 at packet
// 49). It opened as a video the program cannot number, to be played once
// from its start, where FFmpeg's decoding of the whole file shows 69
// pictures: beside the rate guessed as above, the pieces after the pack
// headers (without a picture header of their own) took places in display
// order as B-pictures would, every picture after them a frame late for
// each, and the PES headers' times on the two sides disagreed. The pieces
// are now no frames and take no place, and the video opens seekable with
// 70 frames. What still breaks: FFmpeg's decoder shows no picture of
// keyframe 21 (packet 21, whose picture the pack header at the start of
// packet 22 cuts; packet 24, the P-picture after it, fails to decode but is
// shown), whether decoded from the file's start or from that keyframe. The
// program lists it as frame 21, which no way shows, steps onto 21-26 land
// a frame off, and frames 22-27 show pictures no group's decoding makes and
// not FFmpeg's of their rank (at 1, 2, 8 and 11 decoder threads: 1 frame
// lost, 37-41 moves landing elsewhere, 6 frames listed unlike FFmpeg's).
TEST(FramePromise, DISABLED_ProgramStreamWithPackHeadersInsideItsVideoShowsFFmpegsPictures) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 640, 360, 70, 8, 2), Damage::PackGarbled, 2866818693u)},
             false);
}

// Found by the large draw of seed 8191 (not used while building): H.264
// in a transport stream, 96x64, 66 frames in open groups of 15 with one
// B-frame, the middle third of four packets zeroed. Every way shows each
// frame's picture, and playback shows them in order; a rule taking H.264
// packets whose units hold no picture for no frames broke it (frames 11, 38
// and 46 skipped in playback, five frames with two pictures).
TEST(FramePromise, H264OpenGroupsInATransportStreamWithZeroedPacketsPlayInOrder) {
  CorpusVideo open = plainVideo("libx264", "ts", 96, 64, 66, 15, 1);
  open.closedGop = false;
  surveyDraw({damagedVideo(open, Damage::ZeroedRange, 233272252u)}, false);
}

// Found by the large draw of seed 99991 (not used while building): MPEG-2
// in a transport stream, 160x96, 83 frames in open groups of 50 with two
// B-frames, bits flipped. One picture's header went into the packet before
// it, so its packet, with a time of its own, makes no picture. That time
// stays a frame's; set aside as no frame, every number after it named
// another picture (60 frames with two pictures, 5 moves landing elsewhere).
TEST(FramePromise, Mpeg2TransportStreamPictureWhoseHeaderWentIntoThePacketBeforeKeepsItsNumber) {
  CorpusVideo open = plainVideo("mpeg2video", "ts", 160, 96, 83, 50, 2);
  open.closedGop = false;
  surveyDraw({damagedVideo(open, Damage::FlippedBits, 666477295u)}, false);
}

// Found by the same draw: MPEG-2 in MKV, 640x360, 68 frames in open groups
// of 15 with one B-frame, the time of the leading B-picture of the third
// group garbled 168 frames late. The picture keeps the place its file
// position gives it, before the group's keyframe, and every frame after it
// its own number (the survey's own table once set it aside, a decoding
// begun at the keyframe passing over it, and counted 38 frames with two
// pictures).
TEST(FramePromise, Mpeg2OpenGroupsLeadingPictureWithAGarbledTimeKeepsItsPlace) {
  CorpusVideo open = plainVideo("mpeg2video", "mkv", 640, 360, 68, 15, 1);
  open.closedGop = false;
  surveyDraw({damagedVideo(open, Damage::GarbledTime, 3916993972u)}, false);
}

// Found by the large draws of seeds 48611, 2027 and 2028 (not used while
// building): small MPEG-2 program streams opened with no frame, unseekable.
// Clean (96x64 in groups of 15 with one B-frame, 160x96 in groups of 50
// with two, open or closed), the demuxer hands a PES header's time to the
// picture that ends in that PES where the picture after it starts there
// and the time is its own: the time lies frames off the place the pictures
// around it give it, so that the pictures without a time near it could not
// be placed. With a pack garbled (96x64, 200 frames), a B-picture lost its
// picture header and FFmpeg makes no picture of it: the times after it
// stand a frame later than the places of the pictures there give, and the
// pictures between the two sides could not be placed either; so too where
// the damage took a packet header with its time (96x64, 109 frames in
// groups of 12), leaving the times on the two sides 43 packets apart, where
// the keyframe handed the next picture's time stood among such sides (seed
// 55433), and where the picture lost lay before the file's second time,
// with no time before the first to stand by it (seed 87109).
TEST(FramePromise, SmallProgramStreamsOpenWithEveryFrame) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  CorpusVideo open = plainVideo("mpeg2video", "vob", 160, 96, 85, 50, 2);
  open.closedGop = false;
  surveyDraw({plainVideo("mpeg2video", "vob", 96, 64, 200, 15, 1), plainVideo("mpeg2video", "vob", 160, 96, 85, 50, 2),
              open, damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 200, 50, 2), Damage::PackGarbled, 3559954058u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 85, 50, 2), Damage::PackGarbled, 255474709u),
              damagedVideo(plainVideo("mpeg2video", "vob", 96, 64, 109, 12, 2), Damage::PackGarbled, 3570539289u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 85, 50, 2), Damage::PackGarbled, 55433u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 85, 50, 2), Damage::PackGarbled, 87109u)},
             false);
}

// Found by the large draw of seed 2029 (not used while building): HEVC in
// a transport stream with flipped bits (640x360, 71 frames, groups of 12,
// one B-frame). A B-picture's slice NAL type flipped to a BLA picture's
// (and its delimiter's picture type to intra), so the demuxer flags the
// 36-byte packet a keyframe, and a decoding begun there or run through it
// makes no picture of it; it lost one frame, shown by no way, at every
// thread count. The frame shown after that packet whose own packet comes
// before it is now looked for from the keyframe before, as where an MPEG-4
// B-frame reads as a keyframe, and every frame is reached.
TEST(FramePromise, HevcBPictureFlippedToABlaLosesNoFrame) {
  surveyDraw({damagedVideo(plainVideo("libx265", "ts", 640, 360, 71, 12, 1), Damage::FlippedBits, 3070225146u)},
             false);
}

// Found by the large draw of seed 2030 (not used while building): H.264
// in a transport stream cut at a transport packet 48% in, bits flipped
// (320x192, 126 frames, groups of 15, one B-frame). A flipped start code
// before a picture's slice made the parser cut the access unit in two, a
// 12-byte packet with the PES time and no slice (a delimiter and a slice
// cut short before its header's fields), and the slice without a time,
// which was set aside as a fragment; the picture was decoded but named by
// no frame: frame 13 was shown by no way (steps across it landed beside
// it, playback skipped it), at every thread count. The slices now take the
// times of the packet before, which makes no picture and is set aside.
TEST(FramePromise, FlippedNalHeadersLoseNoFrame) {
  surveyDraw({damagedVideo(recordedVideo(plainVideo("libx264", "ts", 320, 192, 126, 15, 1),
                                         testvideo::Recording::TsCutAtPacket, 48),
                           Damage::FlippedBits, 4263360130u)},
             false);
}

// The same split in a sweep of H.264 transport streams with bits flipped
// and headers damaged (160x96): with two and three B-frames (seeds 79348
// and 39707), frames 124 and 71 were shown by no way; and the packets of
// the delimiter FFmpeg makes no picture of come in other shapes: a unit
// with its forbidden bit set after the delimiter (seed 33159), a P-slice
// whose first fields are whole but whose header is cut short (17 bits,
// seed 178454). Each keeps one picture per frame, every way.
TEST(FramePromise, AccessUnitsSplitByDamageShowTheirPictures) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 146, 24, 2), Damage::FlippedBits, 79348u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 105, 30, 3), Damage::FlippedBits, 39707u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 95, 12, 0), Damage::DamagedHeader, 33159u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 252, 30, 3), Damage::FlippedBits, 178454u)},
             false);
}

// Transport streams whose garbled transport packets took times from
// whole pictures (a sweep of H.264 at 160x96), numbered as the file places
// them: a keyframe whose packet header lost its times (seed 178606), a
// B-picture whose garbled time its decoding shows where a lost packet
// header left two slots empty (185185), and garbled times on packets of
// which FFmpeg's decoder makes no picture, frames that bring none (119143,
// an IDR picture merged with the P-picture after it; 271075, a
// B-picture). Each keeps one picture per frame, every way.
TEST(FramePromise, PicturesWhoseTimesDamageTookKeepTheirPlaces) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 249, 12, 0), Damage::TsMarked, 178606u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 259, 30, 3), Damage::TsGarbled, 185185u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 186, 12, 0), Damage::TsMarked, 119143u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 349, 24, 2), Damage::TsGarbled, 271075u)},
             false);
}

// MPEG-2 program streams numbered in decode order (pictures without times)
// whose lost packets were the P-picture after a keyframe and its
// neighbours (three B-frames, groups of 30; seeds 52890 and 66104: a gap
// in the decode times), or the P-picture after a keyframe alone (one
// B-frame, groups of 18, seed 6639: the demuxer guessed the decode times
// on without a gap): the B-pictures after the keyframe draw on whatever
// the decoder held before it. Stepped onto from the group before they
// showed pictures of a decoding run on from there, moved to or stepped
// back onto those of a decoding begun at their keyframe. Each keeps one
// picture per frame, every way.
TEST(FramePromise, ProgramStreamsWithLostPicturesShowOnePicturePerFrame) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 119, 30, 3), Damage::LostPackets, 52890u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 133, 30, 3), Damage::LostPackets, 66104u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 68, 18, 1), Damage::LostPackets, 6639u)},
             false);
}

// MPEG-1/2 program streams at a low bit rate (three B-frames, groups of
// 30) whose lost packets took the P-picture after the first keyframe: the
// demuxer's guessed times ran off, and the decoder shows the B-pictures
// decoded after the keyframe before it, the file's first pictures, which
// no picture with a time precedes (MPEG-2, seed 6641); in the others the
// PES headers carry no time from some point on, the last time lying more
// than 64 pictures before the file's end (after the first, MPEG-2, 13248;
// after the third, MPEG-1, 39676). None opened seekable (no frame to move
// to, every capture with neighbours refused). Each shows every picture
// FFmpeg shows, one per frame, every way.
TEST(FramePromise, ProgramStreamsThatLostTheirFirstReferenceShowEveryPicture) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 70, 30, 3), Damage::LostPackets, 6641u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 77, 30, 3), Damage::LostPackets, 13248u),
              damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 105, 30, 3), Damage::LostPackets, 39676u)},
             false);
}

// MPEG-1 program streams (a VCD's) whose damage broke a B-picture's slices
// at their start code: FFmpeg's parser read on into the next picture and
// cut one packet of the two, of which the decoder makes the first
// picture's type, a B-picture shown as it is decoded, not the P-picture
// after it held back. Taken for that P-picture, two frames had each
// other's pictures and a move to the first showed the second's (bits
// flipped in the first bytes, one B-frame, seed 13339; in any bytes, two
// B-frames, 19885). Each shows FFmpeg's pictures in FFmpeg's order, one
// per frame, every way.
TEST(FramePromise, ProgramStreamPacketWithTwoPicturesTakesTheFirstsType) {
  surveyDraw({damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 75, 18, 1), Damage::DamagedHeader, 13339u),
              damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 83, 24, 2), Damage::FlippedBits, 19885u)},
             false);
}

// MPEG-1 program streams (three B-frames) whose damage zeroed bytes in a
// keyframe: FFmpeg's parser cut the P-picture after it with a picture
// header of the keyframe's rest in front, whose coding type the zeroing
// garbled. The decoder ignores the P-picture's own header after it and
// makes no picture of the packet, so the three B-pictures after it are
// shown before the keyframe. Taken for the P-picture by its second header,
// the packet held the keyframe back: the B-pictures came out of FFmpeg's
// order, and one frame more was listed (seeds 52952, 125629). Each shows
// FFmpeg's pictures in FFmpeg's order, one per frame, every way.
TEST(FramePromise, ProgramStreamPacketWhoseFirstPictureTypeWasGarbledMakesNoPicture) {
  surveyDraw({damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 119, 30, 3), Damage::ZeroedRange, 52952u),
              damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 196, 30, 3), Damage::ZeroedRange, 125629u)},
             false);
}

// Program streams whose damage made a keyframe's packet fail, where
// FFmpeg's decoder drops the reference picture it held before it (MPEG-1,
// one B-frame, a range zeroed, seed 26522; MPEG-2 without B-frames and
// with three, bits flipped, 72739 and 66135). The program shows that
// picture, which the group's decoding alone makes, under its packet's
// number, and the frames after it FFmpeg's in turn; the survey held every
// later frame to the rank FFmpeg's decoding gives it and counted 29 to 103
// frames listed unlike FFmpeg's. A frame showing such a dropped picture
// now holds no rank among FFmpeg's pictures.
TEST(FramePromise, ProgramStreamsShowTheReferencePictureFFmpegDropsAtAFailedKeyframe) {
  surveyDraw({damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 89, 18, 1), Damage::ZeroedRange, 26522u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 137, 12, 0), Damage::FlippedBits, 72739u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 133, 30, 3), Damage::FlippedBits, 66135u)},
             false);
}

// MPEG-1 and MPEG-2 program streams with one B-frame whose damage made a
// keyframe's packet fail (headers damaged, seed 72802: its first slice
// names a row below the picture): FFmpeg's decoder drops the P-picture it
// held before that keyframe, which a decoding of its group alone hands out
// at its end. Every decoding of that group ran on into the keyframe, so
// the frame was listed without a picture, and a move or a step onto it
// landed on the keyframe (at 1 and 8 decoder threads). Now such a frame's
// group is decoded alone once, ending before the next keyframe, and the
// frame shows the P-picture, moved to and stepped onto, at every thread
// count.
TEST(FramePromise, ReferencePictureDroppedAtAFailedKeyframeIsShown) {
  for (const char* codec : {"mpeg1video", "mpeg2video"}) {
    SCOPED_TRACE(codec);
    const CorpusVideo v = damagedVideo(plainVideo(codec, "vob", 160, 96, 138, 18, 1), Damage::DamagedHeader, 72802u);
    std::string path, error;
    ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
    testvideo::FrameTable table;
    ASSERT_TRUE(testvideo::damagedFrameTable(path, &table, &error)) << error;
    ASSERT_FALSE(table.droppedAtNextKey.empty());
    for (int threads : threadCounts()) {
      SCOPED_TRACE(std::to_string(threads) + " decoder threads");
      media::setDecoderThreadsForTests(threads);
      Ways ways(path);
      ASSERT_TRUE(ways.ok());
      std::set<std::uint64_t> moved, stepped;
      for (std::int64_t f = 0; f < ways.frames(); ++f) {
        ways.set(0);
        moved.insert(ways.set(f).sum);
      }
      for (std::int64_t f = 0; f < ways.frames(); ++f) stepped.insert(ways.set(f).sum);
      for (std::uint64_t sum : table.droppedAtNextKey) {
        EXPECT_TRUE(moved.count(sum)) << "a held picture no move shows";
        EXPECT_TRUE(stepped.count(sum)) << "a held picture no step shows";
      }
    }
    media::setDecoderThreadsForTests(0);
  }
}

// Program streams where FFmpeg's decoding run on into the next group drops
// a reference picture, and a frame shown after it in the program's order was
// kept: an MPEG-1 stream with a garbled pack (one B-frame, seed 33191) whose
// damaged P-picture packet also held the B-picture's slices, and an MPEG-2
// stream with bits flipped (two B-frames, seed 33099). A step back onto
// that frame landed on the frame before, and a capture beside it left it
// out (MPEG-2 at 8 decoder threads: moves to it landed on the frames around
// it), while steps forward showed the picture the group's decoding alone
// makes. The group is decoded alone first, kept frames or none, and the
// frame shows that picture every way.
TEST(FramePromise, ReferencePictureDroppedBeforeAKeptFrameIsShownEveryWay) {
  surveyDraw({damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 96, 18, 1), Damage::PackGarbled, 33191u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 97, 24, 2), Damage::FlippedBits, 33099u)},
             false);
}

// An MPEG-1 program stream whose garbled pack merged the last B-picture of a
// group with the keyframe after it (three B-frames, seed 132298): the packet
// is flagged as a keyframe, and FFmpeg's decoder decodes it as the
// B-picture, ignoring the I-picture's slices, shown before the P-picture
// held. Taken for the keyframe, it was shown after that P-picture and a
// decoding began there: frames 85 and 86 showed each other's pictures. Now
// it is that B-picture and starts no decoding; the frames around it show
// FFmpeg's pictures, moved to and stepped onto, at every thread count.
TEST(FramePromise, BPictureMergedWithTheKeyframeAfterItShowsFfmpegsPicture) {
  const CorpusVideo v =
      damagedVideo(plainVideo("mpeg1video", "vob", 160, 96, 203, 30, 3), Damage::PackGarbled, 132298u);
  std::string path, error;
  ASSERT_TRUE(testvideo::writeCorpusVideo(v, mediatest::scratchDir(), &path, &error)) << error;
  std::vector<std::uint64_t> whole;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &whole, &error)) << error;
  for (int threads : threadCounts()) {
    SCOPED_TRACE(std::to_string(threads) + " decoder threads");
    media::setDecoderThreadsForTests(threads);
    Ways ways(path);
    ASSERT_TRUE(ways.ok());
    ASSERT_EQ(ways.frames(), static_cast<std::int64_t>(whole.size()));
    for (std::int64_t f = 80; f <= 92; ++f) {
      ways.set(0);
      EXPECT_EQ(ways.set(f).sum, whole[static_cast<std::size_t>(f)]) << "moved to " << f;
    }
    for (std::int64_t f = 0; f <= 92; ++f) {
      const std::uint64_t sum = ways.set(f).sum;
      if (f >= 80) {
        EXPECT_EQ(sum, whole[static_cast<std::size_t>(f)]) << "stepped to " << f;
      }
    }
  }
  media::setDecoderThreadsForTests(0);
}

// Found by the large draw (seed 2067): an open-group MPEG-2 MP4 stream-copied
// from a keyframe on, 160x96, groups of 12 with 2 B-frames, bits flipped.
// The P-picture after the second keyframe fails whole, and the two
// B-pictures before it in display order have only the keyframe to refer
// to: begun at that keyframe, FFmpeg's decoder passes them over as it does
// an open group's leading B-pictures, while its decoding of the whole file,
// run on through the keyframe, makes them. Frames 13 and 14 were shown by
// no way: moves and steps to them landed on 12 or 16, and playback skipped
// them, at 1 and 8 decoder threads. The keyframe before is now tried for
// such a frame before the move lands on a later one.
TEST(FramePromise, BPictureWhoseLaterReferenceFailedComesFromTheKeyframeBefore) {
  CorpusVideo open = plainVideo("mpeg2video", "mp4", 160, 96, 78, 12, 2);
  open.closedGop = false;
  surveyDraw({damagedVideo(recordedVideo(open, testvideo::Recording::CopiedKeyframeAfter, 50), Damage::FlippedBits,
                           543226602u)},
             false);
}

// MPEG-2 MP4s with a damaged picture header (groups of 18, one B-frame;
// seeds 39767 and 72802): the P-picture after a keyframe makes no picture,
// unreported, and FFmpeg's decoder hands out the B-picture between them at
// once, decoded from the reference pictures before, ahead of the
// keyframe's. A step forward onto the keyframe's frame landed on the
// B-picture's frame with that picture, which its group's decoding (and a
// step back onto it) does not make: two pictures for one frame, and the
// keyframe's frame skipped, at 1 and 8 decoder threads. A picture that
// comes ahead of its keyframe's now starts its group afresh.
TEST(FramePromise, BPictureHandedOutAheadOfItsKeyframeStartsItsGroup) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "mp4", 160, 96, 103, 18, 1), Damage::DamagedHeader, 39767u),
              damagedVideo(plainVideo("mpeg2video", "mp4", 160, 96, 138, 18, 1), Damage::DamagedHeader, 72802u)},
             false);
}

// An H.264 transport stream with transport packets garbled (two B-frames,
// seed 39830): one garbled across a PES header and the slice header after
// it left a B-picture with a time far off and a picture order count that
// placed it among the group's first pictures. Set aside, its picture had
// no number: 103 frames listed for FFmpeg's 104, and from the key after it
// steps, playback and captures named each picture one frame apart (frames
// 95-100 showed two pictures each). It takes the one slot left free
// between its neighbours' times. An HEVC stream without B-frames garbled
// so (seed 20007) showed two pictures for 27 frames.
TEST(FramePromise, PictureWhoseTimeAndHeaderWereGarbledTakesTheOneFreeSlot) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 104, 24, 2), Damage::TsGarbled, 39830u),
              damagedVideo(plainVideo("libx265", "ts", 160, 96, 81, 12, 0), Damage::TsGarbled, 20007u)},
             false);
}

// DivX-style AVIs (MPEG-4 Part 2 with one to three B-frames) with bits
// flipped: damage left VOPs the decoder makes no picture of and keeps its
// references through (a coded flag cleared, a header it refuses, a B-VOP
// whose time then lies outside its references, which it skips). Numbered by
// their packets as pictures, the frames after them in their group showed
// one another's pictures, out of FFmpeg's order (seeds 6670, 6671, 6672: 2
// to 3 frames each). Each shows FFmpeg's pictures in FFmpeg's order, every
// way.
TEST(FramePromise, DivxAvisWithPicturesTheDecoderPassesOverShowFfmpegsOrder) {
  surveyDraw({damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 68, 18, 1), Damage::FlippedBits, 6670u),
              damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 69, 24, 2), Damage::FlippedBits, 6671u),
              damagedVideo(plainVideo("mpeg4", "avi", 160, 96, 70, 30, 3), Damage::FlippedBits, 6672u)},
             false);
}

// Transport streams whose damage left a keyframe in a group with a frame
// shown after it whose packet lies before it: an MPEG-2 B-picture read as
// an I-picture (three B-frames, bits flipped, seed 33100), an H.264 group
// whose output order the damage upset (two B-frames, a range zeroed,
// 33130). A decoding begun at the keyframe before hands that later frame
// out ahead of the one after the keyframe; taken for it, the frame after
// the keyframe was shown by no way, skipped in playback, and a step onto
// it landed on the next. So with the B-picture after the false I-picture
// wanted (MPEG-2, three B-frames, headers damaged, seed 86018): the
// decoding begun at that I-picture passed over it for want of the picture
// before, and the one begun at the keyframe before took the reference
// picture handed out first for it. Each shows FFmpeg's pictures, one per
// frame, every way. In a program stream, whose frames are named by file
// order, the B-picture after the false I-picture is one FFmpeg's decoding
// makes from the picture before it and shows before it: a frame of its own.
TEST(FramePromise, AFrameHandedOutAheadOfTheOneWantedWaitsForIt) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "ts", 160, 96, 98, 30, 3), Damage::FlippedBits, 33100u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 98, 30, 3), Damage::FlippedBits, 33100u),
              damagedVideo(plainVideo("libx264", "ts", 160, 96, 97, 24, 2), Damage::ZeroedRange, 33130u),
              damagedVideo(plainVideo("mpeg2video", "ts", 160, 96, 154, 30, 3), Damage::DamagedHeader, 86018u)},
             false);
}

// MPEG-2 transport streams whose damage took a P-picture's start code
// right after a keyframe (no B-frames; bits flipped, seed 19883; headers
// damaged, 26552): FFmpeg's parser flagged the rest of that picture, its
// coding extension and slices, as a keyframe, of which the decoder makes
// no picture. Decodings started there, making the ten frames after it
// from missing references, while FFmpeg's, run on from the keyframe
// before, shows them; stepped onto and stepped back onto, each showed two
// pictures. The same in program streams, and with three B-frames (bits
// flipped, 118991) the P-picture after a keyframe lost its start code: the
// B-pictures after it, which FFmpeg's decoding shows before the keyframe,
// refer to the picture before it, and a program stream's frames named by
// file order show them as FFmpeg's decoding makes them. Each shows
// FFmpeg's, one per frame, every way.
TEST(FramePromise, Mpeg2KeyframeWithoutAPictureHeaderStartsNoDecoding) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "ts", 160, 96, 81, 12, 0), Damage::FlippedBits, 19883u),
              damagedVideo(plainVideo("mpeg2video", "ts", 160, 96, 88, 12, 0), Damage::DamagedHeader, 26552u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 81, 12, 0), Damage::FlippedBits, 19883u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 88, 12, 0), Damage::DamagedHeader, 26552u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 189, 30, 3), Damage::FlippedBits, 118991u)},
             false);
}

// MPEG-2 with one B-frame whose headers were damaged (seed 6732), in a
// transport stream, a program stream and Matroska: a P-picture lost its
// coding extension, and decoded with the widest motion range its picture
// header gives, a motion vector out of the picture ended a slice; the rest
// of the slice was never drawn, and the decoder said nothing. The frames
// from it to the next keyframe showed what the buffers held before (frames
// 40-45, stepped onto, moved to, in playback): pictures neither FFmpeg's
// decoding nor any group's makes. Each shows FFmpeg's, every way.
TEST(FramePromise, Mpeg2PictureLeftPartlyUndrawnShowsClearedParts) {
  surveyDraw({damagedVideo(plainVideo("mpeg2video", "ts", 160, 96, 68, 18, 1), Damage::DamagedHeader, 6732u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 68, 18, 1), Damage::DamagedHeader, 6732u),
              damagedVideo(plainVideo("mpeg2video", "mkv", 160, 96, 68, 18, 1), Damage::DamagedHeader, 6732u)},
             false);
}

// An H.264 transport stream whose damage turned a sequence parameter set's
// unit header to an IDR slice's (bits flipped, seed 26490): FFmpeg's parser
// cut the keyframe's access unit there, the delimiter and that false slice
// with the picture's times, the picture parameter set and the slices after
// it without any. The decoder refuses the false slice (it names parameter
// set 5976) and makes the picture of the slices. Taken for that picture,
// the false slice's packet left frame 45 without one: shown by no way,
// skipped in playback, steps and moves onto it landing beside it. It shows
// the slices' picture, every way.
TEST(FramePromise, H264SliceNamingAParameterSetNoStreamHasIsNoPicture) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 88, 12, 0), Damage::FlippedBits, 26490u)}, false);
}

// Program streams at a low bit rate (160x96), where one PES header starts a
// few dozen pictures, with bits flipped: damage took a picture in two
// intervals between PES header times in turn (H.264, seed 26490; MPEG-2
// with three B-frames, 19886; MPEG-2 without, 6669), or, with headers
// damaged, left more than 32 pictures after the last time (H.264, 33159).
// The pictures without a time could not all be placed, and none of the four
// opened seekable (no frame to move to, every capture with neighbours
// refused). Each keeps one picture per frame, every way.
TEST(FramePromise, DamagedProgramStreamsAtLowBitRatesPlaceEveryPicture) {
  surveyDraw({damagedVideo(plainVideo("libx264", "vob", 160, 96, 88, 12, 0), Damage::FlippedBits, 26490u),
              damagedVideo(plainVideo("libx264", "vob", 160, 96, 95, 12, 0), Damage::DamagedHeader, 33159u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 84, 30, 3), Damage::FlippedBits, 19886u),
              damagedVideo(plainVideo("mpeg2video", "vob", 160, 96, 67, 12, 0), Damage::FlippedBits, 6669u)},
             false);
}

// A transport stream whose garbled transport packets left a keyframe's
// decode time 15 seconds past its presentation time (H.264 with two
// B-frames, seed 178577): sought by time, the demuxer landed far from it,
// and by its decode time on a piece it never read from the start; the
// frame was shown by no way. Sought by its byte position, it keeps one
// picture per frame, every way.
TEST(FramePromise, AKeyframeWhoseDecodeTimeIsGarbledIsFoundByItsPlace) {
  surveyDraw({damagedVideo(plainVideo("libx264", "ts", 160, 96, 251, 24, 2), Damage::TsGarbled, 178577u)}, false);
}

class EverydayVideos : public ::testing::TestWithParam<EverydayCase> {};

// Every picture FFmpeg's own decoding makes is a frame under its place, and
// every way of reaching it shows it: program streams whose PES headers give
// times only to the first picture starting in them, a transport stream
// that leaves some out (and two such recordings joined end to end), a
// frame alone between two pauses, raw H.264 and HEVC streams without any
// times.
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
  ASSERT_TRUE(surveyVideo(c.name, path, true, true, 1, nullptr, &clean, &error)) << error;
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
    // Most keyframes start inside a PES after another picture: no time or
    // byte position of their own.
    {"ProgramStreamH264At200k", everyday("vob", "libx264", 160, 96, 150, 50, 3, 200000, kPanning)},
    // Two pictures given one PES header's times (pictures 65-66 and
    // 132-133 in file order), the first ending in that PES and the second
    // starting in it, whose time it is.
    {"ProgramStreamH264At200kTimeOnTheNextPicture",
     everyday("vob", "libx264", 352, 288, 150, 50, 3, 200000, kPanning)},
    // The same where the parser guessed the second picture a decode time of
    // its own (pictures 7-8 in file order), and keyframes start no PES: the
    // large draw of seed 7919 found it opening with no frame, unseekable.
    {"ProgramStreamH264At400kSharedTimeWithADecodeTimeGuessed",
     [] {
       testvideo::VideoSpec s = everyday("vob", "libx264", 640, 360, 96, 15, 1, 400000, kNoisy);
       s.closedGop = true;
       return s;
     }()},
    {"TsMpeg2TimesLeftOut", everyday("ts", "mpeg2video", 320, 192, 200, 15, 2), timesLeftOut},
    {"TsHevcTimesLeftOut", everyday("ts", "libx265", 320, 192, 200, 15, 2), timesLeftOut},
    // HEVC's headers read from within a group.
    {"TsHevcLongGroupsTimesLeftOut", everyday("ts", "libx265", 320, 192, 200, 100, 3), timesLeftOutRarely},
    {"TsH264JoinedTimesLeftOut", everyday("ts", "libx264", 320, 192, 200, 15, 2), joinedTimesLeftOut},
    {"TsHevcJoinedTimesLeftOut", everyday("ts", "libx265", 320, 192, 200, 15, 2), joinedTimesLeftOut},
    {"Mp4H264LoneFrame", everyday("mp4", "libx264", 160, 96, 300, 50, 2), loneFrame},
    {"MkvMpeg2LoneFrame", everyday("mkv", "mpeg2video", 160, 96, 300, 15, 0), loneFrame},
    // In a transport stream, whose headers carry decode times: the lone
    // reference picture is decoded before the B-frames shown before the
    // pause, so its decode time stands among theirs, far from its own time.
    {"TsH264LoneFrame", everyday("ts", "libx264", 160, 96, 300, 50, 2), loneFrame},
    {"RawH264", everyday("h264", "libx264", 160, 96, 30, 12, 3)},
    {"RawH264Longer", everyday("h264", "libx264", 160, 96, 100, 25, 2)},
    {"RawHevc", everyday("hevc", "libx265", 160, 96, 30, 12, 3)},
    {"RawHevcLonger", everyday("hevc", "libx265", 160, 96, 100, 25, 2)},
    // Its packets known by their byte positions, its keyframes sought by them.
    {"RawMpeg2", everyday("m2v", "mpeg2video", 160, 96, 100, 15, 2)},
    // FFmpeg flags every H.263 picture of these a keyframe: only the intra
    // ones start a decoding.
    {"RawH263", everyday("h263", "h263", 176, 144, 100, 12, 0)},
    {"AviH263", everyday("avi", "h263", 176, 144, 100, 25, 0)},
    {"MkvH263Plus", everyday("mkv", "h263p", 352, 288, 60, 15, 0)},
};

INSTANTIATE_TEST_SUITE_P(Shapes, EverydayVideos, ::testing::ValuesIn(kEverydayCases),
                         [](const ::testing::TestParamInfo<EverydayCase>& info) {
                           return std::string(info.param.name);
                         });

// H.264 transport streams (200 frames in groups of 48, two B-frames) one of
// whose PES headers carries a presentation time garbled by fewer frames
// than count as far off, earlier or later (its decode time with it, where
// a later one would stand before it), or a keyframe's: FFmpeg decodes every
// picture where it stands, so every frame is the picture of its place in
// FFmpeg's order, reached every way. Frames the garbled one's time names
// keep their own pictures: a move from 0 to the garbled PES's frame, and
// steps forward from two frames before it, show each frame's picture.
struct NearGarbledCase {
  const char* name;
  int pes;         // the video PES whose times are garbled, in file order
  bool keyframes;  // among the keyframes' PES alone
  int shift;       // by how many frame durations
  bool decodeTimeToo = false;
};

void PrintTo(const NearGarbledCase& c, std::ostream* os) { *os << c.name; }

class NearGarbledTime : public ::testing::TestWithParam<NearGarbledCase> {};

TEST_P(NearGarbledTime, EveryFrameKeepsItsPlace) {
  if (std::getenv("FRAME_PROMISE_DRAW")) GTEST_SKIP() << "the large draw runs instead";
  const NearGarbledCase& c = GetParam();
  testvideo::VideoSpec spec = everyday("ts", "libx264", 320, 192, 200, 48, 2);
  spec.closedGop = true;
  const std::string whole = mediatest::videoFor(spec);
  if (whole.empty()) GTEST_SKIP() << "this FFmpeg build cannot write libx264";
  const std::string path = mediatest::scratchDir() + "/near_garbled_" + c.name + ".ts";
  std::string error;
  const std::int64_t frameTicks = 90000 / spec.fps;
  ASSERT_TRUE(testvideo::shiftPesPresentationTime(whole, path, c.pes, c.keyframes, c.shift * frameTicks,
                                                  c.decodeTimeToo, &error))
      << error;
  std::map<int, Counts> clean;
  ASSERT_TRUE(surveyVideo(c.name, path, true, true, 1, nullptr, &clean, &error)) << error;
  printCounts(clean, {});
  std::vector<std::uint64_t> pictures;
  ASSERT_TRUE(testvideo::decodeEveryPicture(path, &pictures, &error)) << error;
  ASSERT_EQ(pictures.size(), 200u);
  Ways ways(path);
  ASSERT_EQ(ways.frames(), 200);
  const int at = c.keyframes ? 48 * c.pes : c.pes;
  for (int target : {at, at + 1, at + c.shift / 2, at + c.shift - 1, at + c.shift}) {
    if (target < 0 || target >= 200) continue;
    SCOPED_TRACE(testing::Message() << "move from 0 to " << target);
    ways.set(0);
    const Shown s = ways.set(target);
    ASSERT_TRUE(s.ended);
    EXPECT_EQ(s.number, target);
    EXPECT_EQ(s.sum, pictures[static_cast<std::size_t>(target)]);
  }
  ways.set(std::max(0, at - 2));
  for (int step = std::max(1, at - 1); step < std::min(200, at + std::abs(c.shift) + 4); ++step) {
    SCOPED_TRACE(testing::Message() << "step forward to " << step);
    const Shown s = ways.set(step);
    ASSERT_TRUE(s.ended);
    EXPECT_EQ(s.number, step);
    EXPECT_EQ(s.sum, pictures[static_cast<std::size_t>(step)]);
  }
}

const NearGarbledCase kNearGarbledCases[] = {
    {"Later40", 60, false, 40},
    {"Later20", 60, false, 20},
    {"Later60", 60, false, 60},
    {"Earlier40", 60, false, -40, true},
    {"Earlier40BeforeItsDecodeTime", 60, false, -40},
    {"Later40WithItsDecodeTime", 60, false, 40, true},
    {"KeyframeLater40", 1, true, 40},
    {"KeyframeEarlier40", 2, true, -40, true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, NearGarbledTime, ::testing::ValuesIn(kNearGarbledCases),
                         [](const ::testing::TestParamInfo<NearGarbledCase>& info) {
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
