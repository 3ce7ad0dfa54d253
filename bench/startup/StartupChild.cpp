/*
 * Supplies two timed start-ups: one that only prints a line and one that builds a login-like
 * dialog from the platform widgets, then leaves the reporting and the event loop to ShowAndWait.
 */
#include "StartupChild.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "ExposeProbe.h"
#include "platform/ui/Application.h"
#include "platform/ui/BalloonHint.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/ImageList.h"

namespace ds::bench {
namespace {

void AddRows(QDialog& dialog, QFormLayout& layout, const std::function<QLineEdit*()>& makeEdit) {
  for (const char* label : {"User Name", "Password", "Data Server", "Data Server Port"})
    layout.addRow(label, makeEdit());
  layout.addRow(new QPushButton("Ok", &dialog), new QPushButton("Cancel", &dialog));
}

}  // namespace

int RunEmptyProcess() {
  // Needs no flush, since stdout is flushed when the process exits normally.
  std::fputs("shown\n", stdout);
  return 0;
}

int RunPlatformDialog(int argc, char** argv) {
  // Qt needs the application object before any pixmap or widget. The images and the hint are
  // declared ahead of the dialog, so they outlive the widgets that use them.
  TApplication app(argc, argv);
  TImageList images(16, 16);
  QPixmap cross(16, 16);
  cross.fill(Qt::red);
  // Gives indexes 0 to 10, which covers the index 6 used by the edits.
  for (int i = 0; i < 11; ++i) images.Add(cross);
  TBalloonHint hint;
  QDialog dialog;
  dialog.setWindowTitle("Login");
  auto* layout = new QFormLayout(&dialog);
  AddRows(dialog, *layout, [&dialog, &images] {
    auto* edit = new TButtonedEdit(&dialog);
    edit->SetImages(&images);
    edit->SetRightButtonImageIndex(6);
    edit->SetRightButtonVisible(true);
    return edit;
  });
  // Finds the buttons AddRows has just made, so it must come after that call.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    button->setToolTip("Title|Description|0");
    hint.Attach(button);
  }
  return ShowAndWait(dialog);
}

}  // namespace ds::bench
