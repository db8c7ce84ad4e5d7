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

// The Linux program's command line and start-up, on standard error (and, for a program that
// cannot start, as a desktop notification). Texts passed in are UTF-8.
inline constexpr char kCommandLineUsage[] =
    "Usage: zornivex [OPTION]...\n"
    "Write chat lines in decorative look-alike characters and type them into the VPlaces chat\n"
    "window. With no option, opens the window on the desktop session's display.\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "  -display NAME     open the window on the X display NAME and type there (in place of "
    "DISPLAY)\n"
    "  -platform NAME    use the Qt platform plugin NAME (in place of QT_QPA_PLATFORM)\n"
    "\n"
    "Qt's other standard options (-style, -geometry, -reverse, ...) work as in every Qt program.\n"
    "\n"
    "The log goes to standard error, each line with its local time; by default it holds only what\n"
    "failed. Qt's logging rules turn on the rest, for the categories zornivex.window (the\n"
    "program), zornivex.delivery (the ways it types, and each send) and zornivex.wine (the Wine\n"
    "helper), all of them or one alone:\n"
    "  QT_LOGGING_RULES=\"zornivex.*=true\" zornivex\n"
    "  QT_LOGGING_RULES=\"zornivex.wine.info=true\" zornivex\n"
    "\n"
    "More in the manual page zornivex(1).\n";

namespace command_line_words {

inline std::string refused(const std::string& why) {
  return "zornivex: " + why + "\nTry \"zornivex --help\" to see the options.\n";
}
inline std::string optionNeedsValue(const std::string& option) {
  return "the option \"" + option + "\" needs a value";
}
inline std::string unknownOption(const std::string& option) {
  return "unknown option \"" + option + "\"";
}
inline std::string unexpectedArgument(const std::string& argument) {
  return "zornivex takes no file or other argument, but was given \"" + argument + "\"";
}

}  // namespace command_line_words

namespace start_up_words {

inline constexpr char kNoDesktop[] =
    "no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "Start zornivex from a desktop session.";

inline std::string waylandWithoutX(const std::string& waylandDisplay) {
  return "this Wayland session has no X display for zornivex: WAYLAND_DISPLAY is set (\"" +
         waylandDisplay +
         "\"), DISPLAY is not.\n"
         "The chat program runs under Wine as an X11 window, which zornivex reaches through "
         "XWayland. Turn XWayland on in your desktop's settings (GNOME and KDE Plasma start it by "
         "themselves), then start zornivex from that session, or set DISPLAY to its X display (for "
         "example DISPLAY=:0 zornivex).";
}

// The display the window would open on, as the user would look it up.
inline std::string x11Display(const std::string& name) {
  return "the X11 display \"" + name + "\" (DISPLAY)";
}
inline std::string waylandDisplay(const std::string& name) {
  return "the Wayland display \"" + name + "\" (WAYLAND_DISPLAY)";
}
inline std::string windowSystem(const std::string& platform) {
  return "the window system \"" + platform + "\" (QT_QPA_PLATFORM)";
}

inline std::string displayUnreachable(const std::string& display) {
  return display +
         " cannot be reached, so the window cannot open.\n"
         "Start zornivex from a running desktop session, or set DISPLAY to a display that is "
         "running.";
}
inline std::string windowCannotOpen(const std::string& display, const std::string& why) {
  return "the window cannot open on " + display + ": " + why +
         "\nInstall the Qt platform plugin it names, or start zornivex from another desktop "
         "session.";
}

}  // namespace start_up_words
