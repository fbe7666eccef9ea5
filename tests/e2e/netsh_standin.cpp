// A stand-in for netsh.exe in the end-to-end tests.
//
//   int ip show config   prints the fixture listing, bytes as they are (code page 866)
//   int ip dump          prints a small configuration dump
//   exec FILE            prints nothing; copies the bytes of FILE, the script it
//                        would replay, into the exec copy
//   anything else        prints nothing (set address, set dns, ...)
//
// Every call is appended to the call log, one line each:
//   <start ms> TAB <end ms> TAB <process id> TAB <this exe's full path> TAB
//   <current folder> TAB <full command line>        (all UTF-8)
// where the times are milliseconds of the system clock since 1970 (the
// start-up benchmark compares them with its own clock).
//
// Files, each from an environment variable or else beside this exe:
//   NELVORA_STANDIN_LISTING   netsh-listing.txt   the listing to print
//   NELVORA_STANDIN_DUMP      netsh-dump.txt      the dump to print (built-in text if missing)
//   NELVORA_STANDIN_LOG       netsh-calls.log     the call log
//   NELVORA_STANDIN_EXEC      netsh-exec.txt      the exec copy
// NELVORA_STANDIN_DELAY_MS makes every call take that much longer (a slow netsh).
//
// Works under any name: the tests install it in the system folder as
// netsh.exe and as etsh.exe, which is what Wine's cmd runs when it drops the
// first letter of a script line.
#include <windows.h>

#include <string>
#include <vector>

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

bool WriteAll(HANDLE h, const std::string& bytes);

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(h, bytes);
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

// The arguments after the program name.
std::vector<std::wstring> Args() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  return args;
}

// The first arguments (at most four), as one lower-case text with single blanks.
std::wstring Verb(const std::vector<std::wstring>& args) {
  std::wstring v;
  for (std::size_t i = 0; i < args.size() && i < 4; ++i) {
    if (!v.empty()) v += L' ';
    v += args[i];
  }
  CharLowerW(v.data());
  return v;
}

std::wstring CurrentFolder() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buf);
  return n && n < MAX_PATH * 4 ? std::wstring(buf, n) : L"";
}

std::string OneField(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return text;
}

void AppendLog(unsigned long long start, unsigned long long end) {
  std::wstring path = PathFor(L"NELVORA_STANDIN_LOG", L"netsh-calls.log");
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::string line = std::to_string(start) + "\t" + std::to_string(end) + "\t" +
                     std::to_string(GetCurrentProcessId()) + "\t" + OneField(Utf8(std::wstring(self, n))) +
                     "\t" + OneField(Utf8(CurrentFolder())) + "\t" + OneField(Utf8(GetCommandLineW())) + "\n";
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

  const std::vector<std::wstring> args = Args();
  const std::wstring verb = Verb(args);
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
  } else if (args.size() == 2 && verb.rfind(L"exec ", 0) == 0) {
    std::string script;
    rc = ReadWhole(args[1], script) && WriteWhole(PathFor(L"NELVORA_STANDIN_EXEC", L"netsh-exec.txt"), script)
             ? 0
             : 1;
  }
  AppendLog(start, NowMs());
  return rc;
}
