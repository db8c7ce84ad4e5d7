#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"

// A private X server with openbox, Windows receivers under Wine on it, and the Win32 delivery run
// by its command-line driver on the same display, so in the same Wine prefix as the receivers.
enum class WineControl { Edit, RichEdit };

inline const char* controlName(WineControl control) {
  return control == WineControl::Edit ? "edit" : "richedit";
}

// One call of the driver: its Result as the driver printed it.
struct Outcome {
  bool ok = false;
  std::string kind;
  std::size_t keysTyped = 0;
  std::string message;
};

class WineDesktop {
 public:
  WineDesktop() : desktop_({.windowManager = true}) {}

  VirtualDesktop& desktop() { return desktop_; }

  // Starts a receiver (with the receiver's options for an unusual chat: --close-on-enter, say) and
  // waits until it takes keys: its window is there and Wine has made it its active window. window
  // is 0 when it did not get there.
  Receiver startReceiver(const std::string& title, WineControl control, const std::string& file,
                         const std::vector<std::string>& options = {}) {
    Receiver receiver;
    receiver.output = desktop_.tempDir() / file;
    receiver.activations = receiver.output.string() + ".activations";
    { std::ofstream create(receiver.output); }
    std::vector<std::string> argv{WINE_RECEIVER, title, receiver.output.string(), "--activations",
                                  receiver.activations.string()};
    if (control == WineControl::RichEdit) argv.push_back("--richedit");
    argv.insert(argv.end(), options.begin(), options.end());
    // The first program on a display creates its Wine prefix first, which takes seconds.
    receiver.pid = desktop_.spawn(argv, {{"LC_ALL", "C.UTF-8"}});
    return awaitReceiver(desktop_, receiver, title);
  }

  // Keys for --send-file: written to a file, so that no command line comes between them and the
  // driver.
  std::string keysFile(const std::u16string& keys, const std::string& name = "keys.txt") {
    const auto path = desktop_.tempDir() / name;
    std::ofstream(path, std::ios::binary) << toUtf8(keys);
    return path.string();
  }

  // Runs the driver with the options, one Outcome per call.
  std::vector<Outcome> drive(const std::vector<std::string>& options) {
    // Wine reads the command line in the locale's character set.
    std::vector<std::string> argv{"env", "LC_ALL=C.UTF-8", RUN_IN_WINE, DELIVERY_DRIVER};
    argv.insert(argv.end(), options.begin(), options.end());
    std::istringstream lines(desktop_.run(argv));
    std::vector<Outcome> outcomes;
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with('\r')) line.pop_back();
      Outcome outcome;
      if (line == "ok") {
        outcome.ok = true;
      } else {
        std::istringstream fields(line);
        std::string failed;
        fields >> failed >> outcome.kind >> outcome.keysTyped;
        std::getline(fields >> std::ws, outcome.message);
        for (std::size_t at; (at = outcome.message.find("\\n")) != std::string::npos;)
          outcome.message.replace(at, 2, "\n");
      }
      outcomes.push_back(outcome);
    }
    return outcomes;
  }

 private:
  VirtualDesktop desktop_;
};

// Prints an outcome in a failed assertion.
inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.ok) return out << "ok";
  return out << "failed " << outcome.kind << " after " << outcome.keysTyped << ": "
             << outcome.message;
}
