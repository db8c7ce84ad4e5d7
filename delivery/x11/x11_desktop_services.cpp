#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "key_string.h"
#include "log.h"
#include "messages.h"
#include "text_encoding.h"
#include "x11_client_owner.h"
#include "x11_confirmation.h"
#include "x11_connection.h"
#include "x11_delivery.h"
#include "x11_events.h"
#include "x11_line_typer.h"
#include "x11_properties.h"
#include "x11_spare_keys.h"
#include "x11_windows.h"

namespace {

// Xwayland has a keyboard for the user's keys, with the compositor's keymap (a German one, say),
// beside the XTest keyboard, with Xwayland's own keymap, and the core keyboard takes the keymap of
// the one that sent the last key. After the user's own typing the core keymap is not the one our
// keys will be read with: a Shift pressed and let go through XTest makes it so before the line is
// planned on it. A lone Shift types nothing anywhere.
void followXTestKeyboard(Display* d) {
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (!shift) return;
  XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
}

class XlibDesktopServices final : public X11DesktopServices {
 public:
  explicit XlibDesktopServices(X11DeliveryOptions options) : options_(std::move(options)) {}

  ~XlibDesktopServices() override {
    spareKeys_.reset();  // waits until the mapping is back
    events_.reset();
    closeDisplay(display_);
  }

  Result activateWindow(std::u16string_view title) override {
    activated_ = 0;
    if (Result ready = ensureDisplay(); !ready) return ready;
    Window chosen = None;
    Result result = activateTitled(display_, *atoms_, title, activationRequest(), chosen);
    if (result) {
      activated_ = chosen;
    }
    return result;
  }

  Result activateOwnWindow(std::uint64_t window) override {
    if (Result ready = ensureDisplay(); !ready) return ready;
    return activateOwn(display_, *atoms_, static_cast<Window>(window), activationRequest());
  }

  Result typeLine(const LineRequest& line) override;

  std::string routeTaken() const override { return "through X11"; }

  WindowId activatedWindow() const override { return activated_; }

  bool focusIsInActivatedWindow() override {
    if (!display_ || activated_ == 0) return false;
    const Window focus = focusedWindow(display_);
    return focus != None && focus != PointerRoot &&
           isInside(display_, focus, static_cast<Window>(activated_));
  }

 private:
  Result ensureDisplay();
  ActivationRequest activationRequest() const {
    return {.waylandSession = options_.waylandSession,
            .userTime = userActionTime(),
            .owner = owner_.get()};
  }
  Result openAndCheck(const std::string& name);

  X11DeliveryOptions options_;
  Display* display_ = nullptr;
  std::optional<Atoms> atoms_;
  std::optional<EventWatch> events_;
  std::unique_ptr<SpareKeys> spareKeys_;
  std::unique_ptr<ClientOwner> owner_;
  WindowId activated_ = 0;
  bool xwayland_ =
      false;  // the display is an Xwayland, with a keyboard of the user's beside XTest's
  std::set<Window> wineClientsPrepared_;
  ReceiverConfirmation::Clock::time_point inFlightUntil_{};
};

Result XlibDesktopServices::ensureDisplay() {
  if (display_) return Result::success();
  std::string name = options_.display;
  if (name.empty()) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    if (!fromEnvironment || !*fromEnvironment)
      return Result::failure(FailureKind::NoDisplay, messages::noDisplaySet());
    name = fromEnvironment;
  }
  return openAndCheck(name);
}

Result XlibDesktopServices::openAndCheck(const std::string& name) {
  Display* d = openDisplay(name);
  if (!d) return Result::failure(FailureKind::NoDisplay, messages::displayUnreachable(name));
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    closeDisplay(d);
    return Result::failure(FailureKind::KeyboardFailure, messages::noXTest(name));
  }
  int opcode = 0, xkbEvent = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &xkbEvent, &error, &xkbMajor, &xkbMinor)) {
    closeDisplay(d);
    return Result::failure(FailureKind::KeyboardFailure, messages::noXkb(name));
  }
  display_ = d;
  atoms_.emplace(d);
  events_.emplace(d, *atoms_, xkbEvent);
  spareKeys_ = std::make_unique<SpareKeys>(d, *atoms_, name);
  owner_ = std::make_unique<ClientOwner>(name);
  spareKeys_->cleanUpAfterDeadOwner();
  logging::info(logging::Topic::Delivery,
                "the X11 route is ready: display \"" + name + "\" (" +
                    std::string(ServerVendor(d)) + " " + std::to_string(VendorRelease(d)) +
                    "), XTEST " + std::to_string(major) + "." + std::to_string(minor) + ", XKB " +
                    std::to_string(xkbMajor) + "." + std::to_string(xkbMinor));
  return Result::success();
}

Result XlibDesktopServices::typeLine(const LineRequest& line) {
  if (Result ready = ensureDisplay(); !ready) return ready;
  const std::size_t total = line.keys.size();
  if (stopRequested()) return Result::failure(FailureKind::Stopped, messages::stopped(0, total));
  if (line.keys.empty() && !line.thenEnter) return Result::success();

  const Window focus = focusedWindow(display_);
  if (focus == None)
    return Result::failure(FailureKind::NotBroughtForward, messages::noWindowFocused());
  // After an activation the keys are for that window alone: a window that took the focus since
  // gets none of them.
  if (activated_ != 0 && !focusIsInActivatedWindow())
    return Result::failure(FailureKind::FocusMoved, messages::focusMoved(0, total));
  // The chat's program may hand the keyboard on to its dialog after the chat window got it (Wine
  // does): the keys and the Enter would act on the dialog.
  if (activated_ != 0)
    if (const auto dialog = openDialogOf(display_, *atoms_, static_cast<Window>(activated_)))
      return Result::failure(FailureKind::NotBroughtForward, messages::chatDialogOpen(*dialog));
  const auto stopAsked = [this] { return stopRequested(); };
  const Window client = focus == PointerRoot ? PointerRoot : clientOf(display_, *atoms_, focus);
  ReceiverConfirmation confirmation(display_, *atoms_, *events_, client, stopAsked, inFlightUntil_);
  if (Result owned = spareKeys_->acquire(stopAsked); !owned) return owned;
  if (options_.waylandSession) followXTestKeyboard(display_);
  LineTyper typer(
      {.display = display_,
       .atoms = &*atoms_,
       .events = &*events_,
       .spareKeys = spareKeys_.get(),
       .confirmation = &confirmation,
       .wineClientsPrepared = &wineClientsPrepared_,
       .stopAsked = stopAsked,
       .progress = [this](std::size_t typed, std::size_t total) { reportProgress(typed, total); }},
      TypingTarget{focus, topLevelOf(display_, focus)}, line);
  return typer.type();
}

}  // namespace

std::unique_ptr<X11DesktopServices> makeX11DesktopServices(const X11DeliveryOptions& options) {
  return std::make_unique<XlibDesktopServices>(options);
}
