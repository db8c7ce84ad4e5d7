#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "editing_keys.h"
#include "glyph_table.h"
#include "key_string.h"
#include "messages.h"
#include "test_lines.h"
#include "text_encoding.h"
#include "wine_desktop.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kLockMask = 2;  // X's Lock modifier: Caps Lock

std::u16string glyphLine() {
  std::u16string line;
  for (const auto& row : GlyphTable::rows()) line += row.glyphs;
  return line;
}

// The characters a line of the notation types.
std::string charactersOf(const std::u16string& keys) {
  std::u16string typed;
  for (const KeyAction& action : readKeyString(keys).actions)
    if (const auto* c = std::get_if<char32_t>(&action.key)) typed += toUtf16(*c);
  return toUtf8(typed);
}

// Glyph characters with astral ones among them (emoji, musical and Gothic letters), which
// SendInput must send as both halves of their surrogate pairs, in order.
std::u16string astralMix(std::size_t length) {
  const std::u32string glyphs = toCodePoints(toUtf16(charactersOf(glyphLine())));
  const std::u32string astral = U"😀𝄞𐍈🂡🙂";
  std::mt19937 random(20261222);
  std::u16string line;
  while (line.size() < length) {
    const bool far = random() % 16 == 0;
    line += toUtf16(far ? astral[random() % astral.size()] : glyphs[random() % glyphs.size()]);
  }
  return line;
}

std::string controlParamName(const testing::TestParamInfo<WineControl>& info) {
  return controlName(info.param);
}

// A Windows chat stand-in under Wine with the focus, typed into by the Win32 delivery.
class WineDeliveryTest : public testing::TestWithParam<WineControl> {
 protected:
  void SetUp() override {
    wine_ = std::make_unique<WineDesktop>();
    chat_ = wine_->startReceiver("VPlaces - chat", GetParam(), "chat.txt");
    ASSERT_NE(chat_.window, 0u) << "the receiver window did not appear";
  }

  // Brings the chat forward and types the keys, then Enter, as the send action does.
  std::string deliver(const std::u16string& keys, std::size_t expectedBytes) {
    const auto outcomes = wine_->drive(
        {"--activate", "VPlaces", "--send-file", wine_->keysFile(keys), "--send", "{enter}"});
    EXPECT_EQ(outcomes.size(), 3u);
    for (const Outcome& outcome : outcomes) EXPECT_TRUE(outcome.ok) << outcome;
    return chat_.waitForOutput(expectedBytes);
  }

  void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    wine_->desktop().run(argv);
  }

  std::unique_ptr<WineDesktop> wine_;
  Receiver chat_;
};

TEST_P(WineDeliveryTest, EveryGlyphStringArrivesExactly) {
  const std::u16string line = glyphLine();
  const std::string expected = charactersOf(line) + "\n";
  EXPECT_TRUE(sameText(deliver(line, expected.size()), expected));
}

TEST_P(WineDeliveryTest, LongRandomLineWithAstralCharactersArrivesExactly) {
  // Wine's RichEdit control needs about 4 ms a character by 1,000 characters, and more after.
  const std::u16string line = astralMix(GetParam() == WineControl::Edit ? 3000 : 1000);
  const std::string expected = toUtf8(line) + "\n";
  EXPECT_TRUE(sameText(deliver(writeKeyString(line), expected.size()), expected));
}

TEST_P(WineDeliveryTest, NamedKeysWithCountsEditTheLine) {
  std::vector<EditingCase> cases = editingCases();
  cases.insert(cases.end(), {
                                {u"12345{HOME}{DEL 2}{END}{BS}", "34"},
                                // Shift from the notation with named keys: shortcuts (Shift+Home
                                // selects to the start, typing replaces the selection).
                                {u"old+{HOME}new", "new"},
                                // Ctrl with a letter is the shortcut (copy, paste), not the letter.
                                {u"ab+{LEFT 2}^c{END}^v", "abab"},
                            });
  std::string expected;
  std::vector<std::string> options{"--activate", "VPlaces"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    options.insert(options.end(), {"--send-file", wine_->keysFile(cases[i].keys + u"{ENTER}",
                                                                  "keys" + std::to_string(i))});
    expected += cases[i].result + "\n";
  }
  for (const Outcome& outcome : wine_->drive(options)) EXPECT_TRUE(outcome.ok) << outcome;
  EXPECT_TRUE(sameText(chat_.waitForOutput(expected.size()), expected));
}

