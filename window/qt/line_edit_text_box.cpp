/*
 * Copies text between QString and std::u16string by explicit length, and forwards the rest to the
 * line edit.
 */
#include "line_edit_text_box.h"

#include "length_limit.h"

std::u16string LineEditTextBox::text() const {
  const QString text = lineEdit_.text();
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

void LineEditTextBox::setText(const std::u16string& text) {
  lineEdit_.setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void LineEditTextBox::setFocus() { lineEdit_.setFocus(); }

std::size_t LineEditTextBox::maxLength() const {
  // limitLength raises the box's own maxLength to the int maximum, so the validator's limit has to
  // be asked first.
  if (const auto* limit = qobject_cast<const LengthLimit*>(lineEdit_.validator())) {
    return static_cast<std::size_t>(limit->limit());
  }
  return static_cast<std::size_t>(lineEdit_.maxLength());
}
