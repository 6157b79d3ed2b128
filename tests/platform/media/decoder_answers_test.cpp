// A decoder that never answers (its threads wait for one that failed, as
// libdav1d's may after a failed allocation): the streaming thread waits for
// it no longer than the bound, the move or the playback ends as a video
// that can no longer be read, the graph can be closed, and another video
// opens and plays. The worker the decoders are called on, alone: a call
// answered in time, and one that is not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/decoder_set.h"
#include "platform/media/decoder_worker.h"
#include "platform/media/media_graph.h"
#include "tests/platform/media/media_test_util.h"

namespace {

using mediatest::Built;
using mediatest::eventsNow;
using testvideo::VideoSpec;

// A bound short enough for a test, far above what a call on the small
// videos here takes (a few milliseconds at most), and the seam lifted and
// the bound restored however the test ends.
struct ShortBound {
  ShortBound() { media::setDecoderCallBoundForTests(std::chrono::milliseconds(1500)); }
  ~ShortBound() {
    media::hangDecoderCallsFrom(-1);
    media::setDecoderCallBoundForTests(std::chrono::milliseconds(0));
  }
};

// Another video opened after one whose decoder was left plays every frame
// to its end.
void anotherVideoPlays() {
  const std::string other = mediatest::smallVideo("mkv", "mpeg2video");
  ASSERT_FALSE(other.empty());
  Built b;
  ASSERT_TRUE(b.build(other));
  EXPECT_EQ(b.seekPaused(0), 0);
  b.callback->clear();
  EXPECT_TRUE(b.playToEnd(200.0));
  std::vector<int> expected;
  for (int i = 1; i < 48; ++i) expected.push_back(i);
  EXPECT_EQ(b.callback->numbers(), expected);
}

struct HangCase {
  const char* name;
  const char* container;
  const char* codec;  // H.264's fast decoder on frame threads, VP9's both on slice threads
  bool playing;       // else a move to a frame deep in its group
  int call;           // the send or receive that never answers, counted from the move's start
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

class DecoderNeverAnswers : public ::testing::TestWithParam<HangCase> {};

TEST_P(DecoderNeverAnswers, EndsAsALostVideoAndAnotherOpens) {
  const HangCase& c = GetParam();
  const std::string path = mediatest::smallVideo(c.container, c.codec);
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write " << c.codec;
  ShortBound bound;
  mediatest::FastDecoderThreads threads(4);
  {
    Built b;
    ASSERT_TRUE(b.build(path));
    EXPECT_EQ(b.seekPaused(2), 2);
    const std::size_t before = b.callback->checksums().size();
    eventsNow(b);
    media::hangDecoderCallsFrom(c.call);
    if (c.playing) {
      b.graph.SetRate(200.0);
      b.graph.Run();
    } else {
      b.graph.Pause();
      b.graph.SetPositions(40);
    }
    long code = 0;
    ASSERT_TRUE(b.waitForEvent(&code));
    EXPECT_EQ(code, media::kEventErrorAbort);
    // The graph answers: stopped, as a lost video stops, it refuses to move
    // on a video it cannot decode.
    media::GraphState state;
    EXPECT_EQ(b.graph.GetState(5000, &state), media::kOk);
    EXPECT_EQ(state, media::GraphState::Stopped);
    EXPECT_EQ(b.graph.SetPositions(5), media::kFail);
    if (!c.playing) {
      EXPECT_EQ(b.callback->checksums().size(), before);
    }
  }  // closed while the call is still held
  anotherVideoPlays();
}

// Closed while the call is held, long before the bound: the graph goes
// without waiting out the bound (an hour here, beyond the test's own time
// limit).
TEST(DecoderNeverAnswers, ClosingDoesNotWaitOutTheBound) {
  const std::string path = mediatest::smallVideo("mp4", "libx264");
  if (path.empty()) GTEST_SKIP() << "this FFmpeg build cannot write H.264";
  ShortBound lifted;
  media::setDecoderCallBoundForTests(std::chrono::hours(1));
  {
    Built b;
    ASSERT_TRUE(b.build(path));
    EXPECT_EQ(b.seekPaused(2), 2);
    media::hangDecoderCallsFrom(3);
    b.graph.SetPositions(40);
    for (int i = 0; i < 1000 && media::heldDecoderCalls() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(media::heldDecoderCalls(), 1);
  }
  anotherVideoPlays();
}

const HangCase kHangCases[] = {
    {"FirstReceiveOfAMove", "mp4", "libx264", false, 0},
    {"SendOfAMove", "mp4", "libx264", false, 1},
    {"LaterInAMove", "mp4", "libx264", false, 9},
    {"InPlayback", "mp4", "libx264", true, 30},
    {"SliceThreadsInAMove", "mkv", "libvpx-vp9", false, 5},
};

INSTANTIATE_TEST_SUITE_P(Calls, DecoderNeverAnswers, ::testing::ValuesIn(kHangCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A call held until the test lets it go.
struct HeldCall {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::atomic<int> ran{0};

  static void run(void* self) {
    auto& h = *static_cast<HeldCall*>(self);
    ++h.ran;
    std::unique_lock<std::mutex> lock(h.mutex);
    h.changed.wait(lock, [&] { return h.released; });
  }
  void reset() {
    const std::lock_guard<std::mutex> lock(mutex);
    released = false;
    ran = 0;
  }
  void release() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

void count(void* n) { ++*static_cast<int*>(n); }

// The bound: 30 s for every picture up to 3840x2160 (whose heaviest
// pictures took 15 s on one thread of a busy machine), growing with the
// area beyond (7680x4320: 18 s measured, 120 s allowed).
TEST(DecoderCallBound, ThirtySecondsUpTo4kThenGrowsWithTheArea) {
  struct Row {
    int width, height;
    long long ms;
  };
  const Row rows[] = {{0, 0, 30000},        {320, 192, 30000},     {1920, 1080, 30000},
                      {3840, 2160, 30000},  {3840, 2162, 30027},   {7680, 4320, 120000},
                      {16384, 16384, 970903}};
  for (const Row& r : rows)
    EXPECT_EQ(media::decoderCallBound(r.width, r.height).count(), r.ms) << r.width << "x" << r.height;
  media::setDecoderCallBoundForTests(std::chrono::milliseconds(700));
  EXPECT_EQ(media::decoderCallBound(7680, 4320).count(), 700);
  media::setDecoderCallBoundForTests(std::chrono::milliseconds(0));
  EXPECT_EQ(media::decoderCallBound(320, 192).count(), 30000);
}

TEST(DecoderWorker, AnswersCallsInTurnAndLeavesOneThatDoesNot) {
  ShortBound bound;
  static HeldCall held;  // outlives the worker's thread, which is let go
  held.reset();
  {
    media::DecoderWorker worker;
    int calls = 0;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(worker.run(count, &calls));
    EXPECT_EQ(calls, 1000);
    EXPECT_FALSE(worker.left());
    EXPECT_FALSE(worker.run(HeldCall::run, &held));
    EXPECT_TRUE(worker.left());
    EXPECT_EQ(held.ran.load(), 1);
    // Left: later calls are not run.
    EXPECT_FALSE(worker.run(count, &calls));
    EXPECT_EQ(calls, 1000);
  }  // destroyed without waiting for the held call
  EXPECT_FALSE(held.released);
  held.release();
}

}  // namespace
