// Start-up: the application object runs the program inside InitInstance.
#include <QApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/display_check.h"
#include "app/enhancer_app.h"
#include "platform/report/message_report.h"
#include "platform/ui/services.h"

namespace {

// Qt ends the process with an abort when its platform cannot start (a
// display named that cannot be opened, a platform plugin that does not
// load), after a few lines of its own. While the application object is
// made, Qt's messages are held back: a fatal one becomes the program's one
// line, with Qt's first message as the reason, and status 1; otherwise
// they are printed once the application object stands.
QStringList& HeldStartupMessages() {
  static QStringList held;
  return held;
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    HeldStartupMessages().append(qFormatLogMessage(type, context, message));
    return;
  }
  const QString reason = HeldStartupMessages().isEmpty() ? message : HeldStartupMessages().first();
  std::fprintf(stderr, "%s (%s)\n", startup::kNoDisplayMessage,
               reason.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(1);
}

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
  const QtMessageHandler qtMessages = qInstallMessageHandler(&HoldStartupMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(qtMessages);
  for (const QString& message : HeldStartupMessages())
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  HeldStartupMessages().clear();
  report::setErrorReporter(&ReportInMessageBox);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  theApp.InitInstance(arguments);
  report::setErrorReporter(nullptr);
  return 0;
}