// Caps Lock switched on by a key press that the receiver saw, so that Wine has it on too: its own
// key typed after the send still comes out in capitals, ours never do.
TEST_P(WineDeliveryTest, CapsLockChangesNothingAndStaysOn) {
  xdotool({"key", "Caps_Lock", "a"});
  const std::u16string glyphs = glyphLine();
  const auto outcomes = wine_->drive({"--activate", "VPlaces", "--send-file",
                                      wine_->keysFile(u"aA åÅ þÞ xyz XYZ +a+(bc) " + glyphs)});
  for (const Outcome& outcome : outcomes) EXPECT_TRUE(outcome.ok) << outcome;
  xdotool({"key", "b", "Return"});
  const std::string expected = "AaA åÅ þÞ xyz XYZ ABC " + charactersOf(glyphs) + "B\n";
  EXPECT_TRUE(sameText(chat_.waitForOutput(expected.size()), expected));
  EXPECT_EQ(wine_->desktop().lockedModifiers() & kLockMask, kLockMask);
  xdotool({"key", "Caps_Lock"});
}

// With Shift held, Left would select the character before it and the next key would replace it.
TEST_P(WineDeliveryTest, AHeldShiftKeyDoesNotChangeTheText) {
  xdotool({"keydown", "shift"});
  const std::u16string line = u"held shift: aåÅ ‡ xz{LEFT}y";
  const std::string expected = "held shift: aåÅ ‡ xyz\n";
  EXPECT_TRUE(sameText(deliver(line, expected.size()), expected));
  xdotool({"keyup", "shift"});
}

TEST_P(WineDeliveryTest, MalformedKeysTypeNothing) {
  const auto outcomes = wine_->drive(
      {"--activate", "VPlaces", "--send", "abc{nokey}def", "--send", "{ENTER 1", "--send", "ok~"});
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_FALSE(outcomes[1].ok);
  EXPECT_EQ(outcomes[1].kind, "MalformedKeys");
  EXPECT_EQ(outcomes[1].message,
            messages::malformedKeys("unknown key name \"nokey\" at position 4"));
  EXPECT_EQ(outcomes[2].kind, "MalformedKeys") << outcomes[2];
  EXPECT_TRUE(outcomes[3].ok) << outcomes[3];
  EXPECT_EQ(chat_.waitForOutput(3), "ok\n");
}

// The program asks a send to stop when its window closes: typing ends at the next batch, the
// message says how far it got, and nothing is typed after that, by this call or a later one.
TEST_P(WineDeliveryTest, AStopEndsTheSendAndEveryLaterOne) {
  std::u16string line;
  for (int i = 0; i < 300; ++i) line += u"stop åþ ";
  const auto outcomes = wine_->drive({"--activate", "VPlaces", "--stop-after", "100", "--send-file",
                                      wine_->keysFile(line), "--send", "x"});
  ASSERT_EQ(outcomes.size(), 3u);
  const Outcome& stopped = outcomes[1];
  EXPECT_EQ(stopped.kind, "Stopped") << stopped;
  EXPECT_GE(stopped.keysTyped, 100u);
  EXPECT_LT(stopped.keysTyped, 200u);
  EXPECT_EQ(stopped.message, messages::stopped(stopped.keysTyped, 2400));
  EXPECT_EQ(outcomes[2].kind, "Stopped") << outcomes[2];
  xdotool({"key", "Return"});
  const std::string got = chat_.waitForEnding("\n");
  ASSERT_TRUE(got.ends_with('\n')) << got;
  const std::u16string typed = toUtf16(got.substr(0, got.size() - 1));
  EXPECT_EQ(typed, line.substr(0, stopped.keysTyped));
}

