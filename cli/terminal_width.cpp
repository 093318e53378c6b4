/*
 * Asks the terminal driver; a pipe, a file or a reported zero gives 80.
 */
#include "cli/terminal_width.h"

#include <sys/ioctl.h>

namespace corvane::cli {

int TerminalWidth(std::FILE* stream) {
  winsize size{};
  if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace corvane::cli
