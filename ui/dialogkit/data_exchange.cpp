#include "ui/dialogkit/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>

#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

std::string ReadListText(const QComboBox* list) {
  return list->currentIndex() < 0 ? std::string() : ToModelText(list->currentText());
}

void SelectListText(QComboBox* list, const std::string& text) {
  const QString prefix = FromModelText(text);
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      list->setCurrentIndex(i);
      return;
    }
  }
}

std::int32_t ReadRadioIndex(const QButtonGroup* group) { return group->checkedId(); }

void SetRadioIndex(QButtonGroup* group, std::int32_t index) {
  // An exclusive group cannot be left with no button checked; lift that for the change.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == index);
  group->setExclusive(true);
}

}  // namespace corvane::ui
