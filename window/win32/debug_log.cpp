#include "debug_log.h"

#include <windows.h>

#include <string>

#include "log.h"
#include "wide_text.h"

namespace {

class DebugOutputSink final : public logging::Sink {
 public:
  void write(logging::Topic topic, logging::Level, std::string_view line) override {
    const std::string text =
        std::string(logging::topicName(topic)) + ": " + std::string(line) + "\n";
    OutputDebugStringW(wideFromUtf8(text).c_str());
  }
};

DebugOutputSink sink;

}  // namespace

DebugLog::DebugLog() { logging::setSink(&sink); }

DebugLog::~DebugLog() { logging::setSink(nullptr); }
