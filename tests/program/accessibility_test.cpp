/*
 * Works the real program through its accessibility interface and checks both what it exposes there
 * and what then arrives in a chat window. SetUp starts the session bus and fills the environment
 * through which the program and the probe script meet on that bus, so it has to succeed before
 * either one runs. Each test opens an xterm as the chat, starts the program, lets the probe act on
 * Send, and compares the probe's printed text and the xterm's output with what is expected.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_driver.h"
#include "receivers.h"
#include "virtual_desktop.h"

namespace {

using namespace std::chrono_literals;

// The real program on a private X server with openbox and a private session bus, read and worked
// through AT-SPI as a screen reader does.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path runtime = desktop.tempDir() / "runtime";
    std::filesystem::create_directory(runtime);
    // A runtime directory has to be open to its owner alone, and create_directory leaves the mode
    // to the umask.
    chmod(runtime.c_str(), 0700);
    const std::filesystem::path socket = desktop.tempDir() / "session-bus";
    busAddress = "unix:path=" + socket.string();
    // The bus starts the accessibility bus and its registry on demand, as on a desktop.
    desktop.spawn({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress},
                  {{"XDG_RUNTIME_DIR", runtime.string()}});
    // The socket file appears once the daemon has set up its address, so its presence stands for a
    // started bus. After 20 s without it the assertion below ends SetUp, and the test body does
    // not run.
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the session bus did not start";
    environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"XDG_RUNTIME_DIR", runtime.string()}};
  }

  ProgramDriver program() {
    VirtualDesktop::Environment forProgram = environment;
    // Qt is held to X11, and the last variable turns on its AT-SPI bridge even when no assistive
    // technology has announced itself. The additions go into a copy, so the probe runs without
    // them.
    forProgram.insert(forProgram.end(), {{"QT_QPA_PLATFORM", "xcb"},
                                         {"LC_ALL", "C.UTF-8"},
                                         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    return ProgramDriver(desktop, {ZORNIVEX_PROGRAM}, forProgram, 20s);
  }

  // What the screen reader's side prints for the arguments.
  std::string probe(const std::vector<std::string>& arguments) {
    // run() has no parameter for an environment, so the variables travel as NAME=value words for
    // env. It throws when the probe exits with a failure, which fails the test.
    std::vector<std::string> command = {"env"};
    for (const auto& [name, value] : environment) command.push_back(name + "=" + value);
    command.insert(command.end(), {"/usr/bin/python3", ATSPI_PROBE});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return desktop.run(command);
  }

  // Its destructor also kills the bus daemon and removes the directory with the socket, so the
  // fixture needs no TearDown.
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
  std::string busAddress;
  VirtualDesktop::Environment environment;
};

TEST_F(AccessibilityTest, EveryControlIsNamedAndTheSendPictureIsAButtonThatSends) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  ProgramDriver zornivex = program();
  const VirtualDesktop::WindowId window = zornivex.startAndDismissNotice();
  ASSERT_NE(window, 0u);

  // The tree is compared as one string, so a changed name, description, action, order or nesting
  // fails here, as does an added control.
  EXPECT_EQ(
      probe({"tree"}),
      "application \"ZORNIVEX\" (" ZORNIVEX_PROGRAM
      ")\n"
      "  filler \"\"ZOR\" NIVEX\"\n"
      "    image \"Background\" (A picture behind the controls. Press Tab to reach the Send "
      "button.) [SetFocus]\n"
      "    push button \"Send\" (Brings the chat window titled VPlaces to the front and types "
      "the composed line into it, then Enter.) [Press, SetFocus, Increase, Decrease]\n"
      "    text \"Input\" (Each character typed here turns into its look-alike characters, "
      "added to the composed line.) [SetFocus]\n"
      "    text \"Last look-alike\" (The look-alike characters of the last character typed "
      "into the input box.) [SetFocus]\n"
      "    text \"Composed line\" (What Send types into the chat window. It can be edited by "
      "hand.) [SetFocus]\n");

  zornivex.typeIntoText1(window, "ab");
  EXPECT_EQ(probe({"press", "Send"}), "pressed\n");
  const std::string line = receivedFor(u"ab") + lineEnd(ReceiverKind::Xterm);
  EXPECT_EQ(chat.waitForOutput(line.size()), line);
}

TEST_F(AccessibilityTest, ALongSendAnnouncesItsProgressAsAValue) {
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  ProgramDriver zornivex = program();
  const VirtualDesktop::WindowId window = zornivex.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  // Eight characters on remapped keys, doubled twelve times: 32,768 characters, over a second.
  zornivex.typeIntoText1(window, "abcdefty");
  zornivex.clickAt(window, kText3);
  // End drops the selection that ctrl+a made, so the paste appends to the text instead of
  // replacing it: 8 characters become 16, then 32. Changing the 12 rounds means changing the 4096
  // repeats expected below, which are 2 to the power of 12.
  std::vector<std::string> doubling = {"key"};
  for (int i = 0; i < 12; ++i)
    doubling.insert(doubling.end(), {"ctrl+a", "ctrl+c", "End", "ctrl+v"});
  zornivex.xdotool(doubling);

  std::istringstream announced(probe({"values", "Send"}));
  std::vector<int> values;
  for (int value; announced >> value;) values.push_back(value);
  std::string seen;
  for (const int value : values) seen += " " + std::to_string(value);
  SCOPED_TRACE("announced:" + seen);
  EXPECT_GE(values.size(), 2u) << "no progress was announced";
  EXPECT_EQ(values.back(), 0) << "the value goes back to 0 when the send is over";
  bool between = false;
  // The loop stops before the last value, because the final return to 0 is a permitted drop. For 0
  // 40 100 0 it compares 40 with 0 and 100 with 40, and 40 sets between. Equal neighbours pass.
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    between = between || (values[i] > 0 && values[i] < 100);
    if (i > 0) {
      EXPECT_GE(values[i], values[i - 1]) << "the share done went back during the send";
    }
  }
  EXPECT_TRUE(between) << "no share between 0 and 100 was announced";

  std::string line;
  for (int i = 0; i < 4096; ++i) line += receivedFor(u"abcdefty");
  // The one byte more than the text makes the wait last until the line end has begun to arrive
  // too.
  EXPECT_TRUE(sameText(chat.waitForOutput(line.size() + 1), line + lineEnd(ReceiverKind::Xterm)));
}

}  // namespace
