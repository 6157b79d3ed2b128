// Placing the pictures of a stream that carry no presentation time by their
// places in the file and in display order.
#include "platform/media/placed_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using media::kNoTime;
using media::PlacingPacket;

constexpr double kStep = 3600;  // 25 frames a second at 90 kHz

// `frames` frames in decode order with two B-frames after each reference
// picture (I0 P3 B1 B2 P6 B4 B5 ...), each with its display place and its
// times: a presentation time 1000 + display * step, a decode time one frame
// before the first picture's and counting on.
std::vector<PlacingPacket> withBFrames(int frames) {
  std::vector<PlacingPacket> out;
  const auto add = [&](int display) {
    const auto d = static_cast<std::int64_t>(out.size());
    out.push_back({1000 + display * 3600, 1000 + (d - 1) * 3600, true, display});
  };
  add(0);
  for (int ref = 3; ref < frames; ref += 3) {
    add(ref);
    add(ref - 2);
    add(ref - 1);
  }
  return out;
}

struct PlacingCase {
  const char* name;
  void (*shape)(std::vector<PlacingPacket>&);
  std::vector<int> placed;         // the packets given a time, each its own
  std::vector<int> notPlaced = {};  // packets without a time left so
};

void PrintTo(const PlacingCase& c, std::ostream* os) { *os << c.name; }

void untimed(std::vector<PlacingPacket>& p, std::initializer_list<int> which, bool keepDts = true) {
  for (int i : which) {
    p[i].pts = kNoTime;
    if (!keepDts) p[i].dts = kNoTime;
  }
}

const PlacingCase kPlacingCases[] = {
    // A program stream: reference pictures (shown after the B-frames
    // decoded after them) without a presentation time, with the decode time
    // the demuxer counts on, or none.
    {"ReferencePicturesWithDecodeTimes", [](auto& p) { untimed(p, {4, 13, 22}); }, {4, 13, 22}},
    {"PicturesWithoutAnyTime", [](auto& p) { untimed(p, {4, 5, 6, 7, 8, 9, 10}, false); },
     {4, 5, 6, 7, 8, 9, 10}},
    // The second fragment of a packet damage split: its decode time lies
    // past the next packet's, or on the one before's.
    {"AFragmentWithADecodeTimeOutOfOrder",
     [](auto& p) {
       untimed(p, {10});
       p[10].dts = p[12].dts;
     },
     {}, {10}},
    {"AFragmentWithTheDecodeTimeBefore",
     [](auto& p) {
       untimed(p, {10});
       p[10].dts = p[9].dts;
     },
     {}, {10}},
    // A time garbled far off on the nearest picture after it: the two sides
    // disagree.
    {"ATimeGarbledNextToIt",
     [](auto& p) {
       untimed(p, {10});
       p[11].pts += 900 * 3600;
     },
     {}, {10}},
    // A place another picture's time already holds.
    {"APlaceTaken",
     [](auto& p) {
       untimed(p, {10});
       p[10].display = p[11].display;
     },
     {}, {10}},
    // No display place known.
    {"NoDisplayPlace",
     [](auto& p) {
       untimed(p, {10});
       p[10].display = -1;
     },
     {}, {10}},
    // No picture with a time within 32 packets: only those near enough to
    // packet 9 or 90 are placed.
    {"NoTimedPictureNear",
     [](auto& p) {
       for (int i = 10; i < 90; ++i) p[i].pts = kNoTime;
     },
     {10, 11, 12, 40, 41, 58, 59, 88, 89}, {42, 50, 57}},
};

class PlacedTimes : public ::testing::TestWithParam<PlacingCase> {};

// Every packet placed takes its own display place's time; the rest none.
TEST_P(PlacedTimes, PlacesOnlyWholePicturesAtTheirDisplayPlaces) {
  const std::vector<PlacingPacket> clean = withBFrames(120);  // 118 packets
  std::vector<PlacingPacket> packets = clean;
  GetParam().shape(packets);
  const std::vector<std::int64_t> placed = media::placeUntimedPictures(packets, kStep);
  ASSERT_EQ(placed.size(), packets.size());
  for (int i : GetParam().placed) EXPECT_EQ(placed[i], clean[i].pts) << "packet " << i;
  for (int i : GetParam().notPlaced) EXPECT_EQ(placed[i], kNoTime) << "packet " << i;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].pts != kNoTime) {
      EXPECT_EQ(placed[i], kNoTime) << "packet " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlacedTimes, ::testing::ValuesIn(kPlacingCases),
                         [](const ::testing::TestParamInfo<PlacingCase>& info) {
                           return std::string(info.param.name);
                         });

