#pragma once

#include <cstddef>
#include <string>

// A single-line box of the main window as the composition sees it. The toolkit's boxes raise their
// change notification synchronously, from inside setText, so a handler that assigns to the box it
// handles is re-entered before the assignment returns.
class TextBox {
 public:
  virtual ~TextBox() = default;

  virtual std::u16string text() const = 0;
  virtual void setText(const std::u16string& text) = 0;
  virtual void setFocus() = 0;

  // The most UTF-16 code units the box holds; the toolkit cuts a longer text.
  virtual std::size_t maxLength() const = 0;
};
