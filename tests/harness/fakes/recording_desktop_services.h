#pragma once

#include <deque>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "key_string.h"
#include "text_encoding.h"

// Records every request in order ("activate VPlaces", "line å|-| then Enter"), and answers with the
// results queued in `answers`, or success when none is queued.
class RecordingDesktopServices : public DesktopServices {
 public:
  std::vector<std::string> calls;
  std::deque<Result> answers;

  Result activateWindow(std::u16string_view title) override {
    calls.push_back("activate " + toUtf8(title));
    return nextAnswer();
  }

  Result activateOwnWindow(std::uint64_t) override {
    calls.push_back("activate own window");
    return nextAnswer();
  }

  Result typeLine(const LineRequest& line) override {
    calls.push_back(describe(line));
    return nextAnswer();
  }

  // "line å|-| then Enter": the keys as the notation writes them back.
  static std::string describe(const LineRequest& line) {
    return "line " + toUtf8(writeKeyActions(line.keys)) + (line.thenEnter ? " then Enter" : "");
  }

 private:
  Result nextAnswer() {
    if (answers.empty()) return Result::success();
    Result answer = answers.front();
    answers.pop_front();
    return answer;
  }
};
