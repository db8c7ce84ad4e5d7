/*
 * Passes log lines from any thread to the one connected sink through an atomic pointer.
 */
#include "log.h"

#include <atomic>

namespace logging {

namespace {

std::atomic<Sink*> sink = nullptr;

void write(Topic topic, Level level, std::string_view line) {
  // Loads the pointer once, so the null test and the call use the same sink even if setSink runs
  // in between.
  if (Sink* connected = sink.load()) connected->write(topic, level, line);
}

}  // namespace

void setSink(Sink* newSink) { sink = newSink; }

void info(Topic topic, std::string_view line) { write(topic, Level::Info, line); }
void warning(Topic topic, std::string_view line) { write(topic, Level::Warning, line); }

const char* topicName(Topic topic) {
  switch (topic) {
    case Topic::Delivery:
      return "zornivex.delivery";
    case Topic::Wine:
      return "zornivex.wine";
    case Topic::Window:
      return "zornivex.window";
  }
  return "zornivex";
}

std::string oneLine(std::string_view message) {
  std::string out;
  for (const char c : message) {
    if (c == '\n') {
      out += ' ';
    } else if (c != '\r') {
      // A "\r" is dropped, so "\r\n" becomes one space, not two.
      out += c;
    }
  }
  return out;
}

}  // namespace logging
