/*
 * Holds the per-binding rules that the Exchange template calls for lists, radio groups and check
 * lists, a reader and a writer for each. Texts pass through the model's local 8-bit encoding, and
 * the writers match them without regard to case.
 */
#include "ui/dialogkit/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QListWidget>
#include <algorithm>

#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

std::string ReadListText(const QComboBox* list) {
  return list->currentIndex() < 0 ? std::string() : ToModelText(list->currentText());
}

// Takes the first item that begins with the text, so "COM1" would pick a "COM10" standing before
// it. An empty text picks the first item; with no match the selection stays.
void SelectListText(QComboBox* list, const std::string& text) {
  const QString prefix = FromModelText(text);
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      list->setCurrentIndex(i);
      return;
    }
  }
}

// Gives -1 when no button is checked; SetRadioIndex unchecks the whole group for an index that no
// button has.
std::int32_t ReadRadioIndex(const QButtonGroup* group) { return group->checkedId(); }

void SetRadioIndex(QButtonGroup* group, std::int32_t index) {
  // An exclusive group cannot be left with no button checked; lift that for the change.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == index);
  group->setExclusive(true);
}

std::vector<std::string> ReadCheckedItems(const QListWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) texts.push_back(ToModelText(list->item(i)->text()));
  return texts;
}

// A text that matches no item is dropped, so the next ReadCheckedItems does not return it.
void SetCheckedItems(QListWidget* list, const std::vector<std::string>& texts) {
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool named = std::any_of(texts.begin(), texts.end(), [item](const std::string& text) {
      return item->text().compare(FromModelText(text), Qt::CaseInsensitive) == 0;
    });
    item->setCheckState(named ? Qt::Checked : Qt::Unchecked);
  }
}

}  // namespace corvane::ui
