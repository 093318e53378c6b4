// corvane: the windowed firmware-flashing tool.
#include "ui/brindle_app.h"

int main(int argc, char** argv) {
  corvane::ui::CBrindleApp app(argc, argv);
  app.StartUp();
  return 0;
}
