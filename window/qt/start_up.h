#pragma once

// What the program does before its window exists, in plain words when it cannot go on.

// Picks the window system from the session: false, after saying why, when there is none.
bool chooseWindowSystem();

// While it lives, a window system that cannot be reached ends the program with exit status 1 and a
// message saying so and what to do, in place of Qt's abort. Only for making the QApplication.
class ExplainUnreachableDisplay {
 public:
  ExplainUnreachableDisplay();
  ~ExplainUnreachableDisplay();
  ExplainUnreachableDisplay(const ExplainUnreachableDisplay&) = delete;
  ExplainUnreachableDisplay& operator=(const ExplainUnreachableDisplay&) = delete;
};
