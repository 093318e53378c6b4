// The about box on the offscreen platform: built from its template with the
// program title in its first line, closed by OK, Enter, Escape and the close
// box, and opened modally from the main window's Help menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "tests/ui/ui_test_support.h"
#include "ui/about_box.h"
#include "ui/about_box_template.h"
#include "ui/dialogkit/control_text.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"
#include "ui/program_title.h"

namespace corvane::ui {
namespace {

using testing::WhenModalOpens;

std::string TextOf(const AboutBox& about, int id) { return ControlText(about.Control(id)); }

TEST(AboutBoxTest, ShowsTheProgramTitleInItsFirstLineAndTheMakersLines) {
  AboutBox about;
  EXPECT_EQ(about.Title(), ProgramTitle);
  about.Create();
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_EQ(about.windowTitle(), "About Corvane");
  EXPECT_EQ(TextOf(about, kAboutTitle), ProgramTitle);
  for (const ControlTemplate& control : kAboutBoxTemplate.controls) {
    if (control.id == kAboutTitle || control.id == kAboutOk) continue;
    SCOPED_TRACE(control.id);
    EXPECT_FALSE(std::string(control.text).empty());
    EXPECT_EQ(TextOf(about, control.id), control.text);
  }
  // OK is the default button and has the focus; no minimise button.
  EXPECT_EQ(about.Window().DefaultButton(), about.Control(kAboutOk));
  EXPECT_EQ(about.focusWidget(), about.Control(kAboutOk));
  EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(AboutBoxTest, OkEnterEscapeAndTheCloseBoxCloseIt) {
  enum class Close { OkClicked, Enter, Escape, CloseBox };
  struct CloseCase {
    const char* what;
    Close how;
    int result;
  };
  const CloseCase cases[] = {
      {"OK clicked", Close::OkClicked, QDialog::Accepted},
      {"Enter", Close::Enter, QDialog::Accepted},
      {"Escape", Close::Escape, QDialog::Rejected},
      {"close box", Close::CloseBox, QDialog::Rejected},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    AboutBox about;
    about.Create();
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The OK command takes the line's text into the member; Cancel does not.
    qobject_cast<QLabel*>(about.Control(kAboutTitle))->setText("changed on screen");
    switch (c.how) {
      case Close::OkClicked:
        QTest::mouseClick(about.Control(kAboutOk), Qt::LeftButton);
        break;
      case Close::Enter:
        QTest::keyClick(&about, Qt::Key_Return);
        break;
      case Close::Escape:
        QTest::keyClick(&about, Qt::Key_Escape);
        break;
      case Close::CloseBox:
        about.close();
        break;
    }
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), c.result);
    EXPECT_EQ(about.Title(), c.result == QDialog::Accepted ? "changed on screen" : ProgramTitle);
  }
}

TEST(AboutBoxTest, HelpAboutOpensItModallyOverTheMainWindow) {
  testing::TestSession session;
  MainWindow main(session);
  main.Create();
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    auto opened = std::make_shared<bool>(false);
    bool modal = false;
    std::string firstLine;
    WhenModalOpens<AboutBox>(
        [&](AboutBox& about) {
          modal = about.isModal();
          firstLine = TextOf(about, kAboutTitle);
          // Changed here, but not kept: the next opening is a new box.
          SetControlText(about.Control(kAboutTitle), "changed");
          QTest::mouseClick(about.Control(kAboutOk), Qt::LeftButton);
        },
        opened);
    main.Window().Command(kCommandAbout)->trigger();
    ASSERT_TRUE(*opened);
    EXPECT_TRUE(modal);
    EXPECT_EQ(firstLine, ProgramTitle);
  }
  EXPECT_TRUE(main.isVisible());
}

}  // namespace
}  // namespace corvane::ui
