// The on-screen dialog service: each box has the caption, icon, text and buttons it should,
// and its answer comes back. The box is answered by a call queued before it opens, which its
// own modal loop runs (no timers, no sleeps).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <functional>

#include "TestDataSets.h"
#include "platform/db/ReconcileDataSet.h"
#include "platform/db/ReconcileError.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/ReconcileErrorForm.h"

namespace ds {
namespace {

// Runs answer on the modal dialog once the next modal loop is running. A dialog the answer
// leaves open (or one that cannot be found) is closed, so a failing test cannot hang.
void AnswerNextModal(std::function<void(QWidget&)> answer) {
  // The queued connection makes this call return at once; the lambda waits in the event queue
  // until the box under test spins its own loop. So it has to be called before the blocking call,
  // and whatever the answer captures by reference must live until that call returns.
  QMetaObject::invokeMethod(qApp, [answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) answer(*modal);
    else ADD_FAILURE() << "no modal dialog is up";
    // An ASSERT that fails inside the answer returns from that lambda alone and leaves the box up.
    // This sweep then records the failure and closes the box, which ends the loop the test is
    // blocked in.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->isModal()) {
        ADD_FAILURE() << "dialog left open: " << window->windowTitle().toStdString();
        window->close();
      }
    }
  }, Qt::QueuedConnection);
}

// Copies of what the box showed, taken while it was up, so the checks can run after the service
// call has returned without touching the box.
struct TBoxSeen {
  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int Buttons = 0;
};

// The result keeps a reference to seen, which must outlive the modal call, and its own copy of
// press. That button has to be one the box really has, because QMessageBox::button gives null for
// one it lacks.
std::function<void(QWidget&)> Inspect(TBoxSeen& seen, QMessageBox::StandardButton press) {
  return [&seen, press](QWidget& widget) {
    auto* box = qobject_cast<QMessageBox*>(&widget);
    ASSERT_NE(box, nullptr);
    // Noted before the click, since the click ends the box. The assignment replaces each field, so
    // one TBoxSeen can serve several boxes in turn.
    seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
    box->button(press)->click();
  };
}

class QtDialogService : public ::testing::Test {
 protected:
  // The title set here is the caption expected from the calls that are given none, such as
  // ShowMessage. FArgc is declared ahead of FApp because members are initialised in declaration
  // order and FApp's constructor takes it.
  QtDialogService() : FApp(FArgc, nullptr) { FApp.SetTitle("Data Server Client"); }
  int FArgc = 0;
  TApplication FApp;
  TQtDialogService FService;
};

TEST_F(QtDialogService, ErrorBoxesShowTheirTextWithAnErrorIconAndOneOk) {
  TBoxSeen seen;
  AnswerNextModal(Inspect(seen, QMessageBox::Ok));
  FService.ShowException(FApp.Title(), "User Name field is required.");
  EXPECT_EQ(seen.Caption, "Data Server Client");
  EXPECT_EQ(seen.Text, "User Name field is required.");
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  EXPECT_EQ(seen.Buttons, 1);

  // Each queued answer serves one box, so a new one is queued ahead of every call that opens
  // another.
  AnswerNextModal(Inspect(seen, QMessageBox::Ok));
  FService.MessageDlgError("'abc' is not a valid integer value");
  EXPECT_EQ(seen.Text, "'abc' is not a valid integer value");
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  EXPECT_EQ(seen.Buttons, 1);

  AnswerNextModal(Inspect(seen, QMessageBox::Ok));
  FService.ShowMessage("Backup failed");
  EXPECT_EQ(seen.Caption, "Data Server Client");
  EXPECT_EQ(seen.Buttons, 1);
}

TEST_F(QtDialogService, ConfirmDeleteIsYesOrNo) {
  TBoxSeen seen;
  AnswerNextModal(Inspect(seen, QMessageBox::No));
  EXPECT_FALSE(FService.ConfirmDelete("Delete record?"));
  EXPECT_EQ(seen.Text, "Delete record?");
  EXPECT_EQ(seen.Buttons, 2);
  // The same question is answered the other way, so a fixed return value could not pass both
  // checks.
  AnswerNextModal(Inspect(seen, QMessageBox::Yes));
  EXPECT_TRUE(FService.ConfirmDelete("Delete record?"));
}

