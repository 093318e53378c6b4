#pragma once

#include <QDialog>
#include <memory>

#include "ui/dialogkit/template_builder.h"

namespace corvane::ui {

// A modal window built from its template, with the dialog conventions every
// window built by the kit shares:
//  - Create() builds the controls, connects the event table and runs
//    InitWindow(); when that returns true the first tab stop gets the focus;
//  - Enter presses the focused push button, else the default button, else
//    gives the OK command: ControlsToMembers(), then close with Accepted;
//    Enter in a one-line text box does nothing (a multi-line one takes it as
//    a line break);
//  - Escape, the close box and reject() give the Cancel command;
//  - every close is refused while CanClose() is false, and CloseRefused() is
//    told of it with the result the close would have had.
class TemplateDialog : public QDialog {
 public:
  TemplateDialog(const WindowTemplate& window, QWidget* parent);
  ~TemplateDialog() override;

  void Create();
  // Create(), then the modal run; returns its result.
  int RunModal();

  const BuiltWindow& Window() const { return *built_; }
  QWidget* Control(int id) const { return built_ ? built_->Control(id) : nullptr; }

  virtual void ControlsToMembers() = 0;
  virtual void MembersToControls() = 0;

  // The OK command.
  void OnOk();
  void done(int result) override;

 protected:
  virtual void ConnectEventTable() {}
  // The default initialisation: InitDialog(), then true.
  virtual bool InitWindow();
  // The platform's own initialisation: the lists get the template's items
  // and AddListItems(), then MembersToControls() runs once.
  void InitDialog();
  // Items a window offers in its lists besides the template's own.
  virtual void AddListItems() {}
  virtual bool CanClose() const { return true; }
  virtual void CloseRefused(int /*result*/) {}
  // Called once at the end of Create(), when the controls exist and
  // InitWindow() has run: for what a window adds beside its template.
  virtual void Created() {}

  void keyPressEvent(QKeyEvent* event) override;

 private:
  const WindowTemplate& template_;
  std::unique_ptr<BuiltWindow> built_;
};

}  // namespace corvane::ui
