// A program that must never run: laid beside Nelvora.exe (and into the
// temporary folder) under the names netsh.exe and etsh.exe. Run, it leaves
// netsh-marker-ran.txt beside itself with its command line, and prints nothing.
#include <windows.h>

#include <string>

int main() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"netsh-marker-ran.txt";
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const wchar_t* line = GetCommandLineW();
    DWORD put = 0;
    WriteFile(h, line, static_cast<DWORD>(lstrlenW(line) * sizeof(wchar_t)), &put, nullptr);
    WriteFile(h, L"\r\n", 4, &put, nullptr);
    CloseHandle(h);
  }
  return 0;
}