// A raw stream carries no time at all: its pictures are placed from 0 by
// their display places.
TEST(PlacedTimes, AStreamWithoutAnyTimeStartsAtZero) {
  std::vector<PlacingPacket> packets = withBFrames(30);
  for (PlacingPacket& p : packets) p.pts = p.dts = kNoTime;
  const std::vector<std::int64_t> placed = media::placeUntimedPictures(packets, kStep);
  for (std::size_t i = 0; i < packets.size(); ++i)
    EXPECT_EQ(placed[i], packets[i].display * 3600) << "packet " << i;
}

// At a low bit rate one program stream packet header starts more pictures
// than a time places, and a program stream's packet headers may carry no
// time from some point on: past the file's last time, and before its
// first, the pictures take their times from it however far (nothing else
// could confirm it), and a file's one time places them all; between two
// times too far apart, none is placed.
TEST(PlacedTimes, TheFilesEndsArePlacedFromItsFirstAndLastTimes) {
  const struct {
    const char* name;
    int frames;
    std::vector<int> timed;
    bool allPlaced;
  } cases[] = {
      {"PastTheLastTime", 60, {0, 12}, true},
      {"BeforeTheFirstTime", 60, {40, 57}, true},
      {"BetweenTwoTimesFarApart", 100, {0, 99}, false},
      {"FarPastTheLastTime", 150, {0, 12, 24}, true},
      {"FarBeforeTheFirstTime", 150, {120, 132, 146}, true},
      // The file's one time places every picture, however far: as where a
      // file has none.
      {"TheFilesOneTime", 150, {0}, true},
      {"TheFilesOneTimeAtItsEnd", 150, {146}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlacingPacket> packets = withBFrames(c.frames);
    const std::vector<PlacingPacket> clean = packets;
    for (std::size_t i = 0; i < packets.size(); ++i)
      if (std::find(c.timed.begin(), c.timed.end(), static_cast<int>(i)) == c.timed.end())
        packets[i].pts = packets[i].dts = kNoTime;
    const std::vector<std::int64_t> placed = media::placeUntimedPictures(packets, kStep);
    bool all = true;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (packets[i].pts != kNoTime) continue;
      all = all && placed[i] != kNoTime;
      if (placed[i] != kNoTime) {
        EXPECT_EQ(placed[i], clean[i].pts) << "packet " << i;
      }
    }
    EXPECT_EQ(all, c.allPlaced);
  }
}

// Packets an edit list hides are no pictures to place.
TEST(PlacedTimes, HiddenPacketsAreLeftAlone) {
  std::vector<PlacingPacket> packets = withBFrames(30);
  untimed(packets, {4});
  packets[4].shown = false;
  EXPECT_EQ(media::placeUntimedPictures(packets, kStep)[4], kNoTime);
}

