#pragma once

#include <deque>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "key_string.h"
#include "text_encoding.h"

// Records every request in order ("activate VPlaces", "send å|-|"), and answers with the results
// queued in `answers`, or success when none is queued.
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

  Result sendKeystrokes(std::u16string_view keys) override {
    calls.push_back("send " + toUtf8(keys));
    if (const KeyActions read = readKeyString(keys); !read.ok()) {
      return Result::failure(FailureKind::MalformedKeys, read.error->message);
    }
    return nextAnswer();
  }

 private:
  Result nextAnswer() {
    if (answers.empty()) return Result::success();
    Result answer = answers.front();
    answers.pop_front();
    return answer;
  }
};
