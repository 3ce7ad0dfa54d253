// The recording dialog service: queued answers, recorded calls, modal dialogs worked through
// their own widgets, and the global accessor.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include "platform/sys/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtDialogService.h"
#include "DialogCallPrinter.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

// A dialog with OK (result 1) and Cancel (result 2), as the login dialog has.
class TOkCancelDialog : public QDialog {
 public:
  // The buttons are children of the dialog, which therefore deletes them. Each one ends the dialog
  // through done(), which hides it and sets the result code that ShowModal is expected to return.
  // The window title is what the recorder stores as the caption.
  TOkCancelDialog() {
    setWindowTitle("Login");
    Ok = new QPushButton("Ok", this);
    Cancel = new QPushButton("Cancel", this);
    connect(Ok, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  }
  QPushButton* Ok;
  QPushButton* Cancel;
  // Set from inside a queued answer, to prove that the answer runs while the dialog is on screen.
  bool ShownWhenAnswered = false;
};

TEST(RecordingDialogService, FreeFunctionsGoThroughTheServiceInUseAndAreRecorded) {
  int argc = 0;
  TApplication app(argc, nullptr);
  app.SetTitle("App");
  TRecordingDialogService dialogs;
  TScopedDialogService scope(dialogs);
  // The first input is a typed answer; the nullopt stands for a cancelled box, for which InputBox
  // returns the default, "mybackup.bak".
  dialogs.QueueInput("backup.bak");
  dialogs.QueueInput(std::nullopt);

  ShowMessage("Hello");
  MessageDlgError("Connection refused");
  EXPECT_EQ(InputBox("Database backup", "Backup file name", "mybackup.bak"), "backup.bak");
  EXPECT_EQ(InputBox("Database backup", "Backup file name", "mybackup.bak"), "mybackup.bak");

  // The caption differs by kind: a message takes the application title, an error the fixed word
  // "Error", an input box its own first argument. The default value of an input box is not part of
  // the record.
  const std::vector<TDialogCall> expected = {
      {TDialogKind::Message, "App", "Hello"},
      {TDialogKind::Error, "Error", "Connection refused"},
      {TDialogKind::Input, "Database backup", "Backup file name"},
      {TDialogKind::Input, "Database backup", "Backup file name"},
  };
  EXPECT_EQ(dialogs.Calls(), expected);
  EXPECT_TRUE(dialogs.AllAnswersUsed());
}

TEST(RecordingDialogService, CallWithoutAQueuedAnswerIsRecordedAndRaises) {
  TRecordingDialogService dialogs;
  TOkCancelDialog dialog;
  // Nothing is queued, so each call throws, yet all three are in the list afterwards: a call is
  // recorded even when it fails for want of an answer.
  EXPECT_THROW(dialogs.InputBox("c", "p", "d"), EInvalidOperation);
  EXPECT_THROW(dialogs.ConfirmDelete("Delete record?"), EInvalidOperation);
  EXPECT_THROW(dialogs.ShowModal(dialog), EInvalidOperation);
  ASSERT_EQ(dialogs.Calls().size(), 3u);
  EXPECT_EQ(dialogs.Calls()[1].Kind, TDialogKind::ConfirmDelete);
}

TEST(RecordingDialogService, ModalAnswerWorksTheShownDialogAndRejectionGivesCancel) {
  TRecordingDialogService dialogs;
  TOkCancelDialog dialog;
  // Each handler gets a plain QDialog, so the cast holds only because this test passes nothing but
  // TOkCancelDialog to ShowModal.
  dialogs.QueueModal([](QDialog& d) {
    auto& login = static_cast<TOkCancelDialog&>(d);
    login.ShownWhenAnswered = login.isVisible();
    QTest::mouseClick(login.Ok, Qt::LeftButton);
  });
  // Esc and the close box both end in QDialog::reject(), whose own code is 0. The expected
  // mrCancel shows that the service maps a rejection to the Cancel result.
  dialogs.QueueModal([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  dialogs.QueueModal([](QDialog& d) { d.close(); });
  dialogs.QueueModal([](QDialog& d) { QTest::mouseClick(static_cast<TOkCancelDialog&>(d).Cancel, Qt::LeftButton); });
  dialogs.QueueModalResult(mrOk);

  // The five calls use up the five queued entries in order, on one dialog object that is shown
  // again for each handler.
  EXPECT_EQ(dialogs.ShowModal(dialog), mrOk);
  EXPECT_TRUE(dialog.ShownWhenAnswered);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialogs.ShowModal(dialog), mrCancel);  // Esc
  EXPECT_EQ(dialogs.ShowModal(dialog), mrCancel);  // close box
  EXPECT_EQ(dialogs.ShowModal(dialog), mrCancel);  // Cancel button
  EXPECT_EQ(dialogs.ShowModal(dialog), mrOk);
  EXPECT_EQ(dialogs.Calls(TDialogKind::Modal).front().Caption, "Login");
}

TEST(RecordingDialogService, AnswerThatLeavesTheDialogOpenRaisesAndHidesIt) {
  TRecordingDialogService dialogs;
  TOkCancelDialog dialog;
  // A handler that does nothing would leave a modal dialog waiting for ever; the service must
  // raise instead, and hide the dialog before the exception gets out.
  dialogs.QueueModal([](QDialog&) {});
  EXPECT_THROW(dialogs.ShowModal(dialog), EInvalidOperation);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(RecordingDialogService, ConfirmAnswersComeInQueueOrder) {
  TRecordingDialogService dialogs;
  // Two different answers are needed here, since equal ones would pass in either order.
  dialogs.QueueConfirm(false);
  dialogs.QueueConfirm(true);
  EXPECT_FALSE(dialogs.ConfirmDelete("Delete record?"));
  EXPECT_TRUE(dialogs.ConfirmDelete("Delete record?"));
}

TEST(DialogServiceAccessor, ScopedServiceIsRestoredAndTheDefaultIsTheQtOne) {
  // The pointer form of dynamic_cast gives null for another type, so this checks the concrete
  // class of the default service.
  EXPECT_NE(dynamic_cast<TQtDialogService*>(&DialogService()), nullptr);
  TRecordingDialogService outer;
  {
    TScopedDialogService a(outer);
    TRecordingDialogService inner;
    {
      // Scopes nest like a stack: leaving this block brings back outer, and leaving the next one
      // brings back the default. Each recorder is declared before or outside its scope object, so
      // it is still alive when it is uninstalled.
      TScopedDialogService b(inner);
      EXPECT_EQ(&DialogService(), &inner);
    }
    EXPECT_EQ(&DialogService(), &outer);
  }
  EXPECT_NE(dynamic_cast<TQtDialogService*>(&DialogService()), nullptr);
}

}  // namespace
}  // namespace ds
