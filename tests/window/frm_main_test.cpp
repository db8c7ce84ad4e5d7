/*
 * Drives the main window inside the test process with simulated keys and mouse clicks, and checks
 * its look, its conversion of typed characters and its sends. Each test gets a new window built
 * around a recording desktop, and the fixture's callbacks turn the notice, the failure boxes and
 * the beep into plain data. A test usually activates the window, edits the boxes, clicks the send
 * picture and then reads the desktop's call list, the failures and the beep count. A send is over
 * by the time the simulated click returns, so nothing here waits for one.
 */
#include "frm_main.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "recording_desktop_services.h"

namespace {

// The window with a recording desktop and recorders for everything that would block or make noise.
struct WindowFixture : ::testing::Test {
  // Declared before the window, as are the recorders below: members are destroyed in reverse
  // order, so whatever the window's callbacks write to outlives it.
  RecordingDesktopServices desktop;
  std::vector<std::string> failures;
  int beeps = 0;
  bool visibleDuringNotice = false;
  // The notice goes into the desktop's log, so that the order of the two shows.
  frmMain window{desktop, Alerts{
                              .showNotice =
                                  [this](const QString& text) {
                                    desktop.calls.push_back("notice " + text.toStdString());
                                    // Read when the notice is raised, not when the lambda is made.
                                    // By then the window is fully built, because the tests call
                                    // load() themselves.
                                    visibleDuringNotice = window.isVisible();
                                  },
                              .showFailure =
                                  [this](QWidget*, const QString& text) {
                                    failures.push_back(text.toStdString());
                                  },
                              .beep = [this] { ++beeps; },
                          }};

  template <typename T>
  T& control(const char* name) {
    // findChild() matches the type T as well as the object name, so a control of another class
    // counts as missing. The throw then ends the test with a message instead of dereferencing
    // null.
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control named ") + name);
    return *found;
  }
  QLineEdit& Text1() { return control<QLineEdit>("Text1"); }
  QLineEdit& Text2() { return control<QLineEdit>("Text2"); }
  QLineEdit& Text3() { return control<QLineEdit>("Text3"); }
  QLabel& cmdButton() { return control<QLabel>("cmdButton"); }
  QLabel& Picture1() { return control<QLabel>("Picture1"); }

