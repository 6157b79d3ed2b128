// Finding the packets that are no frame from the times of a stream's
// packets in decode order.
#include "platform/media/stray_packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using media::kNoTime;
using media::TimedPacket;

constexpr double kStep = 3600;  // 25 frames a second at 90 kHz

// The times of `frames` frames in decode order with two B-frames after each
// reference picture, as an MPEG encoder writes them: I0 P3 B1 B2 P6 B4 B5 ...
std::vector<TimedPacket> withBFrames(int frames) {
  std::vector<TimedPacket> out;
  for (int ref = 0; ref < frames; ref += 3) {
    out.push_back({static_cast<std::int64_t>(ref * kStep) + 1000});
    for (int b = ref - 2; b < ref; ++b)
      if (b > 0) out.push_back({static_cast<std::int64_t>(b * kStep) + 1000});
  }
  return out;
}

// The times of the packets from `from` on in decode order moved 35 frames
// later: more than a time garbled far off lies from its neighbours, few
// enough that the times still lie on a grid.
void delayFrom(std::vector<TimedPacket>& packets, int from) {
  for (std::size_t i = static_cast<std::size_t>(from); i < packets.size(); ++i)
    packets[i].pts += static_cast<std::int64_t>(35 * kStep);
}

// Frame `frame` (by its time) 35 frames later, and every frame after it 70:
// the frame stands alone between two gaps in the times, as a recorder that
// writes a frame only when the picture changes leaves it.
void alone(std::vector<TimedPacket>& packets, int frame) {
  for (TimedPacket& p : packets) {
    const auto f = static_cast<int>((p.pts - 1000) / static_cast<std::int64_t>(kStep));
    if (f >= frame) p.pts += static_cast<std::int64_t>((f == frame ? 35 : 70) * kStep);
  }
}

// Each packet's place in display order, as the picture headers give it
// (its frame by its time), before any damage.
void withPlaces(std::vector<TimedPacket>& packets) {
  for (TimedPacket& p : packets) p.display = (p.pts - 1000) / static_cast<std::int64_t>(kStep);
}

std::vector<int> setAside(const media::StrayPackets& p) {
  std::vector<int> out;
  for (std::size_t i = 0; i < p.setAside.size(); ++i)
    if (p.setAside[i]) out.push_back(static_cast<int>(i));
  return out;
}

std::vector<int> garbled(const media::StrayPackets& p) {
  std::vector<int> out;
  for (std::size_t i = 0; i < p.garbled.size(); ++i)
    if (p.garbled[i]) out.push_back(static_cast<int>(i));
  return out;
}

TEST(StrayPackets, CleanTimesOnAGridSetNothingAside) {
  const media::StrayPackets p = media::findStrayPackets(withBFrames(60), kStep);
  EXPECT_TRUE(p.onGrid);
  EXPECT_EQ(setAside(p), std::vector<int>{});
}

// 30000/1001 frames a second in milliseconds: gaps of 33 and 34 that the
// stated rate keeps apart.
TEST(StrayPackets, TimesRoundedToTheContainersUnitsStayOnTheGrid) {
  std::vector<TimedPacket> packets;
  for (int i = 0; i < 300; ++i) packets.push_back({std::llround(i * 1001.0 / 30.0)});
  const media::StrayPackets p = media::findStrayPackets(packets, 1001.0 / 30.0);
  EXPECT_TRUE(p.onGrid);
  EXPECT_EQ(setAside(p), std::vector<int>{});
}

// A short stretch at twice the frame rate puts frames half way between the
// grid's places: they are frames of their own, not fragments.
TEST(StrayPackets, AStretchAtAHigherRateKeepsItsFrames) {
  std::vector<TimedPacket> packets;
  for (int i = 0; i < 200; ++i) packets.push_back({i * 3600});
  for (int i = 0; i < 8; ++i) packets.push_back({200 * 3600 + i * 1800});
  for (int i = 0; i < 100; ++i) packets.push_back({204 * 3600 + i * 3600});
  const media::StrayPackets p = media::findStrayPackets(packets, kStep);
  EXPECT_TRUE(p.onGrid);
  EXPECT_EQ(setAside(p), std::vector<int>{});
}

TEST(StrayPackets, AVariableFrameRateIsNoGrid) {
  std::vector<TimedPacket> packets;
  std::int64_t t = 0;
  for (int i = 0; i < 100; ++i) packets.push_back({t += (i % 3 == 0 ? 1000 : 1700)});
  const media::StrayPackets p = media::findStrayPackets(packets, 0);
  EXPECT_FALSE(p.onGrid);
  EXPECT_EQ(setAside(p), std::vector<int>{});
}

struct StrayCase {
  const char* name;
  void (*damage)(std::vector<TimedPacket>&);
  std::vector<int> setAside;
  std::vector<int> garbled = {};  // of those, the frames whose time is garbled out of their place
};

