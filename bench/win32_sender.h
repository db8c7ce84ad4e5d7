#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The Windows program's delivery, run under Wine in the receiver's prefix by its command-line
// driver (tests/delivery/win32/delivery_driver.cpp). The driver starts and waits for go() before
// it brings the window forward and types, so that the benchmark times what a click does in the
// running Windows program, not the start of a program under Wine.
class Win32Sender {
 public:
  Win32Sender(std::filesystem::path runInWine, std::filesystem::path driver,
              std::filesystem::path workDir);

  // Starts the driver for a send of the keys into the window with the title. Empty when it is
  // ready to type, else what went wrong.
  std::string start(const std::string& title, std::u16string_view keys);

  // Lets the started driver bring the window forward and type.
  void go();

  // What the driver reported for its send: empty when it succeeded.
  std::string outcome();

 private:
  std::filesystem::path runInWine_;
  std::filesystem::path driver_;
  std::filesystem::path workDir_;
};