  // Focus checks need this first, since QApplication::focusWidget() stays null until a window of
  // the application is active. It returns void because ASSERT_TRUE leaves its function with a
  // plain return.
  void showActive() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Empties the input box the way a user would: select all, then delete.
  void clearText1() {
    // Key events make the change handling run as it does for a user. Selecting everything first
    // removes the text in one edit, so no single character is left on the way that would be
    // converted.
    Text1().setFocus();
    QTest::keyClick(&Text1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Text1(), Qt::Key_Delete);
  }
};

// Gives the text as UTF-8, so that it compares with literals such as å and þ and prints readably
// when a check fails.
std::string utf8(const QLineEdit& box) { return box.text().toStdString(); }

TEST_F(WindowFixture, CaptionIsTheProductNameWithItsFirstThreeLettersQuoted) {
  EXPECT_EQ(window.windowTitle(), QStringLiteral("\"ZOR\" NIVEX"));
  // Two quotes, three letters, a space and five letters: 2 + 3 + 1 + 5 = 11.
  EXPECT_EQ(window.windowTitle().size(), 11);
}

TEST_F(WindowFixture, FrameIsFixedWithOnlyTheCloseBox) {
  EXPECT_EQ(window.size(), QSize(301, 162));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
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
    // A child widget inherits the colours set on its parent's palette, so the window's background
    // would show up in the boxes unless they are kept apart from it.
    const QPalette defaults = QApplication::palette(box);
    for (const QPalette::ColorRole role :
         {QPalette::Base, QPalette::Text, QPalette::Window, QPalette::WindowText}) {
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

  // Qt keeps child widgets in stacking order with the front one last, so this list runs opposite
  // to the table above.
  std::vector<std::string> backToFront;
  for (QObject* child : window.children()) {
    if (child->isWidgetType()) backToFront.push_back(child->objectName().toStdString());
  }
  EXPECT_EQ(backToFront,
            (std::vector<std::string>{"Picture1", "cmdButton", "Text1", "Text2", "Text3"}));

  for (const Expected& control : expected) {
    QWidget* widget = window.findChild<QWidget*>(QString::fromLatin1(control.name));
    ASSERT_NE(widget, nullptr) << control.name;
    EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
    // The four front controls overlap Picture1 but not each other, so a hit at their points shows
    // that they lie over it. The point (150, 140) is below them all: the lowest, Text3, ends at y
    // = 104.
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
    EXPECT_FALSE(picture->hasScaledContents());
  }
  EXPECT_EQ(window.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
  EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(WindowFixture, OpensWithFocusOnThePictureAndTabsThroughTheControlsInOrder) {
  showActive();
  ASSERT_EQ(QApplication::focusWidget(), &Picture1());

  std::vector<std::string> visited;
  // Five presses for five controls, so the last one has to bring the focus back to Picture1.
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
  // The a gives å, H gives {)}-{(}, + gives {+}, the space stays a space and { gives {{}. Text1 is
  // emptied after each conversion, so the next character stands alone again.
  QTest::keyClicks(&Text1(), QStringLiteral("aH+ {"));

  EXPECT_EQ(utf8(Text3()), "å{)}-{(}{+} {{}");
  // Text2 holds only the latest glyph string, while Text3 collects them all.
  EXPECT_EQ(utf8(Text2()), "{{}");
  EXPECT_EQ(utf8(Text1()), "");
  EXPECT_EQ(QApplication::focusWidget(), &Text1());
  EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFixture, TypingAfterThePromptConvertsNothingUntilASingleTabledCharacterIsLeft) {
  showActive();
  Text1().setFocus();
  // Drops any selection and puts the caret at the end, so that the a is added to the prompt and
  // does not replace it.
  Text1().end(false);
  QTest::keyClicks(&Text1(), QStringLiteral("a"));
  EXPECT_EQ(utf8(Text1()), "Type Yer Text Herea");
  EXPECT_EQ(utf8(Text3()), "");

  // Backspace down to the "T" of the prompt: that single character is converted.
  for (int press = 0; press < 18; ++press) QTest::keyClick(&Text1(), Qt::Key_Backspace);
  // The prompt's 18 characters and the a make 19, so 18 presses leave one. Deleting down to a lone
  // character converts it just as typing one does.
  EXPECT_EQ(utf8(Text1()), "");
  EXPECT_EQ(utf8(Text2()), "T");
  EXPECT_EQ(utf8(Text3()), "T");
}

TEST_F(WindowFixture, UntabledCharacterStaysAndBlocksTheNextOne) {
  showActive();
  clearText1();
  QTest::keyClicks(&Text1(), QStringLiteral("/a"));
  // The / has no glyph string and stays. With the a behind it the box holds two characters, and
  // only a lone one is converted.
  EXPECT_EQ(utf8(Text1()), "/a");
  EXPECT_EQ(utf8(Text3()), "");
  EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFixture, HandEditOfTheComposedLineIsAppendedTo) {
  showActive();
  Text3().setFocus();
  // Text typed straight into Text3 stays as it is; the glyph string for b is then added behind it.
  QTest::keyClicks(&Text3(), QStringLiteral("hi "));
  clearText1();
  QTest::keyClicks(&Text1(), QStringLiteral("b"));
  EXPECT_EQ(utf8(Text3()), "hi þ");
}

TEST_F(WindowFixture, GlyphStringThatDoesNotFitBeepsAndLeavesTheCharacterTyped) {
  showActive();
  // Leaves two places free: the seven characters for H do not fit, the single å does.
  const QString nearlyFull(Text3().maxLength() - 2, QLatin1Char('x'));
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
  // The two points lie near opposite corners of the 105 x 41 picture. Each click repeats the whole
  // sequence, activation included, because the line stays in Text3 after a send.
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(90, 35));
  QTest::mouseClick(&cmdButton(), Qt::LeftButton, {}, QPoint(3, 3));

  const std::vector<std::string> once = {"activate VPlaces", "send å{)}-{(}", "send {enter}"};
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

TEST_F(WindowFixture, MalformedLineIsReportedAndNothingIsSent) {
  showActive();
  Text3().setText(QStringLiteral("åb{enter"));
  QTest::mouseClick(&cmdButton(), Qt::LeftButton);

  EXPECT_TRUE(desktop.calls.empty());
  ASSERT_EQ(failures.size(), 1u);
  // The position counts characters from 1: å is 1, b is 2 and the brace is 3. Counting UTF-8 bytes
  // would give 4, as å takes two.
  EXPECT_EQ(failures[0],
            "The composed line cannot be typed: unclosed \"{\" at position 3.\n"
            "Correct it in the composed line, then click the button again.");
  EXPECT_EQ(utf8(Text3()), "åb{enter");
}

TEST_F(WindowFixture, MissingChatWindowIsReportedAndNothingIsSent) {
  showActive();
  Text3().setText(QStringLiteral("å"));
  // Queued answers go to the desktop's calls in order, so this one meets the activation and the
  // send ends there.
  desktop.answers.push_back(Result::failure(FailureKind::WindowNotFound, "no such window"));
  QTest::mouseClick(&cmdButton(), Qt::LeftButton);

  EXPECT_EQ(desktop.calls, std::vector<std::string>{"activate VPlaces"});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0],
            "No chat window titled VPlaces is open.\n"
            "Start the chat program, then click the button again. Nothing was typed.");
}

TEST_F(WindowFixture, FailureWhileTypingIsReported) {
  showActive();
  Text3().setText(QStringLiteral("åþ"));
  // Lets the activation pass, so that the next answer fails the typing. No {enter} call may follow
  // that failure.
  desktop.answers.push_back(Result::success());
  desktop.answers.push_back(
      Result::failure(FailureKind::FocusMoved, "The chat window lost the focus while typing."));
  QTest::mouseClick(&cmdButton(), Qt::LeftButton);

  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"activate VPlaces", "send åþ"}));
  EXPECT_EQ(failures, std::vector<std::string>{"The chat window lost the focus while typing."});
}

TEST_F(WindowFixture, StartUpActivatesTheChatWindowThenShowsTheNoticeBeforeTheWindow) {
  window.load();
  // Start-up asks for Vplaces and a click on the picture for VPlaces. The comparison is exact, so
  // the two spellings are not interchangeable here.
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"activate Vplaces",
                                      "notice ZORNIVEX 1.00\nMade by the ZORNIVEX authors\n2026"}));
  EXPECT_FALSE(visibleDuringNotice);
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowFixture, StartUpWithoutAChatWindowStillShowsTheNoticeAndNoFailure) {
  // The same failure that brings a message after a click has to pass silently at start-up.
  desktop.answers.push_back(Result::failure(FailureKind::WindowNotFound, "no such window"));
  window.load();
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"activate Vplaces",
                                      "notice ZORNIVEX 1.00\nMade by the ZORNIVEX authors\n2026"}));
  EXPECT_TRUE(failures.empty());
}

}  // namespace
