/*
 * Tests the main window when its sends run on a worker's thread. One fixture template builds the
 * window around either of two fake desktops: the recording one logs calls and hands out prepared
 * answers, the gated one holds a send until the test lets it go on. A click or key on the send
 * picture starts a send, the worker calls the desktop, and the finished signal brings the result
 * back through the event loop. A test therefore waits for that signal before it reads the calls or
 * the failures. The later tests cover the keyboard, the focus mark, the length limit, the progress
 * display and closing in the middle of a send.
 */
#include "frm_main.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <type_traits>
#include <vector>

#include "gated_desktop_services.h"
#include "recording_desktop_services.h"
#include "send_worker.h"

namespace {

// The window with a fake desktop and recorders for everything that would block or make noise.
template <typename Desktop>
struct WindowWith : ::testing::Test {
  // The window is the last member, so it is destroyed first, while the desktop that its worker
  // calls and the recorders that its callbacks fill still exist.
  Desktop desktop;
  std::vector<std::string> failures;
  int beeps = 0;
  bool visibleDuringNotice = false;
  // The notice is logged for the recording desktop only, whose calls member is a plain vector.
  // GatedDesktopServices has a function of that name, so the push would not compile there; if
  // constexpr drops it for that type.
  frmMain window{
      desktop,
      Alerts{
          .showNotice =
              [this](const QString& text, const std::function<void(QWidget&)>& shown) {
                // Into the desktop's log, so that the order of the two shows.
                if constexpr (std::is_same_v<Desktop, RecordingDesktopServices>)
                  desktop.calls.push_back("notice " + text.toStdString());
                visibleDuringNotice = window.isVisible();
                QWidget notice;
                // Calls back with a bare widget in the notice's place, once the notice has been
                // logged. The widget is gone when this lambda returns, so the callback must not
                // keep the reference.
                shown(notice);
              },
          .showFailure = [this](QWidget*,
                                const QString& text) { failures.push_back(text.toStdString()); },
          .beep = [this] { ++beeps; },
      }};

  template <typename T>
  T& control(const char* name) {
    // The search covers every QObject child, so the SendWorker is found by its object name just as
    // the widgets are. A wrong name or type throws, which gtest reports as a failure of that test.
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control named ") + name);
    return *found;
  }
  QLineEdit& Text1() { return control<QLineEdit>("Text1"); }
  QLineEdit& Text2() { return control<QLineEdit>("Text2"); }
  QLineEdit& Text3() { return control<QLineEdit>("Text3"); }
  QLabel& cmdButton() { return control<QLabel>("cmdButton"); }
  QLabel& Picture1() { return control<QLabel>("Picture1"); }
  SendWorker& sender() { return control<SendWorker>("sendWorker"); }

  // Needed before any check of focus or keys: with no active window focusWidget() is null, and
  // key() below would have no control to send its event to.
  void showActive() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Empties the input box the way a user would: select all, then delete.
  void clearText1() {
    // Done with key presses so that the change handling runs. One deletion takes the whole text,
    // so the box never holds a lone character that would be converted on the way.
    Text1().setFocus();
    QTest::keyClick(&Text1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Text1(), Qt::Key_Delete);
  }

