// The test videos are made in the process that runs the tests, after
// whatever ran before them: a spec gives the same bytes whatever the memory
// the heap hands out held. (x264's B-frames followed it: a program stream
// made after other tests showed other pictures than the same one made
// alone.)
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/media/media_test_util.h"
#include "tests/support/heap_memory.h"
#include "tests/support/test_video.h"

namespace {

struct WrittenCase {
  const char* name;
  const char* container;  // one whose muxer writes the same bytes for the same packets
  const char* codec;
  int bFrames;
  int bitRate;
  bool closedGop;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

class VideoWritten : public ::testing::TestWithParam<WrittenCase> {};

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(VideoWritten, SameBytesWhateverTheHeapHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator does not fill the blocks it hands out as asked, "
                  "so the two encodes would not see different heaps";
#endif
  const WrittenCase& c = GetParam();
  testvideo::VideoSpec spec;
  spec.scene = testvideo::Scene::Panning;
  spec.container = c.container;
  spec.codec = c.codec;
  spec.width = 96;  // pictures small enough to come from the heap, not mapped afresh
  spec.height = 64;
  spec.frames = 24;
  spec.gop = 12;
  spec.bFrames = c.bFrames;
  spec.bitRate = c.bitRate;
  spec.closedGop = c.closedGop;
  if (!testvideo::canWrite(spec)) GTEST_SKIP() << "this FFmpeg build cannot write " << c.codec;
  std::string bytes[2];
  const std::uint8_t fills[2] = {0x5a, 0xc3};
  for (int i = 0; i < 2; ++i) {
    const std::string path = mediatest::scratchDir() + "/heap_held_" + c.name + "_" +
                             std::to_string(fills[i]) + "." + c.container;
    std::string error;
    {
      const testsupport::HeapFilledWith filled(fills[i]);
      ASSERT_TRUE(testvideo::writeVideo(path, spec, &error)) << error;
    }
    bytes[i] = bytesOf(path);
  }
  ASSERT_FALSE(bytes[0].empty());
  EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " and " << bytes[1].size()
                                    << " bytes, not the same";
}

const WrittenCase kWrittenCases[] = {
    {"H264BFrames", "h264", "libx264", 3, 0, true},
    {"H264ProgramStreamOpenGopAtABitRate", "vob", "libx264", 3, 200000, false},
    {"Hevc", "hevc", "libx265", 2, 0, true},
    {"Mpeg2ProgramStream", "vob", "mpeg2video", 2, 700000, true},
};

INSTANTIATE_TEST_SUITE_P(Codecs, VideoWritten, ::testing::ValuesIn(kWrittenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
