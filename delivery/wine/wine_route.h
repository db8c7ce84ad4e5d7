#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_services.h"
#include "trusted_file.h"
#include "window_owner.h"
#include "wine_bridge_process.h"
#include "x11_delivery.h"

struct WineRouteOptions {
  std::string display;  // the X display ("" = DISPLAY)
  // Our Windows helper; empty = the one installed with the program (or built beside it).
  std::filesystem::path helper;
  bool waylandSession = false;  // as in X11DeliveryOptions
};

// The desktop services on Linux. X11 finds the chat window and brings it forward, as the user
// sees; when that window belongs to a Wine program of this user, the keys go in through our
// Windows helper running in that program's own prefix (exact, at the receiver's own speed), and
// through X11 otherwise. A send goes one way only: the X11 route types only when the helper has
// typed nothing.
class WineRouteServices : public DesktopServices {
 public:
  enum class Route { None, Wine, X11 };

  WineRouteServices(std::unique_ptr<X11DesktopServices> x11, const WineRouteOptions& options);
  ~WineRouteServices() override;

  Result activateWindow(std::u16string_view title) override;
  Result activateOwnWindow(std::uint64_t window) override {
    x11_->setUserActionTime(userActionTime());
    return x11_->activateOwnWindow(window);
  }
  Result typeLine(const LineRequest& line) override;

  // Which way the last line went, and why not through Wine when it did not.
  Route lastRoute() const { return lastRoute_; }
  const std::string& whyNotWine() const { return whyNotWine_; }
  std::string routeTaken() const override;

  // The helpers running now, one per Wine prefix.
  std::vector<pid_t> helperProcesses();

 protected:
  void onStopRequested() override;

 private:
  struct Target {
    std::uint64_t window;
    WineBridgeProcess* helper;
    std::filesystem::path prefix;
    pid_t chat;  // the chat window's process
  };

  WineBridgeProcess* helperFor(const WineProcess& wine, pid_t chat);
  Result typeThroughX11(const LineRequest& line);

  std::unique_ptr<X11DesktopServices> x11_;
  WindowOwner windowOwner_;
  std::string helperMissing_;     // why there is no helper; made before helper_
  std::filesystem::path helper_;  // empty: no helper was found, the route is off
  std::mutex mutex_;              // the helpers, and which one types, for onStopRequested
  std::unique_ptr<PrivateCopy> helperCopy_;  // what Wine is given to run, made at the first need
  std::map<std::pair<std::filesystem::path, std::filesystem::path>,
           std::unique_ptr<WineBridgeProcess>>
      helpers_;
  WineBridgeProcess* typing_ = nullptr;
  std::optional<Target> target_;
  Route lastRoute_ = Route::None;
  std::string whyNotWine_;
  std::string wineRouteOf_;  // the last Wine route's words for the log
};

std::unique_ptr<WineRouteServices> makeWineRouteServices(const WineRouteOptions& options);

// Where the program finds its helper: installed beside it (under the library directory), or in
// the build tree when it runs from there. Empty when there is none we trust (TrustedFile).
std::filesystem::path findWineHelper(std::string* whyNot = nullptr);
