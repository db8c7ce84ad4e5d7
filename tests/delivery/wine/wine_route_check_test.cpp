#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "eventually.h"
#include "messages.h"

#include "log.h"
#include "wine_route_fixture.h"

// The check of the chat's box before Enter, with boxes of the tests' own that lose a character,
// stall, are long, hold lines, or draw their text themselves.
namespace {

class DroppingBoxTest : public WineRouteFaultTest {
  std::vector<std::string> options() override { return {"--drop", "x"}; }
};

TEST_F(DroppingBoxTest, ABoxThatLostACharacterGetsNoEnterAndTheUserIsTold) {
  auto route = services();
  const Result sent = sendComposedLine(u"abcxyz", *route);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(sent.failure().message, messages::boxDiffers(4, "yz", "xyz"));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";

  // Text that was already in the box counts: the line must be inserted at the caret.
  ASSERT_TRUE(route->sendKeystrokes(u"{BACKSPACE 5}").ok());
  ASSERT_TRUE(sendComposedLine(u"fine", *route).ok());
  EXPECT_EQ(chat_.waitForOutput(5), "fine\n");
}

// A box busy for seconds with the first character: it does not answer when the check asks for
// its text.
class StallingBoxTest : public WineRouteFaultTest {
  std::vector<std::string> options() override { return {"--stall-once", "3000"}; }
};

TEST_F(StallingBoxTest, ABoxThatDoesNotAnswerTheCheckGetsNoEnterAndTheMessageSaysSo) {
  auto route = services();
  const Result sent = sendComposedLine(u"abc", *route);
  ASSERT_FALSE(sent.ok()) << "Enter was pressed into a box that was not checked";
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(sent.failure().message, messages::boxUnanswered());
  EXPECT_EQ(chat_.waitForOutput(1, 4s), "") << "Enter was pressed";
}

// A box that its program changes all the time and that takes none of the line (the draft's last
// character taken away and put back every 20 ms): the helper's wait for the box to take what was
// sent must end once the box stops growing, not wait as long as it keeps changing. A send that
// has not ended by the harness's limit is ended by closing the chat.
class ChurningBoxTest : public WineRouteFaultTest {
  std::vector<std::string> options() override {
    return {"--churn", "--take-none", "--draft", "my draft"};
  }
};

TEST_F(ChurningBoxTest, ABoxThatKeepsChangingWithoutTakingTheLineEndsTheSendWithNoEnter) {
  auto route = services();
  std::atomic<bool> finished = false;
  Result sent = Result::success();
  std::thread sender([&] {
    sent = sendComposedLine(u"abc", *route);
    finished = true;
  });
  const bool ended = eventually(VirtualDesktop::kPatience, [&] { return finished.load(); });
  if (!ended) desktop_.kill(chat_.pid);
  sender.join();
  ASSERT_TRUE(ended) << "the send still waited on the changing box after "
                     << VirtualDesktop::kPatience.count() << " s";
  ASSERT_FALSE(sent.ok()) << "Enter was pressed into a box that took none of the line";
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified) << sent.failure().message;
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
}

// A box that hands its line over on Enter and closes its window (a dialog whose Enter is OK).
class ClosingOnEnterBoxTest : public WineRouteFaultTest {
  std::vector<std::string> options() override { return {"--close-on-enter"}; }
};

TEST_F(ClosingOnEnterBoxTest, ABoxThatClosesOnEnterTookTheLineAndTheSendSaysSo) {
  auto route = services();
  const std::u16string line = u"åþ¢ ‡† into a dialog";
  const Result sent = sendComposedLine(writeKeyString(line), *route);
  EXPECT_TRUE(sent.ok()) << sent.failure().message;
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(chat_.waitForOutput(toUtf8(line).size() + 1), toUtf8(line) + "\n");
}

// A chat that presses a key of its own the first time its box holds the whole line: the key comes
// between the last look at the box and the Enter, where no look can see it.
class KeyBeforeEnterTest : public WineRouteFaultTest {
  std::vector<std::string> options() override {
    return {"--key-when-read", std::to_string(std::string_view(kLine).size())};
  }

 protected:
  static constexpr char kLine[] = "a line with a key after it";
};

TEST_F(KeyBeforeEnterTest, AnotherKeyBeforeTheEnterKeepsTheEnterBack) {
  auto route = services();
  const Result sent = sendComposedLine(toUtf16(kLine), *route);
  ASSERT_FALSE(sent.ok()) << "reported sent; the chat took: " << readFile(chat_.output);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  // Where the box took the key before the last look, the look finds it.
  const std::string& said = sent.failure().message;
  EXPECT_TRUE(said == messages::anotherKeyPressed(std::string_view(kLine).size()) ||
              said == messages::boxChangedUnderTheCheck())
      << said;
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "the Enter went in";
}

