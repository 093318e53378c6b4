#pragma once

#include <string>
#include <vector>

namespace corvane::testing {

// One line of tests/reliability/fault_matrix_rows.txt: a matrix row as
// scripts/compare-matrix-rows.sh runs it.
struct CommandLineRow {
  std::string name;
  std::string job;                     // "boot" or "app"
  std::vector<std::string> arguments;  // corvane-devsim's, after the link's name
};

// The lines of one link ("serial" or "usb"), in the file's order.
std::vector<CommandLineRow> CommandLineRowsOf(const std::string& link);

}  // namespace corvane::testing
