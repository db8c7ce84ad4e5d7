#pragma once

#include <QLineEdit>

#include "text_box.h"

// Lets the composition work on a Qt line edit. QString is UTF-16, so texts pass through unchanged,
// and QLineEdit emits textChanged from inside setText, as the composition expects.
class LineEditTextBox : public TextBox {
 public:
  explicit LineEditTextBox(QLineEdit& lineEdit) : lineEdit_(lineEdit) {}

  std::u16string text() const override;
  void setText(const std::u16string& text) override;
  void setFocus() override;
  std::size_t maxLength() const override;

 private:
  QLineEdit& lineEdit_;
};
