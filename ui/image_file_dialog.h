#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace corvane::ui {

// The image file dialog of both upgrade windows, in the terms of a Windows
// open-file dialog: display texts and patterns alternate, separated by '|',
// "||" ends the list; patterns within one entry are separated by ';'.
inline constexpr char kImageFileFilter[] =
    "Data & Binary Files(*.dat;*.bin)|*.dat;*.bin|Data Files(*.dat)|*.dat|"
    "Plain Binary Files(*.bin)|*.bin|All Files(*.*)|*.*||";
inline constexpr char kImageDefaultExtension[] = "dat;bin";
inline constexpr char kImageInitialName[] = "*.dat;*.bin";

// The filter list as Qt name filters, in order: each display text keeps its
// words and shows its entry's patterns in parentheses, separated by spaces;
// "*.*" (every file on Windows) becomes "*".
QStringList QtNameFilters(const std::string& windowsFilter);

// The suffix appended to a typed name without one: the first three
// characters of the default extension, as the Windows dialog takes them.
QString DefaultSuffix(const std::string& defaultExtension);

// Runs the dialog modally (no parent: the active window owns it). The full
// path of the chosen file, or nothing when the user cancels.
std::optional<std::string> RunImageFileDialog();

}  // namespace corvane::ui