// A second sender types into the chat's box at the same time: a sender may call its line sent only
// where the chat took exactly that line.
TEST_P(WineDeliveryTest, TwoSendersAtOnceNeverCallAMixedLineSent) {
  const std::size_t length = GetParam() == WineControl::Edit ? 1500 : 500;
  const std::u16string lines[] = {std::u16string(length, u'a'), std::u16string(length, u'B')};
  std::vector<Outcome> outcomes[2];
  std::vector<std::thread> senders;
  for (int i = 0; i < 2; ++i)
    senders.emplace_back([&, i] {
      outcomes[i] =
          wine_->drive({"--send-line", wine_->keysFile(lines[i], "sender" + std::to_string(i))});
    });
  for (std::thread& sender : senders) sender.join();

  const std::string received = chat_.waitForOutput(1, 5s);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(outcomes[i].size(), 1u);
    if (!outcomes[i][0].ok) continue;
    const std::string line = toUtf8(lines[i]) + "\n";
    EXPECT_TRUE(received.starts_with(line) || received.find("\n" + line) != std::string::npos)
        << "sender " << i << " called its line sent, but the chat took: " << received;
  }
  for (int i = 0; i < 2; ++i)
    for (const Outcome& outcome : outcomes[i])
      if (!outcome.ok) {
        EXPECT_EQ(outcome.kind, "NotVerified") << outcome;
      }
}

// The user, or a second sender, starts typing into the chat's box while a send is under way, 0.15
// to 0.3 s after it began: whichever reports its line sent must have had that line, exactly, taken
// by the chat at an Enter; a line mixed with the other's may only be left unsent. Each run's
// offset comes from a table spread over that range; ZORNIVEX_SECOND_SENDER_RUNS sets how many
// runs there are (a few by default, so that `make test` stays quick; 20 give a figure).
TEST_P(WineDeliveryTest, ASecondSenderMidSendNeverGetsAMixedLineCalledSent) {
  const char* asked = std::getenv("ZORNIVEX_SECOND_SENDER_RUNS");
  const int runs = std::max(1, asked ? std::atoi(asked) : 4);
  // Lines that take the box longer than the second sender waits, so that it starts mid-line.
  const std::size_t length = GetParam() == WineControl::Edit ? 1500 : 300;
  const std::string lines[] = {std::string(length, 'a'), std::string(length, 'B')};
  std::string files[2];
  for (int i = 0; i < 2; ++i)
    files[i] = wine_->keysFile(toUtf16(lines[i]), "sender" + std::to_string(i));
  const auto& dir = wine_->desktop().tempDir();
  std::string before = readFile(chat_.output);
  int mixed = 0;
  for (int run = 0; run < runs; ++run) {
    const auto offset = 150ms + 150ms * run / std::max(1, runs - 1);
    std::filesystem::path ready[2], go[2];
    std::vector<Outcome> outcomes[2];
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i) {
      const std::string name = "run" + std::to_string(run) + "-" + std::to_string(i);
      ready[i] = dir / (name + ".ready");
      go[i] = dir / (name + ".go");
      senders.emplace_back([&, i] {
        outcomes[i] = wine_->drive(
            {"--touch", ready[i].string(), "--wait-for", go[i].string(), "--send-line", files[i]});
      });
    }
    // Both drivers run (Wine takes its time to start them) before the first one is let go.
    const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
    while ((!std::filesystem::exists(ready[0]) || !std::filesystem::exists(ready[1])) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    std::ofstream(go[0]) << "go\n";
    // Not a wait for anything: the moment the second sender starts is what each run varies.
    std::this_thread::sleep_for(offset);
    std::ofstream(go[1]) << "go\n";
    for (std::thread& sender : senders) sender.join();

    // Whatever the box still holds goes out with a line of its own, ended by a mark, so that the
    // lines before the mark are the ones the senders' Enters gave the chat.
    const std::string mark = "#" + std::to_string(run);
    std::vector<std::string> keys{"key", "numbersign"};
    for (const char digit : mark.substr(1)) keys.emplace_back(1, digit);
    keys.emplace_back("Return");
    xdotool(keys);
    const std::string all = chat_.waitForEnding(mark + "\n");
    ASSERT_TRUE(all.ends_with(mark + "\n")) << "the chat did not take the closing line: " << all;
    const std::string took = all.substr(before.size(), all.size() - before.size());
    before = all;
    std::vector<std::string> entered;
    std::istringstream taken(took);
    for (std::string line; std::getline(taken, line);) entered.push_back(line);
    entered.pop_back();  // the closing line
    std::printf("run %d, second sender after %d ms: ", run, static_cast<int>(offset.count()));
    for (int i = 0; i < 2; ++i)
      for (const Outcome& outcome : outcomes[i])
        std::printf("sender %d %s %s %zu; ", i, outcome.ok ? "ok" : "failed", outcome.kind.c_str(),
                    outcome.keysTyped);
    std::printf("%zu lines entered\n", entered.size());
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(outcomes[i].size(), 1u) << "sender " << i << " did not run";
      if (!outcomes[i][0].ok) {
        EXPECT_EQ(outcomes[i][0].kind, "NotVerified") << outcomes[i][0];
        continue;
      }
      if (std::ranges::find(entered, lines[i]) == entered.end()) {
        ++mixed;
        ADD_FAILURE() << "run " << run << " (second sender after " << offset.count()
                      << " ms): sender " << i << " called its line sent, but the chat took "
                      << runsOf(took);
      }
    }
  }
  EXPECT_EQ(mixed, 0) << "a line the chat did not take was called sent in " << mixed << " of "
                      << runs << " runs";
  std::printf("second sender: a line called sent that the chat did not take in %d of %d runs\n",
              mixed, runs);
}

