/*
 * Builds a dialog's widgets from a WindowTemplate and keeps the record that finds them again.
 * BuildWindow sets the font first, because the base units measured from it scale each rectangle,
 * then makes one widget per control in template order. The widget list therefore runs parallel to
 * the template's controls, and one index serves both. Accessible names and label buddies are
 * worked out from the template's geometry by LabelOf. List items are added afterwards, through
 * FillLists and AddListItem.
 */
#include "ui/dialogkit/template_builder.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace corvane::ui {

namespace {

QString TemplateText(const char* text) { return QString::fromUtf8(text ? text : ""); }

bool Has(const ControlTemplate& control, ControlStyle style) { return (control.style & style) != 0; }

QPushButton* MakePushButton(const ControlTemplate& control, QWidget* parent) {
  auto* button = new QPushButton(TemplateText(control.text), parent);
  // Enter is dispatched by the dialog (TemplateDialog): a button takes it only
  // while it has the focus, or when it is the template's default button.
  button->setAutoDefault(false);
  button->setDefault(control.kind == ControlKind::DefaultPushButton);
  return button;
}

QLabel* MakeStatic(const ControlTemplate& control, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Without this, QLabel guesses the format and would render a text that looks like HTML as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(control.kind == ControlKind::StaticCentre ? Qt::AlignHCenter | Qt::AlignTop
                                                                : Qt::AlignLeft | Qt::AlignTop);
  label->setText(TemplateText(control.text));
  return label;
}

QLabel* MakeImage(const ControlTemplate& control, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (control.text && *control.text) label->setPixmap(QPixmap(TemplateText(control.text)));
  return label;
}

void SetEditFrame(QFrame* frame, const ControlTemplate& control) {
  if (!Has(control, kBorder) && !Has(control, kSunkenEdge)) {
    frame->setFrameShape(QFrame::NoFrame);
    return;
  }
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(Has(control, kSunkenEdge) ? QFrame::Sunken : QFrame::Plain);
  frame->setLineWidth(1);
}

QPlainTextEdit* MakeMultiLineEdit(const ControlTemplate& control, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  SetEditFrame(edit, control);
  edit->setVerticalScrollBarPolicy(Has(control, kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setLineWrapMode(Has(control, kAutoHScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  // In a dialog, Tab moves between controls.
  edit->setTabChangesFocus(true);
  // No undo history builds up as text is added to the box.
  edit->setUndoRedoEnabled(false);
  return edit;
}

QLineEdit* MakeEdit(const ControlTemplate& control, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setFrame(Has(control, kBorder));
  return edit;
}

QProgressBar* MakeProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

QListWidget* MakeCheckList(const ControlTemplate& control, QWidget* parent) {
  auto* list = new QListWidget(parent);
  SetEditFrame(list, control);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Has(control, kVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}

// The area scrolls vertically only: the window lays its widgets out in rows
// as wide as the area.
QScrollArea* MakeTileArea(const ControlTemplate& control, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  SetEditFrame(area, control);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidgetResizable(true);
  area->setWidget(new QWidget(area));
  return area;
}

QWidget* MakeControl(const ControlTemplate& control, QWidget* parent) {
  switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      return MakePushButton(control, parent);
    case ControlKind::AutoRadioButton:
      return new QRadioButton(TemplateText(control.text), parent);
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(TemplateText(control.text), parent);
      // Controls drawn inside a group box are its siblings: the box must not
      // take their clicks.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      return box;
    }
    case ControlKind::StaticLeft:
    case ControlKind::StaticCentre:
      return MakeStatic(control, parent);
    case ControlKind::Picture:
    case ControlKind::Icon:
      return MakeImage(control, parent);
    case ControlKind::Edit:
      return MakeEdit(control, parent);
    case ControlKind::MultiLineEdit:
      return MakeMultiLineEdit(control, parent);
    case ControlKind::DropDownList:
      return new QComboBox(parent);
    case ControlKind::ProgressBar:
      return MakeProgressBar(parent);
    case ControlKind::AutoCheckBox:
      return new QCheckBox(TemplateText(control.text), parent);
    case ControlKind::CheckList:
      return MakeCheckList(control, parent);
    case ControlKind::TileArea:
      return MakeTileArea(control, parent);
  }
  // Reached only with a value outside the enumeration, as each listed kind returns above.
  // BuildWindow uses the result without a null check.
  return new QWidget(parent);
}

bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::GroupBox:
    case ControlKind::StaticLeft:
    case ControlKind::StaticCentre:
    case ControlKind::Picture:
    case ControlKind::Icon:
    case ControlKind::ProgressBar:
    case ControlKind::TileArea:  // the widgets in it take the focus, not the area
      return false;
    default:
      return true;
  }
}

// A drop-down list's template height is the extent of its dropped list; the
// closed box is as high as its font needs.
void PlaceDropDownList(QComboBox* list, const QRect& rect) {
  const int closedHeight = list->sizeHint().height();
  list->setGeometry(rect.x(), rect.y(), rect.width(), closedHeight);
  const int itemHeight = std::max(1, list->fontMetrics().height());
  // With a dropped height of 120 pixels, a closed box of 24 and lines of 16, (120 - 24) / 16 = 6
  // items show at once. A template height below the closed box still gives one item.
  list->setMaxVisibleItems(std::max(1, (rect.height() - closedHeight) / itemHeight));
}

Qt::WindowFlags FrameFlags(unsigned style) {
  Qt::WindowFlags flags = (style & kTaskbarButton) ? Qt::Window : Qt::Dialog;
  // CustomizeWindowHint turns off the default title bar parts, so just those named here and below
  // are asked for; this keeps the maximise button away.
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
  if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

// Kinds whose widget displays the template text itself. Picture and Icon are left out because
// their text names an image, which is nothing to read aloud.
bool HasOwnText(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::AutoRadioButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::GroupBox:
    case ControlKind::StaticLeft:
    case ControlKind::StaticCentre:
      return true;
    default:
      return false;
  }
}

bool IsLabel(const ControlTemplate& control) {
  return (control.kind == ControlKind::StaticLeft || control.kind == ControlKind::StaticCentre) && control.text &&
         *control.text;
}

// How far, in dialog units, a label may stand from the control it names: on
// its left, or above it.
constexpr int kLabelReachLeft = 50;
// Eight vertical units are one line height of the dialog font, so a label above may stand up to
// one text line away.
constexpr int kLabelReachAbove = 8;
// A drop-down list's template height is its dropped list: the line a label
// shares with a control is at most this high.
constexpr int kControlLineHeight = 16;

// Cuts spaces and colons in any mix, from the end only: "Port Name : " becomes "Port Name". `text`
// must not be null, which IsLabel has checked for the labels that reach this.
std::string LabelName(const char* text) {
  std::string name(text);
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
  return name;
}

}  // namespace

namespace {

// The static label control `index` sits next to, as an index; -1 for none.
int LabelOf(const WindowTemplate& window, std::size_t index) {
  const ControlTemplate& control = window.controls[index];
  int best = -1;
  int bestGap = 0;
  const int lineTop = control.y;
  const int lineBottom = control.y + std::min(control.h, kControlLineHeight);
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    const ControlTemplate& label = window.controls[i];
    if (i == index || !IsLabel(label)) continue;
    const int labelMiddle = label.y + label.h / 2;
    // A label at x 7 and 40 wide ends at 47, which leaves a gap of 3 to a control at x 50. Overlap
    // makes a gap negative and rules that direction out.
    const int gapLeft = control.x - (label.x + label.w);
    const int gapAbove = control.y - (label.y + label.h);
    int gap = -1;
    if (labelMiddle >= lineTop && labelMiddle <= lineBottom && gapLeft >= 0 && gapLeft <= kLabelReachLeft) {
      gap = gapLeft;
    } else if (gapAbove >= 0 && gapAbove <= kLabelReachAbove && label.x < control.x + control.w &&
               control.x < label.x + label.w) {
      // Tried only when the label does not qualify on the left. The horizontal spans must really
      // overlap; edges that merely touch do not count.
      gap = gapAbove;
    }
    // Gaps to the left and above compete on one scale. On a tie the label that comes first in the
    // template stays, because only a smaller gap replaces it.
    if (gap >= 0 && (best < 0 || gap < bestGap)) {
      best = static_cast<int>(i);
      bestGap = gap;
    }
  }
  return best;
}

}  // namespace

