// One Qt application for the whole test program, made before the first test runs.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/QtApplication.h"

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gui_shell_tests";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<ds::TQtApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<ds::TQtApplication> FApp;
};

const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
