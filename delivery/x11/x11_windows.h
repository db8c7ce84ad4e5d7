#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "x11_properties.h"

// Finds the top-level window whose title fits the wanted one best (the whole title first, then a
// prefix that ends where a word of the title ends; among equals the one active last), brings it to
// the front and waits until it holds the keyboard focus. On success `chosen` is its client window.
// What the request says beside the window: whether the display is the XWayland of a Wayland
// session (for the words when no window is found), and the server time of the user's action it
// answers (CurrentTime for none: the server's time now is then sent, as window managers want one).
class ClientOwner;
struct ActivationRequest {
  bool waylandSession = false;
  Time userTime = CurrentTime;
  // Who runs each candidate's program, to keep to the user's own; none: not asked.
  ClientOwner* owner = nullptr;
};

Result activateTitled(Display* d, const Atoms& atoms, std::u16string_view title,
                      const ActivationRequest& request, Window& chosen);

// Brings a window of our own forward in the same way, once the window manager has taken it on
// (mapped it with WM_STATE), and waits for the keyboard focus to arrive there.
Result activateOwn(Display* d, const Atoms& atoms, Window window, const ActivationRequest& request);

// A dialog of the chat's own program open in front of the chat window (a file dialog, its
// settings): a shown window transient for it that is a dialog, is modal, or holds the keyboard
// focus. Keys sent to the chat would go to it. Its title, when there is one.
std::optional<std::string> openDialogOf(Display* d, const Atoms& atoms, Window chat);

// Case folding for the scripts window titles are written in; enough to match "vplaces" with
// "VPlaces" and "ÉCRAN" with "écran".
std::u32string foldTitle(std::u32string text);