  // Clicks the send picture and waits until the send it started has come back to the window.
  bool clickSendAndWait(QPoint at = QPoint(50, 20)) {
    // The spy must exist before the click to catch the signal. wait() runs the event loop, through
    // which the result comes back, and gives false after 20 seconds. A send that fails ends with
    // finished too, so true does not mean that the line was typed.
    QSignalSpy finished(&sender(), &SendWorker::finished);
    QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, at);
    return finished.wait(20'000);
  }
};
using WindowFixture = WindowWith<RecordingDesktopServices>;

std::string utf8(const QLineEdit& box) { return box.text().toStdString(); }

TEST_F(WindowFixture, CaptionIsTheProductNameWithItsFirstThreeLettersQuoted) {
  EXPECT_EQ(window.windowTitle(), QStringLiteral("\"ZOR\" NIVEX"));
  // The quoted part has five characters, then come a space and the five letters of NIVEX.
  EXPECT_EQ(window.windowTitle().size(), 11);
}

TEST_F(WindowFixture, FrameIsFixedWithOnlyTheCloseBox) {
  EXPECT_EQ(window.size(), QSize(301, 162));
  EXPECT_EQ(window.minimumSize(), QSize(301, 162));
  EXPECT_EQ(window.maximumSize(), QSize(301, 162));

  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Window));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(WindowFixture, BackColourIsTheMenuTextColourAndTheBoxesKeepTheirOwn) {
  const QColor menuText = QApplication::palette("QMenu").color(QPalette::WindowText);
  EXPECT_EQ(window.palette().color(QPalette::Window), menuText);
  EXPECT_TRUE(window.autoFillBackground());
  for (QLineEdit* box : {&Text1(), &Text2(), &Text3()}) {
    const QPalette defaults = QApplication::palette(box);
    for (const QPalette::ColorRole role :
         {QPalette::Base, QPalette::Text, QPalette::Window, QPalette::WindowText}) {
      // Each box is compared with the application's defaults for its class, because a colour set
      // on the window's palette passes on to its children unless something stops it.
      EXPECT_EQ(box->palette().color(role), defaults.color(role))
          << box->objectName().toStdString() << " role " << role;
    }
    EXPECT_EQ(box->font(), QApplication::font(box)) << box->objectName().toStdString();
  }
}

TEST_F(WindowFixture, ControlsSitAtTheirPlacesFrontToBack) {
  struct Expected {
    const char* name;
    QRect geometry;
    QPoint uncovered;  // a point where nothing in front hides the control
  };
  // Front to back.
  const std::vector<Expected> expected = {
      {"Text3", QRect(24, 72, 217, 33), QPoint(130, 88)},
      {"Text2", QRect(248, 72, 25, 25), QPoint(260, 84)},
      {"Text1", QRect(24, 24, 145, 33), QPoint(100, 40)},
      {"cmdButton", QRect(176, 24, 105, 41), QPoint(228, 44)},
      {"Picture1", QRect(0, 0, 313, 161), QPoint(150, 140)},
  };

  // The order of children() is the stacking order, back to front. Objects that are not widgets,
  // such as the send worker, may be among them and are skipped.
  std::vector<std::string> backToFront;
  for (QObject* child : window.children()) {
    if (child->isWidgetType()) backToFront.push_back(child->objectName().toStdString());
  }
  EXPECT_EQ(backToFront,
            (std::vector<std::string>{"Picture1", "cmdButton", "Text1", "Text2", "Text3"}));

  for (const Expected& control : expected) {
    QWidget* widget = window.findChild<QWidget*>(QString::fromLatin1(control.name));
    ASSERT_NE(widget, nullptr) << control.name;
    // Picture1 is 313 wide in a window of 301, so its last 12 columns are cut off on screen, while
    // geometry() still gives the full size.
    EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
    EXPECT_EQ(window.childAt(control.uncovered), widget) << control.name;
  }
}

TEST_F(WindowFixture, BoxesStartWithThePromptAndOtherwiseEmpty) {
  EXPECT_EQ(utf8(Text1()), "Type Yer Text Here");
  EXPECT_EQ(utf8(Text2()), "");
  EXPECT_EQ(utf8(Text3()), "");
  for (QLineEdit* box : {&Text1(), &Text2(), &Text3()}) {
    EXPECT_FALSE(box->isReadOnly()) << box->objectName().toStdString();
    EXPECT_EQ(box->echoMode(), QLineEdit::Normal) << box->objectName().toStdString();
  }
  EXPECT_GE(Text3().maxLength(), 32767);
}

