#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_string.h"
#include "win32_delivery.h"

// Checks that the focused text box of the window holds exactly what was typed: its old text with
// the typed characters in place of the selection (at the caret), whatever its length. Edit and
// RichEdit controls answer WM_GETTEXT and EM_GETSEL, across processes too. Another focused
// control that answers WM_GETTEXT with what it holds is checked by its text alone, the caret
// unknown. Where the focused control answers with nothing it takes (or with nothing at all), or
// the keys were more than plain characters, the check lets the typing pass as it is. A box that
// does not answer, or that holds more than was typed into it (another sender), or that changed
// between a checked line and the keys right after it (its Enter), ends the call with the reason.
std::shared_ptr<TypingCheck> makeTypedTextCheck();

// The text a box should hold after typing `typed` into `before` with [selectionStart, selectionEnd)
// selected, or none when the keys are not plain characters (named keys, modifiers, control
// characters) and so cannot be foretold.
std::optional<std::u16string> expectedBoxText(std::u16string_view before,
                                              std::size_t selectionStart, std::size_t selectionEnd,
                                              const std::vector<KeyAction>& typed);

// Whether `after` is `before` with `inserted` in place of some part of it (none, or a selection),
// for a box that does not tell where its caret is.
bool holdsInserted(std::u16string_view before, std::u16string_view after,
                   std::u16string_view inserted);

// The offset in a box's text as WM_GETTEXT gives it of a position as the box counts, where the box
// counts each CR LF as one character (RichEdit 2.0 and later).
std::size_t textOffset(std::u16string_view text, std::size_t position, bool breakAsOne);

// The words for a box that does not hold what it should, naming the first character that differs
// (1-based, a surrogate pair and a line break counting as one; a line break shows as ⏎).
std::string boxDiffersMessage(std::u16string_view expected, std::u16string_view actual);
