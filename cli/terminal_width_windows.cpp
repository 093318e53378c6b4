/*
 * Measures the visible window, not the scroll buffer; both edges count, so columns 0 to 119 give
 * 120.
 */
#include "cli/terminal_width.h"

#include <io.h>
#include <windows.h>

namespace corvane::cli {

int TerminalWidth(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(fileno(stream))), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

}  // namespace corvane::cli