// Two programs of ours, each with a helper of its own in the chat's prefix, send into the chat's
// edit box, the second starting 150 to 300 ms after the first (the Windows delivery's test of the
// same race has the figures): a send reported sent must have had its line, exactly, entered by
// the chat; a line mixed with the other's may only be left unsent.
TEST_F(WineRouteFaultTest, ASecondProgramMidSendNeverGetsAMixedLineCalledSent) {
  // Lines that take the box longer than the second sender waits, so that it starts mid-line.
  const std::string lines[] = {std::string(1500, 'a'), std::string(1500, 'B')};
  std::unique_ptr<WineRouteServices> senders[] = {services(), services()};
  std::string before = readFile(chat_.output);
  for (int run = 0; run < 4; ++run) {
    const auto offset = 150ms + 50ms * run;
    Result sent[] = {Result::success(), Result::success()};
    std::thread first([&] { sent[0] = sendComposedLine(toUtf16(lines[0]), *senders[0]); });
    // Not a wait for anything: the moment the second sender starts is what each run varies.
    std::this_thread::sleep_for(offset);
    sent[1] = sendComposedLine(toUtf16(lines[1]), *senders[1]);
    first.join();

    // Whatever the box still holds goes out with a line of its own, ended by a mark, so that the
    // lines before the mark are the ones the senders' Enters gave the chat.
    const std::string mark = "#" + std::to_string(run);
    desktop_.run({"xdotool", "type", "--delay", "1", mark});
    desktop_.run({"xdotool", "key", "Return"});
    const std::string all = chat_.waitForEnding(mark + "\n");
    ASSERT_TRUE(all.ends_with(mark + "\n")) << "the chat did not take the closing line: " << all;
    const std::string took = all.substr(before.size());
    before = all;
    std::vector<std::string> entered;
    std::istringstream taken(took);
    for (std::string line; std::getline(taken, line);) entered.push_back(line);
    entered.pop_back();  // the closing line
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("run " + std::to_string(run) + ", sender " + std::to_string(i));
      EXPECT_EQ(senders[i]->lastRoute(), Route::Wine) << senders[i]->whyNotWine();
      if (!sent[i].ok()) {
        EXPECT_EQ(sent[i].failure().kind, FailureKind::NotVerified) << sent[i].failure().message;
        continue;
      }
      EXPECT_TRUE(std::ranges::find(entered, lines[i]) != entered.end())
          << "called its line sent, but the chat took " << runsOf(took);
    }
  }
}

// Boxes that are more than a short line: the check finds the line in them all the same.
class UnusualBoxTest : public WineRouteFaultTest,
                       public testing::WithParamInterface<std::vector<std::string>> {
  std::vector<std::string> options() override { return GetParam(); }
};

// Past 65,535 characters the box's selection no longer fits the packed answer of EM_GETSEL. The
// boxes keep their lines (Wine's edit control measures a whole line again for each character, a
// second for one of 70,000), lines of 100 with CR LF: 69,300 characters as the user counts them.
TEST_P(UnusualBoxTest, ABoxFilledPastTheSelectionsPackedAnswerIsCheckedAllTheSame) {
  auto route = services();
  const Result sent = sendComposedLine(u"abcxyz", *route);
  ASSERT_FALSE(sent.ok()) << "Enter was pressed after a lost character";
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_EQ(sent.failure().message, messages::boxDiffers(69304, "yz", "xyz"));
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";

  ASSERT_TRUE(route->sendKeystrokes(u"{BACKSPACE 5}").ok());
  const Result fine = sendComposedLine(u"fine", *route);
  EXPECT_TRUE(fine.ok()) << fine.failure().message;
  const std::string received = chat_.waitForOutput(69300 + 6);
  EXPECT_EQ(received.size(), 69300u + 6);
  EXPECT_TRUE(received.ends_with("567\nfine\n\n"))
      << testing::PrintToString(received.substr(received.size() - 20));
}

INSTANTIATE_TEST_SUITE_P(
    Filled, UnusualBoxTest,
    testing::Values(std::vector<std::string>{"--multiline", "--drop", "x", "--fill", "70000"},
                    std::vector<std::string>{"--richedit", "--multiline", "--drop", "x", "--fill",
                                             "70000"}),
    [](const auto& info) { return info.param[0] == "--richedit" ? "richedit" : "edit"; });

