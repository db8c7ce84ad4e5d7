#pragma once

#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "key_plan.h"

// Reading the keyboard mapping, and changing the symbols of spare keycodes.

using keyplan::Keycode;
using keyplan::Keysym;

struct ModifierKeys {
  std::optional<Keycode> shift, control, alt;
};

ModifierKeys findModifierKeys(Display* d);

struct SpareSymbols {
  Keysym first = 0, second = 0;
  bool operator==(const SpareSymbols&) const = default;
};

// The keys of the current mapping, as far as typing characters goes: which keycode and shift level
// give a symbol in the active group, and which keycodes have no symbols at all.
struct KeyboardMap {
  std::map<Keysym, keyplan::NativeKey> keys;
  std::vector<Keycode> spare;
  std::set<Keysym> anywhere;  // every symbol on any key, level or group, dead keys as characters
  unsigned locked = 0, latched = 0;  // modifiers
  // What the server holds on the keycodes we think are ours: a new layout may have replaced it.
  std::map<Keycode, SpareSymbols> oursNow;
};

// Reads the mapping and the keyboard state in the active group. The keycodes in `ours` carry our
// own symbols and count as spare; those in `busy` are neither spare nor keys of the layout (another
// instance's receiver may still read them). Nothing when the server does not hand the map out.
std::optional<KeyboardMap> readKeyboard(Display* d, const std::set<Keycode>& ours,
                                        const std::set<Keycode>& busy);

struct MappingChange {
  bool refused = false;
  unsigned char xError = 0;  // the X error code of the refusal, 0 when the request was not sent
};

// Puts the given symbols on spare keycodes (two levels each, the type given explicitly so that no
// client applies its own case conversion to a lone symbol) and takes them off the keycodes listed
// to clear; one request, so receivers see one mapping change (on Xwayland, one core request per
// run of consecutive keycodes). Waits until the server handled it.
MappingChange changeSpareKeys(Display* d, const std::vector<keyplan::SpareMapping>& put,
                              const std::set<Keycode>& clear);
