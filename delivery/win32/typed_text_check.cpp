#include "typed_text_check.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "accessible_value.h"
#include "box_text.h"
#include "messages.h"
#include "text_box_queries.h"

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
// their way into the box for a moment: its text before typing is then the one that stays put this
// long.
constexpr auto kQuietBefore = 30ms;
constexpr auto kLongestWaitBefore = 2s;
constexpr auto kUncheckedKeysMayLinger = 250ms;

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

class TypedTextCheck final : public TypingCheck {
 public:
  Result before(NativeWindow target, const std::vector<KeyAction>&) override {
    box_ = nullptr;
    byAccessibility_ = false;
    verified_.reset();
    const HWND control = text_box::focusedControlOf(reinterpret_cast<HWND>(target));
    if (!control) return Result::success();
    if (!text_box::isTextBox(control)) return beforeOtherWindow(control);
    positionKnown_ = true;
    auto state = stateOf(control);
    const bool mayLinger = unchecked_ && Clock::now() - *unchecked_ < kUncheckedKeysMayLinger;
    for (auto quietSince = Clock::now(), deadline = quietSince + kLongestWaitBefore;
         mayLinger && state && Clock::now() - quietSince < kQuietBefore &&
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
    const auto expected =
        box_ ? expectedBoxText(before_.text, before_.selectionStart, before_.selectionEnd, typed)
             : std::nullopt;
    if (!expected) {
      unchecked_ = Clock::now();
      return Result::success();
    }
    unchecked_.reset();
    if (!positionKnown_) return afterOtherWindow(typed);
    auto text =
        settledText([&](const std::u16string& now) { return now == *expected; }, expected->size());
    if (!text) return unreadable(box_, typed.size());
    if (*text == *expected) {
      verified_ = std::move(*text);
      return Result::success();
    }
    // Our keys can only make the box hold as much as it should: more is someone else's.
    if (text->size() > expected->size()) return changedUnderTheCheck(typed.size());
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

  void enterPressed() override { unchecked_ = Clock::now(); }

 private:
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
    if (!text) return unreadable(box_, typed.size());
    if (holdsInserted(before_.text, *text, inserted)) {
      verified_ = std::move(*text);
      return Result::success();
    }
    // A text that did not change at all is not the one the window takes the characters into (a
    // caption): it cannot be checked, and the line goes as it is.
    if (*text == before_.text) {
      OutputDebugStringW(L"ZORNIVEX: the chat's input box shows no text it takes; not checked\n");
      return Result::success();
    }
    if (text->size() > before_.text.size() + inserted.size())
      return changedUnderTheCheck(typed.size());
    // Where the text first differs from before is where the line was meant to go.
    std::size_t at = 0;
    while (at < before_.text.size() && at < text->size() && before_.text[at] == (*text)[at]) ++at;
    return differs(expectedBoxText(before_.text, at, at, typed).value(), *text, typed.size());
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
      const auto length = byAccessibility_ ? std::optional<std::size_t>(0)
                                           : text_box::length(box_, kAnswerTimeoutMs);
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

  std::optional<std::u16string> textOfBox() const {
    return byAccessibility_ ? accessibleValue(box_, kAnswerTimeoutMs)
                            : text_box::text(box_, kAnswerTimeoutMs);
  }

  HWND box_ = nullptr;
  // Whether the box tells its text only as its accessibility value.
  bool byAccessibility_ = false;
  // Whether the box tells its caret (edit and RichEdit controls), so the line's place is known.
  bool positionKnown_ = true;
  BoxState before_;
  // When keys went in that could not be checked (the last line's Enter, erasing keys), and so may
  // not have reached the box yet when the next line begins.
  std::optional<Clock::time_point> unchecked_;
  // What the box held once the line was found in it; none where it could not be checked.
  std::optional<std::u16string> verified_;
  std::size_t typedCount_ = 0;
};

}  // namespace

std::shared_ptr<TypingCheck> makeTypedTextCheck() { return std::make_shared<TypedTextCheck>(); }
