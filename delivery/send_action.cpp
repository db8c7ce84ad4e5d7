/*
 * Carries one send from the line's notation to its log entry. The line is read once into key
 * actions, and an inner step then rejects malformed notation, activates the chat window and types,
 * in that order. The outer function times that step, chooses the log wording from its outcome and
 * hands the same result back to the caller. The `typing` flag joins the two, telling the logging
 * whether the desktop got as far as typing.
 */
#include "send_action.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "key_string.h"
#include "log.h"
#include "messages.h"
#include "text_encoding.h"

namespace {

// Sets `typing` once keys went to the desktop.
Result typeComposedLine(KeyActions read, DesktopServices& desktop, bool& typing) {
  // A malformed hand edit is caught before the chat window is touched, so nothing half-typed
  // reaches the chat.
  if (!read.ok()) {
    return Result::failure(FailureKind::MalformedKeys,
                           messages::malformedLine(read.error->message));
  }

  // Only a missing window is reworded for the chat, with the X11-only mark kept in both the words
  // and the field. Other activation failures pass through unchanged.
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

  // Set before the call, so that a typing that fails partway still has its route logged.
  typing = true;
  return desktop.typeLine({std::move(read.actions), true});
}

// Two decimals: 1234 ms gives "1.23 s".
std::string seconds(std::chrono::steady_clock::duration taken) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(taken).count());
  return text;
}

}  // namespace

Result sendComposedLine(const KeyString& line, DesktopServices& desktop) {
  const auto started = std::chrono::steady_clock::now();
  bool typing = false;
  // The one reading of the line's notation: below this, the layers pass its key actions. The log
  // counts what the line types ("{(}" is one character), as the messages do.
  KeyActions read = readKeyString(line);
  // Must be taken before `read` is moved from below. A malformed line has no usable actions to
  // count, so its raw code points are counted instead, braces included.
  const std::size_t length = read.ok() ? read.actions.size() : toCodePoints(line).size();
  Result sent = typeComposedLine(std::move(read), desktop, typing);
  const std::string taken = seconds(std::chrono::steady_clock::now() - started);
  const std::string characters = messages::withThousands(length) + " characters";
  // Stays empty when the send ended before typing, and the log texts then leave the route out.
  const std::string route = typing ? desktop.routeTaken() : std::string();
  if (sent) {
    logging::info(
        logging::Topic::Delivery,
        "sent a line of " + characters + (route.empty() ? "" : " " + route) + " in " + taken);
  } else if (sent.failure().kind == FailureKind::Stopped) {
    // A stop the program asked for is logged as information, not as a warning.
    logging::info(logging::Topic::Delivery, "the send of a line of " + characters +
                                                " stopped after " + taken +
                                                ", as the program is closing");
  } else {
    logging::warning(logging::Topic::Delivery, "the send of a line of " + characters +
                                                   " failed after " + taken +
                                                   (route.empty() ? "" : " " + route) + ": " +
                                                   logging::oneLine(sent.failure().forLog()));
  }
  return sent;
}

void logStartUpActivation(const Result& activated) {
  if (activated) {
    logging::info(logging::Topic::Delivery, "at start-up the chat window was brought forward");
  } else if (activated.failure().kind == FailureKind::WindowNotFound) {
    logging::info(logging::Topic::Delivery, "at start-up no chat window was open");
  } else {
    logging::warning(logging::Topic::Delivery,
                     "at start-up the chat window could not be brought forward: " +
                         logging::oneLine(activated.failure().forLog()));
  }
}
