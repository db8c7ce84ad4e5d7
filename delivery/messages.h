#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The words users read when a send fails, in one place for every backend and the Wine helper, so
// that the same failure reads the same everywhere. Each says what happened and what to do; texts
// passed in (titles, the notation's error) are UTF-8.
namespace messages {

// 1234567 as "1,234,567".
std::string withThousands(std::size_t n);

// Finding and bringing forward the window.
// With x11WindowsOnly (a Wayland session), the words say that only X11 windows can be reached.
std::string chatWindowNotFound(const std::string& title, bool x11WindowsOnly = false);
std::string windowNotFound(const std::string& title, bool x11WindowsOnly = false);
std::string windowClosed();
std::string notBroughtForward(const std::string& title);
// The only windows with the title belong to programs of another user (`user`, a login name).
std::string chatOfAnotherUser(const std::string& title, const std::string& user);
// On a desktop whose window manager never brings a window forward on a program's request.
std::string activationNotAllowed(const std::string& title, const std::string& windowManager);
std::string noWindowFocused();
std::string targetNotInFront(const std::string& title);
std::string noTarget();

// The text to type.
std::string malformedLine(const std::string& error);
std::string malformedKeys(const std::string& error);
// The line reached the Wine helper damaged: from this byte on it is not UTF-8.
std::string damagedLine(std::size_t badByte);

// Typing stopped after `typed` of `total` characters; with none typed, the words say that nothing
// was.
std::string focusMoved(std::size_t typed, std::size_t total);
std::string stopped(std::size_t typed, std::size_t total);
std::string chatClosed(std::size_t typed, std::size_t total);
std::string chatWineEnded(std::size_t typed, std::size_t total);
std::string typingStopped(std::size_t typed, std::size_t total, const std::string& because,
                          const std::string& advice);

// Windows.
std::string keysRefused(std::size_t typed, std::size_t total);
std::string targetElevated(const std::string& title);

// X11.
std::string noDisplaySet();
std::string displayUnreachable(const std::string& display);
std::string noXTest(const std::string& display);
std::string noXkb(const std::string& display);
std::string keyboardUnreadable(std::size_t typed, std::size_t total);
std::string noKeysForCharacters(std::size_t typed, std::size_t total);
std::string noShiftKey();
std::string otherInstanceTyping();
std::string keyboardHeld(std::size_t typed, std::size_t total);
std::string keyboardHeldReason();
// Another program's keyboard shortcut (a passive grab) took `key` (UTF-8, as the line shows it;
// empty: one of the keys after the `typed` first ones, which is not known).
std::string keyTaken(std::size_t typed, std::size_t total, const std::string& key);
std::string keyTakenReason(const std::string& key);
std::string receiverStalled(std::size_t typed, std::size_t total, long seconds);
std::string tooManyForUnconfirmedReceiver(std::size_t typed, std::size_t total,
                                          std::size_t spareKeys);
std::string spareKeysTakenOver(std::size_t typed, std::size_t total);
std::string mappingRefused(std::size_t typed, std::size_t total, int xError);

// The check of the chat's input box before Enter.
std::string boxDiffers(std::size_t position, const std::optional<std::string>& holds,
                       const std::optional<std::string>& belongs);
std::string boxClosedWhileTyping();
std::string boxUnanswered();
std::string boxUnansweredBeforeTyping();
std::string boxChangedUnderTheCheck();
// The whole line is in the chat's box, and only its Enter could not be pressed, because of one of
// the reasons below.
std::string lineWithoutEnter(std::size_t total, const std::string& because);

// The chat keeps the keys from its input box: a dialog of its own has them (its title, UTF-8; may
// be empty), no box of it has the focus, or it moved the focus from the box that took the first
// keys to another of its controls (a text box or not) after `typed` of `total` characters.
std::string chatDialogOpen(const std::string& dialogTitle, std::size_t typed = 0,
                           std::size_t total = 0);
std::string noFocusedBox();
std::string focusMovedInChat(std::size_t typed, std::size_t total, bool toTextBox);

// The check of the chat's input box after typing: a box that tells its text did not change, or
// it is full (it took `taken` of the line's `total` characters and no more).
std::string lineDidNotArrive();
std::string boxFull(std::size_t taken, std::size_t total);
// For the log, a box that does not hold the line as typed: where it differs first (1-based), and
// no text.
std::string boxDiffersForLog(std::size_t position);
std::string anotherWindowFocused();
std::string enterRefused();
// A key that was not ours went down while the line of `total` characters went in, so its Enter
// was kept back.
std::string anotherKeyPressed(std::size_t total);
// A key that was not ours went down as the Enter went in: the chat may have taken the line with it.
std::string anotherKeyBesideTheEnter(std::size_t total);

// The Wine route.
std::string helperStopped(std::size_t typed, std::size_t total);

}  // namespace messages
