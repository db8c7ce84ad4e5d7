#pragma once

#include <memory>

#include "win32_delivery.h"

// Checks that the focused text box of the window holds exactly what was typed: its old text with
// the typed characters in place of the selection (at the caret), whatever its length. Edit and
// RichEdit controls answer WM_GETTEXT and EM_GETSEL, across processes too. Another focused
// control that answers WM_GETTEXT (or its accessibility value) with what it holds is checked by
// its text alone, the caret unknown; one whose text did not change took none of the line. A
// console window is checked by the line its screen shows from where its cursor stood. Where
// the focused control answers with nothing at all, or the keys were more than plain characters,
// the check lets the typing pass as it is. Keys that would go to a dialog of the chat, or to no
// control, are not typed. A box that does not answer in time, that is full, that holds more than
// was typed into it (another sender), or that changed between the check of the line and its Enter,
// ends the request with the reason; so does a stop.
std::shared_ptr<TypingCheck> makeTypedTextCheck();
