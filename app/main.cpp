// Start-up: the application object runs the program inside InitInstance.
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "app/display_check.h"
#include "app/enhancer_app.h"
#include "platform/report/message_report.h"
#include "platform/ui/services.h"

namespace {

// Errors of the lower layers (the level selection) in a message box.
void ReportInMessageBox(const char* text, const char* caption) {
  ui::GetServices().Beep();
  ui::GetServices().MessageBox(nullptr, text ? text : "", caption ? caption : "", ui::MB_OK | ui::MB_ICONERROR);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display Qt would abort; say what is missing and stop.
  if (startup::LacksDisplay(startup::CurrentDisplaySettings(argc, argv))) {
    std::fprintf(stderr, "%s\n", startup::kNoDisplayMessage);
    return 1;
  }
  QApplication application(argc, argv);
  report::setErrorReporter(&ReportInMessageBox);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  theApp.InitInstance(arguments);
  report::setErrorReporter(nullptr);
  return 0;
}
