#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The console chats that the Wine route and the Windows program are both tried with.

// The stand-in console chat (Wine's console, reading lines with its line editing): the console
// reads keys, and what it holds is read back from its screen. A line arrives exactly and is
// entered; one the console does not show as typed (a character it drops, a program that writes
// into the line) gets no Enter, and the message says where it differs.
struct ConsoleCase {
  std::string name;
  std::vector<std::string> options;
  std::u16string line;
  // For a line that must not be entered: where the console's line differs, and what it holds and
  // should hold from there on.
  std::size_t differsAt = 0;
  std::string holds, belongs;
};

// The printable ASCII characters, `times` over.
inline std::u16string printableAscii(int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i)
    for (char16_t c = u'!'; c <= u'~'; ++c) out += c;
  return out;
}

inline auto consoleCases() {
  return testing::Values(
      // A blank at the line's end looks like the empty cells after it.
      ConsoleCase{"exact", {}, u"Hello, World! (a+b) = 42? {x} ~ ", 0, "", ""},
      // Every character of the layout, on three rows of the console.
      ConsoleCase{"wraps", {}, printableAscii(3), 0, "", ""},
      // The console scrolls up as the line wraps past its last row.
      ConsoleCase{"wraps_at_the_bottom", {"--at-bottom"}, printableAscii(3), 0, "", ""},
      // Found again with no prompt before it to tell its row by.
      ConsoleCase{"wraps_at_the_bottom_without_a_prompt",
                  {"--at-bottom", "--no-prompt"},
                  printableAscii(3),
                  0,
                  "",
                  ""},
      // "å" has no key on this layout, and the console takes nothing else.
      ConsoleCase{"drops_a_character", {}, u"ab\u00E5cd", 3, "cd", "\u00E5cd"},
      // The line is long enough for the change to come while it still goes in.
      ConsoleCase{"changes_the_line",
                  {"--changes-line", "X"},
                  u"hello, this line goes on for a while",
                  1,
                  "Xello, this ",
                  "hello, this "});
}

// Wine's own command prompt as the chat: a line entered runs as a command ("echo WORD>FILE"), so
// the file shows whether the line and its Enter arrived as composed. "å" has no key on this
// layout and the console drops the event that would carry it: that line must not run.
struct CommandPromptCase {
  std::string name;
  std::u16string word;
  bool entered;
};

inline auto commandPromptCases() {
  return testing::Values(CommandPromptCase{"exact", u"hello", true},
                         CommandPromptCase{"drops_a_character", u"h\u00E5llo", false});
}

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