TEST_F(QtDialogService, InputBoxGivesTheEditedTextOrTheDefaultWhenCancelled) {
  QString shownDefault;
  AnswerNextModal([&shownDefault](QWidget& widget) {
    auto& input = dynamic_cast<QInputDialog&>(widget);
    shownDefault = input.textValue();
    input.setTextValue(" other.bak ");
    input.accept();
  });
  // The spaces at both ends come back as typed: the text is not trimmed.
  EXPECT_EQ(FService.InputBox("Database backup", "Backup file name", "mybackup.bak"), " other.bak ");
  EXPECT_EQ(shownDefault, "mybackup.bak");

  AnswerNextModal([](QWidget& widget) {
    auto& input = dynamic_cast<QInputDialog&>(widget);
    // The text is changed before the rejection to tell the default from the field's content:
    // returning what the field holds would give "typed, then cancelled" instead of "mybackup.bak".
    input.setTextValue("typed, then cancelled");
    input.reject();
  });
  EXPECT_EQ(FService.InputBox("Database backup", "Backup file name", "mybackup.bak"), "mybackup.bak");
}

TEST_F(QtDialogService, EveryBoxShowsItsTextAsPlainTextNeverAsMarkup) {
  const std::string markup = "Host a<b>c</b> & <i>d</i>";
  // The label a user reads, whatever kind of box it is in.
  auto shownAsPlainText = [&](QWidget& widget) {
    // Labels with other texts are skipped below, so without this flag a box that altered the text,
    // or showed it in no label, would pass with nothing checked.
    bool found = false;
    for (QLabel* label : widget.findChildren<QLabel*>()) {
      if (label->text().toStdString() != markup) continue;
      found = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << widget.metaObject()->className();
    }
    EXPECT_TRUE(found) << "no label shows the text as given";
  };
  // Which answer closes the box does not matter here, as the results are ignored. A message box is
  // left through its escape button, or its first button if it has none; other dialogs are
  // rejected.
  auto closeBox = [](QWidget& widget) {
    if (auto* box = qobject_cast<QMessageBox*>(&widget))
      return (box->escapeButton() ? box->escapeButton() : box->buttons().front())->click();
    dynamic_cast<QDialog&>(widget).reject();
  };
  auto jobs = test::MakeJobs(1);
  TReconcileDataSet change(*jobs);
  // The lists are the old, new and current values in field order. An empty TVariant stands for a
  // field with no value on that side, so here just the name changes, and the empty last list means
  // no conflicting values.
  change.SetChange({1, "Job 1", "Does 1", TVariant::Null()}, {TVariant(), "Mine", TVariant(), TVariant()}, {});
  const std::function<void()> shows[] = {
      [&] { FService.ShowMessage(markup); },
      [&] { FService.MessageDlgError(markup); },
      [&] { FService.ShowException(FApp.Title(), markup); },
      [&] { FService.ConfirmDelete(markup); },
      [&] { FService.AskUnappliedChanges(markup); },
      [&] { FService.AskKeptChanges(markup); },
      [&] { FService.InputBox("Caption", markup, "default"); },
      [&] { FService.ReconcileError(change, EReconcileError(markup, ""), TUpdateKind::ukModify); },
  };
  // The trace number is the position in shows: 0 is ShowMessage, 6 is InputBox and 7 is the
  // reconcile form.
  int kind = 0;
  for (const auto& show : shows) {
    SCOPED_TRACE(kind++);
    AnswerNextModal([&](QWidget& widget) {
      shownAsPlainText(widget);
      closeBox(widget);
    });
    show();
  }
}

