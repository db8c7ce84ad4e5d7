#pragma once

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

// What the harness's rival clients share: they report through a status file that is replaced
// whole, so that the test never reads half a line, and they end on SIGTERM only after they have
// written what they got.
namespace rival {

inline volatile sig_atomic_t endAsked = 0;

inline void writeStatus(const char* path, const std::string& text) {
  const std::string partial = std::string(path) + ".part";
  { std::ofstream(partial) << text << "\n"; }
  std::rename(partial.c_str(), path);
}

inline void endOnSigterm() {
  struct sigaction action {};
  action.sa_handler = [](int) { endAsked = 1; };
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace rival
