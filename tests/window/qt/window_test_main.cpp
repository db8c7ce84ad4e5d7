/*
 * Registers the QApplication environment, which GoogleTest then owns, before the tests run.
 */
#include "qt_application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
