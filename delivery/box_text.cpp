/*
 * Foretells and compares the text of an input box, without keeping any state. With a known
 * selection, expectedBoxText builds the exact text and firstDifference locates a departure from
 * it; without one, holdsInserted can only say whether the change is possible. Offsets are UTF-16
 * code units, except in firstDifference, which counts whole characters.
 */
#include "box_text.h"

#include <algorithm>
#include <variant>

#include "text_encoding.h"

namespace {

// The text as a user reads it in the box: a line break, CR LF or alone, is one character, shown
// as a sign.
std::u32string asShown(std::u16string_view text) {
  std::u32string out;
  const std::u32string points = toCodePoints(text);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // For CR LF this steps onto the LF, so the pair adds one sign: "a\r\nb" becomes three
    // characters.
    if (points[i] == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n') ++i;
    out += points[i] == U'\r' || points[i] == U'\n' ? U'\u23CE' : points[i];
  }
  return out;
}

// Enough to find the place in the box, not the whole line.
constexpr std::size_t kExcerpt = 12;

std::optional<std::string> excerpt(const std::u32string& text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  std::u16string out;
  for (const char32_t c : text.substr(at, kExcerpt)) out += toUtf16(c);
  return toUtf8(out);
}

}  // namespace

std::optional<std::u16string> expectedBoxText(std::u16string_view before,
                                              std::size_t selectionStart, std::size_t selectionEnd,
                                              const std::vector<KeyAction>& typed) {
  std::u16string inserted;
  for (const KeyAction& action : typed) {
    const auto* character = std::get_if<char32_t>(&action.key);
    if (!character || action.modifiers != NoModifier || *character < 0x20 || *character == 0x7F)
      return std::nullopt;
    inserted += toUtf16(*character);
  }
  // With "abcd", the selection [1, 3) and "X" typed, this gives "aXd"; equal ends insert at the
  // caret. Both ends must lie within the text, since substr throws beyond it, and the start must
  // not come after the end.
  std::u16string out(before.substr(0, selectionStart));
  out += inserted;
  out += before.substr(selectionEnd);
  return out;
}

BoxDifference firstDifference(std::u16string_view expected, std::u16string_view actual) {
  const std::u32string want = asShown(expected), have = asShown(actual);
  std::size_t at = 0;
  while (at < want.size() && at < have.size() && want[at] == have[at]) ++at;
  // For "abd" expected and "abc" held, the position is 3. Equal texts give one past their length
  // and no excerpts.
  return {at + 1, excerpt(have, at), excerpt(want, at)};
}

std::u16string_view withoutTrailingBlanks(std::u16string_view text) {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

bool holdsInserted(std::u16string_view before, std::u16string_view after,
                   std::u16string_view inserted) {
  // The first test also keeps the subtraction in the second from wrapping around.
  if (after.size() < inserted.size() || after.size() - inserted.size() > before.size())
    return false;
  std::size_t prefix = 0, suffix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
    ++prefix;
  while (suffix < before.size() && suffix < after.size() &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  // The kept text after the inserted characters is a tail of the old text.
  const std::size_t kept = after.size() - inserted.size();
  // Tries each place the insertion could start, as repeated characters can make several fit. For
  // "abcd" turned into "aXd" by "X", prefix and suffix are 1 and kept is 2: start 0 would need a
  // tail of 2, while start 1 needs 1 and finds the "X".
  for (std::size_t start = 0; start <= std::min(prefix, kept); ++start)
    if (kept - start <= suffix && after.substr(start, inserted.size()) == inserted) return true;
  return false;
}

// In "a\r\nb", position 2 becomes offset 3. Whatever is left of a position past the end is added
// on, so it stays past the end.
std::size_t textOffset(std::u16string_view text, std::size_t position, bool breakAsOne) {
  if (!breakAsOne) return position;
  std::size_t offset = 0;
  for (; position > 0 && offset < text.size(); --position)
    offset += text.substr(offset, 2) == u"\r\n" ? 2 : 1;
  return offset + position;
}
