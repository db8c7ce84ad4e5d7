#include "typing_session.h"

#include <algorithm>

#include "chat_focus.h"
#include "messages.h"
#include "text_box_progress.h"
#include "text_box_queries.h"
#include "text_encoding.h"
#include "window_search.h"

namespace {

// Key actions between two checks of the foreground window, and how many of them may wait in the
// receiving box's queue: a focus that moves costs at most these many keys in the wrong place,
// and the box always has keys to take.
constexpr std::size_t kActionsPerBatch = 16;
constexpr std::size_t kActionsAhead = 2 * kActionsPerBatch;
// Characters posted to the box itself cannot land anywhere else, so more of them may wait.
constexpr std::size_t kCharactersPerPost = 64;
constexpr std::size_t kCharactersAhead = 2 * kCharactersPerPost;

HKL layoutOf(HWND window) { return GetKeyboardLayout(GetWindowThreadProcessId(window, nullptr)); }

bool sameKey(const INPUT& a, const INPUT& b) {
  const bool unicode = a.ki.dwFlags & KEYEVENTF_UNICODE;
  if (unicode != static_cast<bool>(b.ki.dwFlags & KEYEVENTF_UNICODE)) return false;
  return unicode ? a.ki.wScan == b.ki.wScan : a.ki.wVk == b.ki.wVk;
}

// Characters the box takes as they are, with no modifier and no control character among them.
bool plainCharacters(const std::vector<KeyAction>& actions) {
  return std::ranges::all_of(actions, [](const KeyAction& action) {
    const auto* c = std::get_if<char32_t>(&action.key);
    return c && action.modifiers == NoModifier && *c >= 0x20 && *c != 0x7F;
  });
}

bool beyondBmp(const KeyAction& action) { return std::get<char32_t>(action.key) > 0xFFFF; }

// Both halves of the character in one message, in place of the box's selection (the caret).
bool replaceSelection(HWND box, const KeyAction& action) {
  const std::u16string pair = toUtf16(std::get<char32_t>(action.key));
  const std::wstring text(pair.begin(), pair.end());
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()),
                             SMTO_ABORTIFHUNG, 5000, &ignored);
}

}  // namespace

TypingSession::TypingSession(HWND target, HWND control)
    : target_(target),
      control_(control),
      // Edit and RichEdit controls take Unicode key events; any other box may read keys.
      writer_(layoutOf(target), control && !text_box::isTextBox(control)) {}

std::optional<Result> TypingSession::focusLeftControl(std::size_t count, std::size_t total) const {
  // The chat window closing takes the focus with it.
  if (!IsWindow(target_))
    return Result::failure(FailureKind::WindowNotFound, messages::chatClosed(count, total), count);
  const ChatFocus focus = chatFocusOf(target_);
  if (focus.where == ChatFocus::Where::Window && focus.control == control_) return std::nullopt;
  switch (focus.where) {
    case ChatFocus::Where::Dialog:
      return Result::failure(
          FailureKind::FocusMoved,
          messages::chatDialogOpen(toUtf8(windowTitle(focus.dialog)), count, total), count);
    case ChatFocus::Where::Window:
    case ChatFocus::Where::Nowhere:
      // A chat that another program's window has replaced in front loses its focus on the way
      // (Wine clears it before it hands the foreground on): the focus went to that window, not
      // elsewhere in the chat. Asked after the chat's own focus, so that the answer is current.
      if (GetForegroundWindow() != target_) break;
      return Result::failure(FailureKind::FocusMoved,
                             messages::focusMovedInChat(
                                 count, total, focus.control && text_box::isTextBox(focus.control)),
                             count);
    case ChatFocus::Where::Elsewhere:
      break;
  }
  return Result::failure(FailureKind::FocusMoved, messages::focusMoved(count, total), count);
}

TypingSession::~TypingSession() {
  if (!stillDown_.empty())
    SendInput(static_cast<UINT>(stillDown_.size()), stillDown_.data(), sizeof(INPUT));
}

