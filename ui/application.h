#pragma once

#include <QApplication>

namespace corvane::ui {

// The application object: owns the toolkit and runs the main window.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  // Runs the main window modally and destroys it when it closes; the process
  // then ends. Returns false: nothing is left to run.
  bool StartUp();
};

}  // namespace corvane::ui
