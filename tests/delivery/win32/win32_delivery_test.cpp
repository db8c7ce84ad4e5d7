#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>

#include "editing_keys.h"
#include "glyph_table.h"
#include "key_string.h"
#include "messages.h"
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

INSTANTIATE_TEST_SUITE_P(Controls, WineDeliveryTest,
                         testing::Values(WineControl::Edit, WineControl::RichEdit),
                         controlParamName);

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
