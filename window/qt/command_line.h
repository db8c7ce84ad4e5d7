#pragma once

#include <optional>

// Reads the program's own options before any window system is touched, so that --help and
// --version work where no display can be reached, and a mistyped option is refused rather than
// ignored. -display and -platform become the environment (DISPLAY, QT_QPA_PLATFORM), because the
// typing reaches the display through DISPLAY as well as Qt; they are taken out of argv. Qt's other
// standard options stay in argv for QApplication. Returns the exit status when the program is to
// end here, after printing what was asked for or why the command line is refused.
std::optional<int> readCommandLine(int& argc, char** argv);
