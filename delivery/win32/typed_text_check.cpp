#include "typed_text_check.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "accessible_value.h"
#include "box_text.h"
#include "chat_focus.h"
#include "console_box.h"
#include "log.h"
#include "messages.h"
#include "text_box_queries.h"
#include "text_encoding.h"
#include "window_search.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long one question to the box may take before we give up asking it.
constexpr UINT kAnswerTimeoutMs = 1000;
// The box takes in the keys at its own pace after SendInput returns; once its text has not
// changed for this long, what it holds is what it got.
constexpr auto kSettled = 400ms;
// An upper bound however slow it is: Wine's edit control needed 4.8 s for 5,000 characters.
constexpr auto kLongestWait = 60s;
// Keys of an earlier call that could not be checked (an Enter, an erasing key) may still be on
// their way into the box for a moment, or another sender's: where the box holds text before
// typing, its text is the one that stays put this long.
constexpr auto kQuietBefore = 30ms;
constexpr auto kLongestWaitBefore = 2s;
// A chat just brought forward may set its focus a moment later.
constexpr auto kFocusMayFollow = 500ms;

struct BoxState {
  std::u16string text;                               // as WM_GETTEXT gives it
  std::size_t selectionStart = 0, selectionEnd = 0;  // offsets in `text`

  bool operator==(const BoxState&) const = default;
};

