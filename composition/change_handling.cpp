#include "change_handling.h"

#include "glyph_table.h"

ChangeOutcome handleText1Change(TextBox& Text1, TextBox& Text2, TextBox& Text3) {
  const auto glyphs = GlyphTable::lookup(Text1.text());
  if (!glyphs) return ChangeOutcome::Unmatched;

  // A cut glyph string could leave half a brace form in the composed line, which would then type
  // something other than what the user sees; refuse the whole conversion instead.
  if (glyphs->size() > Text2.maxLength() ||
      Text3.text().size() + glyphs->size() > Text3.maxLength()) {
    return ChangeOutcome::DoesNotFit;
  }

  Text2.setText(std::u16string(*glyphs));
  Text1.setText(u"");  // re-enters this handling, which finds the empty text and does nothing
  Text3.setText(Text3.text() + Text2.text());
  Text1.setFocus();
  return ChangeOutcome::Converted;
}
