#include "send_action.h"

#include "key_string.h"
#include "messages.h"
#include "text_encoding.h"

Result sendComposedLine(const KeyString& line, DesktopServices& desktop) {
  // A malformed hand edit is caught before the chat window is touched, so nothing half-typed
  // reaches the chat.
  if (const KeyActions read = readKeyString(line); !read.ok()) {
    return Result::failure(FailureKind::MalformedKeys,
                           messages::malformedLine(read.error->message));
  }

  if (Result activated = desktop.activateWindow(kChatWindowTitle); !activated) {
    if (activated.failure().kind == FailureKind::WindowNotFound) {
      const bool x11Only = activated.failure().x11WindowsOnly;
      return Result::failure(
          {.kind = FailureKind::WindowNotFound,
           .message = messages::chatWindowNotFound(toUtf8(kChatWindowTitle), x11Only),
           .x11WindowsOnly = x11Only});
    }
    return activated;
  }

  if (Result sent = desktop.sendKeystrokes(line); !sent) return sent;
  return desktop.sendKeystrokes(u"{enter}");
}

Result handleCmdButtonClick(const TextBox& Text3, DesktopServices& desktop) {
  return sendComposedLine(Text3.text(), desktop);
}
