#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_string.h"

// What a chat's input box should hold once a line was typed into it, compared with what it holds:
// text alone, for the check that reads the box back before Enter.

// The text a box should hold after typing `typed` into `before` with [selectionStart, selectionEnd)
// selected, or none when the keys are not plain characters (named keys, modifiers, control
// characters) and so cannot be foretold.
std::optional<std::u16string> expectedBoxText(std::u16string_view before,
                                              std::size_t selectionStart, std::size_t selectionEnd,
                                              const std::vector<KeyAction>& typed);

// The text without the blanks at its end: a console's screen does not tell them from the empty
// cells after its line.
std::u16string_view withoutTrailingBlanks(std::u16string_view text);

// Whether `after` is `before` with `inserted` in place of some part of it (none, or a selection),
// for a box that does not tell where its caret is.
bool holdsInserted(std::u16string_view before, std::u16string_view after,
                   std::u16string_view inserted);

// The offset in a box's text as WM_GETTEXT gives it of a position as the box counts, where the box
// counts each CR LF as one character (RichEdit 2.0 and later).
std::size_t textOffset(std::u16string_view text, std::size_t position, bool breakAsOne);

// Where a box's text first differs from what it should hold, as a user reads the box: 1-based, a
// surrogate pair and a line break (CR LF or alone) counting as one character, a line break shown
// as ⏎. The excerpts (UTF-8, a few characters from there on) are none where that text has ended.
struct BoxDifference {
  std::size_t position;
  std::optional<std::string> holds;
  std::optional<std::string> belongs;
};
BoxDifference firstDifference(std::u16string_view expected, std::u16string_view actual);
