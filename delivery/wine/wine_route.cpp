#include "wine_route.h"

#include <unistd.h>

#include <cstdlib>

#include "log.h"
#include "messages.h"
#include "wine_process.h"
#include "x11_delivery.h"

namespace fs = std::filesystem;

fs::path findWineHelper(std::string* whyNot) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    if (whyNot) *whyNot = "the program cannot tell where it is installed";
    return {};
  }
  std::vector<fs::path> candidates = {self.parent_path() / ZORNIVEX_WINE_HELPER_FROM_BINDIR};
  // Run from the build tree (tests, the benchmark, make run): the helper the same build made. The
  // build tree is found from where the program is, not written into it, so that an installed
  // program holds no path of the machine it was built on.
  for (fs::path dir = self.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", error)) {
      candidates.push_back(dir / ZORNIVEX_WINE_HELPER_IN_BUILD);
      break;
    }
  }
  std::string reasons;
  for (const fs::path& candidate : candidates) {
    std::string untrusted;
    if (const auto found = TrustedFile::open(candidate, getuid(), untrusted)) return found->path();
    reasons += (reasons.empty() ? "" : "; ") + untrusted;
  }
  if (whyNot) {
    *whyNot = "no Windows helper can be used (" + reasons + ")";
  }
  return {};
}

WineRouteServices::WineRouteServices(std::unique_ptr<X11DesktopServices> x11,
                                     const WineRouteOptions& options)
    : x11_(std::move(x11)),
      windowOwner_(options.display),
      helper_(options.helper.empty() ? findWineHelper(&helperMissing_) : options.helper) {
  x11_->setProgressListener(
      [this](std::size_t typed, std::size_t total) { reportProgress(typed, total); });
  if (helper_.empty()) {
    logging::info(logging::Topic::Wine, "the Wine route is off: " + helperMissing_ +
                                            "; Wine windows are typed into through X11");
  } else {
    logging::info(logging::Topic::Wine,
                  "the Wine route is ready: its Windows helper is " + helper_.string());
  }
}

WineRouteServices::~WineRouteServices() {
  // The helpers end first: each releases its keys when its input closes.
  std::lock_guard lock(mutex_);
  helpers_.clear();
}

std::vector<pid_t> WineRouteServices::helperProcesses() {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> out;
  for (const auto& [key, helper] : helpers_)
    if (helper->alive()) out.push_back(helper->pid());
  return out;
}

void WineRouteServices::onStopRequested() {
  x11_->requestStop();
  std::lock_guard lock(mutex_);
  if (typing_) typing_->stop();
}

WineBridgeProcess* WineRouteServices::helperFor(const WineProcess& wine, pid_t chat) {
  std::lock_guard lock(mutex_);
  std::string whyNot;
  // Wine gets the helper by name: a copy where nobody else can change it, from a file checked
  // as the loader is.
  if (!helperCopy_) {
    const auto helper = TrustedFile::open(helper_, getuid(), whyNot);
    if (helper) helperCopy_ = PrivateCopy::make(*helper, getuid(), whyNot);
    if (!helperCopy_) {
      whyNotWine_ = "the Windows helper cannot be used: " + whyNot;
      logging::warning(logging::Topic::Wine, whyNotWine_ + "; typing through X11");
      return nullptr;
    }
  }
  auto& helper = helpers_[{wine.prefix, wine.loader}];
  if (helper && !helper->alive()) helper.reset();
  if (!helper) {
    // A helper that would not find the prefix's running server would start a second one, which
    // sees none of the chat's windows and puts the prefix's registry at risk.
    const auto server = findWineserver(wine.prefix, getuid());
    if (server) {
      std::error_code error;
      const fs::path directory =
          fs::read_symlink("/proc/" + std::to_string(*server) + "/cwd", error);
      if (!error && !serverLivesUnder(directory, wine.tmpdir)) {
        whyNotWine_ = "the wineserver of the Wine prefix " + wine.prefix.string() + " works in " +
                      directory.string() + ", where a helper with the chat's TMPDIR (" +
                      wine.tmpdir.string() + ") would not find it";
        logging::warning(logging::Topic::Wine, whyNotWine_ + "; typing through X11");
        helpers_.erase({wine.prefix, wine.loader});
        return nullptr;
      }
    }
    helper =
        WineBridgeProcess::start({helperCopy_->path(), wine, windowOwner_.displayName()}, whyNot);
    if (helper) {
      logging::info(logging::Topic::Wine, "started the Windows helper (process " +
                                              std::to_string(helper->pid()) +
                                              ") in the Wine prefix " + wine.prefix.string() +
                                              " with " + wine.loader.string());
    } else {
      whyNotWine_ = "the Windows helper did not start: " + whyNot;
      logging::warning(logging::Topic::Wine,
                       "the Windows helper did not start in the Wine prefix " +
                           wine.prefix.string() + ": " + whyNot + "; typing through X11");
    }
    // A killed wineserver leaves the prefix's programs behind for a while, the chat and the
    // helper among them, silent; its end is what tells that the prefix is gone.
    if (helper && server) helper->endWith(static_cast<pid_t>(*server));
  }
  if (helper) helper->serve(chat);
  return helper.get();
}

