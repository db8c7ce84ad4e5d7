#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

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

enum class SenderKind { Ours, Xdotool, Win32 };

struct Sender {
  std::string name;
  SenderKind kind;
  int delayMs = 0;                      // xdotool only
  DesktopServices* services = nullptr;  // ours only: the route that types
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

class Bench {
 public:
  Bench(std::filesystem::path workDir, std::filesystem::path resultsDir, double arrivalTimeout,
        std::optional<Win32Sender> win32);

  Measurement measure(const Receiver& receiver, const Line& line, const Sender& sender);

 private:
  std::filesystem::path workDir_;
  std::filesystem::path resultsDir_;
  double arrivalTimeout_;
  std::optional<Win32Sender> win32_;
};
