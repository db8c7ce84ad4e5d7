/*
 * Fills a ReceiverOptions from the command line in one pass from left to right, comparing each
 * argument with the known flags. A field whose flag is absent keeps its default from the struct,
 * and a flag may switch on other fields that it depends on. An unknown argument ends the pass with
 * false; after the pass, the required options are checked.
 */
#include "wine_receiver_options.h"

#include <cwchar>

const wchar_t kUsage[] =
    L"usage: wine_receiver --title TITLE --output FILE [--richedit] [--multiline] [--custom] "
    L"[--custom-text] [--custom-accessible] [--fill LENGTH] [--busy-after-click MS] "
    L"[--stall-once MS] "
    L"[--activations FILE] [--close-on-enter] "
    L"[--fill-requests] [--drop CHARACTER] [--dialog TITLE] [--dialog-modeless] "
    L"[--search-box] [--focus-moves-after N] [--no-focus] [--take-none] [--draft TEXT] "
    L"[--limit N] [--freeze-accessible MS] [--reads-keys] [--key-when-read N] [--churn]";

// Text options keep pointers into argv rather than copies, so argv must outlive o. On false,
// fields set by earlier arguments stay set.
bool readOptions(int argc, wchar_t** argv, ReceiverOptions& o) {
  for (int i = 1; i < argc; ++i) {
    // False for the last argument, so a flag that needs a value matches no branch there and ends
    // in the final else: with argc 2, a lone --title has 2 < 2. The value itself is not examined:
    // "--title --churn" makes "--churn" the title.
    const bool hasValue = i + 1 < argc;
    if (std::wcscmp(argv[i], L"--richedit") == 0) {
      o.richEdit = true;
    } else if (std::wcscmp(argv[i], L"--title") == 0 && hasValue) {
      o.title = argv[++i];
    } else if (std::wcscmp(argv[i], L"--output") == 0 && hasValue) {
      o.outputPath = argv[++i];
    } else if (std::wcscmp(argv[i], L"--activations") == 0 && hasValue) {
      o.activationsPath = argv[++i];
    } else if (std::wcscmp(argv[i], L"--multiline") == 0) {
      o.multiline = true;
    } else if (std::wcscmp(argv[i], L"--custom") == 0) {
      o.custom = true;
    } else if (std::wcscmp(argv[i], L"--custom-text") == 0) {
      o.custom = o.customAnswersText = true;
    } else if (std::wcscmp(argv[i], L"--custom-accessible") == 0) {
      o.custom = o.customAccessible = true;
    } else if (std::wcscmp(argv[i], L"--busy-after-click") == 0 && hasValue) {
      o.busyAfterClick = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (std::wcscmp(argv[i], L"--stall-once") == 0 && hasValue) {
      o.stallOnce = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (std::wcscmp(argv[i], L"--fill") == 0 && hasValue) {
      o.fill = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--fill-requests") == 0) {
      o.fillRequests = true;
    } else if (std::wcscmp(argv[i], L"--close-on-enter") == 0) {
      o.closeOnEnter = true;
    } else if (std::wcscmp(argv[i], L"--dialog") == 0 && hasValue) {
      o.dialogTitle = argv[++i];
    } else if (std::wcscmp(argv[i], L"--dialog-modeless") == 0) {
      o.dialogModeless = true;
    } else if (std::wcscmp(argv[i], L"--search-box") == 0) {
      o.searchBox = true;
    } else if (std::wcscmp(argv[i], L"--focus-moves-after") == 0 && hasValue) {
      // The focus needs a second box to move to, so this flag brings the search box along.
      o.searchBox = true;
      o.focusMovesAfter = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--no-focus") == 0) {
      o.noFocus = true;
    } else if (std::wcscmp(argv[i], L"--freeze-accessible") == 0 && hasValue) {
      // The delay applies to accessible answers, so the custom box that gives them is implied.
      o.custom = o.customAccessible = true;
      o.freezeAccessible = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (std::wcscmp(argv[i], L"--reads-keys") == 0) {
      o.custom = o.customAnswersText = o.readsKeys = true;
    } else if (std::wcscmp(argv[i], L"--take-none") == 0) {
      o.takeNone = true;
    } else if (std::wcscmp(argv[i], L"--draft") == 0 && hasValue) {
      o.draft = argv[++i];
    } else if (std::wcscmp(argv[i], L"--limit") == 0 && hasValue) {
      o.limit = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--key-when-read") == 0 && hasValue) {
      o.keyWhenRead = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--churn") == 0) {
      o.churn = true;
    } else if (std::wcscmp(argv[i], L"--drop") == 0 && hasValue) {
      // Takes the first UTF-16 unit of the value; an empty value gives the terminator 0, which is
      // also the default.
      o.dropped = argv[++i][0];
    } else {
      return false;
    }
  }
  return o.title && o.outputPath;
}
