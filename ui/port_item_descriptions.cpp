/*
 * Attaches to each port in a list what its name stands for, leaving the item's text alone. Names
 * are resolved during the call, so a later change of target shows only after another call.
 */
#include "ui/port_item_descriptions.h"

#include <QComboBox>
#include <QListWidget>

#include "serial/port_names.h"
#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

void DescribePortItem(QComboBox& list, int index, const std::string& description) {
  if (index < 0 || index >= list.count()) return;
  const QString name = list.itemText(index);
  // The empty text also replaces a description left by an earlier call.
  const QString words = FromModelText(description) == name ? QString() : FromModelText(description);
  list.setItemData(index, words, Qt::ToolTipRole);
  list.setItemData(index, words, Qt::AccessibleDescriptionRole);
  // The list's own texts mirror the chosen item, so they change along with it.
  if (index == list.currentIndex()) {
    list.setToolTip(words);
    list.setAccessibleDescription(words);
  }
}

void DescribePortItems(QComboBox& list) {
  for (int i = 0; i < list.count(); ++i)
    DescribePortItem(list, i, DescribePort(ResolvePort(ToModelText(list.itemText(i)))));
  // With nothing chosen, the loop has not touched the list's own texts, and those of an earlier
  // choice would remain.
  if (list.currentIndex() < 0) {
    list.setToolTip(QString());
    list.setAccessibleDescription(QString());
  }
}

void DescribePortItems(QListWidget& list) {
  for (int i = 0; i < list.count(); ++i) {
    QListWidgetItem* item = list.item(i);
    const QString words = FromModelText(DescribePort(ResolvePort(ToModelText(item->text()))));
    const QString shown = words == item->text() ? QString() : words;
    item->setToolTip(shown);
    item->setData(Qt::AccessibleDescriptionRole, shown);
  }
}

}  // namespace corvane::ui