INSTANTIATE_TEST_SUITE_P(Controls, WineDeliveryTest,
                         testing::Values(WineControl::Edit, WineControl::RichEdit),
                         controlParamName);

// Someone presses a key in the chat as the line's check reads the box, just before the Enter (the
// stand-in chat presses "x" itself when its full box is first asked for its text): an Enter
// after it would send the line with the key in it, so it must be kept back, and the send must
// say why.
TEST(WineKeyBeforeEnterTest, AnotherKeyBeforeTheEnterKeepsTheEnterBack) {
  for (const WineControl control : {WineControl::Edit, WineControl::RichEdit}) {
    SCOPED_TRACE(controlName(control));
    WineDesktop wine;
    const std::string line = "a line with a key after it";
    const Receiver chat = wine.startReceiver("VPlaces", control, "chat.txt",
                                             {"--key-when-read", std::to_string(line.size())});
    ASSERT_NE(chat.window, 0u) << "the receiver window did not appear";
    const auto outcomes = wine.drive({"--send-line", wine.keysFile(toUtf16(line))});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok) << "reported sent; the chat took: " << readFile(chat.output);
    // Where the box took the key before the last look, the look finds it.
    const std::string said = outcomes[0].message;
    EXPECT_TRUE(said == messages::anotherKeyPressed(line.size()) ||
                said == messages::boxChangedUnderTheCheck())
        << outcomes[0];
    EXPECT_EQ(chat.waitForOutput(1, 1s), "") << "the Enter went in";
  }
}

// A box that hands its line over on Enter and closes its window (a dialog whose Enter is OK): the
// line arrived, and what the window does once it has its Enter is no failure of the send.
TEST(WineClosingBoxTest, ABoxThatClosesOnEnterTookTheLineAndTheSendSaysSo) {
  WineDesktop wine;
  const Receiver dialog =
      wine.startReceiver("VPlaces", WineControl::Edit, "dialog.txt", {"--close-on-enter"});
  ASSERT_NE(dialog.window, 0u) << "the receiver window did not appear";
  const std::u16string line = u"åþ¢ ‡† into a dialog";
  const auto outcomes = wine.drive({"--send-line", wine.keysFile(writeKeyString(line))});
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok) << outcomes[0];
  EXPECT_EQ(dialog.waitForOutput(toUtf8(line).size() + 1), toUtf8(line) + "\n");
}

}  // namespace