const StrayCase kStrayCases[] = {
    // A fragment split off a frame carries the next frame's time (packet 10
    // is B7 in decode order): the fragment, out of place, is set aside.
    {"ASecondTimeInOneFramesPlace",
     [](std::vector<TimedPacket>& p) { p.insert(p.begin() + 8, p[13]); },
     {8}},
    {"ATimeGarbledFarOff", [](std::vector<TimedPacket>& p) { p[30].pts += 5000 * 3600; }, {30}, {30}},
    {"ATimeGarbledFarBeforeTheStart", [](std::vector<TimedPacket>& p) { p[4].pts -= 900 * 3600; }, {4}, {4}},
    {"AFragmentWithoutATime", [](std::vector<TimedPacket>& p) { p.insert(p.begin() + 20, TimedPacket{}); },
     {20}},
    // A lost frame is no fragment: it leaves a gap, nothing to set aside.
    {"ALostFrame", [](std::vector<TimedPacket>& p) { p.erase(p.begin() + 12); }, {}},
    // A gap in the times wider than a garbled time lies off (a splice, a
    // camera that stalled): the packets at its edges have close neighbours
    // on their own side of it, wherever it falls.
    {"AGapInTheMiddle", [](std::vector<TimedPacket>& p) { delayFrom(p, 45); }, {}},
    {"AGapAfterTheFifthPacket", [](std::vector<TimedPacket>& p) { delayFrom(p, 5); }, {}},
    {"AGapBeforeTheLastFivePackets",
     [](std::vector<TimedPacket>& p) { delayFrom(p, static_cast<int>(p.size()) - 5); }, {}},
    // The first frame or the last alone on its side of the gap: earlier,
    // or later, than all its neighbours, where a first or last frame lies.
    {"AGapAfterTheFirstPacket", [](std::vector<TimedPacket>& p) { delayFrom(p, 1); }, {}},
    {"AGapBeforeTheLastPacket",
     [](std::vector<TimedPacket>& p) { delayFrom(p, static_cast<int>(p.size()) - 1); }, {}},
    // At the ends, a time garbled to the other side of its neighbours.
    {"TheFirstTimeGarbledFarLater", [](std::vector<TimedPacket>& p) { p[0].pts += 5000 * 3600; }, {0}, {0}},
    {"TheLastTimeGarbledFarEarlier",
     [](std::vector<TimedPacket>& p) { p.back().pts -= 900 * 3600; }, {87}, {87}},
    // A time garbled far off next to such a gap is still set aside.
    {"ATimeGarbledFarOffNextToAGap",
     [](std::vector<TimedPacket>& p) {
       delayFrom(p, 45);
       p[44].pts += 5000 * 3600;
     },
     {44},
     {44}},
    // A time garbled onto another frame's 29 frames later (packet 30 is B29,
    // packet 60 B58), within the far-off distance: the one out of its place
    // is set aside, garbled; a fragment carrying the next frame's time (the
    // first row) is not.
    {"ATimeGarbledOntoAnothers", [](std::vector<TimedPacket>& p) { p[30].pts = p[60].pts; }, {30}, {30}},
    {"ATimeGarbledOntoAnothersFewFramesOff", [](std::vector<TimedPacket>& p) { p[30].pts = p[36].pts; }, {30}},
    // A reference picture given the time of the B-picture after it (packet
    // 28 is P30, packet 29 B28), as a demuxer of program streams may hand
    // it, two frames early: where the picture headers give the places in
    // display order, P30's does not give that time and B28's does, so P30 is
    // a frame whose time is garbled (placed by its place in the file), and
    // B28 stays; the other way round the same.
    {"AReferencePictureGivenTheNextBFramesTime",
     [](std::vector<TimedPacket>& p) {
       withPlaces(p);
       p[28].pts = p[29].pts;
     },
     {28},
     {28}},
    {"ABFrameGivenTheReferencePicturesTime",
     [](std::vector<TimedPacket>& p) {
       withPlaces(p);
       p[29].pts = p[28].pts;
     },
     {29},
     {29}},
    // A B-frame among the last packets (packet 86 is B85, before P87 and
    // B86 in display order) whose time reads far later: fewer packets follow
    // it than the stream reorders over, so it stands out of no more of them
    // than a last frame alone after a pause would; where the picture headers
    // give the places, its time runs against theirs, and it is garbled. The
    // last frame shown alone after a pause (P87, packet 85) keeps their
    // order, and stays a frame.
    {"ABFrameAmongTheLastPacketsGarbledFarLater",
     [](std::vector<TimedPacket>& p) {
       withPlaces(p);
       p[86].pts += 168 * 3600;
     },
     {86},
     {86}},
    {"TheLastFrameShownAloneAfterAPause",
     [](std::vector<TimedPacket>& p) {
       withPlaces(p);
       p[85].pts += 35 * 3600;
     },
     {}},
    // A fragment whose picture header gives no clear place (it shifts every
    // place after it by one) is a fragment, as without headers.
    {"AFragmentShiftingThePlacesAfterIt",
     [](std::vector<TimedPacket>& p) {
       withPlaces(p);
       p.insert(p.begin() + 8, p[13]);
       for (std::size_t i = 9; i < p.size(); ++i) ++p[i].display;
     },
     {8}},
    // The tail of a picture that damage split off it, without a picture
    // header, carrying P30's time (packet 28's), takes a place as a
    // B-picture would, before P30's: P30 makes the picture, and stays the
    // frame; the tail is set aside.
    {"ATailWithoutAPictureHeaderCarryingAReferencePicturesTime",
     [](std::vector<TimedPacket>& p) {
       withPlaces(p);
       TimedPacket tail{p[28].pts, true, 30, false};
       for (TimedPacket& q : p)
         if (q.display >= 30) ++q.display;
       p.insert(p.begin() + 31, tail);
     },
     {31}},
};

