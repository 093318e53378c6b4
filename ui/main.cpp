// corvane: the windowed firmware-flashing tool.
#include <cstdio>
#include <cstring>

#include "base/version.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(corvane::ui::kProgramUsage, stdout);
      return 0;
    }
    // Said without the toolkit, so it needs no display.
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(corvane::VersionLine("corvane").c_str(), stdout);
      return 0;
    }
  }
  // Without a display the window toolkit would abort the program with a
  // message about reinstalling it; say what is missing instead.
  if (!corvane::ui::DisplayNamed()) return 1;
  corvane::ui::Application app(argc, argv);
  app.StartUp();
  return 0;
}
