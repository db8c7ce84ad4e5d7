#pragma once

#include "desktop_services.h"
#include "key_string.h"

// The chat program's window, as the send action looks for it.
inline constexpr std::u16string_view kChatWindowTitle = u"VPlaces";

// Checks the composed line, brings the chat window forward and types the line into it, then Enter.
// Types nothing at all when the line breaks the notation or the chat window cannot be brought
// forward, and no Enter when the line did not arrive whole. Safe to run off the window's thread:
// it touches no box. Logs the way the line went, its length and how long it took, or the failure.
Result sendComposedLine(const KeyString& line, DesktopServices& desktop);

// Logs how the start-up's activation of the chat window went: a missing window is no failure
// there.
void logStartUpActivation(const Result& activated);
