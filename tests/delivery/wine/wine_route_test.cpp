#include "wine_route_fixture.h"

// Lines into the Wine receiver through the helper in its own prefix.
namespace {

struct Setup {
  bool richEdit;  // the RichEdit control chat programs use, or the plain edit control
  std::string layout;
  bool windowManager;
};

std::string setupName(const testing::TestParamInfo<Setup>& info) {
  return std::string(info.param.richEdit ? "richedit_" : "edit_") + info.param.layout +
         (info.param.windowManager ? "_openbox" : "_nowm");
}

// A desktop with the Wine receiver as the chat window, brought forward by the route.
class WineRouteTest : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<VirtualDesktop>(VirtualDesktop::Options{
        .windowManager = GetParam().windowManager, .layout = GetParam().layout});
    chat_ = startWineReceiver(
        *desktop_, "VPlaces - chat", "chat.txt",
        GetParam().richEdit ? std::vector<std::string>{"--richedit"} : std::vector<std::string>{});
    ASSERT_NE(chat_.window, 0u) << "the Wine receiver did not appear";
    keymapBefore_ = desktop_->keymap();
    services_ = makeWineRouteServices({.display = desktop_->display(), .helper = {}});
    const Result activated = services_->activateWindow(u"VPlaces");
    ASSERT_TRUE(activated.ok()) << activated.failure().message;
  }

  void TearDown() override {
    services_.reset();
    if (!desktop_) return;
    EXPECT_EQ(desktop_->keysDown(), std::vector<int>{});
    // The route types inside Wine: the X keymap is never touched.
    EXPECT_EQ(desktop_->keymap(), keymapBefore_);
  }

  // Sends the line as the send action does and returns what the chat received.
  std::string send(const KeyString& line, std::size_t expectedBytes) {
    const Result sent = sendComposedLine(line, *services_);
    EXPECT_TRUE(sent.ok()) << sent.failure().message;
    EXPECT_EQ(services_->lastRoute(), Route::Wine) << services_->whyNotWine();
    return chat_.waitForOutput(expectedBytes);
  }

  std::unique_ptr<VirtualDesktop> desktop_;
  WineReceiver chat_;
  std::string keymapBefore_;
  std::unique_ptr<WineRouteServices> services_;
};

TEST_P(WineRouteTest, LinesArriveExactlyThroughTheChatWindowsOwnWine) {
  const KeyString glyphs = allGlyphStrings();
  // Wine's RichEdit control takes in 3,000 characters in about 9 s even when they are handed to it
  // directly; a shorter line shows the same.
  const std::u16string mix = randomMix(GetParam().richEdit ? 1000 : 3000, 7);
  const std::string expected = typedText(glyphs) + "\n" + toUtf8(mix) + "\n";
  send(glyphs, 0);
  EXPECT_TRUE(sameText(send(writeKeyString(mix), expected.size()), expected));
  EXPECT_EQ(services_->helperProcesses().size(), 1u) << "one helper serves every send";
}

TEST_P(WineRouteTest, CapsLockChangesNothingAndStaysOn) {
  desktop_->setCapsLock(true);
  const KeyString line = u"aA åÅ þÞ xyz XYZ " + allGlyphStrings();
  const std::string expected = typedText(line) + "\n";
  EXPECT_TRUE(sameText(send(line, expected.size()), expected));
  EXPECT_EQ(desktop_->lockedModifiers() & kLockMask, kLockMask);
  desktop_->setCapsLock(false);
}

TEST_P(WineRouteTest, NamedKeysWithCountsEditTheLine) {
  std::string expected;
  for (const EditingCase& c : editingCases()) {
    const Result typed = services_->sendKeystrokes(c.keys + u"{ENTER}");
    EXPECT_TRUE(typed.ok()) << typed.failure().message;
    EXPECT_EQ(services_->lastRoute(), Route::Wine) << services_->whyNotWine();
    expected += c.result + "\n";
  }
  EXPECT_TRUE(sameText(chat_.waitForOutput(expected.size()), expected));
}

INSTANTIATE_TEST_SUITE_P(Receivers, WineRouteTest,
                         testing::Values(Setup{false, "us", true}, Setup{true, "us", true},
                                         Setup{false, "de", false}, Setup{true, "fr", true}),
                         setupName);

}  // namespace
