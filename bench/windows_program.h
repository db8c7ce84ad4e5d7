#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// ZORNIVEX for Windows, running under Wine in the receivers' prefix, used as its user does: the
// line in its composed-line box, a click on Send. tools/bench starts it and clicks OK on its
// notice before the benchmark begins, as it is running when its user clicks.
class WindowsProgram {
 public:
  // windowText: the Windows tool that puts a text into a box of another program's window; log:
  // where the program's log goes.
  WindowsProgram(std::filesystem::path runInWine, std::filesystem::path windowText,
                 std::filesystem::path log, std::filesystem::path workDir);

  // Puts the line (in the keystroke notation, as the box shows it) into the composed line and
  // brings the program's window forward with the pointer on Send; empty when it is ready for the
  // click, else what went wrong.
  std::string prepare(std::u16string_view composedLine);

  // The click on Send, where prepare() put the pointer; false when xdotool could not click.
  bool click();

  // After the send: what the program's log said of it ("zornivex.delivery: sent a line of ..."
  // or "... the send of a line ... failed ..."), empty when it said nothing; and a message it
  // showed, closed again so that the next send finds the window as before.
  struct Outcome {
    std::string logged;
    std::string message;
  };
  Outcome outcome();

 private:
  std::string loggedSince(std::uintmax_t offset) const;

  std::filesystem::path runInWine_;
  std::filesystem::path windowText_;
  std::filesystem::path log_;
  std::uintmax_t logOffset_ = 0;  // where this send's lines of the log begin
  std::filesystem::path workDir_;
  std::string window_;  // the main window's X window id, as xdotool prints it
  std::string frame_;   // the window manager's frame around it, as xwininfo prints it
};

// Whether the Windows program's log line for a send says that it sent the line.
inline bool saysSent(const std::string& logged) {
  return logged.starts_with("zornivex.delivery: sent a line");
}