// Reads the template alone, so BuildWindow can call it while the widgets are still being made. A
// template name that is set but empty also ends the search. `index` is not range-checked.
std::string AccessibleName(const WindowTemplate& window, std::size_t index) {
  const ControlTemplate& control = window.controls[index];
  if (HasOwnText(control.kind)) return {};
  if (control.name) return control.name;
  const int label = LabelOf(window, index);
  return label >= 0 ? LabelName(window.controls[static_cast<std::size_t>(label)].text) : std::string();
}

QWidget* BuiltWindow::Control(int id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

QAction* BuiltWindow::Command(int commandId) const {
  const auto found = commands_.find(commandId);
  return found == commands_.end() ? nullptr : found->second;
}

QButtonGroup* BuiltWindow::RadioGroup(int firstId) const {
  const auto found = radioGroups_.find(firstId);
  return found == radioGroups_.end() ? nullptr : found->second;
}

// The shared index works because BuildWindow adds one widget per template control. The enabled
// state comes from the widget, so a control enabled or disabled since the build is judged by its
// present state.
QWidget* BuiltWindow::FirstTabStop() const {
  const auto& controls = template_->controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if ((controls[i].style & kTabStop) && controls_[i]->isEnabled()) return controls_[i];
  }
  return nullptr;
}

