#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "key_string.h"

// How a line of key actions becomes key presses on one keyboard mapping, in standard C++ so that
// the planning can be checked without a display. Characters and keys that the keyboard does not
// have are put on spare keycodes, two per keycode (the second with Shift), and a line that needs
// more of them than fit at once is cut into generations: each generation is typed with one mapping
// of the spare keycodes, and the mapping changes only between generations.
namespace keyplan {

using Keycode = unsigned;
using Keysym = std::uint32_t;

// A key the current mapping already has: its keycode, and whether the wanted symbol needs Shift.
struct NativeKey {
  Keycode keycode;
  bool shift;
};

// What the planner needs to know about the keyboard.
struct Keyboard {
  std::function<std::optional<NativeKey>(Keysym)> find;  // a key that types the symbol
  std::vector<Keycode> spare;                            // keycodes free to put symbols on
  // Symbols that must not be a spare keycode's first level, because the receiver would take the
  // keycode for a key of the layout that has the same first symbol (Wine does). They go on the
  // second level, after a symbol that does not clash or after kFiller.
  std::function<bool(Keysym)> clashes;
};

// A first level that is never typed: a private-use character no layout has.
inline constexpr Keysym kFiller = 0x0100E000;

// One press: the key, with Shift for its second level, and the modifiers the notation holds.
struct Stroke {
  Keycode keycode;
  bool shift;
  Modifiers modifiers;

  bool operator==(const Stroke&) const = default;
};

// A spare keycode's symbols for one generation: first level, second level (Shift).
struct SpareMapping {
  Keycode keycode;
  Keysym first;
  Keysym second;

  bool operator==(const SpareMapping&) const = default;
};

struct Generation {
  std::vector<SpareMapping> mapping;  // the spare keycodes this generation needs
  std::vector<Stroke> strokes;
};

// The X keysym of a named key and of a character (Latin-1 keysyms for Latin-1, Unicode keysyms
// for the rest; a tab and a line break are the Tab and Return keys).
Keysym keysymOf(NamedKey key);
Keysym keysymOf(char32_t character);

// Plans the whole line. At most `maxSpare` spare keycodes are used per generation (a receiver may
// accept only so many remapped keys). Nothing comes out when a symbol is needed but there is no
// spare keycode at all.
std::optional<std::vector<Generation>> plan(const std::vector<KeyAction>& actions,
                                            const Keyboard& keyboard, std::size_t maxSpare);

}  // namespace keyplan
