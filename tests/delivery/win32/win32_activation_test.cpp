#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "key_string.h"
#include "messages.h"
#include "text_encoding.h"
#include "wine_desktop.h"

namespace {

struct Case {
  std::string name;
  std::vector<std::string> titles;  // opened in this order, so the last one is in front
  std::string asked;
  std::optional<std::string> chosen;  // none: no window may match
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Edit-control receivers with the given titles; the window activation chose is the one that gets
// the line typed next.
class WineActivationTest : public testing::TestWithParam<Case> {};

TEST_P(WineActivationTest, FindsTheRightWindow) {
  const Case& c = GetParam();
  WineDesktop wine;
  std::map<std::string, Receiver> receivers;
  for (std::size_t i = 0; i < c.titles.size(); ++i) {
    receivers[c.titles[i]] =
        wine.startReceiver(c.titles[i], WineControl::Edit, "received" + std::to_string(i));
    ASSERT_NE(receivers[c.titles[i]].window, 0u) << c.titles[i];
  }

  const auto outcomes = wine.drive({"--activate", c.asked, "--send", "chosen~"});
  ASSERT_EQ(outcomes.size(), 2u);
  if (c.chosen) {
    EXPECT_TRUE(outcomes[0].ok) << outcomes[0];
    EXPECT_TRUE(outcomes[1].ok) << outcomes[1];
    EXPECT_EQ(receivers[*c.chosen].waitForOutput(7), "chosen\n");
  } else {
    EXPECT_EQ(outcomes[0].kind, "WindowNotFound") << outcomes[0];
    EXPECT_EQ(outcomes[0].message, messages::windowNotFound(c.asked));
    // Not even into the window in front: keys follow only a window brought forward.
    EXPECT_EQ(outcomes[1].kind, "NotBroughtForward") << outcomes[1];
    EXPECT_EQ(outcomes[1].message, messages::noTarget());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  for (const auto& [title, receiver] : receivers) {
    if (title != c.chosen) {
      EXPECT_EQ(readFile(receiver.output), "") << title;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, WineActivationTest,
    testing::Values(
        Case{"whole", {"VPlaces", "Other"}, "VPlaces", "VPlaces"},
        Case{"case", {"vplaces", "Other"}, "VPlaces", "vplaces"},
        Case{"prefix", {"VPLACES - Room 12", "Other"}, "Vplaces", "VPLACES - Room 12"},
        Case{"accents", {"ÉCRAN partagé", "Other"}, "écran", "ÉCRAN partagé"},
        Case{"whole_beats_prefix", {"VPlaces", "VPlaces - lobby"}, "vplaces", "VPlaces"},
        Case{"most_recent", {"VPlaces one", "VPlaces two", "Other"}, "VPlaces", "VPlaces two"},
        Case{"word_end", {"VPlacesX", "vplaces_x", "Other"}, "VPlaces", std::nullopt},
        Case{"no_match", {"VPlace", "Other"}, "VPlaces", std::nullopt}),
    caseName);

TEST(WineActivationTest, BringsBackAMinimizedWindow) {
  WineDesktop wine;
  const Receiver chat = wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt");
  const Receiver other = wine.startReceiver("Other", WineControl::Edit, "other.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(other.window, 0u);
  ASSERT_TRUE(wine.desktop().iconify(chat.window));

  const auto outcomes = wine.drive({"--activate", "VPlaces", "--send", "back~"});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].ok) << outcomes[0];
  EXPECT_TRUE(outcomes[1].ok) << outcomes[1];
  EXPECT_EQ(chat.waitForOutput(5), "back\n");
  EXPECT_TRUE(wine.desktop().focusIsIn(chat.window));
  EXPECT_EQ(readFile(other.output), "");
}

// Once the driver's first batch is reported in `progress`, another window takes the focus as a
// click would; `done` then tells the driver, which holds its batches until then, to go on. A send
// that ends before its first batch (it failed) ends the wait too.
class FocusMidSend {
 public:
  FocusMidSend(WineDesktop& wine, const Receiver& taker, const std::filesystem::path& progress,
               const std::filesystem::path& done)
      : thread_([this, &wine, &taker, progress, done] {
          while (readFile(progress).empty()) {
            if (over_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          const auto before = std::ranges::count(readFile(taker.activations), '\n');
          wine.desktop().focus(taker.window);
          // Wine's own foreground window follows the X focus a moment later: the window says
          // when it has become Wine's active window.
          taker.waitForActivation(static_cast<std::size_t>(before) + 1);
          std::ofstream(done.string());
        }) {}
  // Once the send is over.
  ~FocusMidSend() {
    over_ = true;
    thread_.join();
  }
  FocusMidSend(const FocusMidSend&) = delete;
  FocusMidSend& operator=(const FocusMidSend&) = delete;

 private:
  std::atomic<bool> over_ = false;
  std::thread thread_;
};

// Keys sent after an activation go to that window or nowhere: once another window has taken
// the focus, a send types nothing, not even into the window in front. The focus moves while the
// first send's one key has been taken and its check is still to come: the box holds the whole
// of it, so that send is told as done, not as stopped by a focus that moved in the chat.
TEST(WineActivationTest, KeysFollowOnlyTheActivatedWindow) {
  WineDesktop wine;
  const Receiver chat = wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt");
  const Receiver other = wine.startReceiver("Other", WineControl::Edit, "other.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(other.window, 0u);
  const auto activated = wine.desktop().tempDir() / "activated";
  const auto clicked = wine.desktop().tempDir() / "clicked";
  std::vector<Outcome> outcomes;
  {
    const FocusMidSend click(wine, other, activated, clicked);
    outcomes = wine.drive({"--activate", "VPlaces", "--progress-file", activated.string(),
                           "--hold-batches", clicked.string(), "--send", "a", "--send", "line~"});
  }
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].ok) << outcomes[0];
  EXPECT_TRUE(outcomes[1].ok) << outcomes[1];
  EXPECT_EQ(outcomes[2].kind, "NotBroughtForward") << outcomes[2];
  EXPECT_EQ(outcomes[2].message, messages::targetNotInFront("VPlaces"));
  for (const Outcome& outcome : wine.drive({"--activate", "VPlaces", "--send", "~"}))
    EXPECT_TRUE(outcome.ok) << outcome;
  EXPECT_EQ(chat.waitForOutput(2), "a\n");
  EXPECT_EQ(readFile(other.output), "");
}

// Numbers counting up, so that any piece of the line shows where in the line it was.
std::u16string countingLine(std::size_t length) {
  std::u16string line;
  for (int n = 1; line.size() < length; ++n) line += toUtf16(std::to_string(n)) + u"å";
  return line.substr(0, length);
}

// The focus moves to another window, as a click would, while a long line is being typed: typing
// stops, and the message says exactly how much of the line the chat holds, from its start. The
// thief got at most a few keys that were on their way (Wine hands queued keys to the window in
// front), from after that point.
TEST(WineActivationTest, FocusStolenDuringALongSendStopsTyping) {
  WineDesktop wine;
  const Receiver chat = wine.startReceiver("VPlaces", WineControl::Edit, "chat.txt");
  const Receiver thief = wine.startReceiver("Thief", WineControl::Edit, "thief.txt");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(thief.window, 0u);

  const std::u16string line = countingLine(20000);
  const auto progress = wine.desktop().tempDir() / "progress";
  const auto stealing = wine.desktop().tempDir() / "stealing";
  // The first batch waits until the thief is Wine's active window, so that however fast the
  // machine types, the focus moves with most of the line still to come.
  std::vector<Outcome> outcomes;
  {
    const FocusMidSend theft(wine, thief, progress, stealing);
    outcomes =
        wine.drive({"--activate", "VPlaces", "--progress-file", progress.string(), "--hold-batches",
                    stealing.string(), "--send-file", wine.keysFile(writeKeyString(line))});
  }
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[0].ok) << outcomes[0];
  const Outcome& typed = outcomes[1];
  ASSERT_FALSE(typed.ok) << "the line was reported typed";
  EXPECT_EQ(typed.kind, "FocusMoved");
  EXPECT_EQ(typed.message, messages::focusMoved(typed.keysTyped, 20000));
  EXPECT_LT(typed.keysTyped, line.size());

  // Each window ends what it got with an Enter of its own, typed into it by the same delivery.
  for (const std::string title : {"Thief", "VPlaces"})
    for (const Outcome& outcome : wine.drive({"--activate", title, "--send", "~"}))
      EXPECT_TRUE(outcome.ok) << title << ": " << outcome;
  const std::u16string got = toUtf16(chat.waitForEnding("\n"));
  const std::u16string stolen = toUtf16(thief.waitForEnding("\n"));
  ASSERT_TRUE(got.ends_with(u"\n") && stolen.ends_with(u"\n")) << "an Enter did not arrive";
  const std::u16string chatPart = got.substr(0, got.size() - 1);
  const std::u16string thiefPart = stolen.substr(0, stolen.size() - 1);
  EXPECT_EQ(chatPart.size(), typed.keysTyped);
  EXPECT_EQ(line.substr(0, chatPart.size()), chatPart);
  EXPECT_LT(thiefPart.size(), 50u);
  if (!thiefPart.empty()) {
    EXPECT_NE(line.find(thiefPart, chatPart.size()), std::u16string::npos) << toUtf8(thiefPart);
  }
}

}  // namespace
