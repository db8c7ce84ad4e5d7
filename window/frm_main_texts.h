#pragma once

#include <string>
#include <string_view>

#include "frm_main_design.h"
#include "version.h"

// What the main window says and where it looks, the same in the Linux and the Windows program.

inline constexpr char kProductName[] = "ZORNIVEX";
inline constexpr char kMainWindowCaption[] = "\"ZOR\" NIVEX";
inline constexpr char kNoticeText[] =
    "ZORNIVEX " ZORNIVEX_PRODUCT_VERSION_TEXT "\nMade by the ZORNIVEX authors\n2026";
inline constexpr char kPrompt[] = "Type Yer Text Here";
// The title of the desktop notification that says why the program could not start.
inline constexpr char kStartUpFailureSummary[] = "ZORNIVEX cannot start";

// At start-up the chat window is looked for under this spelling; matching ignores case.
inline constexpr std::u16string_view kStartUpChatWindowTitle = u"Vplaces";

// The composed line's limit: far above any chat line, and low enough that appending stays instant
// (about 16 ms per typed character at the limit on a virtual X server, one frame).
inline constexpr int kComposedLineLimit = 50'000;

// What the send picture shows, and screen readers read as its value, while a send is under way:
// the share done ("Typing 40%"), or only that it types while the share is not known yet.
inline std::string typingProgressWords(int percent) {
  return percent < 0 ? std::string("Typing") : "Typing " + std::to_string(percent) + "%";
}

// What screen readers call the controls, and what they tell about each on request.
struct ControlWords {
  const char* name;
  const char* description;
};
constexpr ControlWords wordsFor(frmMainControl control) {
  switch (control) {
    case frmMainControl::Picture1:
      return {"Background", "A picture behind the controls. Press Tab to reach the Send button."};
    case frmMainControl::cmdButton:
      return {"Send",
              "Brings the chat window titled VPlaces to the front and types the composed line into "
              "it, then Enter."};
    case frmMainControl::Text1:
      return {"Input",
              "Each character typed here turns into its look-alike characters, added to the "
              "composed line."};
    case frmMainControl::Text2:
      return {"Last look-alike",
              "The look-alike characters of the last character typed into the input box."};
    case frmMainControl::Text3:
      return {"Composed line", "What Send types into the chat window. It can be edited by hand."};
  }
  return {"", ""};
}
