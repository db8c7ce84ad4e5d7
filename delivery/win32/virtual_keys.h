#pragma once

#include <cstdint>

#include "key_string.h"

// The Windows virtual key of a named key of the notation, and whether Windows sends it as an
// extended key (the arrows and the editing block are extended; their keypad twins are not, and a
// receiver that reads scan codes would take them for keypad keys).
struct VirtualKey {
  std::uint16_t code;
  bool extended;
};

VirtualKey virtualKeyOf(NamedKey key);
