// The baseline of the start-up benchmark: a bare Qt Widgets program, linked against nothing
// but Qt, that shows one dialog like the login dialog, prints "shown" once the dialog's
// window is exposed, and ends.
#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ExposeProbe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Login");
  auto* layout = new QFormLayout(&dialog);
  for (const char* label : {"User Name", "Password", "Data Server", "Data Server Port"})
    layout->addRow(label, new QLineEdit(&dialog));
  layout->addRow(new QPushButton("Ok", &dialog), new QPushButton("Cancel", &dialog));
  return ds::bench::ShowAndWait(dialog);
}
