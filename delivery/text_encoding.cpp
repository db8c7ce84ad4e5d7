/*
 * Converts between UTF-8 and UTF-16, with code points as the middle step. On the way to UTF-8,
 * surrogate pairs are joined first and lone halves are replaced only at the end, so callers of the
 * code point form can still see them. On the way back, one decoder serves both the lenient and the
 * exact conversion, and its pointer argument decides whether bad input is replaced or ends the
 * decoding.
 */
#include "text_encoding.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a value up to U+10FFFF that is no surrogate, and checks neither. U+20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+1F600 less 0x10000 is 0xF600; its top bits 0x3D give D83D and its low ten bits 0x200 give
// DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::u32string toCodePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The length test comes before the look at the next unit, so a high surrogate at the very end
    // is kept alone.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out += 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else {
      out += unit;
    }
  }
  return out;
}

std::u16string toUtf16(char32_t codePoint) {
  std::u16string out;
  appendUtf16(out, codePoint);
  return out;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : toCodePoints(text)) {
    appendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? kReplacement : cp);
  }
  return out;
}

namespace {

// Decodes UTF-8; each malformed sequence becomes U+FFFD, or, where `firstBad` is given, stops the
// decoding there with its offset.
std::u16string decodeUtf8(std::string_view text, std::size_t* firstBad) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte, or a lead of 0xF8 and above, gets length 0 and so counts as
    // malformed.
    const std::size_t length = lead < 0x80         ? 1
                               : lead >> 5 == 0x6  ? 2
                               : lead >> 4 == 0xE  ? 3
                               : lead >> 3 == 0x1E ? 4
                                                   : 0;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Smallest value each length may carry, indexed by length, to reject overlong forms: C0 80
    // decodes to 0, below the 0x80 that two bytes need.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= kSmallest[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!valid && firstBad) {
      *firstBad = i;
      return out;
    }
    appendUtf16(out, valid ? cp : kReplacement);
    // Bad input advances by one byte only, so a valid character after it is not swallowed: E2 82
    // 41 gives two U+FFFD and then "A".
    i += valid ? length : 1;
  }
  return out;
}

}  // namespace

std::u16string toUtf16(std::string_view text) { return decodeUtf8(text, nullptr); }

std::optional<std::u16string> toUtf16Exactly(std::string_view text, std::size_t& badByte) {
  // No bad byte can have this offset, so finding it unchanged afterwards means success, for empty
  // text too.
  badByte = text.size();
  std::u16string out = decodeUtf8(text, &badByte);
  if (badByte != text.size()) return std::nullopt;
  return out;
}
