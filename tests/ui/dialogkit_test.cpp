// The dialog kit on its own: a window made of a template, an exchange table
// and an event table, in a program that links the kit and nothing of the
// program's windows or core.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <span>
#include <string>

#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/dialog_template.h"
#include "ui/dialogkit/event_table.h"
#include "ui/dialogkit/template_dialog.h"

namespace corvane::ui {
namespace {

enum : int { kList = 10, kFirst = 11, kSecond = 12, kApply = 13, kName = 14, kStop = 15 };

using enum ControlKind;
constexpr ControlTemplate kControls[] = {
    {kList, DropDownList, "", 7, 7, 60, 60, kTabStop},
    {kFirst, AutoRadioButton, "First", 7, 25, 40, 10, kGroup},
    {kSecond, AutoRadioButton, "Second", 7, 37, 40, 10, kNoStyle},
    {kApply, PushButton, "Apply", 7, 52, 40, 14, kTabStop | kGroup},
    {kName, Edit, "", 50, 7, 25, 12, kTabStop},
    {kStop, PushButton, "Stop", 50, 52, 25, 14, kTabStop | kDisabled},
};
constexpr const char* kItems[] = {"alpha", "beta", "gamma"};
constexpr ListContents kLists[] = {{kList, kItems}};
const WindowTemplate kTemplate{1, "Kit", 80, 70, "MS Shell Dlg", 9, kPlainFrame, kControls, kLists, {}};

class KitWindow : public TemplateDialog {
 public:
  KitWindow() : TemplateDialog(kTemplate, nullptr) {}
  void ControlsToMembers() override {
    Exchange<KitWindow>(*this, Window(), kExchange, ExchangeDirection::ControlsToMembers);
  }
  void MembersToControls() override {
    Exchange<KitWindow>(*this, Window(), kExchange, ExchangeDirection::MembersToControls);
  }
  void OnApply() {
    ControlsToMembers();
    ++applied;
  }

  std::string item = "BE";
  std::int32_t choice = 1;
  int applied = 0;

 protected:
  void ConnectEventTable() override { ConnectEvents<KitWindow>(*this, Window(), kEvents); }

 private:
  static constexpr ExchangeRow<KitWindow> kExchange[] = {
      {kList, Binding::ListText, &KitWindow::item},
      {kFirst, Binding::RadioIndex, &KitWindow::choice},
  };
  static constexpr EventRow<KitWindow> kEvents[] = {
      {ControlEvent::Clicked, kApply, &KitWindow::OnApply},
  };
};

TEST(DialogKitTest, AWindowMadeOfATemplateAndItsTablesAlone) {
  KitWindow window;
  window.Create();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* list = qobject_cast<QComboBox*>(window.Control(kList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentText(), "beta");
  EXPECT_TRUE(qobject_cast<QRadioButton*>(window.Control(kSecond))->isChecked());
  EXPECT_EQ(window.focusWidget(), list);

  list->setCurrentIndex(2);
  QTest::mouseClick(window.Control(kFirst), Qt::LeftButton);
  QTest::mouseClick(window.Control(kApply), Qt::LeftButton);
  EXPECT_EQ(window.applied, 1);
  EXPECT_EQ(window.item, "gamma");
  EXPECT_EQ(window.choice, 0);
}

// Enter gives the OK command from a list or a radio button, but never from a
// one-line text box: what is typed there is not confirmed by closing.
TEST(DialogKitTest, EnterClosesFromAListOrRadioButtonButNotFromATextBox) {
  struct EnterCase {
    int focusId;
    bool closes;
  };
  const EnterCase cases[] = {{kList, true}, {kFirst, true}, {kName, false}};
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.focusId);
    KitWindow window;
    window.Create();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* target = window.Control(c.focusId);
    target->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(target)) QTest::keyClicks(edit, "typed");
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(!window.isVisible(), c.closes);
    if (c.closes) {
      EXPECT_EQ(window.result(), QDialog::Accepted);
    } else {
      EXPECT_EQ(qobject_cast<QLineEdit*>(target)->text(), "typed");
    }
  }
}

// A control the template makes disabled is built disabled; the others are not.
TEST(DialogKitTest, ADisabledControlIsBuiltDisabled) {
  KitWindow window;
  window.Create();
  EXPECT_FALSE(window.Control(kStop)->isEnabled());
  EXPECT_TRUE(window.Control(kApply)->isEnabled());
  EXPECT_TRUE(window.Control(kName)->isEnabled());
}

// ---- check boxes, check lists and a tile area ----

enum : int { kEvery = 20, kChecks = 21, kArea = 22 };
constexpr ControlTemplate kCheckControls[] = {
    {kEvery, AutoCheckBox, "Every one", 7, 7, 60, 10, kTabStop | kGroup},
    {kChecks, CheckList, "", 7, 20, 60, 40, kBorder | kSorted | kTabStop},
    {kArea, TileArea, "", 70, 7, 60, 53, kBorder, "Tiles"},
};
constexpr const char* kCheckItems[] = {"gamma", "Alpha", "beta"};
constexpr ListContents kCheckLists[] = {{kChecks, kCheckItems}};
const WindowTemplate kCheckTemplate{2, "Checks", 140, 70, "MS Shell Dlg", 9, kPlainFrame, kCheckControls, kCheckLists, {}};

class CheckWindow : public TemplateDialog {
 public:
  CheckWindow() : TemplateDialog(kCheckTemplate, nullptr) {}
  void ControlsToMembers() override {
    Exchange<CheckWindow>(*this, Window(), kExchange, ExchangeDirection::ControlsToMembers);
  }
  void MembersToControls() override {
    Exchange<CheckWindow>(*this, Window(), kExchange, ExchangeDirection::MembersToControls);
  }
  bool every = true;
  std::vector<std::string> checked{"GAMMA", "alpha", "delta"};

 private:
  static constexpr ExchangeRow<CheckWindow> kExchange[] = {
      {kEvery, Binding::Checked, &CheckWindow::every},
      {kChecks, Binding::CheckedItems, &CheckWindow::checked},
  };
};

// A check list keeps its items sorted and checks those the member names,
// whatever their case; what is read back is the list's checked items in its
// order, as the list spells them. A check box moves its state both ways. The
// tile area is an empty scrolled area, named for screen readers.
TEST(DialogKitTest, CheckBoxesAndCheckListsExchangeTheirChoices) {
  CheckWindow window;
  window.Create();
  auto* list = qobject_cast<QListWidget*>(window.Control(kChecks));
  auto* box = qobject_cast<QCheckBox*>(window.Control(kEvery));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "Alpha");
  EXPECT_EQ(list->item(2)->text(), "gamma");
  EXPECT_TRUE(box->isChecked());
  window.ControlsToMembers();
  EXPECT_EQ(window.checked, (std::vector<std::string>{"Alpha", "gamma"}));

  list->item(0)->setCheckState(Qt::Unchecked);
  list->item(1)->setCheckState(Qt::Checked);
  box->setChecked(false);
  window.ControlsToMembers();
  EXPECT_EQ(window.checked, (std::vector<std::string>{"beta", "gamma"}));
  EXPECT_FALSE(window.every);

  auto* area = qobject_cast<QScrollArea*>(window.Control(kArea));
  ASSERT_NE(area, nullptr);
  ASSERT_NE(area->widget(), nullptr);
  EXPECT_EQ(area->accessibleName(), "Tiles");
  EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace corvane::ui
