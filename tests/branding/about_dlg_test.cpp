// The about box's model over its exchange and event tables. The controls are plain
// widgets holding the template's texts, handed over as the template builder hands
// them over; where they sit is the builder's business and not checked here.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <map>

#include "ui/branding/about_dlg.h"
#include "ui/branding/about_template.h"

namespace {

const QString kProgramTitle = "VX300 Corvane V1.1.1";

// The labels and button are children of the dialog and die with it, so the raw pointers kept here
// must not be used after the fixture is gone. The click handler captures this, so the fixture has
// to stay at the address where it was built.
struct AboutFixture {
  AboutFixture() : dialog(kProgramTitle) {
    std::map<int, QWidget*> controls;
    for (const auto& row : corvane::about_box::kTemplate.controls) {
      QWidget* control = nullptr;
      if (row.kind == corvane::about_box::ControlKind::kDefaultPushButton) {
        auto* button = new QPushButton(row.text, &dialog);
        // The id is copied into the handler because row is gone once the loop moves on. A click
        // thus reaches OnCommand with the button's own template id.
        QObject::connect(button, &QPushButton::clicked,
                         [this, id = row.id] { dialog.OnCommand(id); });
        control = button;
      } else {
        control = new QLabel(row.text, &dialog);
      }
      controls[row.id] = control;
    }
    // The controls must be attached before MembersToControls runs, since that call writes the
    // title into the label.
    dialog.AttachControls(controls);
    // The casts are unchecked: they hold only while the template gives these four ids label rows
    // and id 1 the default button. An id absent from the template would yield a null pointer here.
    labels = {{1032, static_cast<QLabel*>(controls[1032])},
              {1034, static_cast<QLabel*>(controls[1034])},
              {1035, static_cast<QLabel*>(controls[1035])},
              {1036, static_cast<QLabel*>(controls[1036])}};
    ok = static_cast<QPushButton*>(controls[1]);
    dialog.MembersToControls();  // the dialog's own initialisation
  }

  corvane::AboutDlg dialog;
  std::map<int, QLabel*> labels;
  QPushButton* ok = nullptr;
};

}  // namespace

// Each slot builds its own fixture, so a closed dialog or a changed title does not carry over into
// the next test.
class AboutDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void firstLineShowsTheProgramTitleNotTheTemplateText() {
    AboutFixture about;
    QCOMPARE(about.dialog.m_title, kProgramTitle);
    QCOMPARE(about.labels[1032]->text(), kProgramTitle);
    for (int id : {1034, 1035, 1036}) QVERIFY(!about.labels[id]->text().isEmpty());
  }

  void okTakesTheTextIntoTheMemberAndCloses() {
    AboutFixture about;
    about.dialog.open();
    // The label now differs from m_title, so the last comparison can hold only if OK copied the
    // control's text back.
    about.labels[1032]->setText("changed on screen");
    QTest::mouseClick(about.ok, Qt::LeftButton);
    QCOMPARE(about.dialog.result(), int(QDialog::Accepted));
    QVERIFY(!about.dialog.isVisible());
    QCOMPARE(about.dialog.m_title, QString("changed on screen"));
  }

  void escapeAndCloseBoxCloseAsCancel_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close box") << false;
  }
  void escapeAndCloseBoxCloseAsCancel() {
    QFETCH(bool, escape);
    AboutFixture about;
    about.dialog.open();
    QVERIFY(about.dialog.isVisible());
    if (escape) {
      QTest::keyClick(&about.dialog, Qt::Key_Escape);
    } else {
      about.dialog.close();
    }
    QVERIFY(!about.dialog.isVisible());
    QCOMPARE(about.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(about.dialog.m_title, kProgramTitle);
  }

  void linesSendNoCommandThatDoesAnything() {
    AboutFixture about;
    about.dialog.open();
    for (int id : {1032, 1034, 1035, 1036}) about.dialog.OnCommand(id);
    QVERIFY(about.dialog.isVisible());
    // Command 2 arrives here without any button behind it and must still close the dialog as a
    // cancel.
    about.dialog.OnCommand(2);
    QVERIFY(!about.dialog.isVisible());
    QCOMPARE(about.dialog.result(), int(QDialog::Rejected));
  }
};

QTEST_MAIN(AboutDlgTest)
#include "about_dlg_test.moc"
