#include "lines.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <variant>
#include <vector>

#include "glyph_table.h"
#include "key_string.h"
#include "text_encoding.h"

namespace {

// The characters a glyph string types, as the notation reader sees them.
std::u32string typedCharacters(std::u16string_view glyphs) {
  const KeyActions read = readKeyString(glyphs);
  if (!read.ok()) {
    throw std::runtime_error("the glyph string \"" + toUtf8(glyphs) +
                             "\" breaks the keystroke notation: " + read.error->message);
  }
  std::u32string text;
  for (const KeyAction& action : read.actions) {
    if (const auto* c = std::get_if<char32_t>(&action.key); c && action.modifiers == NoModifier) {
      text += *c;
    } else {
      throw std::runtime_error("the glyph string \"" + toUtf8(glyphs) +
                               "\" holds a key that is not a plain character");
    }
  }
  if (text.empty()) {
    throw std::runtime_error("the keystroke reader found no characters in the glyph string \"" +
                             toUtf8(glyphs) + "\"");
  }
  return text;
}

}  // namespace

std::u16string fromCodePoints(std::u32string_view text) {
  std::u16string result;
  for (const char32_t c : text) result += toUtf16(c);
  return result;
}

std::string utf8(std::u32string_view text) { return toUtf8(fromCodePoints(text)); }

std::u32string allGlyphStrings() {
  std::u32string line;
  for (const GlyphTable::Row& row : GlyphTable::rows()) line += typedCharacters(row.glyphs);
  return line;
}

std::u32string randomGlyphCharacters(std::u32string_view glyphLine, std::size_t length) {
  std::vector<char32_t> alphabet(glyphLine.begin(), glyphLine.end());
  std::ranges::sort(alphabet);
  alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
  // The raw engine output, not a distribution, so the line is the same with every standard library.
  std::mt19937 engine(20261222);
  std::u32string line;
  line.reserve(length);
  while (line.size() < length) line += alphabet[engine() % alphabet.size()];
  return line;
}

// The layout is set to "us" by tools/bench; its keys type exactly the printable ASCII characters,
// so every other character has to be put on a spare key.
std::size_t distinctRemapped(std::u32string_view line) {
  std::set<char32_t> remapped;
  for (const char32_t c : line) {
    if (c < 0x20 || c > 0x7E) remapped.insert(c);
  }
  return remapped.size();
}

// One early drop counts as one wrong character, not as a whole wrong line. A band around the
// diagonal that doubles until it holds the answer keeps lines with few mistakes fast.
std::size_t countWrong(std::u32string_view expected, std::u32string_view received) {
  const std::size_t n = expected.size(), m = received.size();
  constexpr std::uint32_t kFar = UINT32_MAX / 2;
  std::vector<std::uint32_t> previous(m + 1), current(m + 1);
  for (std::size_t band = std::max<std::size_t>(64, n > m ? n - m : m - n);; band *= 2) {
    std::ranges::fill(previous, kFar);
    for (std::size_t j = 0; j <= std::min(m, band); ++j) previous[j] = std::uint32_t(j);
    for (std::size_t i = 1; i <= n; ++i) {
      const std::size_t low = i > band ? i - band : 0, high = std::min(m, i + band);
      std::ranges::fill(current, kFar);
      if (low == 0) current[0] = std::uint32_t(i);
      for (std::size_t j = std::max<std::size_t>(low, 1); j <= high; ++j)
        current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (expected[i - 1] != received[j - 1])});
      std::swap(previous, current);
    }
    // A path that leaves the band costs more than the band is wide: below that, it is exact.
    if (previous[m] <= band || band >= std::max(n, m)) return previous[m];
  }
}

std::optional<std::size_t> firstWrong(std::u32string_view expected, std::u32string_view received) {
  const auto [e, r] = std::ranges::mismatch(expected, received);
  if (e == expected.end() && r == received.end()) return std::nullopt;
  return std::size_t(e - expected.begin()) + 1;
}
