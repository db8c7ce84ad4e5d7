/*
 * Pins down two ways of decoding UTF-8: toUtf16 puts U+FFFD in place of malformed bytes and
 * carries on, while toUtf16Exactly yields no text and reports the offset of the first bad
 * sequence. In the other direction, toUtf8 replaces lone surrogates.
 */
#include "text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, RoundTripsEveryPlane) {
  // Covers sequences of one to four bytes, up to the largest code point; the last two are
  // surrogate pairs in UTF-16.
  const std::u16string text = u"a\u00E5\u2020\uFFFD\U0001F600\U0010FFFF";
  EXPECT_EQ(toUtf8(text), "a\xC3\xA5\xE2\x80\xA0\xEF\xBF\xBD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(toUtf16(toUtf8(text)), text);
}

TEST(TextEncoding, ReplacesWhatCannotBeEncoded) {
  EXPECT_EQ(toUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(toUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  for (const std::string_view bad :
       {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    // The neighbours x and y must survive; how many replacements stand between them is left open.
    EXPECT_EQ(toUtf16(std::string("x") + std::string(bad) + "y").front(), u'x');
    EXPECT_NE(toUtf16(std::string("x") + std::string(bad) + "y").find(u'\uFFFD'),
              std::u16string::npos)
        << "not replaced";
    EXPECT_EQ(toUtf16(std::string("x") + std::string(bad) + "y").back(), u'y');
  }
}

TEST(TextEncoding, ExactDecodingRefusesMalformedTextAndSaysWhere) {
  struct Case {
    std::string_view text;
    std::size_t badByte;  // the text's length: well-formed
  };
  const Case cases[] = {
      {"a\xC3\xA5\xF0\x9F\x98\x80z", 8},
      {"", 0},
      {"ab\x80z", 2},
      {"ab\xC3(z", 2},
      {"ab\xC0\xAFz", 2},
      {"ab\xED\xA0\x80z", 2},
      {"ab\xF4\x90\x80\x80z", 2},
      {"abc\xE2\x82", 3},
      {"\xFF", 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a decoder that leaves badByte unset fails.
    std::size_t badByte = 99;
    const auto decoded = toUtf16Exactly(c.text, badByte);
    EXPECT_EQ(badByte, c.badByte) << testing::PrintToString(c.text);
    EXPECT_EQ(decoded.has_value(), c.badByte == c.text.size()) << testing::PrintToString(c.text);
    if (decoded) {
      EXPECT_EQ(*decoded, toUtf16(c.text));
    }
  }
}

}  // namespace