// Answers the next box by pressing the button of that text (Esc when null), noting the
// box's caption and buttons.
void PressOnNextBox(const char* text, QString& caption, QStringList& buttons) {
  // The button texts are appended and never cleared, so the caller needs a new list for each box.
  // Both outputs are held by reference and must live until the box has closed.
  AnswerNextModal([&caption, &buttons, text](QWidget& widget) {
    auto& box = dynamic_cast<QMessageBox&>(widget);
    caption = box.windowTitle();
    QAbstractButton* press = nullptr;
    for (QAbstractButton* button : box.buttons()) {
      buttons << button->text();
      if (text && button->text() == text) press = button;
    }
    // A text that matches no button also ends in Esc, so the box closes either way. A missing
    // "Apply" then shows up as the wrong choice, while a missing "Stay", which Esc would answer
    // alike, is caught by the comparison of the button list.
    if (press) {
      press->click();
    } else {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&box, &esc);
    }
  });
}

TEST_F(QtDialogService, UnappliedChangesOfferApplyDiscardAndStay) {
  struct TCase {
    const char* Button;
    TUnappliedChoice Choice;
  };
  const TCase cases[] = {{"Apply", TUnappliedChoice::Apply},
                         {"Discard", TUnappliedChoice::Discard},
                         {"Stay", TUnappliedChoice::Stay},
                         {nullptr, TUnappliedChoice::Stay}};  // Esc
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button ? c.Button : "Esc");
    QStringList buttons;
    QString caption;
    PressOnNextBox(c.Button, caption, buttons);
    EXPECT_EQ(FService.AskUnappliedChanges("Unapplied changes"), c.Choice);
    // QMessageBox arranges its buttons by the platform's style, so the list is sorted and compared
    // with an alphabetical one.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Apply", "Discard", "Stay"}));
    EXPECT_EQ(caption, "Data Server Client");
  }
}

TEST_F(QtDialogService, KeptChangesOfferApplyKeepForLaterAndDiscardWithEscapeKeeping) {
  struct TCase {
    const char* Button;
    TKeptChoice Choice;
  };
  const TCase cases[] = {{"Apply", TKeptChoice::Apply},
                         {"Keep for later", TKeptChoice::Keep},
                         {"Discard", TKeptChoice::Discard},
                         {nullptr, TKeptChoice::Keep}};  // Esc
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button ? c.Button : "Esc");
    QStringList buttons;
    QString caption;
    PressOnNextBox(c.Button, caption, buttons);
    EXPECT_EQ(FService.AskKeptChanges("2 unapplied changes from 2027-01-04 were kept."), c.Choice);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Apply", "Discard", "Keep for later"}));
    EXPECT_EQ(caption, "Data Server Client");
  }
}

TEST_F(QtDialogService, ShowModalReturnsTheResultAndRejectionAsCancel) {
  QDialog dialog;
  AnswerNextModal([](QWidget& widget) { static_cast<QDialog&>(widget).done(mrOk); });
  EXPECT_EQ(FService.ShowModal(dialog), mrOk);
  // Closing a QDialog rejects it, which the service must report as mrCancel. The dialog is the one
  // that ended with mrOk just before, so a result left over from the first run would fail here.
  AnswerNextModal([](QWidget& widget) { widget.close(); });
  EXPECT_EQ(FService.ShowModal(dialog), mrCancel);
}

TEST_F(QtDialogService, ReconcileErrorShowsTheFormAndReturnsItsAction) {
  auto jobs = test::MakeJobs(1);
  TReconcileDataSet change(*jobs);
  change.SetChange({1, "Job 1", "Does 1", TVariant::Null()}, {TVariant(), "Mine", TVariant(), TVariant()}, {});
  QString caption;
  AnswerNextModal([&caption](QWidget& widget) {
    auto& form = dynamic_cast<TReconcileErrorForm&>(widget);
    caption = form.windowTitle();
    // raCancel is picked because the form starts on raSkip: a choice that got lost on the way back
    // would return raSkip.
    form.ChooseAction(TReconcileAction::raCancel);
    form.OkButton()->click();
  });
  EXPECT_EQ(FService.ReconcileError(change, EReconcileError("Refused", ""), TUpdateKind::ukModify),
            TReconcileAction::raCancel);
  EXPECT_EQ(caption, "Update Error - CDSJobs");
}

}  // namespace
}  // namespace ds
