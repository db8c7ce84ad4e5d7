#pragma once

#include <windows.h>

// What a test asks of the stand-in chat, from its command line.
struct ReceiverOptions {
  const wchar_t* title = nullptr;
  const wchar_t* outputPath = nullptr;       // every line entered is appended here
  const wchar_t* activationsPath = nullptr;  // a line each time the window is activated
  bool richEdit = false;
  bool multiline = false;  // Enter is a line break in the box; the whole text goes out after each
  bool custom = false;     // a box drawn by the program itself, no edit control
  bool customAnswersText = false;        // ... that answers WM_GETTEXT
  bool customAccessible = false;         // ... that tells its text only as its MSAA value
  DWORD freezeAccessible = 0;            // ... whose second answer takes that many ms
  bool readsKeys = false;                // ... that reads keys instead of characters
  int fill = 0;                          // characters in the box at the start
  int limit = 0;                         // the most the box holds; 0: no limit that matters
  const wchar_t* draft = nullptr;        // text in the box at the start
  wchar_t dropped = 0;                   // a character the box swallows
  bool takeNone = false;                 // the box takes no character
  DWORD busyAfterClick = 0;              // ms the chat is busy after a click into its box
  DWORD stallOnce = 0;                   // ms the first character makes the box busy
  bool closeOnEnter = false;             // Enter hands the line over and closes the window
  bool fillRequests = false;             // standard input names files whose text the box takes in
  const wchar_t* dialogTitle = nullptr;  // F2 opens a modal dialog of that title
  bool dialogModeless = false;           // ... which leaves the window enabled
  bool searchBox = false;                // a second box beside the input
  int focusMovesAfter = -1;              // the search box gets the focus after this many characters
  bool noFocus = false;                  // no control holds the focus
  bool churn = false;                    // the program changes the box all the time
  int keyWhenRead = -1;  // once its box is read holding this many characters, it presses a key
};

extern const wchar_t kUsage[];

// False when the command line is not one the receiver understands.
bool readOptions(int argc, wchar_t** argv, ReceiverOptions& o);
