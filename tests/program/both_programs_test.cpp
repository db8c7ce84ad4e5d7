#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_driver.h"
#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"

namespace {

using WindowId = VirtualDesktop::WindowId;
using namespace std::chrono_literals;

// One of the two programs, with the stand-in chat it types into: the Linux program into an xterm,
// the Windows program under Wine into the Windows edit or RichEdit control in the same prefix.
struct Program {
  std::string name;
  std::vector<std::string> command;
  VirtualDesktop::Environment environment;
  std::chrono::seconds startTimeout;
  ReceiverKind chat;
  std::vector<std::string> chatOptions;
};

std::vector<Program> programs() {
  std::vector<Program> out = {
      {"linux_xterm",
       {ZORNIVEX_PROGRAM},
       {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}},
       20s,
       ReceiverKind::Xterm,
       {}},
  };
#if WINDOWS_PROGRAM_BUILT
  for (const auto& [name, options] :
       {std::pair<std::string, std::vector<std::string>>{"edit", {}}, {"richedit", {"--richedit"}}})
    out.push_back(
        {"windows_" + name, {RUN_IN_WINE, ZORNIVEX_EXE}, {}, 120s, ReceiverKind::Wine, options});
#endif
  return out;
}

// Both real programs on a private X server with openbox, driven with xdotool as a person would.
class BothProgramsTest : public ::testing::TestWithParam<Program> {
 protected:
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
  ProgramDriver program{desktop, GetParam().command, GetParam().environment,
                        GetParam().startTimeout};

  Receiver startChat(const std::string& title, const std::string& file = "received.txt") {
    return startReceiver(desktop, GetParam().chat, title, file, GetParam().chatOptions);
  }
  std::string lineFor(const std::u16string& typed) const {
    return receivedFor(typed) + lineEnd(GetParam().chat);
  }
};

TEST_P(BothProgramsTest, TypedCharactersArriveAsGlyphStringsAndASecondClickSendsThemAgain) {
  const Receiver chat = startChat("VPlaces");
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u) << "the main window did not appear after the notice";

  const std::u16string typed = u"Hello, VPlaces! (ZORNIVEX) +~{}[] 2026";
  program.typeIntoText1(window, toUtf8(typed));
  program.clickAt(window, kCmdButton);
  const std::string line = lineFor(typed);
  EXPECT_TRUE(sameText(chat.waitForOutput(line.size()), line));
  // Wine moves the focus among its own windows without telling the X server, so only the X
  // focus of a native chat window says where the keys would go next.
  if (GetParam().chat != ReceiverKind::Wine) {
    EXPECT_TRUE(desktop.focusIsIn(chat.window)) << "the chat window keeps the focus after sending";
  }

  program.clickAt(window, kCmdButton);
  EXPECT_TRUE(sameText(chat.waitForOutput(2 * line.size()), line + line));
}

// A keyboard user: Shift+Tab from the input box reaches the send picture, and Enter, the keypad's
// Enter and Space send from there. Each send leaves the chat in front; back in ZORNIVEX the focus
// is still on the send picture.
TEST_P(BothProgramsTest, EnterAndSpaceOnTheFocusedSendPictureSend) {
  const Receiver chat = startChat("VPlaces");
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  const std::u16string typed = u"Keys+";
  program.typeIntoText1(window, toUtf8(typed));
  program.xdotool({"key", "shift+Tab"});

  const std::string line = lineFor(typed);
  std::string expected;
  for (const char* key : {"Return", "KP_Enter", "space"}) {
    ASSERT_TRUE(desktop.focus(window)) << key;
    program.xdotool({"key", key});
    expected += line;
    EXPECT_TRUE(sameText(chat.waitForOutput(expected.size()), expected)) << key;
  }

  // On the background picture the same keys send nothing.
  ASSERT_TRUE(desktop.focus(window));
  program.xdotool({"key", "shift+Tab"});
  program.xdotool({"key", "Return", "space", "KP_Enter"});
  EXPECT_EQ(chat.waitForOutput(expected.size() + 1, 1s), expected);
}

TEST_P(BothProgramsTest, WithoutAChatWindowItStartsAndAClickSaysSoAndTypesNothing) {
  const Receiver other = startChat("Notes", "notes.txt");
  ASSERT_NE(other.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u) << "without a chat window the program must still start";

  program.typeIntoText1(window, "ab");
  program.clickAt(window, kCmdButton);
  const WindowId message = program.waitForMessage();
  ASSERT_NE(message, 0u) << "no message said that the chat window is missing";
  EXPECT_EQ(other.waitForOutput(1, 700ms), "") << "keys went to a window that is not the chat";

  program.dismiss(message);
  EXPECT_EQ(desktop.waitForWindow(kMainWindowTitle), window) << "the window must stay open";
}

TEST_P(BothProgramsTest, MalformedHandEditIsReportedTypesNothingAndCanBeCorrected) {
  const Receiver chat = startChat("VPlaces");
  ASSERT_NE(chat.window, 0u);
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);

  program.typeIntoText1(window, "ab");
  program.breakComposedLine(window);
  program.clickAt(window, kCmdButton);
  const WindowId message = program.waitForMessage();
  ASSERT_NE(message, 0u) << "no message said that the line is malformed";
  EXPECT_EQ(chat.waitForOutput(1, 700ms), "");

  program.dismiss(message);
  ASSERT_NE(desktop.waitForWindow(kMainWindowTitle), 0u);
  program.mendComposedLine(window);
  program.clickAt(window, kCmdButton);
  const std::string line = lineFor(u"ab");
  EXPECT_TRUE(sameText(chat.waitForOutput(line.size()), line));
}

INSTANTIATE_TEST_SUITE_P(Programs, BothProgramsTest, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
