#include <sys/stat.h>

#include <cstdio>

#include "messages.h"
#include "wine_route_fixture.h"

// What the route does when something breaks: a helper missing, killed or ended with its Wine, the
// chat closed, the focus taken, a stop, two prefixes, bytes that are not UTF-8.
namespace {

TEST_F(WineRouteFaultTest, WithoutTheHelperTheX11RouteTypesTheLine) {
  auto route = services(desktop_.tempDir() / "missing-helper.exe");
  const KeyString line = u"through X11: åþ¢ ‡†";
  ASSERT_TRUE(sendComposedLine(line, *route).ok());
  EXPECT_EQ(route->lastRoute(), Route::X11);
  EXPECT_EQ(chat_.waitForOutput(typedText(line).size() + 1), typedText(line) + "\n");
}

TEST_F(WineRouteFaultTest, AHelperKilledBetweenSendsIsReplacedByTheX11RouteThenRestarted) {
  auto route = services();
  ASSERT_TRUE(sendComposedLine(u"first", *route).ok());
  ASSERT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  const auto helpers = route->helperProcesses();
  ASSERT_EQ(helpers.size(), 1u);
  ::kill(helpers[0], SIGKILL);
  ASSERT_TRUE(waitUntilEnded(helpers[0]));

  // It died with nothing typed: this send goes through X11, once.
  ASSERT_TRUE(route->sendKeystrokes(u"second").ok());
  EXPECT_EQ(route->lastRoute(), Route::X11);
  ASSERT_TRUE(route->sendKeystrokes(u"~").ok());
  // The next activation starts a new helper.
  ASSERT_TRUE(sendComposedLine(u"third", *route).ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(chat_.waitForOutput(19), "first\nsecond\nthird\n");
}

TEST_F(WineRouteFaultTest, AHelperKilledMidSendSaysHowFarItGotAndNothingIsTypedTwice) {
  auto route = services();
  const KeyString line = writeKeyString(randomMix(5000, 3));
  LongSend send;
  startLongSend(*route, send, line);
  ASSERT_TRUE(waitForTyping(send));
  for (pid_t helper : route->helperProcesses()) ::kill(helper, SIGKILL);
  send.thread.join();

  ASSERT_FALSE(send.result.ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine);
  EXPECT_GT(send.result.failure().keysTyped, 0u);
  EXPECT_NE(send.result.failure().message.find("stopped unexpectedly after at least"),
            std::string::npos)
      << send.result.failure().message;
  // Whatever went in went in once: ending the line shows a part of it, never more.
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  ASSERT_TRUE(route->sendKeystrokes(u"~").ok());
  const std::string received = chat_.waitForEnding("\n");
  ASSERT_FALSE(received.empty());
  const std::string all = typedText(line);
  const std::string held = received.substr(0, received.size() - 1);
  EXPECT_TRUE(sameText(held, all.substr(0, held.size())))
      << "the chat holds something other than the start of the line";
}

TEST_F(WineRouteFaultTest, TheChatWindowClosedMidSendFailsAndTypesNowhereElse) {
  const WineReceiver notes = startWineReceiver(desktop_, "Notes", "notes.txt");
  ASSERT_NE(notes.window, 0u);
  auto route = services();
  LongSend send;
  const std::u16string line = randomMix(5000, 5);
  startLongSend(*route, send, writeKeyString(line));
  ASSERT_TRUE(waitForTyping(send));
  desktop_.kill(chat_.pid);
  send.thread.join();

  ASSERT_FALSE(send.result.ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine);
  RecordProperty("message", send.result.failure().message);
  const Failure& failure = send.result.failure();
  EXPECT_EQ(failure.message, messages::chatClosed(failure.keysTyped, toCodePoints(line).size()));
  EXPECT_FALSE(route->sendKeystrokes(u"~").ok()) << "Enter must not go to another window";
  EXPECT_EQ(notes.waitForOutput(1, 1s), "");
  EXPECT_EQ(route->activateWindow(u"VPlaces").failure().kind, FailureKind::WindowNotFound);
}

// Another Wine window of the same prefix takes the focus while a long line goes in: typing stops
// inside Wine, and the count it reports is what the chat's box holds.
TEST_F(WineRouteFaultTest, AFocusThiefStopsTheSendWhichSaysWhatTheChatGot) {
  const WineReceiver notes = startWineReceiver(desktop_, "Notes", "notes.txt");
  ASSERT_NE(notes.window, 0u);
  auto route = services();
  const std::u16string line = randomMix(6000, 9);
  LongSend send;
  startLongSend(*route, send, writeKeyString(line));
  ASSERT_TRUE(waitForTyping(send));
  ASSERT_TRUE(desktop_.focus(notes.window));
  send.thread.join();

  ASSERT_FALSE(send.result.ok()) << "the whole line went in before the focus moved";
  EXPECT_EQ(send.result.failure().kind, FailureKind::FocusMoved) << send.result.failure().message;
  EXPECT_EQ(route->lastRoute(), Route::Wine);
  const std::size_t reached = send.result.failure().keysTyped;
  ASSERT_GT(reached, 0u);
  ASSERT_LT(reached, toCodePoints(line).size());

  // Enter, once the chat has the focus again, shows what its box held.
  ASSERT_TRUE(desktop_.focus(chat_.window));
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  ASSERT_TRUE(route->sendKeystrokes(u"~").ok());
  std::u16string start;
  for (const char32_t c : toCodePoints(line).substr(0, reached)) start += toUtf16(c);
  EXPECT_TRUE(sameText(chat_.waitForOutput(toUtf8(start).size() + 1), toUtf8(start) + "\n"));
}

// A window that is not Wine's takes the focus mid-send: keys typed inside Wine can never reach it,
// and the line is not entered.
TEST_F(WineRouteFaultTest, AnX11WindowThatTakesTheFocusGetsNothingAndNoEnterFollows) {
  const Receiver terminal = startReceiver(desktop_, ReceiverKind::Xterm, "Terminal", "xterm.txt");
  ASSERT_NE(terminal.window, 0u);
  auto route = services();
  std::atomic<std::size_t> typed = 0;
  route->setProgressListener([&typed](std::size_t done, std::size_t) { typed = done; });
  Result sent = Result::success();
  std::thread sender([&] { sent = sendComposedLine(writeKeyString(randomMix(6000, 8)), *route); });
  ASSERT_TRUE(waitForProgress(typed, VirtualDesktop::kPatience));
  ASSERT_TRUE(desktop_.focus(terminal.window));
  sender.join();

  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.failure().kind, FailureKind::FocusMoved) << sent.failure().message;
  EXPECT_EQ(terminal.waitForOutput(1, 1s), "");
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "the line was entered";
}

// Closing the program stops a send under way inside Wine, and every later one.
TEST_F(WineRouteFaultTest, AStopReachesTheHelperMidSendAndStaysInForce) {
  auto route = services();
  LongSend send;
  startLongSend(*route, send, writeKeyString(randomMix(3000, 4)));
  ASSERT_TRUE(waitForTyping(send));
  route->requestStop();
  send.thread.join();

  ASSERT_FALSE(send.result.ok());
  EXPECT_EQ(send.result.failure().kind, FailureKind::Stopped) << send.result.failure().message;
  EXPECT_EQ(route->lastRoute(), Route::Wine);
  EXPECT_LT(send.result.failure().keysTyped, 3000u);
  EXPECT_EQ(route->sendKeystrokes(u"~").failure().kind, FailureKind::Stopped);
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed after the stop";
}

TEST_F(WineRouteFaultTest, TwoPrefixesOnOneDisplayEachGetTheirOwnHelper) {
  const WineReceiver other = startWineReceiver(desktop_, "VPlaces - room 2", "room2.txt", {},
                                               {{"RUN_IN_WINE_TAG", "second"}});
  ASSERT_NE(other.window, 0u);
  auto route = services();
  ASSERT_TRUE(sendComposedLine(u"for the first", *route).ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();

  ASSERT_TRUE(desktop_.focus(other.window));
  ASSERT_TRUE(route->activateWindow(u"VPlaces - room 2").ok());
  ASSERT_TRUE(route->sendKeystrokes(u"for the second~").ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();

  EXPECT_EQ(chat_.waitForOutput(14), "for the first\n");
  EXPECT_EQ(other.waitForOutput(15), "for the second\n");
  EXPECT_EQ(route->helperProcesses().size(), 2u);
}

TEST_F(WineRouteFaultTest, APrefixWhoseWineserverIsGoneGetsANewHelperWithItsNextWindow) {
  auto route = services();
  ASSERT_TRUE(sendComposedLine(u"before", *route).ok());
  // The Enter is pressed, but the chat may not have handled it yet; the server goes after that.
  ASSERT_EQ(chat_.waitForOutput(7), "before\n");
  desktop_.run({"env", "WINEPREFIX=" + prefix(), "wineserver", "-k"});
  for (const auto deadline = std::chrono::steady_clock::now() + VirtualDesktop::kPatience;
       !desktop_.windowsTitled("VPlaces").empty() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(route->activateWindow(u"VPlaces").failure().kind, FailureKind::WindowNotFound);

  const WineReceiver again = startWineReceiver(desktop_, "VPlaces", "again.txt");
  ASSERT_NE(again.window, 0u);
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  ASSERT_TRUE(route->sendKeystrokes(u"after~").ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(again.waitForOutput(6), "after\n");
  EXPECT_EQ(chat_.waitForOutput(7, 1s), "before\n");
}

// The prefix's wineserver killed mid-send ends the prefix's Wine programs, the chat too, though
// some of them linger silent for a while: the send must say so soon, not when the helper has been
// silent for long.
TEST_F(WineRouteFaultTest, AWineserverKilledMidSendFailsWithinSecondsAndNoEnterFollows) {
  auto route = services();
  LongSend send;
  const std::u16string line = randomMix(5000, 6);
  startLongSend(*route, send, writeKeyString(line));
  ASSERT_TRUE(waitForTyping(send));
  const auto killed = std::chrono::steady_clock::now();
  desktop_.run({"env", "WINEPREFIX=" + prefix(), "wineserver", "-k9"});
  send.thread.join();
  const auto took = std::chrono::steady_clock::now() - killed;
  RecordProperty(
      "failure_after_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  ASSERT_FALSE(send.result.ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine);
  EXPECT_LT(took, 5s) << "the failure came after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms: " << send.result.failure().message;
  const std::string& message = send.result.failure().message;
  RecordProperty("message", message);
  const std::size_t typed = send.result.failure().keysTyped, total = toCodePoints(line).size();
  EXPECT_TRUE(message == messages::chatWineEnded(typed, total) ||
              message == messages::chatClosed(typed, total))
      << message;
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "the line was entered";
}

// A launcher that waits for the chat's prefix to end (wineserver -w) must see it end with the
// chat, while this program still runs; the next chat window gets a helper again.
TEST_F(WineRouteFaultTest, TheHelperEndsWithTheChatSoThePrefixEndsToo) {
  auto route = services();
  ASSERT_TRUE(sendComposedLine(u"hello", *route).ok());
  ASSERT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  ASSERT_EQ(chat_.waitForOutput(6), "hello\n");
  desktop_.kill(chat_.pid);

  // timeout ends with status 124 when the prefix is still alive after a minute.
  const pid_t waiter =
      desktop_.spawn({"timeout", "60", "wineserver", "-w"}, {{"WINEPREFIX", prefix()}});
  int status = -1;
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the prefix did not end after the chat closed (status " << status << ")";
  EXPECT_EQ(route->helperProcesses(), std::vector<pid_t>{});

  const WineReceiver again = startWineReceiver(desktop_, "VPlaces", "again.txt");
  ASSERT_NE(again.window, 0u);
  ASSERT_TRUE(route->activateWindow(u"VPlaces").ok());
  ASSERT_TRUE(route->sendKeystrokes(u"again~").ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(again.waitForOutput(6), "again\n");
}

// The helper driven over its pipe by hand, as nothing but a broken writer would: bytes that are
// not UTF-8 are refused, and nothing is typed for them (no U+FFFD in the chat's box).
TEST_F(WineRouteFaultTest, TheHelperRefusesKeysThatAreNotUtf8) {
  ASSERT_TRUE(desktop_.focus(chat_.window));
  int toHelper[2], fromHelper[2];
  ASSERT_EQ(pipe2(toHelper, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromHelper, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
  const std::string helper = findWineHelper().string();
  ASSERT_FALSE(helper.empty());
  std::string runInWine = RUN_IN_WINE, display = "DISPLAY=" + desktop_.display();
  std::vector<char*> argv = {runInWine.data(), const_cast<char*>(helper.c_str()), nullptr};
  std::vector<std::string> environment = {display};
  for (const char* name : {"HOME", "PATH", "USER", "XAUTHORITY"})
    if (const char* value = std::getenv(name))
      environment.push_back(name + ("=" + std::string(value)));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(toHelper[0]);
  close(fromHelper[1]);

  bridge::Decoder decoder;
  const auto answer = [&]() -> std::optional<bridge::Message> {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto message = decoder.next()) {
        if (message->verb == "working" || message->verb == "typing" || message->verb == "progress")
          continue;
        return message;
      }
      pollfd readable{fromHelper[0], POLLIN, 0};
      if (poll(&readable, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fromHelper[0], buffer, sizeof buffer);
      if (n <= 0) break;
      decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return std::nullopt;
  };
  const auto request = [&](const std::string& payload) {
    const std::string bytes = bridge::encode(bridge::toMessage(
        bridge::TypeRequest{static_cast<std::uint64_t>(chat_.window), false, payload}));
    EXPECT_EQ(write(toHelper[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return answer();
  };
  const auto ready = answer();
  ASSERT_TRUE(ready && ready->verb == "ready");

  struct Case {
    std::string what, payload;
  };
  const Case cases[] = {
      {"a stray continuation byte",
       "ab\x80"
       "c~"},
      {"a lead byte without its continuation", "ab\xC3(c~"},
      {"an overlong encoding of a slash",
       "ab\xC0\xAF"
       "c~"},
      {"a surrogate written as UTF-8",
       "ab\xED\xA0\x80"
       "c~"},
      {"a cut-off last character", "abc\xE2\x82"},
  };
  for (const Case& c : cases) {
    const auto refused = request(c.payload);
    ASSERT_TRUE(refused) << c.what << ": the helper did not answer";
    const auto reply = bridge::parseReply(*refused);
    const Failure* failure = reply ? std::get_if<Failure>(&*reply) : nullptr;
    ASSERT_TRUE(failure) << c.what << ": " << refused->verb;
    EXPECT_EQ(failure->kind, FailureKind::MalformedKeys) << c.what;
    EXPECT_EQ(failure->keysTyped, 0u) << c.what;
  }
  const auto fine = request("fine~");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->verb, "done");
  EXPECT_EQ(chat_.waitForOutput(5), "fine\n") << "the refused requests typed something";
  close(toHelper[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fromHelper[0]);
}

// The wineservers of a prefix: the processes that work in its server directory, wherever that is.
std::size_t wineserversOf(const std::string& prefix) {
  struct stat info {};
  if (stat(prefix.c_str(), &info) != 0) return 0;
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path() / "cwd", unreadable).filename() == name) ++count;
  }
  return count;
}

// A login that sets TMPDIR for every program (Debian's pam_tmpdir): Wine keeps the prefix's
// wineserver under it, and a helper that does not look there starts a second one, which sees none
// of the chat's windows.
class ChatWithTmpdirTest : public WineRouteFaultTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(tmpdir_);
    std::filesystem::permissions(tmpdir_, std::filesystem::perms::owner_all);
    chat_ = startWineReceiver(desktop_, "VPlaces", "chat.txt", {}, {{"TMPDIR", tmpdir_.string()}});
    ASSERT_NE(chat_.window, 0u) << "the Wine receiver did not appear";
  }

  std::filesystem::path tmpdir_ = desktop_.tempDir() / "tmp";
};

TEST_F(ChatWithTmpdirTest, TheHelperFindsTheChatsWineserverAndStartsNoSecondOne) {
  ASSERT_EQ(wineserversOf(prefix()), 1u);
  auto route = services();
  const Result sent = sendComposedLine(u"through the helper", *route);
  ASSERT_TRUE(sent.ok()) << sent.failure().message;
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(chat_.waitForOutput(19), "through the helper\n");
  EXPECT_EQ(wineserversOf(prefix()), 1u) << "a second wineserver runs on the chat's prefix";
}

}  // namespace
