// corvane: the windowed firmware-flashing tool.
#include "ui/application.h"

int main(int argc, char** argv) {
  corvane::ui::Application app(argc, argv);
  app.StartUp();
  return 0;
}