// A RichEdit box that keeps its lines, as a word processor does: it counts a paragraph break as
// one character where it tells its selection, and gives it as CR LF in its text.
class RichEditWithLinesTest : public WineRouteFaultTest {
  std::vector<std::string> options() override {
    return {"--richedit", "--multiline", "--drop", "x"};
  }
};

TEST_F(RichEditWithLinesTest, LinesAfterTheFirstAreFoundExactlyAndALostCharacterShowsWhere) {
  auto route = services();
  for (const char16_t* line : {u"first line", u"second ]5)", u"third (ok)"}) {
    const Result sent = sendComposedLine(writeKeyString(line), *route);
    EXPECT_TRUE(sent.ok()) << sent.failure().message;
  }
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  const std::string whole = "first line\nsecond ]5)\nthird (ok)\n";
  EXPECT_TRUE(chat_.waitForOutput(1, 5s).ends_with(whole + "\n"))
      << readFile(chat_.output) << " should end with the box's whole text";

  const Result lost = sendComposedLine(u"abcxyz", *route);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.failure().kind, FailureKind::NotVerified);
  EXPECT_NE(lost.failure().message.find("from character 37 on, it holds \"yz\" where \"xyz\""),
            std::string::npos)
      << lost.failure().message;
}

// A chat input that is no edit control: a window of the program's own takes the characters.
class CustomInputTest : public WineRouteFaultTest,
                        public testing::WithParamInterface<std::vector<std::string>> {
  std::vector<std::string> options() override { return GetParam(); }
};

TEST_P(CustomInputTest, ItsTextIsCheckedWhereItAnswersWithItAndTheLineGoesAsBeforeWhereNot) {
  const bool answers = GetParam().front() != "--custom";
  auto route = services();
  const Result sent = sendComposedLine(u"abcxyz", *route);
  EXPECT_EQ(route->lastRoute(), Route::Wine) << route->whyNotWine();
  if (!answers) {
    // Nothing tells what it holds: the line and Enter go as they are.
    EXPECT_TRUE(sent.ok()) << sent.failure().message;
    EXPECT_EQ(chat_.waitForOutput(6), "abcyz\n");
    return;
  }
  ASSERT_FALSE(sent.ok()) << "Enter was pressed after a lost character";
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_NE(sent.failure().message.find("from character 4 on, it holds \"yz\" where \"xyz\""),
            std::string::npos)
      << sent.failure().message;
  EXPECT_EQ(chat_.waitForOutput(1, 1s), "") << "Enter was pressed";
  const Result fine = sendComposedLine(u" fine", *route);
  EXPECT_TRUE(fine.ok()) << fine.failure().message;
  EXPECT_EQ(chat_.waitForOutput(11), "abcyz fine\n");
}

INSTANTIATE_TEST_SUITE_P(Inputs, CustomInputTest,
                         testing::Values(std::vector<std::string>{"--custom-text", "--drop", "x"},
                                         std::vector<std::string>{"--custom-accessible", "--drop",
                                                                  "x"},
                                         std::vector<std::string>{"--custom", "--drop", "x"}),
                         [](const auto& info) {
                           return info.param[0] == "--custom-text"         ? "answering"
                                  : info.param[0] == "--custom-accessible" ? "accessible"
                                                                           : "silent";
                         });

// The log as the program writes it, to look for the user's text in it.
class RecordingSink : public logging::Sink {
 public:
  RecordingSink() { logging::setSink(this); }
  ~RecordingSink() override { logging::setSink(nullptr); }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  void write(logging::Topic, logging::Level, std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }

  std::string all() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A failed check's message may quote the line to the user, but the log keeps no text the user
// typed: a line the box lost a character of leaves only positions and counts there.
class PrivateLineTest : public WineRouteFaultTest {
  std::vector<std::string> options() override { return {"--drop", "X"}; }
};

TEST_F(PrivateLineTest, TheLogOfAFailedCheckHoldsNoneOfTheLine) {
  RecordingSink log;
  auto route = services();
  const Result sent = sendComposedLine(u"my card PIN is 4711, X marks it", *route);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.failure().kind, FailureKind::NotVerified);
  EXPECT_NE(sent.failure().message.find("marks"), std::string::npos)
      << "the user is no longer told where the box differs: " << sent.failure().message;
  const std::string written = log.all();
  EXPECT_NE(written.find("failed"), std::string::npos) << written;
  for (const char* part : {"4711", "marks", "card", "\" marks"})
    EXPECT_EQ(written.find(part), std::string::npos) << "the log quotes the line:\n" << written;
}

}  // namespace