// Pieces damage split off a picture (cut at a code of the system layer,
// without a picture header of their own) are given places in display order
// as B-pictures would take them, shown before the reference picture held
// back. They make no picture: counted among the places, they put every
// picture after them a frame late for each, the pictures with a time on
// the two sides of them disagree, and the pictures between are not placed.
// Their places left out, each picture is placed at its own time.
TEST(PlacedTimes, PiecesWithoutAPictureTakeNoPlace) {
  const std::vector<PlacingPacket> clean = withBFrames(60);
  // Decode order I0 P3 B1 B2 P6, two pieces, B4 B5 P9 ...: the pieces take
  // places 4 and 5 before P6 is shown, every place from 4 on two later.
  std::vector<PlacingPacket> packets = clean;
  std::vector<int> orig(clean.size());
  for (std::size_t i = 0; i < orig.size(); ++i) orig[i] = static_cast<int>(i);
  for (PlacingPacket& p : packets)
    if (p.display >= 4) p.display += 2;
  const PlacingPacket piece{kNoTime, kNoTime, false, 0};
  packets.insert(packets.begin() + 5, {piece, piece});
  orig.insert(orig.begin() + 5, {-1, -1});
  packets[5].display = 4;
  packets[6].display = 5;
  std::vector<bool> pieces(packets.size(), false);
  pieces[5] = pieces[6] = true;
  // Pictures without a time on both sides of the pieces.
  for (std::size_t i = 2; i < 14; ++i)
    if (!pieces[i]) packets[i].pts = kNoTime;

  const std::vector<std::int64_t> late = media::placeUntimedPictures(packets, kStep);
  EXPECT_EQ(late[4], kNoTime) << "P6, between the pieces' two sides";

  const std::vector<std::int64_t> display = [&] {
    std::vector<std::int64_t> d;
    for (const PlacingPacket& p : packets) d.push_back(p.display);
    return d;
  }();
  const std::vector<std::int64_t> places = media::placesWithout(display, pieces);
  ASSERT_EQ(places.size(), packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (pieces[i]) {
      EXPECT_EQ(places[i], -1) << "piece " << i;
      continue;
    }
    EXPECT_EQ(places[i], clean[static_cast<std::size_t>(orig[i])].display) << "packet " << i;
    packets[i].display = places[i];
  }
  const std::vector<std::int64_t> placed = media::placeUntimedPictures(packets, kStep);
  for (std::size_t i = 2; i < 14; ++i) {
    if (pieces[i]) EXPECT_EQ(placed[i], kNoTime) << "piece " << i;
    else EXPECT_EQ(placed[i], clean[static_cast<std::size_t>(orig[i])].pts) << "packet " << i;
  }
}

// Places unknown stay unknown; without pieces the places are the headers'.
TEST(PlacedTimes, PlacesWithoutNoPieceAreTheHeaders) {
  const std::vector<std::int64_t> display = {2, 0, 1, -1, 5, 3, 4};
  EXPECT_EQ(media::placesWithout(display, std::vector<bool>(display.size(), false)), display);
  EXPECT_EQ(media::placesWithout(display, {false, true, true, false, false, false, false}),
            (std::vector<std::int64_t>{0, -1, -1, -1, 3, 1, 2}));
}

// Packet `at` lost to damage: its picture's place in display order given to
// no picture, the places after it one lower, their times as they were.
void losePicture(std::vector<PlacingPacket>& p, std::size_t at) {
  const std::int64_t lost = p[at].display;
  p.erase(p.begin() + static_cast<std::ptrdiff_t>(at));
  for (PlacingPacket& q : p)
    if (q.display > lost) --q.display;
}

