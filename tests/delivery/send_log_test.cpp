/*
 * Checks the exact text and level of the log lines written for a send and for the start-up
 * activation. Each case scripts the answers of a recording desktop, puts a sink in place for its
 * own scope, runs the send and compares everything captured with the one line expected. Only the
 * log is judged here, so the result of the send is dropped.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "log.h"
#include "messages.h"
#include "recording_desktop_services.h"
#include "send_action.h"

namespace {

using Lines = std::vector<std::string>;

// The log as a program would print it, level first, with times masked.
class RecordingSink : public logging::Sink {
 public:
  // Lines are captured only during the object's lifetime; the destructor passes nullptr so that no
  // later log call reaches a dead sink. Keep one alive at a time, since the end of either would
  // unset the sink for both.
  RecordingSink() { logging::setSink(this); }
  ~RecordingSink() override { logging::setSink(nullptr); }

  void write(logging::Topic topic, logging::Level level, std::string_view line) override {
    // Guards the append against writes from several threads. The tests read lines without the
    // lock, after the logging calls have returned.
    std::lock_guard lock(mutex_);
    // Levels other than Warning are printed as info. The mask needs exactly two decimals: "0.03 s"
    // becomes "T s", while "0.3 s" would stay and fail the comparison.
    lines.push_back(std::string(level == logging::Level::Warning ? "warning " : "info ") +
                    logging::topicName(topic) + ": " +
                    std::regex_replace(std::string(line), std::regex(R"(\d+\.\d\d s)"), "T s"));
  }

  Lines lines;

 private:
  std::mutex mutex_;
};

// A desktop with one way to type, as the X11 one says.
struct RoutedDesktop : RecordingDesktopServices {
  std::string routeTaken() const override { return "through X11"; }
};

TEST(SendLog, EachSendSaysHowItWentAndFailuresAreWarnings) {
  struct Case {
    const char* what;
    std::u16string line;
    std::vector<Result> answers;
    std::string logged;
  };
  // The malformed a{x shares this count too: it logs 3, its length as written.
  const std::string sent = "zornivex.delivery: the send of a line of 3 characters ";
  for (const Case& c : {
           Case{"sent",
                u"å|-",
                {},
                "info zornivex.delivery: sent a line of 3 characters "
                "through X11 in T s"},
           // The count is of what the line types: a brace form is one character.
           Case{"brace forms",
                u"{(}|{)}",
                {},
                "info zornivex.delivery: sent a line of 3 characters through X11 in T s"},
           // Nothing was typed: no way was taken.
           Case{"no chat window",
                u"å|-",
                {Result::failure(FailureKind::WindowNotFound, "no window")},
                "warning " + sent + "failed after T s: " +
                    logging::oneLine(messages::chatWindowNotFound("VPlaces", false))},
           Case{"a malformed line",
                u"a{x",
                {},
                "warning " + sent + "failed after T s: " +
                    logging::oneLine(messages::malformedLine("unclosed \"{\" at position 2"))},
           Case{"refused keys",
                u"å|-",
                {Result::success(), Result::failure(FailureKind::KeyboardFailure,
                                                    "The keys were refused.\nTry again.")},
                "warning " + sent +
                    "failed after T s through X11: The keys were refused. Try again."},
           // What the user typed stays out of the log, where the message quotes it.
           Case{"a check that quotes the line",
                u"å|-",
                {Result::success(), Result::failure({.kind = FailureKind::NotVerified,
                                    .message = "it holds \"å|\"\nTry again.",
                                    .logMessage = "it differs from character 3."})},
                "warning " + sent + "failed after T s through X11: it differs from character 3."},
           // The user closed the window: no failure of the send.
           Case{"stopped",
                u"å|-",
                {Result::success(), Result::failure(FailureKind::Stopped, "stopped")},
                "info " + sent + "stopped after T s, as the program is closing"},
       }) {
    SCOPED_TRACE(c.what);
    RoutedDesktop desktop;
    // With two answers, the first lets the window come forward and the second fails a later step,
    // which is why those failures can name the way taken. An empty list lets the send succeed.
    desktop.answers.assign(c.answers.begin(), c.answers.end());
    const RecordingSink log;
    static_cast<void>(sendComposedLine(c.line, desktop));
    // Compares the whole list, so a missing line or an extra one fails as well.
    EXPECT_EQ(log.lines, Lines{c.logged});
  }
}

TEST(SendLog, AtStartUpOnlyAChatWindowThatCannotBeBroughtForwardIsAWarning) {
  const RecordingSink log;
  logStartUpActivation(Result::success());
  logStartUpActivation(Result::failure(FailureKind::WindowNotFound, "none"));
  logStartUpActivation(Result::failure(FailureKind::NoDisplay, "No display.\nStart one."));
  // One sink collects all three calls, so their order counts. The line break in the last message
  // must come out as a space, and the "none" of the missing window is not logged.
  EXPECT_EQ(log.lines,
            (Lines{"info zornivex.delivery: at start-up the chat window was brought forward",
                   "info zornivex.delivery: at start-up no chat window was open",
                   "warning zornivex.delivery: at start-up the chat window could not be brought "
                   "forward: No display. Start one."}));
}

}  // namespace
