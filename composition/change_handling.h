#pragma once

#include "text_box.h"

enum class ChangeOutcome {
  Unmatched,   // nothing to convert; the boxes are as they were
  Converted,   // the glyph string is in Text2 and at the end of Text3, Text1 is empty and focused
  DoesNotFit,  // a box's length limit would cut the glyph string; the boxes are as they were
};

// The handling of a change of the input box Text1: converts a single tabled character into its
// glyph string, shows it in Text2 and appends it to the composed line Text3.
ChangeOutcome handleText1Change(TextBox& Text1, TextBox& Text2, TextBox& Text3);