TEST_F(WindowFixture, PicturesShowAtNaturalSizeFromTheTopLeft) {
  EXPECT_EQ(Picture1().pixmap().size(), QSize(300, 160));
  EXPECT_EQ(cmdButton().pixmap().size(), QSize(100, 40));
  for (QLabel* picture : {&Picture1(), &cmdButton()}) {
    EXPECT_EQ(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // Unscaled, the 100 x 40 picture leaves 5 columns and 1 row of its 105 x 41 label free at the
    // right and the bottom.
    EXPECT_FALSE(picture->hasScaledContents());
  }
  EXPECT_EQ(window.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
  EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(WindowFixture, OpensWithFocusOnThePictureAndTabsThroughTheControlsInOrder) {
  showActive();
  ASSERT_EQ(QApplication::focusWidget(), &Picture1());

  std::vector<std::string> visited;
  // The focus starts on Picture1, so the fifth Tab has to come round to it again.
  for (int press = 0; press < 5; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(visited,
            (std::vector<std::string>{"cmdButton", "Text1", "Text2", "Text3", "Picture1"}));
}

TEST_F(WindowFixture, TypedCharactersBecomeGlyphStringsOnTheComposedLine) {
  showActive();
  clearText1();
  QTest::keyClicks(&Text1(), QStringLiteral("aH+ {"));

  // The five keys give 1 + 7 + 3 + 1 + 3 = 15 characters. A typed + or { comes out wrapped in
  // braces, since a bare brace opens a key name in the composed line.
  EXPECT_EQ(utf8(Text3()), "å{)}-{(}{+} {{}");
  EXPECT_EQ(utf8(Text2()), "{{}");
  EXPECT_EQ(utf8(Text1()), "");
  EXPECT_EQ(QApplication::focusWidget(), &Text1());
  EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFixture, TypingAfterThePromptConvertsNothingUntilASingleTabledCharacterIsLeft) {
  showActive();
  Text1().setFocus();
  // The focus is set without a click, because the first click into the box selects the prompt.
  // end(false) also clears any selection, so the a is appended.
  Text1().end(false);
  QTest::keyClicks(&Text1(), QStringLiteral("a"));
  EXPECT_EQ(utf8(Text1()), "Type Yer Text Herea");
  EXPECT_EQ(utf8(Text3()), "");

  // Backspace down to the "T" of the prompt: that single character is converted.
  for (int press = 0; press < 18; ++press) QTest::keyClick(&Text1(), Qt::Key_Backspace);
  // 18 characters of prompt and the a make 19; 18 presses leave the T, which moves on to the
  // composed line.
  EXPECT_EQ(utf8(Text1()), "");
  EXPECT_EQ(utf8(Text2()), "T");
  EXPECT_EQ(utf8(Text3()), "T");
}

TEST_F(WindowFixture, UntabledCharacterStaysAndBlocksTheNextOne) {
  showActive();
  clearText1();
  QTest::keyClicks(&Text1(), QStringLiteral("/a"));
  // The / has no glyph string, so it stays, and the a behind it is no longer alone in the box.
  // Nothing is converted until the user deletes one of them.
  EXPECT_EQ(utf8(Text1()), "/a");
  EXPECT_EQ(utf8(Text3()), "");
  EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFixture, HandEditOfTheComposedLineIsAppendedTo) {
  showActive();
  Text3().setFocus();
  QTest::keyClicks(&Text3(), QStringLiteral("hi "));
  clearText1();
  QTest::keyClicks(&Text1(), QStringLiteral("b"));
  // The text typed by hand is kept unconverted, and þ, the glyph string for b, goes behind it.
  EXPECT_EQ(utf8(Text3()), "hi þ");
}

TEST_F(WindowFixture, GlyphStringThatDoesNotFitBeepsAndLeavesTheCharacterTyped) {
  showActive();
  // Two places stay free below the limit. The glyph string for H is refused whole: Text2 and Text3
  // keep their text and Text1 keeps the H, so the beep is the only sign. The å takes one of the
  // two places and goes in.
  const QString nearlyFull(kComposedLineLimit - 2, QLatin1Char('x'));
  Text3().setText(nearlyFull);
  clearText1();

  QTest::keyClicks(&Text1(), QStringLiteral("H"));  // seven characters: one too many
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(utf8(Text1()), "H");
  EXPECT_EQ(Text3().text(), nearlyFull);
  EXPECT_EQ(utf8(Text2()), "");

  clearText1();
  QTest::keyClicks(&Text1(), QStringLiteral("a"));  // one character still fits
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Text3().text(), nearlyFull + QStringLiteral("å"));
}

TEST_F(WindowFixture, ClickActivatesTheChatWindowThenTypesTheLineThenEnter) {
  showActive();
  Text3().setText(QStringLiteral("å{)}-{(}"));
  // The wait between the clicks matters: a click while a send is under way starts nothing, so
  // without it the second one could be lost.
  ASSERT_TRUE(clickSendAndWait(QPoint(90, 35)));
  ASSERT_TRUE(clickSendAndWait(QPoint(3, 3)));

  // The line and its Enter reach the desktop as one call, so Enter has no entry of its own.
  const std::vector<std::string> once = {"activate VPlaces", "line å{)}-{(} then Enter"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(desktop.calls, twice);
  EXPECT_EQ(utf8(Text3()), "å{)}-{(}");
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowFixture, PressOnTheButtonReleasedElsewhereIsNoClick) {
  showActive();
  QTest::mousePress(&cmdButton(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(&cmdButton(), Qt::LeftButton, {}, QPoint(-20, 10));
  EXPECT_TRUE(desktop.calls.empty());
}

// ---- the keyboard ----

// A key press or release as the keyboard delivers it to the focused control, held-down repeats
// included.
void key(QEvent::Type type, Qt::Key key, bool autoRepeat = false) {
  // The event carries no text, only the key code. sendEvent() returns after the focused control
  // has handled it, so the caller decides when the event loop runs next.
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(QApplication::focusWidget(), &event);
}

TEST_F(WindowFixture, SpaceAndEnterOnTheFocusedSendPictureSendAsAClickDoes) {
  using Keys = std::vector<std::pair<QEvent::Type, Qt::Key>>;
  const auto down = [](Qt::Key k) { return std::pair(QEvent::KeyPress, k); };
  const auto up = [](Qt::Key k) { return std::pair(QEvent::KeyRelease, k); };
  struct Case {
    const char* name;
    Keys keys;
    bool sends;
  };
  const Case cases[] = {
      {"Enter", {down(Qt::Key_Return), up(Qt::Key_Return)}, true},
      {"the keypad's Enter", {down(Qt::Key_Enter), up(Qt::Key_Enter)}, true},
      {"Space, when it is let go", {down(Qt::Key_Space), up(Qt::Key_Space)}, true},
      {"a letter", {down(Qt::Key_A), up(Qt::Key_A)}, false},
  };
  showActive();
  Text3().setText(QStringLiteral("å"));
  for (const Case& c : cases) {
    // Each case starts from an empty log and sets the focus again, so no case depends on the one
    // before.
    desktop.calls.clear();
    cmdButton().setFocus();
    QSignalSpy finished(&sender(), &SendWorker::finished);
    // Press and release both go out before the wait below. A send started by either can report
    // back only once the event loop runs, so the spy's wait does not miss it.
    for (const auto& [type, k] : c.keys) key(type, k);
    if (c.sends) {
      ASSERT_TRUE(finished.wait(20'000)) << c.name;
    }
    QTest::qWait(50);  // a send that should not have started would be recorded by now
    std::vector<std::string> expected;
    if (c.sends) expected = {"activate VPlaces", "line å then Enter"};
    EXPECT_EQ(desktop.calls, expected) << c.name;
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowFixture, AKeyHeldDownSendsOnceAndSpaceTakenAwayWithTabSendsNothing) {
  showActive();
  Text3().setText(QStringLiteral("å"));
  cmdButton().setFocus();
  QSignalSpy finished(&sender(), &SendWorker::finished);
  key(QEvent::KeyPress, Qt::Key_Return);
  ASSERT_TRUE(finished.wait(20'000));
  // The first send is over by now. A repeat taken for a new press would therefore start a second
  // send, and could not pass unseen as a click during a send does.
  for (int repeat = 0; repeat < 3; ++repeat) key(QEvent::KeyPress, Qt::Key_Return, true);
  key(QEvent::KeyRelease, Qt::Key_Return);

  key(QEvent::KeyPress, Qt::Key_Space);
  QTest::keyClick(&cmdButton(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &Text1());
  // The focus returns before Space is let go, so the release does reach the send picture. It must
  // not send, because the press ended when the focus left.
  cmdButton().setFocus();
  key(QEvent::KeyRelease, Qt::Key_Space);
  QTest::qWait(50);
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"activate VPlaces", "line å then Enter"}));
}

TEST_F(WindowFixture, KeysOnTheBackgroundPictureSendNothing) {
  showActive();
  Text3().setText(QStringLiteral("å"));
  ASSERT_EQ(QApplication::focusWidget(), &Picture1());
  // Picture1 takes the focus and shows the mark like the send picture, but none of the keys that
  // send from there may do so here.
  for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    key(QEvent::KeyPress, k);
    key(QEvent::KeyRelease, k);
  }
  QTest::qWait(50);
  EXPECT_TRUE(desktop.calls.empty());
}

// The mark of the focused picture: a ring inside its edge in white and black; the rest of the
// picture stays as it is.
TEST_F(WindowFixture, AFocusedPictureShowsAFocusMarkAndOtherwiseItsOwnPicture) {
  showActive();
  for (QLabel* picture : {&cmdButton(), &Picture1()}) {
    const std::string name = picture->objectName().toStdString();
    Text1().setFocus();
    // grab() paints this widget without its siblings, so the boxes that lie over Picture1 are not
    // in the image.
    const QImage plain = picture->grab().toImage();
    picture->setFocus();
    const QImage marked = picture->grab().toImage();
    Text1().setFocus();
    EXPECT_EQ(picture->grab().toImage(), plain) << name << ": the mark stays once the focus left";
    ASSERT_EQ(marked.size(), plain.size()) << name;

    // The ring follows the picture's edge, not that of the larger label. For cmdButton the last
    // column of the picture is 99, so the ring's right side is at 99 less the inset.
    const QSize shown = picture->pixmap().size();
    const int left = kFocusMarkInset, top = kFocusMarkInset;
    const int right = shown.width() - 1 - kFocusMarkInset;
    const int bottom = shown.height() - 1 - kFocusMarkInset;
    int changedOnTheRing = 0, changedElsewhere = 0, notBlackOrWhite = 0;
    for (int y = 0; y < plain.height(); ++y) {
      for (int x = 0; x < plain.width(); ++x) {
        const bool onRing = ((x == left || x == right) && y >= top && y <= bottom) ||
                            ((y == top || y == bottom) && x >= left && x <= right);
        const QRgb now = marked.pixel(x, y);
        if (now == plain.pixel(x, y)) continue;
        ++(onRing ? changedOnTheRing : changedElsewhere);
        // The mask drops the alpha byte, which leaves red, green and blue to compare.
        if (onRing && (now & 0xffffff) != 0xffffff && (now & 0xffffff) != 0) ++notBlackOrWhite;
      }
    }
    // The ring has 2 * (right - left + bottom - top) pixels, so more than a quarter of them must
    // differ. Asking for all would fail wherever the picture already has the colour of the mark.
    EXPECT_GT(changedOnTheRing, (right - left + bottom - top) / 2) << name << ": no mark to see";
    EXPECT_EQ(changedElsewhere, 0) << name;
    EXPECT_EQ(notBlackOrWhite, 0) << name;
  }
}

TEST_F(WindowFixture, MalformedLineIsReportedAndNothingIsSent) {
  showActive();
  Text3().setText(QStringLiteral("åb{enter"));
  // A line refused for its form still ends with finished, so the wait succeeds although the
  // desktop never gets a call.
  ASSERT_TRUE(clickSendAndWait());

  EXPECT_TRUE(desktop.calls.empty());
  ASSERT_EQ(failures.size(), 1u);
  // Characters count from 1, so in åb{enter the brace is the third.
  EXPECT_EQ(failures[0], messages::malformedLine("unclosed \"{\" at position 3"));
  EXPECT_EQ(utf8(Text3()), "åb{enter");
}

TEST_F(WindowFixture, MissingChatWindowIsReportedAndNothingIsSent) {
  showActive();
  Text3().setText(QStringLiteral("å"));
  // The first queued answer goes to the activation. With that failed, the line must not be handed
  // to the desktop at all.
  desktop.answers.push_back(Result::failure(FailureKind::WindowNotFound, "no such window"));
  ASSERT_TRUE(clickSendAndWait());

  EXPECT_EQ(desktop.calls, std::vector<std::string>{"activate VPlaces"});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], messages::chatWindowNotFound("VPlaces"));
}

TEST_F(WindowFixture, FailureWhileTypingIsReported) {
  showActive();
  Text3().setText(QStringLiteral("åþ"));
  // This success is used up by the activation, which leaves the failure below for the line.
  desktop.answers.push_back(Result::success());
  desktop.answers.push_back(
      Result::failure(FailureKind::FocusMoved, "The chat window lost the focus while typing."));
  ASSERT_TRUE(clickSendAndWait());

  // The line has an entry although its call failed: the fake logs a request even when it answers
  // with a failure.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"activate VPlaces", "line åþ then Enter"}));
  EXPECT_EQ(failures, std::vector<std::string>{"The chat window lost the focus while typing."});
}

// The notice comes forward after the chat window, so that it is not left under it.
TEST_F(WindowFixture, StartUpActivatesTheChatWindowThenShowsTheNoticeBeforeTheWindow) {
  window.load();
  // The log entry for the notice is made before its callback runs, so the window's own activation
  // can follow it but not come before it.
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"activate Vplaces",
                                      "notice ZORNIVEX 1.00\nMade by the ZORNIVEX authors\n2026",
                                      "activate own window"}));
  EXPECT_FALSE(visibleDuringNotice);
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowFixture, StartUpWithoutAChatWindowStillShowsTheNoticeAndNoFailure) {
  // Only the activation of the chat window gets this failure. Start-up has to go on to the notice
  // and its own window all the same.
  desktop.answers.push_back(Result::failure(FailureKind::WindowNotFound, "no such window"));
  window.load();
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"activate Vplaces",
                                      "notice ZORNIVEX 1.00\nMade by the ZORNIVEX authors\n2026",
                                      "activate own window"}));
  EXPECT_TRUE(failures.empty());
}

