#pragma once

#include <string>

class QComboBox;
class QListWidget;

namespace corvane::ui {

// A port list's item keeps the port's name as its text: the text is the
// value the window reads and the settings store. What the name stands for
// (DescribePort: "COM1 (/dev/ttyUSB0)", "COM2 (... -> /dev/ttyUSB9: points
// nowhere)") is the item's tooltip and accessible description, and the
// list's own while the item is chosen. A name that stands for itself (a
// device path, any name on Windows) has none.

// Describes the item at `index` with `description`.
void DescribePortItem(QComboBox& list, int index, const std::string& description);

// Describes every item by what its name stands for now.
void DescribePortItems(QComboBox& list);
// The same for the items of a check list of ports.
void DescribePortItems(QListWidget& list);

}  // namespace corvane::ui
