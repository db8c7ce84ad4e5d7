/*
 * Sends log lines to the debugger output: while a DebugLog lives, the one sink defined here stamps
 * each line with the time and topic.
 */
#include "debug_log.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "log.h"
#include "wide_text.h"

namespace {

class DebugOutputSink final : public logging::Sink {
 public:
  void write(logging::Topic topic, logging::Level, std::string_view line) override {
    // The same start as the Linux program's lines: the local time to the millisecond.
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Zero padding keeps the widths even, as in 09:07:02.045; with a four-digit year the stamp
    // takes 24 characters and a null.
    char time[32];
    std::snprintf(time, sizeof time, "%04u-%02u-%02uT%02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    std::string text = time;
    text += logging::topicName(topic);
    text += ": ";
    text += line;
    text += '\n';
    OutputDebugStringW(wideFromUtf8(text).c_str());
  }
};

DebugOutputSink sink;

}  // namespace

DebugLog::DebugLog() { logging::setSink(&sink); }

DebugLog::~DebugLog() { logging::setSink(nullptr); }