// ---- the prompt ----

TEST_F(WindowFixture, FirstClickIntoThePromptSelectsItSoTheFirstCharacterReplacesIt) {
  showActive();
  QTest::mouseClick(&Text1(), Qt::LeftButton, {}, QPoint(40, 16));
  EXPECT_EQ(QApplication::focusWidget(), &Text1());
  EXPECT_EQ(utf8(Text1()), "Type Yer Text Here") << "the prompt stays until a key is typed";
  // The whole prompt is selected although the click landed inside it, where a click otherwise just
  // places the caret.
  EXPECT_EQ(Text1().selectedText(), Text1().text());

  // The h replaces all 18 selected characters and so stands alone in the box, which converts it at
  // once.
  QTest::keyClicks(&Text1(), QStringLiteral("h"));
  EXPECT_EQ(utf8(Text1()), "");
  EXPECT_EQ(utf8(Text3()), "|-|");
}

TEST_F(WindowFixture, PromptIsSelectedOnlyTheFirstTime) {
  showActive();
  QTest::mouseClick(&Text1(), Qt::LeftButton, {}, QPoint(40, 16));
  // Takes the focus away, so that the next click enters the box anew. The selection belongs to the
  // first entry, not to every gain of focus.
  Text3().setFocus();
  QTest::mouseClick(&Text1(), Qt::LeftButton, {}, QPoint(40, 16));
  EXPECT_FALSE(Text1().hasSelectedText()) << "a second click puts the caret where it lands";
  EXPECT_EQ(utf8(Text1()), "Type Yer Text Here");
}

