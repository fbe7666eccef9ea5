// Starting the command scripts: a new process without a console window.
#include <windows.h>

#include <vector>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace proc {
namespace {

// Starts the command line hidden; false when the system refuses.
bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION& pi) {
  std::wstring w = win32::Widen(commandLine);
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(w.begin(), w.end());
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi) != FALSE;
}

}  // namespace

void StartHidden(const std::string& commandLine) {
  PROCESS_INFORMATION pi{};
  if (!StartProcess(commandLine, pi)) return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

bool RunHiddenAndWait(const std::string& commandLine, uint32_t timeoutMs) {
  PROCESS_INFORMATION pi{};
  if (!StartProcess(commandLine, pi)) return false;
  CloseHandle(pi.hThread);
  bool ended = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(pi.hProcess);
  return ended;
}

void Sleep(uint32_t ms) { ::Sleep(ms); }

}  // namespace proc
