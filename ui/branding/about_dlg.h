#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <map>

namespace corvane {

// The about box: the program's title and three lines about its maker, modal, closed
// with OK, Escape or the close box. Its controls come from the window template
// (about_template.h) through the program's template builder, which hands them over
// with AttachControls, gives the default button Enter and routes each push
// button's click to OnCommand with the button's id.
class AboutDlg : public QDialog {
  Q_OBJECT

 public:
  // `programTitle` is the program's title, the same text the main window's title line shows.
  explicit AboutDlg(QString programTitle, QWidget* parent = nullptr);

  // The template's controls, by id.
  void AttachControls(std::map<int, QWidget*> controls);

  // The exchange table, control to member and member to control.
  void ControlsToMembers();
  void MembersToControls();

  // A command from a control (its id) or the window (2: Escape, the close box),
  // carried out by the event table; commands not in the table do nothing.
  void OnCommand(int id);

  QString m_title;  // bound to the first line

 private:
  void OnOk();
  void DoNothing() {}

  QWidget* Control(int id) const;

  enum class Binding { kText };
  struct ExchangeRow {
    int control;
    Binding kind;
    QString AboutDlg::*member;
  };
  struct EventRow {
    int command;
    void (AboutDlg::*operation)();
  };
  static const std::array<ExchangeRow, 1> kExchangeTable;
  static const std::array<EventRow, 4> kEventTable;

  std::map<int, QWidget*> m_controls;
};

}  // namespace corvane
