#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/types.h>

#include "frm_main_texts.h"
#include "glyph_table.h"
#include "key_string.h"
#include "text_encoding.h"
#include "virtual_desktop.h"

// Drives a real ZORNIVEX program (the Linux one or the Windows one under Wine) on a virtual
// desktop as a person would: with xdotool, by the window titles and the controls' places, which
// both programs share.

// The notice's title and the failure messages' is the product name (kProductName).
inline const std::string kMainWindowTitle = kMainWindowCaption;

// Points inside the controls, relative to the window's client area.
inline constexpr int kText1[] = {96, 40};
inline constexpr int kText3[] = {130, 88};
inline constexpr int kCmdButton[] = {228, 44};

// What the chat window receives for characters typed into the input box: their glyph strings,
// with the brace forms read as the characters they stand for.
inline std::string receivedFor(const std::u16string& typed) {
  KeyString composed;
  for (const char16_t c : typed) composed += *GlyphTable::lookup(std::u16string_view(&c, 1));
  std::u16string plain;
  for (const KeyAction& action : readKeyString(composed).actions) {
    plain += static_cast<char16_t>(std::get<char32_t>(action.key));
  }
  return toUtf8(plain);
}

class ProgramDriver {
 public:
  using WindowId = VirtualDesktop::WindowId;

  // The command that starts the program, its environment, and how long its notice may take.
  ProgramDriver(VirtualDesktop& desktop, std::vector<std::string> command,
                VirtualDesktop::Environment environment, std::chrono::seconds startTimeout)
      : desktop_(desktop),
        command_(std::move(command)),
        environment_(std::move(environment)),
        startTimeout_(startTimeout) {}

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    desktop_.run(arguments);
  }

  void clickAt(WindowId window, const int (&point)[2]) {
    xdotool({"mousemove", "--window", std::to_string(window), std::to_string(point[0]),
             std::to_string(point[1]), "click", "1"});
  }

  // Starts the program and waits for its notice.
  WindowId startProgram() {
    pid_ = desktop_.spawn(command_, environment_);
    return desktop_.waitForWindow(kProductName, startTimeout_);
  }

  // The process the last startProgram started, to signal it.
  pid_t pid() const { return pid_; }

  // Dismisses a message box with Enter, as its OK button is the default.
  void dismiss(WindowId box) {
    ASSERT_TRUE(desktop_.focus(box));
    xdotool({"key", "Return"});
  }

  // Starts the program, dismisses the notice and returns the main window.
  WindowId startAndDismissNotice() {
    const WindowId notice = startProgram();
    EXPECT_NE(notice, 0u) << "the notice did not appear";
    dismiss(notice);
    return desktop_.waitForWindow(kMainWindowTitle);
  }

  void typeIntoText1(WindowId window, const std::string& text) {
    clickAt(window, kText1);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "30", "--", text});
  }

  // Edits the composed line by hand into one the keystroke notation cannot read: an unclosed "{".
  void breakComposedLine(WindowId window) {
    clickAt(window, kText3);
    xdotool({"key", "End"});
    xdotool({"type", "--", "{x"});
  }

  // Takes that hand edit back.
  void mendComposedLine(WindowId window) {
    clickAt(window, kText3);
    xdotool({"key", "End", "BackSpace", "BackSpace"});
  }

  // Waits for a message box of the program to open over the main window.
  WindowId waitForMessage() {
    using namespace std::chrono_literals;
    for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      if (const auto boxes = desktop_.windowsTitled(kProductName); !boxes.empty()) {
        return boxes.front();
      }
    }
    return 0;
  }

 private:
  VirtualDesktop& desktop_;
  std::vector<std::string> command_;
  VirtualDesktop::Environment environment_;
  std::chrono::seconds startTimeout_;
  pid_t pid_ = -1;
};
