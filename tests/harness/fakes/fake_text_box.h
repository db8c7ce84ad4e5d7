#pragma once

#include <functional>
#include <limits>
#include <string>

#include "text_box.h"

// A text box that behaves like the toolkit's: setText raises the change notification before it
// returns, re-entrantly, and a text longer than the limit is cut.
class FakeTextBox : public TextBox {
 public:
  std::function<void()> onChange;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  int focusCount = 0;

  explicit FakeTextBox(std::u16string initial = u"") : text_(std::move(initial)) {}

  std::u16string text() const override { return text_; }
  void setText(const std::u16string& text) override {
    const std::u16string cut = text.substr(0, limit);
    if (cut == text_) return;
    text_ = cut;
    if (onChange) onChange();
  }
  void setFocus() override { ++focusCount; }
  std::size_t maxLength() const override { return limit; }

  // What a user does: the box takes the text and raises its change notification.
  void type(const std::u16string& text) { setText(text); }

 private:
  std::u16string text_;
};
