// One Qt application for the whole test binary, on the offscreen platform, so the tests
// need no display (test discovery runs the binary without the test environment).
#include <gtest/gtest.h>

#include <QtGlobal>

#include "platform/ui/QtApplication.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  ds::TQtApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