// Pictures without a time between two with one, as a program stream holds
// them at a low bit rate, where slots of the grid between the two hold no
// picture: one taken by damage (its place given to no picture, so the places
// after it lie one lower than their times) or a pause in the times. Every
// picture between is placed, each in its own slot and in display order,
// wherever the empty slots lie, in one interval or in several in turn; a
// time garbled one frame late or early alone among them, which the next
// picture with a time beyond it contradicts, places none of the pictures
// whose nearest time it is. Where a packet header was
// lost with its time, the side beyond it is read up to twice as far.
TEST(PlacedTimes, EmptySlotsBetweenTwoTimesKeepThePicturesInOrder) {
  struct Case {
    const char* name;
    void (*shape)(std::vector<PlacingPacket>&);
    bool allPlaced;
    std::size_t every = 12;  // a time on every `every`th picture only
  };
  const Case cases[] = {
      {"APictureLost",
       [](std::vector<PlacingPacket>& p) { losePicture(p, 50); },  // a B-picture
       true},
      // The side before is the file's first time, which nothing beyond it
      // confirms or contradicts.
      {"APictureLostNearTheStart",
       [](std::vector<PlacingPacket>& p) { losePicture(p, 5); },
       true},
      {"APause",
       [](std::vector<PlacingPacket>& p) {
         for (PlacingPacket& q : p)
           if (q.display >= 52 && q.pts != kNoTime) q.pts += 40 * 3600;
       },
       true},
      // Pictures lost in two intervals in turn: the side beyond each leaves
      // empty slots too.
      // The keyframe's next reference picture lost: the decoder shows the
      // B-pictures decoded after the keyframe before it, and the file's
      // first pictures have no picture with a time before them in display
      // order: they are placed from the keyframe's, in front of it.
      {"TheKeyframesNextReferenceLost",
       [](std::vector<PlacingPacket>& p) {
         losePicture(p, 1);
         p[0].display = 2;
         p[1].display = 0;
         p[2].display = 1;
       },
       true},
      {"TwoPicturesLostInTurn",
       [](std::vector<PlacingPacket>& p) {
         losePicture(p, 62);
         losePicture(p, 50);
       },
       true},
      {"ATimeGarbledOneFrameLate", [](std::vector<PlacingPacket>& p) { p[48].pts += 3600; }, false},
      {"ATimeGarbledOneFrameEarly", [](std::vector<PlacingPacket>& p) { p[48].pts -= 3600; }, false},
      // A packet header lost with the time it held as well: the pictures
      // with a time on the two sides lie 40 packets apart, more than a
      // picture is placed from, and the pictures near each side would take
      // one slot twice.
      {"APictureAndAPacketHeaderLost",
       [](std::vector<PlacingPacket>& p) {
         p[40].pts = p[40].dts = kNoTime;
         losePicture(p, 50);
       },
       true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlacingPacket> packets = withBFrames(160);
    for (std::size_t i = 0; i < packets.size(); ++i)
      if (i % c.every != 0) packets[i].pts = packets[i].dts = kNoTime;
    c.shape(packets);
    const std::vector<std::int64_t> placed = media::placeUntimedPictures(packets, kStep);
    std::map<std::int64_t, std::int64_t> timeOfPlace;  // display place -> time
    bool all = true;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const std::int64_t t = packets[i].pts != kNoTime ? packets[i].pts : placed[i];
      all = all && t != kNoTime;
      if (t != kNoTime) timeOfPlace[packets[i].display] = t;
    }
    EXPECT_EQ(all, c.allPlaced);
    if (!c.allPlaced) continue;
    ASSERT_EQ(timeOfPlace.size(), packets.size()) << "two pictures share a place";
    std::int64_t last = kNoTime;
    for (const auto& [place, t] : timeOfPlace) {
      EXPECT_GT(t, last) << "place " << place;
      last = t;
    }
  }
}

// Two pictures in a row that the demuxer gave one PES header's times and
// byte position (the time at the first, the second without one, as the
// index reads them): the time is the second's where its place gives it.
struct SharedTimeCase {
  const char* name;
  int first;       // the first of the two, in decode order
  int owner;       // the one whose time they share: `first` or `first + 1`
  int garbledBy;   // frames the shared time lies off its owner's place
  bool moves;      // the time goes to the second
};

void PrintTo(const SharedTimeCase& c, std::ostream* os) { *os << c.name; }

const SharedTimeCase kSharedTimeCases[] = {
    {"TheSecondsTimeOnAReferencePicture", 9, 10, 0, true},  // B8 then P12
    {"TheSecondsTimeOnAB", 10, 11, 0, true},                // P12 then B10
    {"TheFirstsTime", 10, 10, 0, false},
    // Neither place gives it: left at the first, as the demuxer gave it.
    {"AGarbledTime", 10, 11, 40, false},
};

class SharedTimes : public ::testing::TestWithParam<SharedTimeCase> {};

