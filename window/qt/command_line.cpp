#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "version.h"

namespace {

constexpr char kUsage[] =
    "Usage: zornivex [OPTION]...\n"
    "Write chat lines in decorative look-alike characters and type them into the VPlaces chat\n"
    "window. With no option, opens the window on the desktop session's display.\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "  -display NAME     open the window on the X display NAME and type there (in place of "
    "DISPLAY)\n"
    "  -platform NAME    use the Qt platform plugin NAME (in place of QT_QPA_PLATFORM)\n"
    "\n"
    "Qt's other standard options (-style, -geometry, -reverse, ...) work as in every Qt program.\n"
    "\n"
    "The log goes to standard error, each line with its local time; by default it holds only what\n"
    "failed. Qt's logging rules turn on the rest, for the categories zornivex.window (the\n"
    "program), zornivex.delivery (the ways it types, and each send) and zornivex.wine (the Wine\n"
    "helper), all of them or one alone:\n"
    "  QT_LOGGING_RULES=\"zornivex.*=true\" zornivex\n"
    "  QT_LOGGING_RULES=\"zornivex.wine.info=true\" zornivex\n"
    "\n"
    "More in the manual page zornivex(1).\n";

// Qt's documented options for every application, each with a value, and those without one.
constexpr std::string_view kQtOptionsWithValue[] = {
    "-geometry",    "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",  "-stylesheet"};
constexpr std::string_view kQtOptionsAlone[] = {"-reverse", "-widgetcount"};

template <std::size_t N>
bool isOneOf(std::string_view option, const std::string_view (&options)[N]) {
  for (const std::string_view known : options) {
    if (option == known) return true;
  }
  return false;
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "zornivex: %s\nTry \"zornivex --help\" to see the options.\n", why.c_str());
  return 2;
}

}  // namespace

std::optional<int> readCommandLine(int& argc, char** argv) {
  bool help = false;
  bool version = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Qt takes its options with one dash or two; so do we.
    const std::string_view option = argument.starts_with("--") ? argument.substr(1) : argument;
    if (option == "-help" || argument == "-h") {
      help = true;
    } else if (option == "-version") {
      version = true;
    } else if (option == "-display" || option == "-platform" ||
               isOneOf(option, kQtOptionsWithValue)) {
      if (i + 1 == argc)
        return refuse("the option \"" + std::string(argument) + "\" needs a value");
      const char* value = argv[++i];
      if (option == "-display") {
        setenv("DISPLAY", value, 1);
      } else if (option == "-platform") {
        setenv("QT_QPA_PLATFORM", value, 1);
      } else {
        argv[kept++] = argv[i - 1];
        argv[kept++] = argv[i];
      }
    } else if (isOneOf(option, kQtOptionsAlone)) {
      argv[kept++] = argv[i];
    } else if (argument.starts_with("-")) {
      return refuse("unknown option \"" + std::string(argument) + "\"");
    } else {
      return refuse("zornivex takes no file or other argument, but was given \"" +
                    std::string(argument) + "\"");
    }
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (version) {
    std::printf("ZORNIVEX %s\n", kProductVersion);
    return 0;
  }
  argv[kept] = nullptr;
  argc = kept;
  return std::nullopt;
}
