#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <memory>

// Widgets need a QApplication; it is made when the tests run, not when CTest lists them, so that
// listing needs no platform plugin.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  QtApplicationEnvironment(int& argc, char** argv) : argc_(argc), argv_(argv) {}
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int& argc_;
  char** argv_;
  std::unique_ptr<QApplication> app_;
};