Result WineRouteServices::activateWindow(std::u16string_view title) {
  target_.reset();
  x11_->setUserActionTime(userActionTime());
  whyNotWine_ = helperMissing_;
  Result activated = x11_->activateWindow(title);
  if (!activated || helper_.empty()) return activated;
  const X11DesktopServices::WindowId window = x11_->activatedWindow();
  const auto pid = window ? windowOwner_.localProcessOf(window) : std::nullopt;
  if (!pid) {
    whyNotWine_ = "the chat window names no process on this machine";
    return activated;
  }
  const WineProcessLookup wine = findWineProcess(*pid, getuid());
  if (!wine.process) {
    whyNotWine_ = "the chat window is no Wine window of ours: " + wine.whyNot;
    return activated;
  }
  // Starting the helper costs a moment only the first time, and happens in the background.
  if (WineBridgeProcess* helper = helperFor(*wine.process, static_cast<pid_t>(*pid)))
    target_ = Target{window, helper, wine.process->prefix, static_cast<pid_t>(*pid)};
  return activated;
}

Result WineRouteServices::typeThroughX11(const LineRequest& line) {
  lastRoute_ = Route::X11;
  return x11_->typeLine(line);
}

Result WineRouteServices::typeLine(const LineRequest& line) {
  // A stop is reported by the X11 side, which then types nothing.
  if (!target_ || stopRequested()) return typeThroughX11(line);
  const Target target = *target_;
  // The helper types into the window it finds; the user may have moved to another one since.
  if (!x11_->focusIsInActivatedWindow()) {
    lastRoute_ = Route::Wine;
    wineRouteOf_ = "through the Wine helper in the prefix " + target.prefix.string();
    // Another window of the chat's own process has the focus: a dialog of the chat.
    if (const auto focused = windowOwner_.focusedClient();
        focused && focused->window != target.window && focused->process == target.chat)
      return Result::failure(FailureKind::FocusMoved, messages::chatDialogOpen(focused->title));
    return Result::failure(FailureKind::FocusMoved, messages::focusMoved(0, line.keys.size()));
  }
  {
    std::lock_guard lock(mutex_);
    typing_ = target.helper;
  }
  if (stopRequested()) target.helper->stop();
  WineBridgeProcess::Outcome outcome = target.helper->type(
      target.window, line,
      [this](std::size_t typed, std::size_t total) { reportProgress(typed, total); });
  {
    std::lock_guard lock(mutex_);
    typing_ = nullptr;
  }
  if (!target.helper->alive()) target_.reset();
  if (outcome.routeUnavailable) {
    whyNotWine_ = "the Windows helper could not type into the window: " + outcome.whyUnavailable;
    logging::warning(logging::Topic::Wine,
                     "the Windows helper in the Wine prefix " + target.prefix.string() +
                         " typed nothing: " + outcome.whyUnavailable + "; typing through X11");
    target_.reset();
    return typeThroughX11(line);
  }
  lastRoute_ = Route::Wine;
  wineRouteOf_ = "through the Wine helper in the prefix " + target.prefix.string();
  return outcome.result;
}

std::string WineRouteServices::routeTaken() const {
  switch (lastRoute_) {
    case Route::Wine:
      return wineRouteOf_;
    case Route::X11:
      return whyNotWine_.empty() ? "through X11"
                                 : "through X11, not the Wine helper: " + whyNotWine_;
    case Route::None:
      break;
  }
  return {};
}

std::unique_ptr<WineRouteServices> makeWineRouteServices(const WineRouteOptions& options) {
  return std::make_unique<WineRouteServices>(
      makeX11DesktopServices(
          {.display = options.display, .waylandSession = options.waylandSession}),
      options);
}

// A Wayland session names its Wayland display to the programs it starts.
std::unique_ptr<DesktopServices> makeDesktopServices() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return makeWineRouteServices(
      {.display = {}, .helper = {}, .waylandSession = wayland && *wayland});
}
