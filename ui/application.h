#pragma once

#include <QApplication>

namespace corvane::ui {

// `corvane --help`.
extern const char kProgramUsage[];

// True when the window has a display to go to: DISPLAY or WAYLAND_DISPLAY is
// set, or QT_QPA_PLATFORM chooses a platform. Otherwise false, after saying
// on standard error what the program needs and what to use instead.
bool DisplayNamed();

// Watches the toolkit's messages while it starts: when it cannot start (its
// platform, the display, is out of reach) the program says what it needs and
// ends with status 1, instead of the toolkit's abort. The toolkit's other
// messages go on as they would.
class StartWatch {
 public:
  StartWatch();
  ~StartWatch();
  StartWatch(const StartWatch&) = delete;
  StartWatch& operator=(const StartWatch&) = delete;
};

// The application object: owns the toolkit and runs the main window.
class Application : private StartWatch, public QApplication {
 public:
  Application(int& argc, char** argv);

  // Runs the main window modally and destroys it when it closes; the process
  // then ends. Returns false: nothing is left to run.
  bool StartUp();
};

}  // namespace corvane::ui
