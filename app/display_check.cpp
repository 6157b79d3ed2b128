#include "app/display_check.h"

#include <cstdlib>

namespace startup {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Qt reads its own options with one dash or two.
bool IsOption(const std::string& argument, const char* name) {
  const std::string single = std::string("-") + name;
  return argument == single || argument == "-" + single;
}

}  // namespace

DisplaySettings CurrentDisplaySettings(int argc, char** argv) {
  DisplaySettings settings;
  settings.display = Environment("DISPLAY");
  settings.waylandDisplay = Environment("WAYLAND_DISPLAY");
  settings.platform = Environment("QT_QPA_PLATFORM");
  for (int i = 1; i < argc; ++i)
    if (argv[i]) settings.arguments.emplace_back(argv[i]);
  return settings;
}

bool LacksDisplay(const DisplaySettings& settings) {
  std::string platform = settings.platform;
  bool displayArgument = false;
  const std::vector<std::string>& arguments = settings.arguments;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (IsOption(arguments[i], "platform")) platform = arguments[++i];
    else if (IsOption(arguments[i], "display")) displayArgument = !arguments[++i].empty();
  }
  // A platform name may carry options after a colon ("xcb:...").
  const std::string name = platform.substr(0, platform.find(':'));
  if (!name.empty() && name != "xcb") return false;
  if (!settings.display.empty() || displayArgument) return false;
  // Asked for by name, xcb needs an X display; left to choose, Qt may take
  // a Wayland session's own display.
  return name == "xcb" || settings.waylandDisplay.empty();
}

}  // namespace startup
