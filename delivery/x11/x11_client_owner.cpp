/*
 * Asks the X server which local process created a window, then reads that process's user from
 * /proc. The constructor keeps its connection only when the server passes every check, so a
 * missing connection is the one sign that lookups are off. Nothing is cached: each call asks
 * again.
 */
#include "x11_client_owner.h"

#include <pwd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

struct ClientOwner::Connection {
  xcb_connection_t* xcb = nullptr;

  // xcb_connect returns an object even when connecting failed, and that too must be released, so
  // the constructor's early returns rely on this.
  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }
};

ClientOwner::ClientOwner(const std::string& display) {
  const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  if (!name || !*name) return;
  auto connection = std::make_unique<Connection>();
  connection->xcb = xcb_connect(name, nullptr);
  if (!connection->xcb || xcb_connection_has_error(connection->xcb)) return;
  const xcb_query_extension_reply_t* extension =
      xcb_get_extension_data(connection->xcb, &xcb_res_id);
  if (!extension || !extension->present) return;
  // Client ids (with the process) came with version 1.2.
  xcb_res_query_version_reply_t* version = xcb_res_query_version_reply(
      connection->xcb, xcb_res_query_version(connection->xcb, 1, 2), nullptr);
  // 1.2 and 2.0 pass, 1.1 does not, and a failed query counts as too old.
  const bool enough = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
  std::free(version);
  if (enough) connection_ = std::move(connection);
}

ClientOwner::~ClientOwner() = default;

std::optional<pid_t> ClientOwner::localProcessOf(WindowId window) {
  if (!connection_) return std::nullopt;
  // A resource id names the client that created it.
  xcb_res_client_id_spec_t spec{static_cast<std::uint32_t>(window),
                                XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(
      connection_->xcb, xcb_res_query_client_ids(connection_->xcb, 1, &spec), nullptr);
  // An error, as for a window that is gone, also arrives as a null reply.
  if (!reply) return std::nullopt;
  std::optional<pid_t> pid;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem;
       xcb_res_client_id_value_next(&ids)) {
    // The value is read only if it is marked as a process id and holds at least one 32-bit word.
    if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
        xcb_res_client_id_value_value_length(ids.data) >= 1)
      pid = static_cast<pid_t>(*xcb_res_client_id_value_value(ids.data));
  }
  std::free(reply);
  return pid;
}

std::optional<uid_t> ClientOwner::userOf(WindowId window) {
  const auto pid = localProcessOf(window);
  if (!pid) return std::nullopt;
  // If the process has ended meanwhile, the file does not open, the loop is skipped and the answer
  // is none.
  std::ifstream status("/proc/" + std::to_string(*pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) != 0) continue;
    // The line lists real, effective, saved and filesystem ids in that order, so the first number
    // is the real one.
    std::istringstream fields(line.substr(4));
    long real = -1;
    if (fields >> real && real >= 0) return static_cast<uid_t>(real);
  }
  return std::nullopt;
}

std::string userName(uid_t user) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // An entry too long for the buffer also falls back to the number.
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(user);
}
