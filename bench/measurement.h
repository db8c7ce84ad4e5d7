#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "lines.h"
#include "win32_sender.h"

// One send of a line into a receiver by one sender, and what arrived.

struct Receiver {
  std::string name;
  std::string title;
  std::filesystem::path output;
  // What Enter writes: a terminal in raw mode reads '\r', the edit controls write '\n'.
  char endOfLine;
};

// EditAlone is the yardstick: the Wine receiver's box filling itself with the line in its own
// process, after our X11 delivery brought its window forward.
enum class SenderKind { Ours, Xdotool, Win32, EditAlone };

struct Sender {
  std::string name;
  SenderKind kind;
  int delayMs = 0;                      // xdotool only
  DesktopServices* services = nullptr;  // ours: the route that types; edit alone: that activates
};

struct Measurement {
  std::string receiver;
  std::string line;
  std::string sender;
  std::size_t characters = 0;
  std::optional<std::size_t> remapped;  // none when no keyboard was involved
  std::optional<double> seconds;        // none when the line did not arrive completely
  std::size_t wrong = 0;
  std::optional<std::size_t> firstWrong;  // 1-based position of the first wrong character
  std::string note;
  bool ours = false;
};

// The row for repeated sends: the median time; the worst of what arrived, so that one wrong send
// shows; the spread in the note.
Measurement medianOf(std::vector<Measurement> runs);

class Bench {
 public:
  // fillRequests: where the Wine receiver reads its requests to fill its box (a FIFO).
  Bench(std::filesystem::path workDir, std::filesystem::path resultsDir, double arrivalTimeout,
        std::optional<Win32Sender> win32, std::filesystem::path fillRequests);

  Measurement measure(const Receiver& receiver, const Line& line, const Sender& sender);

 private:
  struct Sent {
    bool activated = true;  // false: nothing was typed
    std::string note;       // empty when it went well, else what went wrong
  };
  // What the click does for this sender.
  Sent send(const Receiver& receiver, const std::filesystem::path& lineFile, const Line& line,
            const Sender& sender);

  std::filesystem::path workDir_;
  std::filesystem::path resultsDir_;
  double arrivalTimeout_;
  std::optional<Win32Sender> win32_;
  std::filesystem::path fillRequests_;
};
