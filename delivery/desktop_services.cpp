/*
 * Reads the whole text before typing starts, so a mistake anywhere in it means no key goes out.
 */
#include "desktop_services.h"

#include "messages.h"

Result DesktopServices::sendKeystrokes(std::u16string_view keys) {
  KeyActions read = readKeyString(keys);
  if (!read.ok())
    return Result::failure(FailureKind::MalformedKeys,
                           messages::malformedKeys(read.error->message));
  return typeLine({std::move(read.actions), false});
}
