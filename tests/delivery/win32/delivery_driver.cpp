#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "receiver_files.h"
#include "send_action.h"
#include "text_encoding.h"
#include "win32_delivery.h"

// Drives the Win32 delivery from the command line, for the tests and the benchmark that run it
// under Wine next to a receiver: each option is one call, in order, and each call's outcome is one
// line on standard output, "ok" or "failed KIND KEYS-TYPED MESSAGE" (the message's line breaks
// written as \n).
//   --activate TITLE       activateWindow(TITLE)
//   --send KEYS            sendKeystrokes(KEYS)
//   --send-file FILE       sendKeystrokes(the UTF-8 text of FILE)
//   --send-line FILE       the send action with the UTF-8 text of FILE: the chat window brought
//                          forward, the line, and Enter only when the line went in
//   --progress-file FILE   from then on, each batch writes the keys typed so far to FILE
//   --hold-batches FILE    from then on, each batch, once reported, waits until FILE exists (a
//                          test changes the desktop between a batch and the check after it)
//   --stop-after N         from then on, asks for a stop (as a closing window does) once N
//                          keys are typed
//   --wait-for FILE        waits until FILE exists (the benchmark times the send from there)
//   --touch FILE           creates FILE (tells a test that the driver is running and ready)

namespace {

std::u16string fromWide(const wchar_t* text) {
  const std::wstring_view wide(text);
  return std::u16string(wide.begin(), wide.end());
}

std::string readUtf8(const std::wstring& path) {
  std::ifstream in(windowsPath(path).c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* kindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::NoDisplay:
      return "NoDisplay";
    case FailureKind::WindowNotFound:
      return "WindowNotFound";
    case FailureKind::NotBroughtForward:
      return "NotBroughtForward";
    case FailureKind::MalformedKeys:
      return "MalformedKeys";
    case FailureKind::FocusMoved:
      return "FocusMoved";
    case FailureKind::KeyboardFailure:
      return "KeyboardFailure";
    case FailureKind::Stopped:
      return "Stopped";
    case FailureKind::NotVerified:
      return "NotVerified";
  }
  return "?";
}

void report(const Result& result) {
  std::string line = "ok";
  if (!result) {
    const Failure& failure = result.failure();
    std::string message;
    for (char c : failure.message) message += c == '\n' ? std::string("\\n") : std::string(1, c);
    line = std::string("failed ") + kindName(failure.kind) + " " +
           std::to_string(failure.keysTyped) + " " + message;
  }
  line += "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  auto services = makeWin32DesktopServices();
  std::wstring progressFile;
  std::wstring holdFile;
  std::size_t stopAfter = 0;
  const auto waitFor = [](const std::wstring& path) {
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(1);
  };
  const auto listen = [&] {
    services->setProgressListener([&](std::size_t typed, std::size_t) {
      if (!progressFile.empty())
        std::ofstream(progressFile.c_str(), std::ios::trunc) << typed << '\n';
      if (stopAfter > 0 && typed >= stopAfter) services->requestStop();
      if (!holdFile.empty()) waitFor(holdFile);
    });
  };
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) {
      std::fputs(
          "usage: delivery_driver [--activate TITLE] [--send KEYS] [--send-file FILE] "
          "[--send-line FILE] [--progress-file FILE] [--hold-batches FILE]\n"
          "                       [--stop-after N] [--wait-for FILE]\n"
          "                       [--touch FILE] ...\n",
          stderr);
      return 2;
    }
    const std::wstring option = argv[i];
    const wchar_t* value = argv[++i];
    if (option == L"--activate") {
      report(services->activateWindow(fromWide(value)));
    } else if (option == L"--send") {
      report(services->sendKeystrokes(fromWide(value)));
    } else if (option == L"--send-file") {
      report(services->sendKeystrokes(toUtf16(readUtf8(value))));
    } else if (option == L"--send-line") {
      report(sendComposedLine(toUtf16(readUtf8(value)), *services));
    } else if (option == L"--progress-file") {
      progressFile = windowsPath(value);
      listen();
    } else if (option == L"--hold-batches") {
      holdFile = windowsPath(value);
      listen();
    } else if (option == L"--stop-after") {
      stopAfter = static_cast<std::size_t>(_wtoi(value));
      listen();
    } else if (option == L"--wait-for") {
      waitFor(windowsPath(value));
    } else if (option == L"--touch") {
      std::ofstream(windowsPath(value).c_str()) << "ready\n";
    } else {
      std::fprintf(stderr, "delivery_driver: unknown option %ls\n", option.c_str());
      return 2;
    }
  }
  return 0;
}
