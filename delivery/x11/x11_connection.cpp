/*
 * Opens and closes X connections and keeps the errors the server reports on them. One process-wide
 * handler files errors under their display, and ErrorTrap later searches that list for requests
 * made since its construction. The handler and the traps share the map under errorMutex.
 */
#include "x11_connection.h"

#include <deque>
#include <map>
#include <mutex>

namespace {

struct RecordedError {
  unsigned long request;
  unsigned char code;
};

// Errors of the last requests of each of our connections; older ones are of no use to anyone.
constexpr std::size_t kErrorsKept = 64;

std::mutex errorMutex;
std::map<Display*, std::deque<RecordedError>> ourDisplays;
XErrorHandler previousErrorHandler = nullptr;
bool errorHandlerInstalled = false;

int recordError(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(errorMutex);
    if (const auto found = ourDisplays.find(display); found != ourDisplays.end()) {
      found->second.push_back({error->serial, error->error_code});
      if (found->second.size() > kErrorsKept) found->second.pop_front();
      return 0;
    }
  }
  // Reached for displays that have no entry in ourDisplays; the lock is already released here.
  return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

}  // namespace

Display* openDisplay(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return nullptr;
  std::lock_guard lock(errorMutex);
  // Creates the empty list whose presence marks the display as ours.
  ourDisplays[display];
  if (!errorHandlerInstalled) {
    previousErrorHandler = XSetErrorHandler(recordError);
    errorHandlerInstalled = true;
  }
  return display;
}

void closeDisplay(Display* display) {
  if (!display) return;
  XCloseDisplay(display);
  std::lock_guard lock(errorMutex);
  ourDisplays.erase(display);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), firstRequest_(NextRequest(display)) {}

std::optional<unsigned char> ErrorTrap::error() {
  // Must come before the lock: XSync runs recordError for errors that arrive, and that takes the
  // same non-recursive mutex.
  XSync(display_, False);
  std::lock_guard lock(errorMutex);
  const auto found = ourDisplays.find(display_);
  if (found == ourDisplays.end()) return std::nullopt;
  // Oldest first: with firstRequest_ 120, an error of request 118 is passed over and one of 121 is
  // returned.
  for (const RecordedError& e : found->second)
    if (e.request >= firstRequest_) return e.code;
  return std::nullopt;
}
