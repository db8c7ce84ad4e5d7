#pragma once

#include "desktop_services.h"
#include "text_box.h"

// The chat program's window, as the send action looks for it.
inline constexpr std::u16string_view kChatWindowTitle = u"VPlaces";

// The click on the send picture: checks the composed line in Text3, brings the chat window forward
// and types the line into it, then Enter. Types nothing at all when the line breaks the notation
// or the chat window cannot be brought forward. Text3 keeps its text.
Result handleCmdButtonClick(const TextBox& Text3, DesktopServices& desktop);
