// One Qt application for the whole test program, made before the first test runs. The
// client's settings files and kept changes are looked for in a folder of the program's own, so
// neither the machine's nor the user's files (nor another test program) change what the tests see.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "platform/ui/QtApplication.h"

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FSettings = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, FSettings->filePath("system"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettings->filePath("user"));
    // Unapplied changes the client keeps go there too, not into the user's data folder.
    ::setenv("XDG_DATA_HOME", FSettings->filePath("data").toLocal8Bit().constData(), 1);
    static int argc = 1;
    static char name[] = "gui_shell_tests";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<ds::TQtApplication>(argc, argv);
  }
  void TearDown() override {
    FApp.reset();
    FSettings.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> FSettings;
  std::unique_ptr<ds::TQtApplication> FApp;
};

const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
