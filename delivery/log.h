#pragma once

#include <string>
#include <string_view>

// What the programs tell a user or a bug report beyond what the window shows: at start-up the
// version and the ways keys can go, for each send the way it went and how long it took, and every
// failure. The core and the backends write lines here; each program connects the sink its
// platform reads (Qt logging on Linux, the debugger output on Windows). Before a sink is
// connected, lines are dropped.
namespace logging {

// Each is a Qt logging category of its own on Linux, so that one can be turned on alone.
enum class Topic {
  Delivery,  // zornivex.delivery: the desktops' routes, each send and its outcome
  Wine,      // zornivex.wine: the Wine helper, and why a Wine window is typed into without it
  Window,    // zornivex.window: the program and its window
};

enum class Level {
  Info,     // what a bug report needs; shown on request
  Warning,  // a failure; shown by default
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Called from any thread; the line is UTF-8, without a line end.
  virtual void write(Topic topic, Level level, std::string_view line) = 0;
};

// Connected once at start-up, before anything else runs; null disconnects. The sink must outlive
// every thread that logs.
void setSink(Sink* sink);

void info(Topic topic, std::string_view line);
void warning(Topic topic, std::string_view line);

// "zornivex.delivery", the same name on every platform.
const char* topicName(Topic topic);

// A message for the user, of several lines, as one log line.
std::string oneLine(std::string_view message);

}  // namespace logging
