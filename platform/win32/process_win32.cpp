// Starting the command scripts: a new process without a console window.
#include <windows.h>

#include <vector>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace proc {
namespace {

// Starts the program hidden; false when the system refuses.
bool StartProcess(const Command& c, PROCESS_INFORMATION& pi) {
  const std::wstring program = win32::Widen(c.program);
  const std::wstring folder = win32::Widen(c.folder);
  std::wstring w = win32::Widen(c.commandLine);
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(w.begin(), w.end());
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  // The program by its full path: no search through the current folder or PATH.
  return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi) != FALSE;
}

}  // namespace

std::string SystemFolder() {
  std::vector<wchar_t> buf(MAX_PATH + 1, L'\0');
  UINT n = GetSystemDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
  if (n >= buf.size()) {
    // Reported: the room it needs, its end included.
    buf.assign(n + 1, L'\0');
    n = GetSystemDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
    if (n >= buf.size()) return {};
  }
  return win32::Narrow(std::wstring_view(buf.data(), n));
}

void StartHidden(const Command& command) {
  PROCESS_INFORMATION pi{};
  if (!StartProcess(command, pi)) return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

bool RunHiddenAndWait(const Command& command, uint32_t timeoutMs) {
  PROCESS_INFORMATION pi{};
  if (!StartProcess(command, pi)) return false;
  CloseHandle(pi.hThread);
  bool ended = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(pi.hProcess);
  return ended;
}

void Sleep(uint32_t ms) { ::Sleep(ms); }

}  // namespace proc