void BuiltWindow::FillLists() const {
  for (const ListContents& list : template_->lists) {
    for (const char* item : list.items) AddListItem(list.controlId, item);
  }
}

void BuiltWindow::AddListItem(int listId, const std::string& text) const {
  // This may be end(); it is dereferenced only once Control has found a list widget for the id,
  // and the ids in that map come from the same template.
  const auto control = std::find_if(template_->controls.begin(), template_->controls.end(),
                                    [listId](const ControlTemplate& c) { return c.id == listId; });
  const QString item = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  if (auto* checkList = qobject_cast<QListWidget*>(Control(listId))) {
    int place = checkList->count();
    if (control->style & kSorted) {
      place = 0;
      // Equal items are stepped over, so a new one lands behind them: "beta" added to "Alpha",
      // "Beta", "Gamma" goes to place 2. The scan relies on the present items being in order
      // already.
      while (place < checkList->count() &&
             QString::compare(checkList->item(place)->text(), item, Qt::CaseInsensitive) <= 0)
        ++place;
    }
    auto* row = new QListWidgetItem(item);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // The item shows a check box only once it has a check state; the checkable flag alone is not
    // enough.
    row->setCheckState(Qt::Unchecked);
    checkList->insertItem(place, row);
    return;
  }
  auto* list = qobject_cast<QComboBox*>(Control(listId));
  if (!list) return;
  int place = list->count();
  if (control->style & kSorted) {
    place = 0;
    while (place < list->count() && QString::compare(list->itemText(place), item, Qt::CaseInsensitive) <= 0)
      ++place;
  }
  // QComboBox makes the first item inserted into an empty list current, which the reset below
  // undoes. The reset also clears an earlier choice, so a selection has to be set after the last
  // item is added.
  list->insertItem(place, item);
  // Adding items never selects one.
  list->setCurrentIndex(-1);
}

