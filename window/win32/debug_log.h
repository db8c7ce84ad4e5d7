#pragma once

// Connects the log of the core and the delivery to the debugger output (OutputDebugString) while
// it lives, in the same lines as the Linux program writes ("zornivex.delivery: ..."): a Windows
// program has no standard error to write to. DebugView shows them, so does a debugger; under Wine,
// WINEDEBUG=+debugstr.
class DebugLog {
 public:
  DebugLog();
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;
};
