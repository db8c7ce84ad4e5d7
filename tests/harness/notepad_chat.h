#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "virtual_desktop.h"

// Wine's own notepad as the chat, a program we did not write, with its own dialogs: opened on a
// file named as the chat, so that its window is titled "VPlaces - Notepad", a title the chat's
// "VPlaces" fits.
struct NotepadDialog {
  std::string name;
  std::vector<std::string> keys;  // what a user presses to open it
  std::string title;              // the title of the dialog's window
};

class NotepadChat {
 public:
  NotepadChat(VirtualDesktop& desktop, const std::string& name, const std::string& draft)
      : desktop_(desktop), title_(name + " - Notepad") {
    const auto file = desktop.tempDir() / name;
    std::ofstream(file, std::ios::binary) << draft;
    pid_ = desktop.spawn({RUN_IN_WINE, "notepad", "Z:" + file.string()}, {{"LC_ALL", "C.UTF-8"}});
    window_ = desktop.waitForWindow(title_, VirtualDesktop::kPatience, pid_);
    if (window_ && !desktop.focus(window_)) window_ = 0;
  }

  // 0 when notepad did not come; then whyNot() says what became of it.
  VirtualDesktop::WindowId window() const { return window_; }
  std::string whyNot() { return desktop_.whatBecameOf(pid_); }

  // Opens the dialog as a user does, with notepad's menu keys, and waits for its window.
  bool open(const NotepadDialog& dialog) {
    for (const std::string& key : dialog.keys) desktop_.run({"xdotool", "key", key});
    return desktop_.waitForWindow(dialog.title) != 0;
  }

  // The texts of notepad's box and of the dialog's boxes, to see that none took a key.
  std::string boxes(const NotepadDialog& dialog) {
    return text(title_) + "in the dialog:\n" + text(dialog.title);
  }

 private:
  std::string text(const std::string& title) {
    return desktop_.run({"env", "LC_ALL=C.UTF-8", RUN_IN_WINE, WINDOW_TEXT, "--texts", title});
  }

  VirtualDesktop& desktop_;
  std::string title_;
  pid_t pid_ = -1;
  VirtualDesktop::WindowId window_ = 0;
};

// The dialogs of notepad's that the tests open: a modal one with no box, and Save As, whose file
// name box would take the keys and whose Enter would save.
inline const std::vector<NotepadDialog> kNotepadDialogs = {
    {"about", {"alt+h", "a"}, "About Notepad"},
    {"save_as", {"alt+f", "a"}, "Save As"},
};
