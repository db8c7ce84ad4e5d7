#include "send_action.h"

#include "key_string.h"
#include "text_encoding.h"

Result sendComposedLine(const KeyString& line, DesktopServices& desktop) {
  // A malformed hand edit is caught before the chat window is touched, so nothing half-typed
  // reaches the chat.
  if (const KeyActions read = readKeyString(line); !read.ok()) {
    return Result::failure(FailureKind::MalformedKeys,
                           "The composed line cannot be typed: " + read.error->message +
                               ".\nCorrect it in the composed line, then click the button again.");
  }

  if (Result activated = desktop.activateWindow(kChatWindowTitle); !activated) {
    if (activated.failure().kind == FailureKind::WindowNotFound) {
      return Result::failure(FailureKind::WindowNotFound,
                             "No chat window titled " + toUtf8(kChatWindowTitle) +
                                 " is open.\nStart the chat program, then click the button again. "
                                 "Nothing was typed.");
    }
    return activated;
  }

  if (Result sent = desktop.sendKeystrokes(line); !sent) return sent;
  return desktop.sendKeystrokes(u"{enter}");
}

Result handleCmdButtonClick(const TextBox& Text3, DesktopServices& desktop) {
  return sendComposedLine(Text3.text(), desktop);
}