class StrayPacketsCase : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayPacketsCase, SetAsideOnlyTheStrays) {
  std::vector<TimedPacket> packets = withBFrames(90);
  GetParam().damage(packets);
  const media::StrayPackets p = media::findStrayPackets(packets, kStep);
  EXPECT_TRUE(p.onGrid);
  EXPECT_EQ(setAside(p), GetParam().setAside);
  EXPECT_EQ(garbled(p), GetParam().garbled);
}

INSTANTIATE_TEST_SUITE_P(Damage, StrayPacketsCase, ::testing::ValuesIn(kStrayCases),
                         [](const ::testing::TestParamInfo<StrayCase>& info) {
                           return std::string(info.param.name);
                         });

struct AloneCase {
  const char* name;
  int frame;                  // the frame alone between two gaps
  int garbled;                // a packet whose time is garbled far later; -1: none
  std::vector<int> setAside;
};

void PrintTo(const AloneCase& c, std::ostream* os) { *os << c.name; }

class FrameAlone : public ::testing::TestWithParam<AloneCase> {};

// A frame alone between two gaps in the times, far from the time of every
// one of its neighbours, stands in its place among them in the file (as a
// reference picture, shown after the two B-frames decoded after it, or as
// a B-frame) and in display order: it is a frame, whether or not the
// picture headers give the places. A time garbled far off stands out of its
// place (later than every packet after it), and is still set aside beside
// it.
TEST_P(FrameAlone, IsAFrameWhereATimeGarbledFarOffIsNot) {
  for (const bool places : {false, true}) {
    SCOPED_TRACE(places ? "with places in display order" : "times alone");
    std::vector<TimedPacket> packets = withBFrames(300);
    if (places) withPlaces(packets);
    alone(packets, GetParam().frame);
    if (GetParam().garbled >= 0) packets[GetParam().garbled].pts += 5000 * 3600;
    const media::StrayPackets p = media::findStrayPackets(packets, kStep);
    EXPECT_TRUE(p.onGrid);
    EXPECT_EQ(setAside(p), GetParam().setAside);
  }
}

