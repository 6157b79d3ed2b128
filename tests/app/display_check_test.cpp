// Whether the program stops for want of a display before Qt starts: only
// where Qt would open an X display that nothing names, never where tests
// (offscreen, Xvfb) or a Wayland session give it somewhere to draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display_check.h"

namespace {

struct Case {
  const char* what;
  startup::DisplaySettings settings;
  bool lacks;
};

class LacksDisplayTest : public ::testing::TestWithParam<Case> {};

TEST_P(LacksDisplayTest, DecidesAsQtWouldFindADisplay) {
  EXPECT_EQ(startup::LacksDisplay(GetParam().settings), GetParam().lacks) << GetParam().what;
}

const Case kCases[] = {
    {"nothing set", {}, true},
    {"DISPLAY set", {":0", "", "", {}}, false},
    {"Wayland session, Qt's choice", {"", "wayland-0", "", {}}, false},
    {"xcb asked for in a Wayland session without XWayland", {"", "wayland-0", "xcb", {}}, true},
    {"xcb asked for with a display", {":1", "", "xcb", {}}, false},
    {"xcb with options, no display", {"", "", "xcb:nograb", {}}, true},
    {"offscreen, as the tests run", {"", "", "offscreen", {}}, false},
    {"a list of platforms is Qt's to try", {"", "", "wayland;xcb", {}}, false},
    {"-display on the command line", {"", "", "", {"-display", ":2"}}, false},
    {"--display on the command line", {"", "", "", {"--display", ":2"}}, false},
    {"-display with nothing after it", {"", "", "", {"-display"}}, true},
    {"-platform offscreen over the environment's xcb", {"", "", "xcb", {"-platform", "offscreen"}}, false},
    {"-platform xcb over the environment's offscreen", {"", "", "offscreen", {"--platform", "xcb"}}, true},
    {"a file name is no display", {"", "", "", {"video.avi", "/Embedding"}}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LacksDisplayTest, ::testing::ValuesIn(kCases));

}  // namespace