// The box's text and selection, none when it does not answer. The two come in two questions, so
// they are asked again while keys still arriving change the text in between.
std::optional<BoxState> stateOf(HWND box) {
  const bool breakAsOne = text_box::countsBreakAsOne(box);
  auto text = text_box::text(box, kAnswerTimeoutMs);
  for (int round = 0; text; ++round) {
    const auto selection = text_box::selection(box, kAnswerTimeoutMs);
    auto again = selection ? text_box::text(box, kAnswerTimeoutMs) : std::nullopt;
    if (!again) return std::nullopt;
    if (*again == *text || round == 20) {
      BoxState state{std::move(*again)};
      const std::size_t size = state.text.size();
      state.selectionStart = std::min(size, textOffset(state.text, selection->start, breakAsOne));
      state.selectionEnd = std::min(size, textOffset(state.text, selection->end, breakAsOne));
      return state;
    }
    text = std::move(again);
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

Result unreadable(HWND box, std::size_t typed) {
  if (!IsWindow(box))
    return Result::failure(FailureKind::NotVerified, messages::boxClosedWhileTyping(), typed);
  return Result::failure(FailureKind::NotVerified, messages::boxUnanswered(), typed);
}

Result changedUnderTheCheck(std::size_t typed) {
  return Result::failure(FailureKind::NotVerified, messages::boxChangedUnderTheCheck(), typed);
}

// The message quotes the box and the line; the log gets the position alone.
Result differs(std::u16string_view expected, std::u16string_view actual, std::size_t typed) {
  const BoxDifference difference = firstDifference(expected, actual);
  return Result::failure(
      {.kind = FailureKind::NotVerified,
       .message = messages::boxDiffers(difference.position, difference.holds, difference.belongs),
       .keysTyped = typed,
       .logMessage = messages::boxDiffersForLog(difference.position)});
}

// Where the keys would go instead of a box of the chat window, or none when a control of it has
// the focus (given some time to take it).
std::optional<Result> focusNotInWindow(HWND window, std::size_t total) {
  ChatFocus focus = chatFocusOf(window);
  for (const auto start = Clock::now();
       focus.where == ChatFocus::Where::Nowhere && Clock::now() - start < kFocusMayFollow;
       focus = chatFocusOf(window))
    std::this_thread::sleep_for(5ms);
  switch (focus.where) {
    case ChatFocus::Where::Window:
      return std::nullopt;
    case ChatFocus::Where::Dialog:
      return Result::failure(FailureKind::FocusMoved,
                             messages::chatDialogOpen(toUtf8(windowTitle(focus.dialog))));
    case ChatFocus::Where::Nowhere:
      return Result::failure(FailureKind::NotVerified, messages::noFocusedBox());
    case ChatFocus::Where::Elsewhere:
      break;
  }
  return Result::failure(FailureKind::FocusMoved, messages::focusMoved(0, total));
}

class TypedTextCheck final : public TypingCheck {
 public:
  Result before(NativeWindow target, const std::vector<KeyAction>& keys) override {
    box_ = nullptr;
    byAccessibility_ = false;
    console_.reset();
    verified_.reset();
    const HWND window = reinterpret_cast<HWND>(target);
    if (auto elsewhere = focusNotInWindow(window, keys.size())) return std::move(*elsewhere);
    const HWND control = text_box::focusedControlOf(window);
    if (!control) return Result::success();
    if (ConsoleBox::isConsoleWindow(control)) return beforeConsole(control);
    if (!text_box::isTextBox(control)) return beforeOtherWindow(control);
    positionKnown_ = true;
    const bool oursMayLinger = std::exchange(oursMayLinger_, true);
    auto state = stateOf(control);
    // Another sender may be typing into the box right now: what it holds then is no draft of the
    // user's, and a line typed after it would go out with half of the other's. An empty box, with
    // no key of ours on its way, holds no draft to be mistaken: whatever comes into it from now on
    // makes it hold more than the line, which the check after typing finds.
    const bool mayBeMoving = !state || !state->text.empty() || oursMayLinger;
    for (auto quietSince = Clock::now(), deadline = quietSince + kLongestWaitBefore;
         mayBeMoving && state && Clock::now() - quietSince < kQuietBefore &&
         Clock::now() < deadline;) {
      std::this_thread::sleep_for(2ms);
      auto now = stateOf(control);
      if (now && *now != *state) quietSince = Clock::now();
      state = std::move(now);
    }
    if (!state)
      return Result::failure(FailureKind::NotVerified, messages::boxUnansweredBeforeTyping());
    box_ = control;
    before_ = std::move(*state);
    return Result::success();
  }

  Result after(NativeWindow, const std::vector<KeyAction>& typed) override {
    typedCount_ = typed.size();
    auto expected =
        box_ ? expectedBoxText(before_.text, before_.selectionStart, before_.selectionEnd, typed)
             : std::nullopt;
    if (!expected) return Result::success();
    if (!positionKnown_) return afterOtherWindow(typed);
    if (console_) *expected = withoutTrailingBlanks(*expected);
    auto text = settledText([&](const std::u16string& now) { return now == *expected; },
                            asksLength() ? std::optional(expected->size()) : std::nullopt);
    if (!text) return unanswered(typed.size());
    if (*text == *expected) {
      verified_ = std::move(*text);
      oursMayLinger_ = false;
      return Result::success();
    }
    // Our keys can only make the box hold as much as it should: more is someone else's.
    if (text->size() > expected->size()) return changedUnderTheCheck(typed.size());
    if (const auto taken = console_ ? std::nullopt : takenUntilFull(*text, *expected))
      return Result::failure(FailureKind::NotVerified, messages::boxFull(*taken, typed.size()),
                             typed.size());
    return differs(*expected, *text, typed.size());
  }

  // The Enter goes in only while the box still holds what the check of its line found: else
  // another sender is typing there.
  Result beforeEnter(NativeWindow) override {
    if (!verified_) return Result::success();
    const auto now = textOfBox();
    if (!now) return unreadable(box_, typedCount_);
    if (*now != *verified_) return changedUnderTheCheck(typedCount_);
    return Result::success();
  }

  // An Enter after a line that left the box holding text shows when it arrives: the box then
  // holds something else (cleared, most often). After an empty one nothing may show, so the
  // next line's check waits for the box to hold still, the Enter among what may linger.
  void enterPressed() override {
    if (!verified_ || verified_->empty()) oursMayLinger_ = true;
  }

  void setStopSignal(std::function<bool()> stopRequested) override {
    stopRequested_ = std::move(stopRequested);
  }

 private:
  // A console shows its line from where its cursor stood when typing began; it is read from the
  // console's screen, and a console that cannot be read gets nothing typed.
  Result beforeConsole(HWND control) {
    positionKnown_ = true;
    console_ = ConsoleBox::of(control, kAnswerTimeoutMs);
    auto text = console_ ? console_->text(kAnswerTimeoutMs) : std::nullopt;
    if (!text) {
      console_.reset();
      return Result::failure(FailureKind::NotVerified, messages::boxUnansweredBeforeTyping());
    }
    box_ = control;
    before_ = BoxState{std::move(*text)};
    return Result::success();
  }

  // A window that is no edit or RichEdit control but answers WM_GETTEXT, or else tells its
  // accessibility value (a chat input drawn by its program), is checked by its text alone: it
  // tells no caret, so the typed characters may stand anywhere in it, in place of some of its text.
  Result beforeOtherWindow(HWND control) {
    positionKnown_ = false;
    auto text = text_box::text(control, kAnswerTimeoutMs);
    if (!text || text->empty()) {
      if (auto value = accessibleValue(control, kAnswerTimeoutMs)) {
        byAccessibility_ = true;
        text = std::move(value);
      }
    }
    if (!text) return Result::success();
    box_ = control;
    before_ = BoxState{std::move(*text)};
    return Result::success();
  }

  Result afterOtherWindow(const std::vector<KeyAction>& typed) {
    const std::u16string inserted = expectedBoxText(u"", 0, 0, typed).value();
    auto text = settledText(
        [&](const std::u16string& now) { return holdsInserted(before_.text, now, inserted); },
        std::nullopt);
    if (!text) return unanswered(typed.size());
    if (holdsInserted(before_.text, *text, inserted)) {
      verified_ = std::move(*text);
      oursMayLinger_ = false;
      return Result::success();
    }
    // A box that tells its text and did not change took none of the line. One that tells nothing
    // at all, before and after, cannot be checked: the line goes as it is.
    if (*text == before_.text) {
      if (!text->empty())
        return Result::failure(FailureKind::NotVerified, messages::lineDidNotArrive(),
                               typed.size());
      logging::info(logging::Topic::Delivery,
                    "the chat's input box tells no text; the line is not checked");
      return Result::success();
    }
    if (text->size() > before_.text.size() + inserted.size())
      return changedUnderTheCheck(typed.size());
    // Where the text first differs from before is where the line was meant to go.
    std::size_t at = 0;
    while (at < before_.text.size() && at < text->size() && before_.text[at] == (*text)[at]) ++at;
    return differs(expectedBoxText(before_.text, at, at, typed).value(), *text, typed.size());
  }

  // How many characters of the line a box that stopped at its length limit took: it holds its old
  // text with a start of the line at the caret, and as much as it takes. None for a box that is
  // not full.
  std::optional<std::size_t> takenUntilFull(std::u16string_view text,
                                            std::u16string_view expected) const {
    const std::u16string_view old = before_.text;
    const std::u16string_view head = old.substr(0, before_.selectionStart);
    const std::u16string_view tail = old.substr(before_.selectionEnd);
    if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
      return std::nullopt;
    const std::u16string_view line =
        expected.substr(head.size(), expected.size() - head.size() - tail.size());
    const std::u16string_view took =
        text.substr(head.size(), text.size() - head.size() - tail.size());
    if (!line.starts_with(took)) return std::nullopt;
    const auto limit = text_box::limit(box_, kAnswerTimeoutMs);
    const auto length = text_box::length(box_, kAnswerTimeoutMs);
    if (!limit || !length || *length < *limit) return std::nullopt;
    return toCodePoints(took).size();
  }

  // The box's text once it holds what it should, or has stopped changing; none when it does not
  // answer. Where the length it should have is known, the length is asked first: it is cheap, and
  // the whole text is asked only when it may be the one.
  template <typename Holds>
  std::optional<std::u16string> settledText(const Holds& holds,
                                            std::optional<std::size_t> expectedLength) const {
    std::u16string seen = before_.text;
    const auto start = Clock::now();
    const auto deadline = start + kLongestWait;
    auto lastChange = start;
    while (Clock::now() < deadline) {
      if (stopped() || !IsWindow(box_)) return std::nullopt;
      const auto length =
          asksLength() ? text_box::length(box_, kAnswerTimeoutMs) : std::optional<std::size_t>(0);
      if (!length) return std::nullopt;
      if (!expectedLength || *length == *expectedLength) {
        auto text = textOfBox();
        if (!text) return std::nullopt;
        if (holds(*text)) return text;
        if (*text != seen) lastChange = Clock::now();
        seen = std::move(*text);
      } else if (*length != seen.size()) {
        seen.resize(*length);  // a stand-in of the new length, to notice the next change
        lastChange = Clock::now();
      }
      if (Clock::now() - lastChange > kSettled) break;
      // Every question goes ahead of the keys in the box's queue: a long line is asked about
      // less often, so that the asking does not slow the box down.
      std::this_thread::sleep_for(std::clamp(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start) / 10,
          std::chrono::milliseconds(2), std::chrono::milliseconds(100)));
    }
    return textOfBox();
  }

  bool stopped() const { return stopRequested_ && stopRequested_(); }

  // Why the box's text did not come: a stop, the box gone, or no answer.
  Result unanswered(std::size_t typed) const {
    if (stopped())
      return Result::failure(FailureKind::Stopped, messages::stopped(typed, typed), typed);
    return unreadable(box_, typed);
  }

  // Edit and RichEdit controls and windows that answer WM_GETTEXT tell their length on its own.
  bool asksLength() const { return !byAccessibility_ && !console_; }

  std::optional<std::u16string> textOfBox() const {
    if (console_) return console_->text(kAnswerTimeoutMs);
    return byAccessibility_ ? accessibleValue(box_, kAnswerTimeoutMs)
                            : text_box::text(box_, kAnswerTimeoutMs);
  }

  HWND box_ = nullptr;
  // Whether the box tells its text only as its accessibility value.
  bool byAccessibility_ = false;
  // The console whose line the box is, read from its screen.
  std::optional<ConsoleBox> console_;
  // Whether the box tells its caret (edit and RichEdit controls), so the line's place is known.
  bool positionKnown_ = true;
  BoxState before_;
  // What the box held once the line was found in it; none where it could not be checked.
  std::optional<std::u16string> verified_;
  std::size_t typedCount_ = 0;
  // Whether keys of ours may still be on their way into the box: keys of a call that were not
  // seen to arrive (an Enter, an erasing key, a box that tells nothing), or an Enter that leaves
  // no trace to see it by.
  bool oursMayLinger_ = false;
  std::function<bool()> stopRequested_;
};

}  // namespace

std::shared_ptr<TypingCheck> makeTypedTextCheck() { return std::make_shared<TypedTextCheck>(); }
