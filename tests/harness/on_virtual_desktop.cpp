#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "virtual_desktop.h"

// Runs a command on a private X server with openbox and exits with its status, for test programs
// that need a desktop of their own but are no host tests themselves (Windows programs under Wine):
//   on_virtual_desktop COMMAND [ARGUMENT...]
int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: on_virtual_desktop COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  try {
    const VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      setenv("DISPLAY", desktop.display().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      execvp(argv[1], argv + 1);
      std::perror(argv[1]);
      _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "on_virtual_desktop: %s\n", failure.what());
    return 1;
  }
}