const AloneCase kAloneCases[] = {
    {"AReferencePicture", 150, -1, {}},  // P150: packet 148
    {"ABFrame", 149, -1, {}},            // B149: packet 150
    {"TheFrameAfterTheFirst", 1, -1, {}},  // B1: packet 2
    {"NextToATimeGarbledFarOff", 150, 152, {152}},
    {"ATimeGarbledFarOffJustBefore", 150, 147, {147}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, FrameAlone, ::testing::ValuesIn(kAloneCases),
                         [](const ::testing::TestParamInfo<AloneCase>& info) {
                           return std::string(info.param.name);
                         });

// Times that tell many frames apart no better than their rank (each given
// to two frames), and times on only some of the packets, are no grid: the
// frames are counted another way, and nothing is set aside.
TEST(StrayPackets, ManySharedOrMissingTimesAreNoGrid) {
  std::vector<TimedPacket> paired;
  for (int i = 0; i < 60; ++i) paired.push_back({(i / 2) * 3600});
  EXPECT_FALSE(media::findStrayPackets(paired, kStep).onGrid);
  std::vector<TimedPacket> sparse = withBFrames(60);
  for (std::size_t i = 0; i < sparse.size(); i += 2) sparse[i].pts = kNoTime;
  const media::StrayPackets p = media::findStrayPackets(sparse, kStep);
  EXPECT_FALSE(p.onGrid);
  EXPECT_EQ(setAside(p), std::vector<int>{});
}

// The times a program stream's PES headers give, one picture in three
// (no grid: the pictures between them carry none): a time garbled far off
// and out of its place among them is found, whichever picture carries it;
// one far off but in its place (a frame alone between two pauses) and one
// near its neighbours are not; nor is one far off where the neighbours after
// it follow it there (a jump in the times).
TEST(StrayPackets, TimesGarbledFarOffAmongSparseTimes) {
  struct Case {
    const char* name;
    int at;                 // the header whose time changes
    std::int64_t byFrames;  // how far
    bool followed;          // the headers after it move with it
    bool found;
  };
  const Case cases[] = {
      {"FarLate", 20, 60000, false, true},    {"FarEarly", 21, -60, false, true},
      {"FarLateFurtherOn", 22, 80, false, true},    {"NearItsNeighbours", 20, 30, false, false},
      {"AloneBetweenPauses", 20, 0, false, false}, {"JumpAfterIt", 20, 80, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TimedPacket> all = withBFrames(120), headers;
    for (std::size_t i = 0; i < all.size(); i += 3) headers.push_back(all[i]);
    const auto shift = static_cast<std::int64_t>(static_cast<double>(c.byFrames) * kStep);
    if (std::string(c.name) == "AloneBetweenPauses") {
      // 40 frames of pause on each side.
      headers[static_cast<std::size_t>(c.at)].pts += static_cast<std::int64_t>(40 * kStep);
      for (std::size_t i = static_cast<std::size_t>(c.at) + 1; i < headers.size(); ++i)
        headers[i].pts += static_cast<std::int64_t>(80 * kStep);
    } else {
      for (std::size_t i = static_cast<std::size_t>(c.at); i < (c.followed ? headers.size() : c.at + 1u); ++i)
        headers[i].pts += shift;
    }
    const std::vector<bool> found = media::findTimesGarbledFarOff(headers, kStep);
    std::vector<int> garbledAt;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (found[i]) garbledAt.push_back(static_cast<int>(i));
    EXPECT_EQ(garbledAt, c.found ? std::vector<int>{c.at} : std::vector<int>{});
  }
}

// Among the sparse times of a program stream's PES headers, a time that
// lies off the place the headers around it give it is found: where those
// before and those after it agree, a keyframe handed the time of the
// picture after it (two frames later by its place), a time garbled by one
// frame; where the headers after it stand a frame later (a picture lost
// between), a time beyond both sides' by three frames. A quarter of a frame
// is no distance; a jump in the times, a frame alone between two pauses,
// a time at a lost picture's edge, a time before times that jump back, the
// first and last headers (one side only) and packets not shown stand.
TEST(StrayPackets, TimesOffThePlacesTheirNeighboursGive) {
  struct Case {
    const char* name;
    int at;               // the header whose time changes
    double byFrames;      // how far
    double afterFrames;   // how far every header after it moves
    bool shown;
    bool found;
  };
  const Case cases[] = {
      {"TheNextPicturesTime", 20, 2, 0, true, true},       {"OneFrameEarly", 21, -1, 0, true, true},
      {"BeyondALostPicture", 20, 4, 1, true, true},        {"AQuarterFrame", 20, 0.25, 0, true, false},
      {"AJump", 20, 35, 35, true, false},                  {"AloneBetweenPauses", 20, 35, 70, true, false},
      {"AtALostPicturesEdge", 20, 1, 1, true, false},      {"BeforeTimesJumpBack", 20, 2, -35, true, false},
      {"TheFirstHeader", 0, 2, 0, true, false},            {"TheLastHeader", 39, 2, 0, true, false},
      {"NotShown", 20, 2, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TimedPacket> all = withBFrames(120), headers;
    withPlaces(all);
    for (std::size_t i = 0; i < all.size(); i += 3) headers.push_back(all[i]);
    ASSERT_EQ(headers.size(), 40u);
    const auto at = static_cast<std::size_t>(c.at);
    headers[at].pts += std::llround(c.byFrames * kStep);
    headers[at].shown = c.shown;
    for (std::size_t i = at + 1; i < headers.size(); ++i) headers[i].pts += std::llround(c.afterFrames * kStep);
    const std::vector<bool> found = media::findTimesOffTheirPlaces(headers, kStep);
    std::vector<int> offAt;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (found[i]) offAt.push_back(static_cast<int>(i));
    EXPECT_EQ(offAt, c.found ? std::vector<int>{c.at} : std::vector<int>{});
  }
}

// Packets an edit list hides are no frames to place, and never fragments.
TEST(StrayPackets, HiddenPacketsAreLeftAlone) {
  std::vector<TimedPacket> packets = withBFrames(60);
  for (int i = 0; i < 5; ++i) packets[i].shown = false;
  packets[2].pts = kNoTime;
  const media::StrayPackets p = media::findStrayPackets(packets, kStep);
  EXPECT_TRUE(p.onGrid);
  EXPECT_EQ(setAside(p), std::vector<int>{});
}

}  // namespace