// A modifier the user still holds would turn the keys we send into shortcuts (Shift with an arrow
// selects); it is let go, as the user will do a moment later anyway.
void TypingSession::releaseKeysTheUserHolds() {
  constexpr WORD kModifierKeys[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                    VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
  std::vector<INPUT> releases;
  for (const WORD key : kModifierKeys)
    if (GetAsyncKeyState(key) & 0x8000) releases.push_back(writer_.release(key));
  if (!releases.empty()) send(releases);
}

bool TypingSession::send(std::vector<INPUT>& events) {
  const UINT taken = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
  if (taken == events.size()) return true;
  // The keys pressed among the events taken and not released there.
  for (UINT i = 0; i < taken; ++i) {
    const INPUT& event = events[i];
    const auto released = [&](const INPUT& up) { return sameKey(up, event); };
    if (event.ki.dwFlags & KEYEVENTF_KEYUP) {
      std::erase_if(stillDown_, released);
    } else if (std::ranges::none_of(stillDown_, released)) {
      INPUT up = event;
      up.ki.dwFlags |= KEYEVENTF_KEYUP;
      stillDown_.push_back(up);
    }
  }
  return false;
}

// Into a followed text box (an edit or RichEdit control, the focused control of the window in
// front, its text checked after), a line of plain characters goes as the WM_CHAR messages a
// keyboard would give the box, posted to it in order. Under Wine each injected key is a key-down,
// a key-up and the WM_CHAR made of them, each a trip through Wine's server and the receiver's
// message loop; the box gets exactly the same characters with a third of the messages, and they
// cannot reach any other window, whichever is in front. The first character still goes as a
// key: once the box has it, every key queued before it (an earlier Enter) has been taken, so the
// posted ones, which a receiver takes ahead of queued keys, cannot overtake them. A character
// beyond the BMP is two UTF-16 units, and Wine hands SendInput's events (or posted messages) to
// its server one at a time, so a helper ended between them left half a character in the box. It
// goes instead in one EM_REPLACESEL, which the box takes whole or not at all; since a sent message
// goes ahead of the posted ones, it is sent once the box holds everything before it. Should the
// box stop being followed, the rest goes as keys, which queue behind the characters posted.
Result TypingSession::type(const std::vector<KeyAction>& actions, const Control& control) {
  const std::size_t total = actions.size();
  if (GetForegroundWindow() != target_)
    return Result::failure(FailureKind::FocusMoved, messages::focusMoved(0, total), 0);
  releaseKeysTheUserHolds();
  TextBoxProgress box(target_);
  const bool mayPost = box.followedBox() && plainCharacters(actions);
  // Where the box tells how much of it took, that is the count; else what was handed over.
  const auto reached = [&](std::size_t sent) { return box.actionsTaken().value_or(sent); };
  const auto focusMoved = [&](std::size_t sent) {
    const std::size_t count = reached(sent);
    // A window that closed took the focus with it; "click it again" would be no help.
    if (!IsWindow(target_))
      return Result::failure(FailureKind::WindowNotFound, messages::chatClosed(count, total),
                             count);
    if (const HWND dialog = chatDialogInFront(target_))
      return Result::failure(FailureKind::FocusMoved,
                             messages::chatDialogOpen(toUtf8(windowTitle(dialog)), count, total),
                             count);
    return Result::failure(FailureKind::FocusMoved, messages::focusMoved(count, total), count);
  };
  std::vector<INPUT> events;
  for (std::size_t typed = 0; typed < total;) {
    if (control.stopRequested && control.stopRequested())
      return Result::failure(FailureKind::Stopped, messages::stopped(typed, total), typed);
    if (mayPost && typed > 0 && beyondBmp(actions[typed])) {
      box.waitUntilWithin(0);
      if (GetForegroundWindow() != target_) return focusMoved(typed);
      if (const HWND into = box.followedBox()) {
        box.sending(actions[typed]);
        if (!replaceSelection(into, actions[typed])) {
          const std::size_t count = reached(typed);
          if (!IsWindow(into))
            return Result::failure(FailureKind::WindowNotFound, messages::chatClosed(count, total),
                                   count);
          return Result::failure(FailureKind::KeyboardFailure, messages::keysRefused(count, total),
                                 count);
        }
        if (control.progress) control.progress(++typed, total);
        continue;
      }
    }
    const bool asKey = mayPost && typed == 0;
    const HWND postTo = mayPost && !asKey ? box.followedBox() : nullptr;
    const std::size_t batch = postTo ? kCharactersPerPost : asKey ? 1 : kActionsPerBatch;
    std::size_t end = std::min(total, typed + batch);
    if (postTo)
      end = static_cast<std::size_t>(
          std::find_if(actions.begin() + typed, actions.begin() + end, beyondBmp) -
          actions.begin());
    events.clear();
    bool handedOver = true;
    for (std::size_t i = typed; i < end && handedOver; ++i) {
      box.sending(actions[i]);
      if (postTo)
        // What TranslateMessage makes of the VK_PACKET key of a character.
        handedOver = PostMessageW(postTo, WM_CHAR, std::get<char32_t>(actions[i].key), 1);
      else
        writer_.append(actions[i], events);
    }
    if (!postTo) handedOver = send(events);
    if (!handedOver) {
      const std::size_t count = postTo ? reached(typed) : typed;
      // A window that closed refuses what is sent to it: that is no refusal of Windows'.
      if (!IsWindow(target_) || (postTo && !IsWindow(postTo)))
        return Result::failure(FailureKind::WindowNotFound, messages::chatClosed(count, total),
                               count);
      return Result::failure(FailureKind::KeyboardFailure, messages::keysRefused(count, total),
                             count);
    }
    typed = end;
    box.waitUntilWithin(postTo ? kCharactersAhead : asKey ? 0 : kActionsAhead);
    if (GetForegroundWindow() != target_) return focusMoved(typed);
    if (auto left = focusLeftControl(reached(typed), total)) return std::move(*left);
    if (control.progress) control.progress(typed, total);
  }
  box.waitUntilWithin(0);
  // A box that tells it has taken every key holds the whole line, wherever the focus went after;
  // whether an Enter may follow is asked again before it is pressed.
  if (box.actionsTaken() == total) return Result::success();
  if (GetForegroundWindow() != target_) return focusMoved(total);
  if (auto left = focusLeftControl(reached(total), total)) return std::move(*left);
  return Result::success();
}

Result TypingSession::pressEnterAfter(std::size_t lineLength) {
  if (!IsWindow(target_))
    return Result::failure(FailureKind::WindowNotFound,
                           messages::chatClosed(lineLength, lineLength), lineLength);
  if (GetForegroundWindow() != target_)
    return Result::failure(FailureKind::FocusMoved,
                           messages::lineWithoutEnter(lineLength, messages::anotherWindowFocused()),
                           lineLength);
  // The Enter would run whatever now has the focus: another box of the chat, its dialog.
  if (auto left = focusLeftControl(lineLength, lineLength)) return std::move(*left);
  std::vector<INPUT> events;
  writer_.append(KeyAction{NamedKey::Enter}, events);
  if (!send(events))
    return Result::failure(FailureKind::KeyboardFailure,
                           messages::lineWithoutEnter(lineLength, messages::enterRefused()),
                           lineLength);
  return Result::success();
}
