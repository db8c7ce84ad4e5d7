#pragma once

#include <cstddef>
#include <string>

// The words users read when a send fails, the same as the X11 backend's where the failure is the
// same. Titles are UTF-8.
namespace messages {

std::string windowNotFound(const std::string& title);
std::string windowClosed();
std::string notBroughtForward(const std::string& title);
std::string noWindowFocused();
std::string targetNotInFront(const std::string& title);
std::string noTarget();
std::string malformedKeys(const std::string& error);
std::string focusMoved(std::size_t typed, std::size_t total);
std::string stopped(std::size_t typed, std::size_t total);
std::string keysRefused(std::size_t typed, std::size_t total);
std::string targetElevated(const std::string& title);

}  // namespace messages