TEST_P(SharedTimes, GoToThePictureWhosePlaceGivesThem) {
  const SharedTimeCase& c = GetParam();
  const std::vector<PlacingPacket> clean = withBFrames(120);
  std::vector<PlacingPacket> packets = clean;
  // Pictures without a time around them, as in a program stream.
  untimed(packets, {4, 5, 13, 15, 22}, false);
  packets[c.first] = clean[c.first];
  packets[c.first].pts = clean[c.owner].pts + c.garbledBy * 3600;
  packets[c.first].dts = clean[c.owner].dts;
  packets[c.first + 1].pts = packets[c.first + 1].dts = kNoTime;
  const std::vector<PlacingPacket> given = packets;
  const auto first = static_cast<std::size_t>(c.first);
  const std::vector<std::size_t> moved = media::giveSharedTimesTheirPictures(packets, {first}, kStep);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (c.moves && (i == first || i == first + 1)) continue;
    EXPECT_EQ(packets[i].pts, given[i].pts) << "packet " << i;
    EXPECT_EQ(packets[i].dts, given[i].dts) << "packet " << i;
  }
  if (!c.moves) {
    EXPECT_TRUE(moved.empty());
    return;
  }
  ASSERT_EQ(moved, std::vector<std::size_t>{first});
  EXPECT_EQ(packets[c.first].pts, kNoTime);
  EXPECT_EQ(packets[c.first + 1].pts, clean[c.first + 1].pts);
  EXPECT_EQ(packets[c.first + 1].dts, clean[c.first + 1].dts);
  // Every picture without a time is then placed at its own place.
  const std::vector<std::int64_t> placed = media::placeUntimedPictures(packets, kStep);
  for (int i : {4, 5, 13, 15, 22, c.first}) EXPECT_EQ(placed[i], clean[i].pts) << "packet " << i;
}

INSTANTIATE_TEST_SUITE_P(Shapes, SharedTimes, ::testing::ValuesIn(kSharedTimeCases),
                         [](const ::testing::TestParamInfo<SharedTimeCase>& info) {
                           return std::string(info.param.name);
                         });


// A picture whose time and header damage garbled together (no display
// place) takes the one slot of the grid left free between its neighbours'
// times in the file, whichever packet of the file holds the others; where
// two lie free (a picture lost beside it, a pause), another picture near it
// wants one too, or it lies at the file's end, it takes none.
struct FreeSlotCase {
  const char* name;
  void (*shape)(std::vector<PlacingPacket>&);
  bool placed;  // at its own time
};

void PrintTo(const FreeSlotCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kGarbled = 30;  // B29 in decode order

void garble(std::vector<PlacingPacket>& p, std::size_t i) {
  p[i].pts = kNoTime;
  p[i].display = -1;
}

const FreeSlotCase kFreeSlotCases[] = {
    {"ItsOwnSlot", [](auto&) {}, true},
    {"APictureLostBesideIt", [](auto& p) { p.erase(p.begin() + 32); }, false},
    {"AnotherGarbledNearIt", [](auto& p) { garble(p, 34); }, false},
    {"APauseAfterIt",
     [](auto& p) {
       for (std::size_t i = 33; i < p.size(); ++i) p[i].pts += 10 * 3600;
     },
     false},
    {"DecodedAfterItsSlot", [](auto& p) { p[kGarbled].dts = p[kGarbled + 1].pts + 3600; }, false},
};

class FreeSlot : public ::testing::TestWithParam<FreeSlotCase> {};

TEST_P(FreeSlot, IsTakenOnlyWhereItIsTheOneLeft) {
  std::vector<PlacingPacket> packets = withBFrames(60);
  const std::int64_t own = packets[kGarbled].pts;
  GetParam().shape(packets);
  garble(packets, kGarbled);
  EXPECT_EQ(media::onlyFreeSlotNear(packets, kGarbled, kStep), GetParam().placed ? own : kNoTime);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FreeSlot, ::testing::ValuesIn(kFreeSlotCases),
                         [](const ::testing::TestParamInfo<FreeSlotCase>& info) {
                           return std::string(info.param.name);
                         });

// Garbled anywhere, a picture takes its own slot or none: none at the
// file's first packet and last, nor where its time is the latest of those
// around it (the last reference picture, shown after the B-frames that
// follow it in the file); its own everywhere else.
TEST(FreeSlot, APictureTakesItsOwnSlotOrNone) {
  const std::vector<PlacingPacket> clean = withBFrames(60);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    std::vector<PlacingPacket> packets = clean;
    garble(packets, i);
    const std::int64_t slot = media::onlyFreeSlotNear(packets, i, kStep);
    const bool inner = i >= 1 && i + 3 < clean.size();
    if (inner) {
      EXPECT_EQ(slot, clean[i].pts) << "packet " << i;
    } else {
      EXPECT_TRUE(slot == kNoTime || slot == clean[i].pts) << "packet " << i;
    }
  }
}

}  // namespace
