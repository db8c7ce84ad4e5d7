#include "title_match.h"

namespace {

struct Range {
  char32_t first, last;
};

// Blocks of spaces, punctuation and symbols that end a word in a title.
constexpr Range kWordEnders[] = {
    {0x0080, 0x00BF},  // Latin-1 controls, no-break space, punctuation and signs
    {0x00D7, 0x00D7},  // multiplication sign
    {0x00F7, 0x00F7},  // division sign
    {0x2000, 0x2BFF},  // general punctuation, symbols, arrows, box drawing, dingbats
    {0x3000, 0x303F},  // CJK punctuation
    {0xFE30, 0xFE4F},  // CJK compatibility forms
    {0xFF01, 0xFF0F},  // fullwidth punctuation
    {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65},
};

}  // namespace

bool continuesWord(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
  }
  for (const Range& range : kWordEnders) {
    if (c >= range.first && c <= range.last) return false;
  }
  return true;
}

TitleMatch matchTitle(std::u32string_view foldedTitle, std::u32string_view foldedWanted) {
  if (foldedTitle == foldedWanted) return TitleMatch::Whole;
  if (foldedWanted.empty() || !foldedTitle.starts_with(foldedWanted)) return TitleMatch::None;
  return continuesWord(foldedTitle[foldedWanted.size()]) ? TitleMatch::None : TitleMatch::Prefix;
}
