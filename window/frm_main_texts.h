#pragma once

#include <string_view>

#include "version.h"

// What the main window says and where it looks, the same in the Linux and the Windows program.

inline constexpr char kProductName[] = "ZORNIVEX";
inline constexpr char kMainWindowCaption[] = "\"ZOR\" NIVEX";
inline constexpr char kNoticeText[] =
    "ZORNIVEX " ZORNIVEX_PRODUCT_VERSION_TEXT "\nMade by the ZORNIVEX authors\n2026";
inline constexpr char kPrompt[] = "Type Yer Text Here";

// At start-up the chat window is looked for under this spelling; matching ignores case.
inline constexpr std::u16string_view kStartUpChatWindowTitle = u"Vplaces";

// The composed line's limit: far above any chat line, and low enough that appending stays instant
// (about 16 ms per typed character at the limit on a virtual X server, one frame).
inline constexpr int kComposedLineLimit = 50'000;
