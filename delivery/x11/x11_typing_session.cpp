#include "x11_typing_session.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "x11_connection.h"

namespace {

// Between two grabs the server must get to the other clients (a window manager moving the focus, a
// program that repaints); back-to-back grabs would starve them.
constexpr std::chrono::microseconds kRoomForOthers{500};

}  // namespace

TypingSession::TypingSession(Display* d, const Atoms& atoms, EventWatch& events,
                             SpareKeys& spareKeys, const KeyboardMap& keyboard, TypingTarget target)
    : display_(d), atoms_(&atoms), events_(&events), spareKeys_(&spareKeys), target_(target) {
  refreshModifierKeys();
  if (target.focus != None && target.focus != PointerRoot) events.watchGrabs(target.focus);
  // Keys held down now (a modifier the user still holds) would change what is typed.
  releaseKeysDown(d);
  // Caps Lock (or Shift Lock) would change the case of what is typed; it is put back exactly.
  locksToRestore_ = keyboard.locked & LockMask;
  if (locksToRestore_) {
    spareKeys_->noteLocks(locksToRestore_);
    locksNoted_ = locksToRestore_;
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
  }
  if (keyboard.latched) XkbLatchModifiers(d, XkbUseCoreKbd, keyboard.latched, 0);
  XSync(d, False);
}

TypingSession::~TypingSession() {
  releaseModifiers();
  if (locksToRestore_) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
  XSync(display_, False);
  if (locksNoted_) spareKeys_->noteLocks(0);
}

void TypingSession::refreshModifierKeys() {
  modifierKeys_ = findModifierKeys(display_);
  capsLockKey_ = XKeysymToKeycode(display_, XK_Caps_Lock);
}

bool TypingSession::focusIsOnTarget() {
  const Window focus = focusedWindow(display_);
  if (focus == None) return false;
  return focus == target_.focus || topLevelOf(display_, focus) == target_.topLevel;
}

// A client that grabbed the keyboard (an open menu, a screen locker, a key logger) gets every key,
// whatever window has the focus; the server tells whether one does only by refusing a grab of our
// own. Ours lasts no longer than this check: the receiver sees it as a focus change that a grab
// made (FocusOut and FocusIn in the grab modes), which programs take for no change of focus. On
// the root window it is the shortest such pair.
bool TypingSession::keyboardIsFree() {
  const int status = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                   GrabModeAsync, CurrentTime);
  if (status != GrabSuccess) return false;
  XUngrabKeyboard(display_, CurrentTime);
  return true;
}

TypingSession::Outcome TypingSession::send(std::span<const keyplan::Stroke> strokes) {
  {
    ServerGrab grab(display_);
    XSync(display_, False);
    events_->pump();
    if (events_->keyboardChanged()) return Outcome::KeyboardChanged;
    if (!focusIsOnTarget()) return Outcome::FocusMoved;
    if (!keyboardIsFree()) return Outcome::KeyboardHeld;
    // Our probe made the focus window see a grab: that one is no other client's.
    XSync(display_, False);
    events_->pump();
    events_->forgetGrabs();
    for (std::size_t i = 0; i < strokes.size(); ++i) {
      const keyplan::Stroke& stroke = strokes[i];
      const bool first =
          reached_
              .emplace(stroke.keycode, stroke.shift || (stroke.modifiers & Shift) != 0,
                       stroke.modifiers)
              .second;
      // A grab shown now took one of the keys before this one, which had reached the target before.
      if (first && keyWasTaken()) {
        takenAt_.reset();
        return Outcome::KeyTaken;
      }
      press(stroke);
      if (stroke.keycode == capsLockKey_ && capsLockKey_ != 0) followCapsLockKey();
      if (first && keyWasTaken()) {
        reached_.erase(
            {stroke.keycode, stroke.shift || (stroke.modifiers & Shift) != 0, stroke.modifiers});
        takenAt_ = i;
        return Outcome::KeyTaken;
      }
    }
    releaseModifiers();
    // Every key is handled, and delivered to the window checked above, before the grab ends.
    XSync(display_, False);
    // A grab on a combination that reached the target before (one taken since): the keys of this
    // batch from its first on may have gone elsewhere.
    events_->pump();
    if (events_->grabbedAway()) {
      takenAt_.reset();
      return Outcome::KeyTaken;
    }
  }
  std::this_thread::sleep_for(kRoomForOthers);
  if (locksNoted_ != locksToRestore_) {
    spareKeys_->noteLocks(locksToRestore_);
    locksNoted_ = locksToRestore_;
  }
  return Outcome::Sent;
}

// Whether a grab of another client took the keyboard from the target since forgetGrabs(): the
// server delivers the focus window's FocusOut (mode NotifyGrab) before it answers our XSync. The
// modifiers we hold are let go, so that the grab, which lasts while its key or they are down, ends.
bool TypingSession::keyWasTaken() {
  XSync(display_, False);
  events_->pump();
  if (!events_->grabbedAway()) return false;
  releaseModifiers();
  XSync(display_, False);
  return true;
}

void TypingSession::press(const keyplan::Stroke& stroke) {
  const bool wantShift = stroke.shift || (stroke.modifiers & Shift);
  if (((held_ & Shift) != 0) != wantShift)
    XTestFakeKeyEvent(display_, *modifierKeys_.shift, wantShift, 0);
  if (modifierKeys_.control && ((held_ & Ctrl) != (stroke.modifiers & Ctrl)))
    XTestFakeKeyEvent(display_, *modifierKeys_.control, (stroke.modifiers & Ctrl) != 0, 0);
  if (modifierKeys_.alt && ((held_ & Alt) != (stroke.modifiers & Alt)))
    XTestFakeKeyEvent(display_, *modifierKeys_.alt, (stroke.modifiers & Alt) != 0, 0);
  held_ = static_cast<Modifiers>((stroke.modifiers & (Ctrl | Alt)) | (wantShift ? Shift : 0));
  XTestFakeKeyEvent(display_, stroke.keycode, True, 0);
  XTestFakeKeyEvent(display_, stroke.keycode, False, 0);
}

void TypingSession::releaseModifiers() {
  if ((held_ & Shift) && modifierKeys_.shift)
    XTestFakeKeyEvent(display_, *modifierKeys_.shift, False, 0);
  if ((held_ & Ctrl) && modifierKeys_.control)
    XTestFakeKeyEvent(display_, *modifierKeys_.control, False, 0);
  if ((held_ & Alt) && modifierKeys_.alt) XTestFakeKeyEvent(display_, *modifierKeys_.alt, False, 0);
  held_ = 0;
}

// A Caps Lock key in the text is the user's wish for the state after the send.
void TypingSession::followCapsLockKey() {
  XkbStateRec now{};
  XSync(display_, False);
  XkbGetState(display_, XkbUseCoreKbd, &now);
  if (now.locked_mods & LockMask) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    locksToRestore_ ^= LockMask;
  }
}
