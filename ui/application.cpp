#include "ui/application.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hid/hid_bus_choice.h"
#include "serial/system_serial_port.h"
#include "session/session.h"
#include "ui/main_window.h"

namespace corvane::ui {

const char kProgramUsage[] =
    "Usage: corvane\n"
    "  or:  corvane --version\n"
    "\n"
    "Opens Corvane's window, from which a technician flashes firmware into the\n"
    "device over RS232 or USB (and, from its menu, the device's boot loader).\n"
    "The window needs a display: an X11 or Wayland session (DISPLAY or\n"
    "WAYLAND_DISPLAY set).\n"
    "\n"
    "For scripts, production lines and shells without a display, use\n"
    "corvane-flash, which runs the same upgrades from the command line\n"
    "(corvane-flash --help).\n"
    "\n"
    "--version prints the version and the commit the program was built from.\n";

namespace {

const char kWhatToDo[] =
    "Start it in a desktop session, or flash from a shell or a script with corvane-flash "
    "(corvane-flash --help).\n";

void SayNoDisplay(const std::string& why) {
  std::fprintf(stderr, "corvane: the window needs a display (X11 or Wayland), and %s.\n%s", why.c_str(),
               kWhatToDo);
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// What the platform plugin said while the toolkit started: its first words
// for the message when it cannot start, and everything, held back until it
// has started.
QtMessageHandler previousHandler = nullptr;
std::string platformWords;
std::vector<std::string> heldMessages;

bool IsPlatformMessage(const QMessageLogContext& context) {
  return context.category && std::string(context.category).rfind("qt.qpa", 0) == 0;
}

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    SayNoDisplay("none could be reached" +
                 (platformWords.empty() ? std::string() : " (" + platformWords + ")"));
    std::_Exit(1);
  }
  if (IsPlatformMessage(context)) {
    if (platformWords.empty()) platformWords = message.toStdString();
    heldMessages.push_back(qFormatLogMessage(type, context, message).toStdString());
    return;
  }
  if (previousHandler) {
    previousHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

bool DisplayNamed() {
  if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
  SayNoDisplay("none is set (DISPLAY and WAYLAND_DISPLAY are empty)");
  return false;
}

StartWatch::StartWatch() { previousHandler = qInstallMessageHandler(OnStartMessage); }

StartWatch::~StartWatch() { qInstallMessageHandler(previousHandler); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // Started: the toolkit's messages go where they always go, those held
  // back first.
  qInstallMessageHandler(previousHandler);
  for (const std::string& message : heldMessages) std::fprintf(stderr, "%s\n", message.c_str());
  heldMessages.clear();
  setApplicationName(QStringLiteral("corvane"));
}

bool Application::StartUp() {
  // The program's session before any window and after the last: its links,
  // on the HID bus the environment chooses (hidraw, or the virtual bus
  // CORVANE_HID_BUS names) and the system's serial ports, and its threads,
  // joined when it goes.
  // The station window's sessions are of the same kind, each on a bus of its
  // own (each bus follows arrivals and removals of its own).
  const HidBusMaker makeBus = ChooseHidBus();
  Session session(SessionOptions(makeBus(), MakeSystemSerialPort));
  MainWindow window(session, nullptr);
  window.UseStationSessions([makeBus] { return SessionOptions(makeBus(), MakeSystemSerialPort); });
  window.RunModal();
  return false;
}

}  // namespace corvane::ui
