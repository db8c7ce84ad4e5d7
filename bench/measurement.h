#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "lines.h"
#include "windows_program.h"

// One send of a line into a receiver by one sender, and what arrived.

struct Receiver {
  std::string name;
  std::string title;
  std::filesystem::path output;
  // What Enter writes: a terminal in raw mode reads '\r', the edit controls write '\n'.
  char endOfLine;
  // Where the receiver takes requests to fill its box with a line by itself (a FIFO): the
  // yardstick. None for the xterm.
  std::filesystem::path fillRequests;
};

// Yardstick: the receiver's box filling itself with the line, asked for after our X11 delivery
// brought its window forward. WindowsProgram: ZORNIVEX for Windows, its Send clicked.
enum class SenderKind { Ours, Xdotool, WindowsProgram, Yardstick };

struct Sender {
  std::string name;
  SenderKind kind;
  int delayMs = 0;                      // xdotool only
  DesktopServices* services = nullptr;  // ours: the route that types; yardstick: that activates
  // Ours: how the route must say it typed (the words of the log, "through the Wine helper" or
  // "through X11"); a send that went another way measured something else.
  std::string route{};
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
  std::string expectedRoute;  // empty: not checked
  std::string route;          // what the route said it took, for the worst of the sends
  // The Windows program: what its log said of the send; it must say it sent the line.
  std::optional<std::string> programSaid;
  // Sends taken in turns: each round's time, in round order, to compare round by round.
  std::vector<std::optional<double>> rounds;
};

// The row for repeated sends: the median time; the worst of what arrived and of the routes taken,
// so that one wrong send shows; the spread in the note.
Measurement medianOf(std::vector<Measurement> runs);

class Bench {
 public:
  Bench(std::filesystem::path workDir, std::filesystem::path resultsDir, double arrivalTimeout,
        std::optional<WindowsProgram> windowsProgram);

  Measurement measure(const Receiver& receiver, const Line& line, const Sender& sender);

 private:
  struct Sent {
    bool activated = true;  // false: nothing was typed
    std::string note;       // empty when it went well, else what went wrong
    std::string route{};    // as the route said it went
  };
  // What the click does for this sender.
  Sent send(const Receiver& receiver, const std::filesystem::path& lineFile, const Line& line,
            const Sender& sender);

  std::filesystem::path workDir_;
  std::filesystem::path resultsDir_;
  double arrivalTimeout_;
  std::optional<WindowsProgram> windowsProgram_;
};