std::unique_ptr<BuiltWindow> BuildWindow(QDialog& dialog, const WindowTemplate& window) {
  auto built = std::make_unique<BuiltWindow>();
  // Only the address is kept, so the template has to live as long as this record.
  built->template_ = &window;

  dialog.setWindowTitle(TemplateText(window.caption));
  dialog.setWindowFlags(FrameFlags(window.style));
  dialog.setFont(DialogFont(window.fontFace, window.fontPoints));
  // Has to follow setFont, since the dialog's own font is measured; the positions and sizes below
  // depend on the result.
  built->baseUnits_ = BaseUnitsOf(dialog.font(), &dialog);
  const DialogBaseUnits units = built->baseUnits_;

  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // no sizing border

  if (!window.menu.empty()) {
    auto* menuBar = new QMenuBar(&dialog);
    QMenu* popup = nullptr;
    const char* popupName = nullptr;
    for (const MenuCommand& command : window.menu) {
      // Only the previous row's name is compared: File, File, Help gives two pop-ups, and another
      // File row after Help would open a third. The null test makes the first row open one, so
      // `popup` is set before it is used.
      if (!popupName || std::strcmp(popupName, command.menu) != 0) {
        popup = menuBar->addMenu(TemplateText(command.menu));
        popupName = command.menu;
      }
      QAction* action = popup->addAction(TemplateText(command.item));
      action->setData(command.commandId);
      built->commands_[command.commandId] = action;
    }
    layout->setMenuBar(menuBar);
  }

  auto* client = new QWidget(&dialog);
  client->setFixedSize(DialogUnitsToPixelsX(window.w, units), DialogUnitsToPixelsY(window.h, units));
  layout->addWidget(client);
  built->clientArea_ = client;

  QWidget* previousTabStop = nullptr;
  QButtonGroup* openGroup = nullptr;  // the radio group still collecting buttons
  for (const ControlTemplate& control : window.controls) {
    QWidget* widget = MakeControl(control, client);
    const QRect rect = DialogUnitsToPixels(QRect(control.x, control.y, control.w, control.h), units);
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
      PlaceDropDownList(list, rect);
    } else {
      widget->setGeometry(rect);
    }

    if (control.style & kDisabled) widget->setEnabled(false);
    if (control.kind == ControlKind::DefaultPushButton) built->defaultButton_ = static_cast<QPushButton*>(widget);
    // A box that follows its controls in the template would otherwise be stacked on top of them.
    if (control.kind == ControlKind::GroupBox) widget->lower();

    if (control.kind == ControlKind::AutoRadioButton) {
      // The group is filed under the id of the button that opens it. If that button has no id, the
      // group still works but RadioGroup cannot find it.
      if (!openGroup || (control.style & kGroup)) {
        openGroup = new QButtonGroup(&dialog);
        openGroup->setExclusive(true);
        if (control.id != kNoControlId) built->radioGroups_[control.id] = openGroup;
      }
      // The count is taken before the button joins, so the ids run 0, 1, 2 in template order.
      openGroup->addButton(static_cast<QRadioButton*>(widget), static_cast<int>(openGroup->buttons().size()));
    } else if (control.style & kGroup) {
      // A control of another kind without kGroup leaves the group open, and radio buttons after it
      // still join.
      openGroup = nullptr;
    }

    if (!TakesFocus(control.kind)) {
      widget->setFocusPolicy(Qt::NoFocus);
    } else if (control.style & kTabStop) {
      widget->setFocusPolicy(Qt::StrongFocus);
      if (previousTabStop) QWidget::setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
    } else {
      widget->setFocusPolicy(Qt::ClickFocus);
    }

    // A screen reader announces a list as "Port Name, COM1", not as "combo box".
    if (const std::string name = AccessibleName(window, built->controls_.size()); !name.empty())
      widget->setAccessibleName(QString::fromUtf8(name));

    if (control.id != kNoControlId) built->byId_[control.id] = widget;
    // Has to come after the AccessibleName call above, which takes this vector's size as the index
    // of the current control.
    built->controls_.push_back(widget);
  }
  // The label a control sits next to is its buddy too: assistive tools on
  // Linux take a list's label from that relation (its name is its choice).
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    // This needs a pass of its own because a label may follow its control in the template. The
    // QLabel cast below holds since LabelOf returns only static text controls, which MakeStatic
    // builds. If two controls pick the same label, the later one becomes its buddy.
    if (HasOwnText(window.controls[i].kind) || window.controls[i].name) continue;
    if (const int label = LabelOf(window, i); label >= 0)
      static_cast<QLabel*>(built->controls_[static_cast<std::size_t>(label)])->setBuddy(built->controls_[i]);
  }
  return built;
}

}  // namespace corvane::ui