// ---- the composed line's limit ----

// Pastes as a user would: the text on the clipboard, then Ctrl+V into the box.
void paste(QLineEdit& box, const QString& text) {
  // The whole text arrives in one edit, unlike keyClicks(), which adds one character at a time and
  // so would fill the line up to the limit before being refused.
  QApplication::clipboard()->setText(text);
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
}

TEST_F(WindowFixture, PasteThatDoesNotFitTheComposedLineIsRefusedWholeWithABeep) {
  const QString emoji = QStringLiteral("\U0001F600");
  struct Case {
    const char* name;
    QString before;
    QString pasted;
    bool fits;
  };
  // Lengths count UTF-16 units, of which the emoji takes two. Adding 6 to limit - 5 goes one over;
  // adding 2 to limit - 1 does so too, and cutting the text to fit would split the emoji. Adding 2
  // to limit - 2 gives exactly the limit.
  const Case cases[] = {
      {"a megabyte", QStringLiteral("abc"), QString(1 << 20, QLatin1Char('x')), false},
      {"one unit too many", QString(kComposedLineLimit - 5, QLatin1Char('x')),
       QString(6, QLatin1Char('y')), false},
      {"an emoji into the last unit", QString(kComposedLineLimit - 1, QLatin1Char('x')), emoji,
       false},
      {"exactly up to the limit", QString(kComposedLineLimit - 2, QLatin1Char('x')), emoji, true},
  };
  showActive();
  for (const Case& c : cases) {
    Text3().setText(c.before);
    Text3().end(false);
    // Reset after setText(), so that only beeps from the paste are counted.
    beeps = 0;
    paste(Text3(), c.pasted);
    EXPECT_EQ(Text3().text(), c.fits ? c.before + c.pasted : c.before) << c.name;
    EXPECT_EQ(beeps, c.fits ? 0 : 1) << c.name;
  }
}

