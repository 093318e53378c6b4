/*
 * Reads the row file afresh on each call and keeps the rows whose first word is the wanted link; a
 * file that cannot be opened gives an empty list.
 */
#include "tests/reliability/fault_matrix_rows.h"

#include <fstream>
#include <sstream>

namespace corvane::testing {

std::vector<CommandLineRow> CommandLineRowsOf(const std::string& link) {
  std::vector<CommandLineRow> rows;
  std::ifstream in(CORVANE_FAULT_MATRIX_ROWS);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string lineLink;
    CommandLineRow row;
    // A blank line fails the extraction first, so lineLink[0] is read only from a real word.
    if (!(words >> lineLink) || lineLink[0] == '#' || lineLink != link) continue;
    words >> row.name >> row.job;
    for (std::string argument; words >> argument;) row.arguments.push_back(argument);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace corvane::testing
