/*
 * Reads the integrity level from the access token of the window's process and from our own, and
 * compares the two. When either cannot be read, the answer is false, so true rests on two levels
 * actually obtained.
 */
#include "integrity.h"

#include <optional>
#include <vector>

namespace {

// Closes a kernel handle on every path.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::optional<DWORD> integrityLevel(HANDLE process) {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return std::nullopt;
  const Handle token(rawToken);
  DWORD size = 0;
  // Called without a buffer, this is expected to fail and only leaves the needed byte count in
  // size.
  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size))
    return std::nullopt;
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
  if (count == 0) return std::nullopt;
  // The level is the SID's last sub-authority, 0x2000 for medium and 0x3000 for high, so levels
  // compare as plain numbers.
  return *GetSidSubAuthority(label->Label.Sid, count - 1);
}

}  // namespace

bool runsAboveUs(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId == 0) return false;
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.get()) return false;
  const auto ours = integrityLevel(GetCurrentProcess());
  const auto theirs = integrityLevel(process.get());
  return ours && theirs && *theirs > *ours;
}