TEST_F(WindowFixture, TypingIntoAFullComposedLineBeepsAndKeepsItsText) {
  showActive();
  const QString full(kComposedLineLimit, QLatin1Char('x'));
  Text3().setText(full);
  Text3().setFocus();
  Text3().end(false);
  QTest::keyClicks(&Text3(), QStringLiteral("y"));
  EXPECT_EQ(Text3().text(), full);
  EXPECT_EQ(beeps, 1);

  // Replacing a selection with text of the same length fits.
  Text3().selectAll();
  // The selected text goes as the new text comes: limit - limit + limit is again the limit. A
  // check that added the pasted length to the full line would refuse this.
  paste(Text3(), QString(kComposedLineLimit, QLatin1Char('z')));
  EXPECT_EQ(Text3().text(), QString(kComposedLineLimit, QLatin1Char('z')));
  EXPECT_EQ(beeps, 1);
}

// ---- sends that take long ----

using SlowSendFixture = WindowWith<GatedDesktopServices>;

// What a screen reader reads as the send picture's value: the number and the words.
std::string announcedProgress(QLabel& cmdButton) {
  // The number comes from the value interface and the words from the text for QAccessible::Value.
  // Without words the result still ends in the space, which is why an idle picture gives "0 ".
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&cmdButton);
  return std::to_string(button->valueInterface()->currentValue().toInt()) + " " +
         button->text(QAccessible::Value).toStdString();
}

