// Whether the program has a desktop to put its window on, decided before Qt
// starts: Qt's X11 platform ends the process with an abort (and a note about
// reinstalling the application) when it cannot open its display.
#pragma once

#include <string>
#include <vector>

namespace startup {

// What tells Qt where to put its windows: the environment's DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM (empty when unset), and the command
// line as Qt reads it (the program's name left out).
struct DisplaySettings {
  std::string display;
  std::string waylandDisplay;
  std::string platform;
  std::vector<std::string> arguments;
};

DisplaySettings CurrentDisplaySettings(int argc, char** argv);

// True when Qt would open an X display and none is named: no DISPLAY and no
// "-display" argument, while the platform asked for (by "-platform", else
// QT_QPA_PLATFORM) is xcb, or is Qt's default and no WAYLAND_DISPLAY names a
// Wayland session. Any other platform (offscreen, vnc, wayland, ...) is left
// to Qt.
bool LacksDisplay(const DisplaySettings& settings);

// The one line printed, on standard error, before the program exits with
// status 1 for want of a display.
inline constexpr const char* kNoDisplayMessage =
    "frame-enhancer: no display to open the window on: it needs an X display (DISPLAY set), "
    "or XWayland under Wayland";

}  // namespace startup
