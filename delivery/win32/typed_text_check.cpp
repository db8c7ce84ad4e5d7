#include "typed_text_check.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <thread>

#include "text_encoding.h"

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
  std::u16string text;
  std::size_t selectionStart = 0, selectionEnd = 0;
};

bool isTextBox(HWND control) {
  wchar_t name[64] = {};
  if (!RealGetWindowClassW(control, name, 64)) return false;
  const std::wstring lower = [&] {
    std::wstring out(name);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
    return out;
  }();
  return lower == L"edit" || lower.rfind(L"richedit", 0) == 0;
}

std::optional<std::size_t> textLength(HWND box) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(box, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                           &length))
    return std::nullopt;
  return static_cast<std::size_t>(length);
}

std::optional<std::u16string> textOf(HWND box) {
  const auto length = textLength(box);
  if (!length) return std::nullopt;
  std::wstring text(*length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(box, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &copied))
    return std::nullopt;
  text.resize(std::min<std::size_t>(copied, *length));
  return std::u16string(text.begin(), text.end());
}

std::optional<BoxState> stateOf(HWND box) {
  auto text = textOf(box);
  // The selection comes packed in the answer (no pointers cross the process border), which holds
  // positions up to 65,535.
  DWORD_PTR selection = 0;
  if (!text || text->size() > 0xFFFF ||
      !SendMessageTimeoutW(box, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &selection))
    return std::nullopt;
  BoxState state{std::move(*text), LOWORD(selection), HIWORD(selection)};
  if (state.selectionStart > state.selectionEnd || state.selectionEnd > state.text.size())
    return std::nullopt;
  return state;
}

HWND focusedControlOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus)
    return nullptr;
  if (info.hwndFocus != window && !IsChild(window, info.hwndFocus)) return nullptr;
  return info.hwndFocus;
}

Result closedWhileTyping(std::size_t typed) {
  return Result::failure(FailureKind::NotVerified,
                         "The chat's input box closed while the line was being typed, so Enter "
                         "was not pressed.\nOpen the chat window again, then send the line again.",
                         typed);
}

class TypedTextCheck final : public TypingCheck {
 public:
  Result before(NativeWindow target) override {
    box_ = nullptr;
    const HWND control = focusedControlOf(reinterpret_cast<HWND>(target));
    if (!control || !isTextBox(control)) return Result::success();
    auto state = stateOf(control);
    const bool mayLinger = unchecked_ && Clock::now() - *unchecked_ < kUncheckedKeysMayLinger;
    for (auto quietSince = Clock::now(), deadline = quietSince + kLongestWaitBefore;
         mayLinger && state && Clock::now() - quietSince < kQuietBefore &&
         Clock::now() < deadline;) {
      std::this_thread::sleep_for(2ms);
      auto now = stateOf(control);
      if (now && (now->text != state->text || now->selectionStart != state->selectionStart ||
                  now->selectionEnd != state->selectionEnd))
        quietSince = Clock::now();
      state = std::move(now);
    }
    if (state) {
      box_ = control;
      before_ = std::move(*state);
    }
    return Result::success();
  }

  Result after(NativeWindow, const std::vector<KeyAction>& typed) override {
    const auto expected =
        box_ ? expectedBoxText(before_.text, before_.selectionStart, before_.selectionEnd, typed)
             : std::nullopt;
    if (!expected) {
      unchecked_ = Clock::now();
      return Result::success();
    }
    unchecked_.reset();
    std::u16string seen = before_.text;
    const auto start = Clock::now();
    const auto deadline = start + kLongestWait;
    auto lastChange = start;
    while (Clock::now() < deadline) {
      // The length is cheap to ask for; the whole text only when it may be the one.
      const auto length = textLength(box_);
      if (!length) return closedWhileTyping(typed.size());
      if (*length == expected->size()) {
        const auto text = textOf(box_);
        if (!text) return closedWhileTyping(typed.size());
        if (*text == *expected) return Result::success();
        if (*text != seen) lastChange = Clock::now();
        seen = *text;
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
    const auto text = textOf(box_);
    if (!text) return closedWhileTyping(typed.size());
    if (*text == *expected) return Result::success();
    return Result::failure(FailureKind::NotVerified, boxDiffersMessage(*expected, *text),
                           typed.size());
  }

 private:
  HWND box_ = nullptr;
  BoxState before_;
  // When keys went in that could not be checked, and so may not have reached the box yet.
  std::optional<Clock::time_point> unchecked_;
};

std::string quoted(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) out += toUtf16(c);
  return "\"" + toUtf8(out) + "\"";
}

}  // namespace

std::optional<std::u16string> expectedBoxText(std::u16string_view before,
                                              std::size_t selectionStart, std::size_t selectionEnd,
                                              const std::vector<KeyAction>& typed) {
  std::u16string inserted;
  for (const KeyAction& action : typed) {
    const auto* character = std::get_if<char32_t>(&action.key);
    if (!character || action.modifiers != NoModifier || *character < 0x20 || *character == 0x7F)
      return std::nullopt;
    inserted += toUtf16(*character);
  }
  std::u16string out(before.substr(0, selectionStart));
  out += inserted;
  out += before.substr(selectionEnd);
  return out;
}

std::string boxDiffersMessage(std::u16string_view expected, std::u16string_view actual) {
  const std::u32string want = toCodePoints(expected), have = toCodePoints(actual);
  std::size_t at = 0;
  while (at < want.size() && at < have.size() && want[at] == have[at]) ++at;
  const auto around = [at](const std::u32string& text) { return text.substr(at, 12); };
  std::string holds = at < have.size() ? "it holds " + quoted(around(have)) : "it ends";
  std::string belongs = at < want.size() ? quoted(around(want)) : "nothing more";
  return "The chat's input box does not hold the line as typed: from character " +
         std::to_string(at + 1) + " on, " + holds + " where " + belongs +
         " belongs. Enter was not pressed, so the line was not sent.\nCorrect the text in the "
         "chat's input box (or empty it), then send the line again.";
}

std::shared_ptr<TypingCheck> makeTypedTextCheck() { return std::make_shared<TypedTextCheck>(); }