TEST_F(SlowSendFixture, WindowShowsTheProgressOfALongSendAndStaysResponsive) {
  showActive();
  cmdButton().setFocus();  // as the click leaves it: the picture with its focus mark
  const QImage idle = cmdButton().grab().toImage();
  EXPECT_EQ(announcedProgress(cmdButton()), "0 ");
  Text3().setText(QString(100, QLatin1Char('a')));  // ten batches of the fake
  QSignalSpy finished(&sender(), &SendWorker::finished);
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(50, 20));

  // Before the desktop reports any keys, the picture still shows that the send is alive.
  ASSERT_TRUE(desktop.waitUntilHeld());
  // The send is held before its first batch, so the number is 0 and the words name no percentage.
  // qWaitFor() runs the event loop while it waits, which lets the display catch up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return announcedProgress(cmdButton()) == "0 Typing"; }, 10'000))
      << announcedProgress(cmdButton());
  EXPECT_NE(cmdButton().grab().toImage(), idle);

  // Four batches of ten characters are 40 of the 100, hence the 40% below.
  desktop.allow(4);
  ASSERT_TRUE(desktop.waitUntilHeld());
  // The window's own timer has to run for the progress to show: the send is not on its thread.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return announcedProgress(cmdButton()) == "40 Typing 40%"; }, 10'000))
      << announcedProgress(cmdButton());
  EXPECT_NE(cmdButton().grab().toImage(), idle) << "the progress is not drawn on the picture";
  // The key goes straight to Text1 without moving the focus. The send picture thus keeps its focus
  // mark, which the last comparison with the idle image relies on.
  QTest::keyClicks(&Text1(), QStringLiteral("b"));  // the window takes keys meanwhile

  desktop.allowAll();
  ASSERT_TRUE(finished.wait(20'000));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(announcedProgress(cmdButton()), "0 ");
  EXPECT_EQ(cmdButton().grab().toImage(), idle);
}

TEST_F(SlowSendFixture, ClickDuringASendStartsNothing) {
  showActive();
  Text3().setText(QStringLiteral("ab"));
  QSignalSpy finished(&sender(), &SendWorker::finished);
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(50, 20));
  ASSERT_TRUE(desktop.waitUntilHeld());
  // The send is known to be held at this point, so both clicks surely fall within it.
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(50, 20));
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(50, 20));

  desktop.allowAll();
  ASSERT_TRUE(finished.wait(20'000));
  QTest::qWait(50);  // a second send, had one started, would now be recorded
  EXPECT_EQ(desktop.calls(), (std::vector<std::string>{"activate VPlaces", "line ab then Enter"}));
  EXPECT_EQ(finished.count(), 1);

  // Once it is over, a click sends again.
  ASSERT_TRUE(clickSendAndWait());
  // Each of the two sends adds an activation and a line, 2 + 2 entries. The gate stays open after
  // allowAll(), so the second send needs no further permission.
  EXPECT_EQ(desktop.calls().size(), 4u);
}

TEST_F(SlowSendFixture, ClosingTheWindowStopsTheSendUnderWay) {
  showActive();
  Text3().setText(QString(100, QLatin1Char('a')));
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(50, 20));
  // Two batches let 20 of the 100 characters through, so the window closes in the middle of the
  // line.
  desktop.allow(2);
  ASSERT_TRUE(desktop.waitUntilHeld());

  window.close();  // returns once the send has stopped
  EXPECT_TRUE(desktop.stopped());
  // Closing hides the window but leaves the object alive, so its worker can still be asked.
  EXPECT_FALSE(sender().busy());
  // Gives events still in the queue time to arrive, so that a late failure message from the
  // stopped send would show up in failures.
  QTest::qWait(50);
  EXPECT_EQ(desktop.calls(),
            (std::vector<std::string>{"activate VPlaces",
                                      "line " + std::string(100, 'a') + " then Enter"}))
      << "no Enter after a stopped line";
  EXPECT_TRUE(failures.empty()) << "the user who closed the window needs no message";
}

}  // namespace
