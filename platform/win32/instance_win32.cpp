// One copy at a time: a named mutex in the session's namespace.
#include <windows.h>

#include "platform/instance.h"
#include "platform/win32/wide.h"

namespace instance {

bool TakeMutex(const std::string& name) {
  HANDLE h = CreateMutexW(nullptr, FALSE, win32::Widen(name).c_str());
  const DWORD error = GetLastError();
  if (!h) {
    // A mutex we may not open is held by a copy running with other rights.
    // Any other failure cannot tell: better to run than never to run.
    return error != ERROR_ACCESS_DENIED;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return false;
  }
  // The handle stays open: the system lets the mutex go when the process ends.
  return true;
}

}  // namespace instance
