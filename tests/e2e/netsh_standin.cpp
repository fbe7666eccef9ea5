// A stand-in for netsh.exe in the end-to-end tests.
//
//   int ip show config   prints the fixture listing, bytes as they are (code page 866)
//   int ip dump          prints a small configuration dump
//   anything else        prints nothing (exec, set address, set dns, ...)
//
// Every call is appended to the call log, one line each:
//   <start ms> TAB <end ms> TAB <process id> TAB <full command line, UTF-8>
// where the times are milliseconds of the system clock since 1970 (the
// start-up benchmark compares them with its own clock).
//
// Files, each from an environment variable or else beside this exe:
//   NELVORA_STANDIN_LISTING   netsh-listing.txt   the listing to print
//   NELVORA_STANDIN_DUMP      netsh-dump.txt      the dump to print (built-in text if missing)
//   NELVORA_STANDIN_LOG       netsh-calls.log     the call log
// NELVORA_STANDIN_DELAY_MS makes every call take that much longer (a slow netsh).
//
// Works under any name: the tests also install it as etsh.exe, which is what
// Wine's cmd runs when it drops the first letter of a script line.
#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace {

const char kBuiltinDump[] =
    "\r\n"
    "#========================\r\n"
    "# Interface configuration\r\n"
    "#========================\r\n"
    "pushd interface ip\r\n"
    "\r\n"
    "# Stand-in dump: nothing to restore\r\n"
    "\r\n"
    "popd\r\n"
    "# End of interface configuration\r\n"
    "\r\n";

unsigned long long NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  return (t.QuadPart - 116444736000000000ULL) / 10000ULL;
}

std::wstring Env(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (n == 0 || n >= 32768) return L"";
  return std::wstring(buf, n);
}

std::wstring ExeDir() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  std::wstring p(buf, n);
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : p.substr(0, slash + 1);
}

std::wstring PathFor(const wchar_t* envName, const wchar_t* fileName) {
  std::wstring p = Env(envName);
  return p.empty() ? ExeDir() + fileName : p;
}

bool ReadWhole(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return ok;
}

bool WriteAll(HANDLE h, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) ||
        put == 0)
      return false;
    done += put;
  }
  return true;
}

std::string Utf8(const std::wstring& w) { return win32::Narrow(w); }

// The arguments after the program name, as one lower-case text with single blanks.
std::wstring Verb() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring v;
  for (int i = 1; argv && i < argc && i < 5; ++i) {
    if (!v.empty()) v += L' ';
    v += argv[i];
  }
  if (argv) LocalFree(argv);
  CharLowerW(v.data());
  return v;
}

void AppendLog(unsigned long long start, unsigned long long end) {
  std::wstring path = PathFor(L"NELVORA_STANDIN_LOG", L"netsh-calls.log");
  std::string cmdline = Utf8(GetCommandLineW());
  for (char& c : cmdline)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  std::string line = std::to_string(start) + "\t" + std::to_string(end) + "\t" +
                     std::to_string(GetCurrentProcessId()) + "\t" + cmdline + "\n";
  // Several copies may run at once: append under a retry while another holds the file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      WriteAll(h, line);
      CloseHandle(h);
      return;
    }
    Sleep(20);
  }
}

}  // namespace

int main() {
  unsigned long long start = NowMs();
  std::wstring delay = Env(L"NELVORA_STANDIN_DELAY_MS");
  if (!delay.empty()) Sleep(static_cast<DWORD>(_wtoi(delay.c_str())));

  std::wstring verb = Verb();
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  int rc = 0;
  if (verb == L"int ip show config" || verb == L"interface ip show config") {
    std::string listing;
    if (ReadWhole(PathFor(L"NELVORA_STANDIN_LISTING", L"netsh-listing.txt"), listing)) {
      WriteAll(out, listing);
    } else {
      rc = 1;
    }
  } else if (verb == L"int ip dump" || verb == L"interface ip dump") {
    std::string dump;
    if (!ReadWhole(PathFor(L"NELVORA_STANDIN_DUMP", L"netsh-dump.txt"), dump)) dump = kBuiltinDump;
    WriteAll(out, dump);
  }
  AppendLog(start, NowMs());
  return rc;
}
