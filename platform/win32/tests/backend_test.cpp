// Checks of the Windows backend on a real (or Wine's) Windows API: files,
// processes, code pages, TCP streams on this machine, worker threads, and the
// window toolkit driven by window messages the way a user's input arrives.
//
//   backend_test.exe <result file>      writes one line per failed check and
//                                       a last line "PASS" or "FAIL n"
//   backend_test.exe sleep <ms>         a child process for the waits
//
// GoogleTest is not at hand for the cross compiler, hence the small checks.

// platform/ui.h before <windows.h>, whose macros share names with its constants.
#include "platform/ui.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "platform/win32/ui_win32.h"  // the controls' windows

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture/NetshCommands.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/win32/wide.h"
#include "platform/worker.h"

namespace {

using win32::Narrow;
using win32::Widen;

FILE* g_out = nullptr;
int g_failures = 0;
std::string g_section;

void Fail(const std::string& what, int line) {
  ++g_failures;
  std::fprintf(g_out, "FAILED [%s] line %d: %s\n", g_section.c_str(), line, what.c_str());
  std::fflush(g_out);
}

#define CHECK(cond) \
  do {              \
    if (!(cond)) Fail(#cond, __LINE__); \
  } while (0)

#define CHECK_EQ(a, b)                                                                     \
  do {                                                                                     \
    auto va_ = (a);                                                                        \
    auto vb_ = (b);                                                                        \
    if (!(va_ == vb_)) Fail(std::string(#a " == " #b "  (") + Show(va_) + " vs " + Show(vb_) + ")", __LINE__); \
  } while (0)

[[maybe_unused]] std::string Show(const std::string& s) { return "\"" + s + "\""; }
[[maybe_unused]] std::string Show(const char* s) { return Show(std::string(s)); }
[[maybe_unused]] std::string Show(long long v) { return std::to_string(v); }
[[maybe_unused]] std::string Show(int v) { return std::to_string(v); }
[[maybe_unused]] std::string Show(long v) { return std::to_string(v); }
[[maybe_unused]] std::string Show(unsigned v) { return std::to_string(v); }
[[maybe_unused]] std::string Show(unsigned long v) { return std::to_string(v); }
[[maybe_unused]] std::string Show(unsigned long long v) { return std::to_string(v); }
[[maybe_unused]] std::string Show(bool v) { return v ? "true" : "false"; }
[[maybe_unused]] std::string Show(ui::ModalResult r) { return std::to_string(static_cast<int>(r)); }
[[maybe_unused]] std::string Show(files::InFile::Read r) { return std::to_string(static_cast<int>(r)); }

std::string g_exe;   // this program's path
std::string g_work;  // a fresh folder for the files of this run, with its separator

std::string WindowText(HWND h) {
  int n = static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  SendMessageW(h, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()));
  w.resize(static_cast<std::size_t>(n));
  return Narrow(w);
}

std::string ClassOf(HWND h) {
  wchar_t cls[64] = L"";
  GetClassNameW(h, cls, 64);
  return Narrow(cls);
}

bool WriteRaw(const std::string& path, const std::string& bytes) {
  files::OutFile f;
  return f.Create(path) && f.Write(bytes) && f.Close();
}

bool Exists(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Waits until done() holds, for at most ms; a busy machine can take seconds
// to start a program or show a window, and the bound only costs time when
// something is wrong.
template <class Done>
bool WaitFor(Done done, DWORD ms = 30000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= ms) return done();
    Sleep(10);
  }
  return true;
}

// Keeps the messages flowing (timers, posted messages) for a while.
void Pump(DWORD ms) {
  DWORD until = GetTickCount() + ms;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(5);
  }
}

// ---- files ----------------------------------------------------------------

std::vector<std::string> ReadAll(const std::string& path, files::InFile::Read* last = nullptr) {
  files::InFile in;
  std::vector<std::string> lines;
  if (!in.Open(path)) return {"<not opened>"};
  std::string line;
  files::InFile::Read r;
  while ((r = in.ReadLine(line)) == files::InFile::Read::Line) lines.push_back(line);
  if (last) *last = r;
  return lines;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "[" + x + "]";
  return s;
}

void TestFiles() {
  g_section = "files";
  const std::string path = g_work + "lines.txt";
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string longLine(4095, 'x');  // puts a line end across the read buffer's edge
  const Case cases[] = {
      {"a\r\nb\nc\rd\r\n\r\ne", {"a", "b", "c", "d", "", "e"}},
      {"only", {"only"}},
      {"end\r\n", {"end"}},
      {"cr at end\r", {"cr at end"}},
      {"\n\n", {"", ""}},
      {"", {}},
      {longLine + "\r\nY", {longLine, "Y"}},
      {longLine + "\rZ", {longLine, "Z"}},
      {longLine + "\r", {longLine}},
      {"\x8f\xe0\xa8\xa2\xa5\xe2\r\n", {"\x8f\xe0\xa8\xa2\xa5\xe2"}},  // bytes pass untouched
  };
  for (const Case& c : cases) {
    CHECK(WriteRaw(path, c.bytes));
    files::InFile::Read last = files::InFile::Read::Line;
    CHECK_EQ(Join(ReadAll(path, &last)), Join(c.lines));
    CHECK_EQ(last, files::InFile::Read::End);
  }

  files::OutFile out;
  CHECK(!out.IsOpen());
  CHECK(!out.Write("x"));
  CHECK(!out.Close());
  CHECK(!out.Create(g_work + "no such folder\\f.txt"));
  CHECK(out.Create(g_work + "Тест файл.txt"));
  CHECK(out.IsOpen());
  CHECK(out.Write("first "));
  CHECK(out.Write(""));
  CHECK(out.Write("second"));
  CHECK(out.Close());
  CHECK(!out.IsOpen());
  CHECK_EQ(Join(ReadAll(g_work + "Тест файл.txt")), Join({"first second"}));
  // Create truncates.
  CHECK(WriteRaw(g_work + "Тест файл.txt", "new"));
  CHECK_EQ(Join(ReadAll(g_work + "Тест файл.txt")), Join({"new"}));

  files::InFile in;
  std::string line;
  CHECK_EQ(in.ReadLine(line), files::InFile::Read::Error);
  CHECK(!in.Open(g_work + "missing.txt"));
  CHECK(!in.IsOpen());

  CHECK_EQ(files::Size(g_work + "Тест файл.txt"), static_cast<int64_t>(3));
  CHECK(files::Remove(g_work + "Тест файл.txt"));
  CHECK(!Exists(g_work + "Тест файл.txt"));
  // Gone already, or never there: removed all the same.
  CHECK(files::Remove(g_work + "Тест файл.txt"));
  CHECK(files::Remove(g_work + "no such folder\\f.txt"));
  CHECK_EQ(files::Size(g_work + "Тест файл.txt"), static_cast<int64_t>(-1));
  CHECK(WriteRaw(g_work + "empty.txt", ""));
  CHECK_EQ(files::Size(g_work + "empty.txt"), static_cast<int64_t>(0));
  // A folder is neither removed as a file nor sized as one.
  const std::string folder = g_work + "restore.txt\\";
  CreateDirectoryW(Widen(folder).c_str(), nullptr);
  CHECK(!files::Remove(g_work + "restore.txt"));
  CHECK(Exists(folder));
  CHECK_EQ(files::Size(g_work + "restore.txt"), static_cast<int64_t>(-1));

  // The short form names the same folder.
  const std::string longDir = g_work + "Очень длинное имя папки\\";
  CreateDirectoryW(Widen(longDir).c_str(), nullptr);
  std::string shortDir;
  CHECK(files::ShortPath(longDir, shortDir));
  CHECK(!shortDir.empty());
  CHECK(WriteRaw(shortDir + "via-short.txt", "x"));
  CHECK(Exists(longDir + "via-short.txt"));
  CHECK(!files::ShortPath(g_work + "no such folder\\", shortDir));

  // A read that fails: the writing end of a pipe goes away.
  const std::wstring pipe = L"\\\\.\\pipe\\nelvora-backend-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
  CHECK(server != INVALID_HANDLE_VALUE);
  if (server != INVALID_HANDLE_VALUE) {
    CHECK(in.Open(Narrow(pipe)));
    DWORD n = 0;
    ConnectNamedPipe(server, nullptr);
    WriteFile(server, "abc\n", 4, &n, nullptr);
    CloseHandle(server);
    CHECK_EQ(in.ReadLine(line), files::InFile::Read::Line);
    CHECK_EQ(line, std::string("abc"));
    CHECK_EQ(in.ReadLine(line), files::InFile::Read::Error);
    in.Close();
  }

  // The temporary folder: UTF-8, and the size protocol of the system's query.
  wchar_t saved[1024] = L"";
  DWORD had = GetEnvironmentVariableW(L"TMP", saved, 1024);
  const std::string tmp = g_work + "Временная папка\\";
  CreateDirectoryW(Widen(tmp).c_str(), nullptr);
  SetEnvironmentVariableW(L"TMP", Widen(tmp).c_str());
  std::string got;
  uint32_t n = files::QueryTempPath(1023, got);
  CHECK_EQ(got, tmp);
  CHECK_EQ(n, static_cast<uint32_t>(Widen(tmp).size()));
  std::string small = "unchanged";
  uint32_t need = files::QueryTempPath(5, small);
  CHECK(need > 5);
  CHECK_EQ(small, std::string(""));
  CHECK_EQ(files::QueryTempPath(need, small), need - 1);
  CHECK_EQ(small, tmp);
  SetEnvironmentVariableW(L"TMP", had ? saved : nullptr);
}

// ---- processes -------------------------------------------------------------

void TestProcesses() {
  g_section = "processes";
  const std::string system = proc::SystemFolder();
  CHECK(!system.empty());
  CHECK(Exists(system + "\\cmd.exe"));
  // Scripts are started by the system's interpreter, in the system folder,
  // by a path that may hold blanks, Cyrillic letters, & and parentheses (the
  // user's temporary folder).
  for (const std::string folder : {"A B\\", "Папка с пробелом\\", "Tom&Jerry (x)\\"}) {
    const std::string dir = g_work + folder;
    CreateDirectoryW(Widen(dir).c_str(), nullptr);
    const std::string marker = dir + "marker.txt";
    CHECK(WriteRaw(dir + "run me.cmd", "@echo off\r\necho %CD%>\"%~dp0marker.txt\"\r\n"));
    const proc::Command command = netsh::ScriptCommand(system, dir + "run me.cmd");
    CHECK(proc::RunHiddenAndWait(command, 20000));
    CHECK(Exists(marker));
    std::vector<std::string> cd = ReadAll(marker);
    CharLowerA(cd.empty() ? nullptr : cd[0].data());
    std::string want = system;
    CharLowerA(want.data());
    CHECK_EQ(cd.empty() ? std::string() : cd[0], want);
    files::Remove(marker);
    proc::StartHidden(command);
    CHECK(WaitFor([&] { return Exists(marker); }));
  }
  const proc::Command missing{g_work + "no such program.exe", "\"" + g_work + "no such program.exe\"", ""};
  CHECK(!proc::RunHiddenAndWait(missing, 1000));
  proc::StartHidden(missing);  // ignored

  DWORD t0 = GetTickCount();
  CHECK(!proc::RunHiddenAndWait({g_exe, "\"" + g_exe + "\" sleep 8000", ""}, 300));
  CHECK(GetTickCount() - t0 < 5000);
  CHECK(proc::RunHiddenAndWait({g_exe, "\"" + g_exe + "\" sleep 10", system}, 20000));
  // GetTickCount moves in steps of about 16 ms: the performance counter
  // measures the sleep itself.
  LARGE_INTEGER freq, before, after;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&before);
  proc::Sleep(100);
  QueryPerformanceCounter(&after);
  CHECK((after.QuadPart - before.QuadPart) * 1000 / freq.QuadPart >= 95);
}

// ---- one copy at a time ------------------------------------------------------

// The exit code of this program run as `take-mutex NAME`: 0 taken, 3 held elsewhere.
DWORD TakeMutexInChild(const std::string& name) {
  std::wstring line = Widen("\"" + g_exe + "\" take-mutex " + name);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 99;
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, 20000);
  DWORD code = 98;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

void TestSingleCopy() {
  g_section = "instance";
  const std::string name = "Local\\Nelvora.BackendTest." + std::to_string(GetCurrentProcessId());
  CHECK_EQ(TakeMutexInChild(name), 0ul);  // free: taken, and let go when the child ended
  CHECK(instance::TakeMutex(name));
  CHECK_EQ(TakeMutexInChild(name), 3ul);  // held by this process now
  CHECK(!instance::TakeMutex(name));
}

// ---- code pages --------------------------------------------------------------

void TestCodePages() {
  g_section = "codepage";
  // The best-fit conversion turns a fullwidth quote into a real one; the
  // exact one refuses it.
  CHECK_EQ(cp::Utf8ToOem("q＂&echo x＞f&＂"), std::string("q\"&echo x>f&\""));
  std::string oem = "unchanged";
  CHECK(!cp::Utf8ToOemExact("q＂&echo x＞f&＂", oem));
  CHECK(!cp::Utf8ToOemExact("a€b", oem));
  CHECK(!cp::Utf8ToOemExact("bad \xff byte", oem));
  CHECK(cp::Utf8ToOemExact("C:\\Documents and Settings\\Иван Петров\\", oem));
  CHECK_EQ(oem, cp::Utf8ToCp866("C:\\Documents and Settings\\Иван Петров\\"));
  CHECK(cp::Utf8ToOemExact("", oem));
  CHECK_EQ(oem, std::string(""));
  CHECK_EQ(GetOEMCP(), 866u);  // the tests run in a Russian locale
  CHECK_EQ(cp::OemToUtf8("\x8f\xe0\xa8\xa2\xa5\xe2, 123"), std::string("Привет, 123"));
  CHECK_EQ(cp::Utf8ToOem("Подключение по локальной сети"), cp::Utf8ToCp866("Подключение по локальной сети"));
  CHECK_EQ(cp::OemToUtf8(""), std::string(""));
  CHECK_EQ(cp::Utf8ToOem(""), std::string(""));
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  CHECK_EQ(cp::Utf8ToOem(cp::OemToUtf8(all)), all);
}

// ---- worker threads ------------------------------------------------------------

// What a job shares with the check: held until `go`, signals `done` at its end.
struct JobState {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  int value = 0;
  ~JobState() {
    CloseHandle(go);
    CloseHandle(done);
  }
};

std::function<void()> HeldJob(std::shared_ptr<JobState> st, int value) {
  return [st, value] {
    st->threadId = GetCurrentThreadId();
    WaitForSingleObject(st->go, 20000);
    st->value = value;
    SetEvent(st->done);
  };
}

void TestWorkers() {
  g_section = "workers";
  {
    worker::Thread none;
    CHECK(none.Wait(0));  // nothing started: nothing to wait for
  }
  // A job runs on a thread of its own; Wait tells whether it has ended.
  auto st = std::make_shared<JobState>();
  worker::Thread t;
  t.Start(HeldJob(st, 7));
  CHECK(!t.Wait(100));
  SetEvent(st->go);
  CHECK(t.Wait(worker::kForever));
  CHECK(t.Wait(0));
  CHECK_EQ(st->value, 7);
  CHECK(st->threadId != 0 && st->threadId != GetCurrentThreadId());

  // Let go while held: the owner goes on at once, the job runs on to its end.
  auto held = std::make_shared<JobState>();
  {
    worker::Thread u;
    u.Start(HeldJob(held, 8));
    DWORD t0 = GetTickCount();
    u.LetGo();
    CHECK(u.Wait(0));  // nothing of its own left to wait for
    CHECK(GetTickCount() - t0 < 1000);
  }
  CHECK_EQ(WaitForSingleObject(held->done, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(held->go);
  CHECK_EQ(WaitForSingleObject(held->done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CHECK_EQ(held->value, 8);

  // Starting again lets the earlier job go; an error escaping a job ends it quietly.
  auto first = std::make_shared<JobState>();
  t.Start(HeldJob(first, 1));
  t.Start([] { throw std::runtime_error("job failed"); });
  CHECK(t.Wait(10000));
  SetEvent(first->go);
  CHECK_EQ(WaitForSingleObject(first->done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// ---- windows -------------------------------------------------------------------

struct MainForm : ui::Form {
  MainForm()
      : ui::Form("frmBackendTest", "Проверка окна", 400, 260),
        btnGo(*this, nullptr, "btnGo", 300, 10, 80, 25),
        lst(*this, nullptr, "lst", 4, 4, 280, 120),
        grp(*this, nullptr, "grp", 5, 130, 150, 90),
        lbl(*this, &grp, "lbl", 8, 22, 0, 0),
        memo(*this, &grp, "memo", 5, 40, 140, 45),
        btnOther(*this, nullptr, "btnOther", 300, 50, 80, 25),
        wide(*this, nullptr, "wide", 160, 130, 230, 120) {
    btnGo.SetCaption("Запустить");
    btnGo.isDefault = true;
    btnGo.hint = "Подсказка";
    btnGo.SetFont({"MS Sans Serif", 8, true, ui::clRed, RUSSIAN_CHARSET});
    btnGo.onClick = [this] { ++goClicks; };
    btnOther.SetCaption("Другая");
    btnOther.tabOrder = 1;
    btnOther.onClick = [this] { ++otherClicks; };
    lst.imageListResource = 200;
    lst.tabOrder = 2;
    lst.onClick = [this] { ++listClicks; };
    lst.onSelectItem = [this](int i, bool on) { selections.emplace_back(i, on); };
    grp.SetCaption("Группа");
    grp.tabOrder = 3;
    wide.tabOrder = 4;
    grp.hint = "Группа с подсказкой";
    lbl.SetCaption("IP-адрес:");
    memo.border = false;
    memo.color = ui::clBtnFace;
    memo.SetText("коротко");
    wide.vScroll = true;
  }
  ui::Button btnGo;
  ui::ListView lst;
  ui::GroupBox grp;
  ui::Label lbl;
  ui::Memo memo;
  ui::Button btnOther;
  ui::Memo wide;
  int goClicks = 0, otherClicks = 0, listClicks = 0;
  std::vector<std::pair<int, bool>> selections;
};

HWND H(const ui::Control& c) { return ui::detail::Hwnd(c); }
HWND H(const ui::Form& f) { return ui::detail::Hwnd(f); }

// Runs steps one by one from a timer while the form is shown modally, so that
// the backend's own message loop carries every message; ends the modal
// showing after the last step.
void RunSteps(ui::Form& f, const std::vector<std::function<void()>>& steps) {
  ui::Timer t(f);
  t.interval = 80;
  std::size_t next = 0;
  bool busy = false;
  t.onTimer = [&] {
    if (busy) return;
    busy = true;
    if (next < steps.size()) steps[next++]();
    else f.Hide();
    busy = false;
  };
  bool wasVisible = f.Visible();
  t.SetEnabled(true);
  f.ShowModal();
  t.SetEnabled(false);
  if (wasVisible) f.Show();
}

void PostKey(HWND h, WPARAM key) {
  PostMessageW(h, WM_KEYDOWN, key, 1);
  PostMessageW(h, WM_KEYUP, key, 0xC0000001);
}

void PostClick(HWND h, POINT p) {
  LPARAM at = MAKELPARAM(p.x, p.y);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(h, WM_LBUTTONUP, 0, at);
}

bool IsChecked(HWND lv, int i) { return (ListView_GetItemState(lv, i, LVIS_STATEIMAGEMASK) >> 12) == 2; }

std::string ItemText(HWND lv, int i) {
  wchar_t buf[256] = L"";
  ListView_GetItemText(lv, i, 0, buf, 256);
  return Narrow(buf);
}

void TestForm(MainForm& f) {
  g_section = "form";
  CHECK(H(f) == nullptr);  // nothing before it is needed
  f.lst.Add("Подключение по локальной сети");
  f.lst.Add("Беспроводное соединение");
  f.lst.Add("Третье");
  f.lst.SetItemImage(1, 1);
  f.lst.SetChecked(1, true);
  f.lst.Select(0);
  f.selections.clear();
  f.Show();
  HWND form = H(f);
  CHECK(form != nullptr);
  CHECK(IsWindowVisible(form));
  CHECK_EQ(ClassOf(form), std::string("TfrmBackendTest"));
  CHECK_EQ(WindowText(form), std::string("Проверка окна"));
  RECT cr;
  GetClientRect(form, &cr);
  CHECK_EQ(static_cast<int>(cr.right), 400);
  CHECK_EQ(static_cast<int>(cr.bottom), 260);
  LONG style = GetWindowLongW(form, GWL_STYLE);
  CHECK((style & WS_SYSMENU) && (style & WS_CAPTION));
  CHECK(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)));

  // Every control is a child of the form with ID 100 + its index.
  const char* classes[] = {"Button", "SysListView32", "Button", "Static", "Edit", "Button", "Edit"};
  for (std::size_t i = 0; i < f.controls.size(); ++i) {
    HWND c = GetDlgItem(form, 100 + static_cast<int>(i));
    CHECK(c != nullptr && c == H(*f.controls[i]));
    CHECK_EQ(ClassOf(c), std::string(classes[i]));
  }
  // A group box's controls are placed relative to it.
  RECT r;
  GetWindowRect(H(f.lbl), &r);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  CHECK_EQ(static_cast<int>(r.left), 5 + 8);
  CHECK_EQ(static_cast<int>(r.top), 130 + 22);
  // Labels size themselves to their text.
  CHECK(f.lbl.width > 20 && f.lbl.height > 5);
  CHECK_EQ(static_cast<int>(r.right - r.left), f.lbl.width);
  int before = f.lbl.width;
  f.lbl.SetCaption("IP");
  CHECK(f.lbl.width < before);
  CHECK_EQ(WindowText(H(f.lbl)), std::string("IP"));
  // The red button is drawn by the program, the other one by the system.
  CHECK_EQ(GetWindowLongW(H(f.btnGo), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_OWNERDRAW));
  CHECK_EQ(GetWindowLongW(H(f.btnOther), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
  CHECK_EQ(WindowText(H(f.btnGo)), std::string("Запустить"));
  // State pushed after the windows exist.
  f.btnOther.SetCaption("Иная");
  CHECK_EQ(WindowText(H(f.btnOther)), std::string("Иная"));
  f.btnOther.SetEnabled(false);
  CHECK(!IsWindowEnabled(H(f.btnOther)));
  f.btnOther.SetEnabled(true);
  f.btnOther.SetVisible(false);
  CHECK(!IsWindowVisible(H(f.btnOther)));
  f.btnOther.SetVisible(true);
  CHECK(IsWindowVisible(H(f.btnOther)));
  f.grp.SetVisible(false);  // hides what is in it too
  CHECK(!IsWindowVisible(H(f.lbl)) && !IsWindowVisible(H(f.memo)));
  f.grp.SetVisible(true);
  CHECK(IsWindowVisible(H(f.lbl)) && IsWindowVisible(H(f.memo)));

  // Tooltips: the form has one, with a tool for each hint.
  HWND tip = nullptr;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (GetWindow(w, GW_OWNER) == form && ClassOf(w) == "tooltips_class32") tip = w;
  CHECK(tip != nullptr);
  if (tip) CHECK(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0) >= 2);
}

// Where the text's ink lies in a white bitmap that `draw` has drawn on.
struct Ink {
  int right = 0;   // one past the rightmost inked column
  int pixels = 0;  // inked pixels
};

Ink InkOf(int width, int height, const std::function<void(HDC)>& draw) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  draw(dc);
  Ink ink;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      if (GetRValue(GetPixel(dc, x, y)) < 128) {
        ink.right = x + 1;
        ++ink.pixels;
      }
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  return ink;
}

// A label is as wide as its text as drawn, and shows all of it: the text in
// the label's font, drawn whole where nothing clips it, has no ink beyond the
// label's width and no more ink than the label itself shows.
void TestLabelWidths(MainForm& f) {
  g_section = "label widths";
  HWND h = H(f.lbl);
  for (const char* caption :
       {"Windows 10", "Windows 7", "Windows 8.1", "Windows 11", "Windows Vista", "Windows XP",
        "198.51.100.23", "Ваша ОС:", "IP-адрес:", "Только основной", "A&&B"}) {
    f.lbl.SetCaption(caption);
    RECT r;
    GetWindowRect(h, &r);
    const int width = static_cast<int>(r.right - r.left), height = static_cast<int>(r.bottom - r.top);
    CHECK_EQ(width, f.lbl.width);
    std::wstring text = Widen(caption);
    auto font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
    Ink whole = InkOf(width + 40, height, [&](HDC dc) {
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      RECT tr{0, 0, width + 40, height};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_LEFT | DT_EXPANDTABS);
      SelectObject(dc, old);
    });
    Ink shown = InkOf(width + 40, height, [&](HDC dc) {
      SendMessageW(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    });
    if (whole.right > width || shown.pixels != whole.pixels || whole.pixels == 0)
      Fail(std::string(caption) + ": label " + Show(width) + " wide, text drawn whole " + Show(whole.right) +
               " wide; ink shown " + Show(shown.pixels) + " of " + Show(whole.pixels),
           __LINE__);
  }
  f.lbl.SetCaption("IP-адрес:");
}

void TestButtons(MainForm& f) {
  g_section = "buttons";
  HWND go = H(f.btnGo), other = H(f.btnOther), lv = H(f.lst);
  f.goClicks = f.otherClicks = 0;
  SendMessageW(other, BM_CLICK, 0, 0);
  CHECK_EQ(f.otherClicks, 1);
  f.SetEnabled(false);  // a form that takes no input takes no clicks either
  SendMessageW(other, BM_CLICK, 0, 0);
  CHECK_EQ(f.otherClicks, 1);
  f.SetEnabled(true);
  RunSteps(f, {
                  [&] { SetFocus(lv); PostKey(lv, VK_RETURN); },  // Enter: the default button
                  [&] { CHECK_EQ(f.goClicks, 1); },
                  [&] { f.btnGo.SetEnabled(false); SetFocus(lv); PostKey(lv, VK_RETURN); },
                  [&] { CHECK_EQ(f.goClicks, 1); },  // not while it is disabled
                  [&] { f.btnGo.SetEnabled(true); SetFocus(other); PostKey(other, VK_RETURN); },
                  [&] { CHECK_EQ(f.otherClicks, 2); CHECK_EQ(f.goClicks, 1); },  // the focused button
                  [&] { SetFocus(H(f.wide)); PostKey(H(f.wide), VK_RETURN); },
                  [&] { CHECK_EQ(f.goClicks, 1); CHECK_EQ(f.otherClicks, 2); },  // a memo keeps Enter
                  [&] { SetFocus(go); PostKey(go, VK_TAB); },
                  [&] { CHECK(GetFocus() == other); },  // Tab follows the tab order
                  [&] { SendMessageW(go, BM_CLICK, 0, 0); },
                  [&] { CHECK_EQ(f.goClicks, 2); },
              });
  // The modal showing of the form itself took the others' input and gave it back.
  CHECK(IsWindowEnabled(H(f)));
}

void TestListView(MainForm& f) {
  g_section = "listview";
  HWND lv = H(f.lst);
  CHECK_EQ(static_cast<int>(ListView_GetItemCount(lv)), 3);
  CHECK_EQ(ItemText(lv, 0), std::string("Подключение по локальной сети"));
  CHECK_EQ(ItemText(lv, 1), std::string("Беспроводное соединение"));
  CHECK(!IsChecked(lv, 0) && IsChecked(lv, 1) && !IsChecked(lv, 2));
  CHECK_EQ(static_cast<int>(ListView_GetNextItem(lv, -1, LVNI_SELECTED)), 0);
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  CHECK_EQ(item.iImage, 1);
  CHECK(ListView_GetExtendedListViewStyle(lv) & LVS_EX_CHECKBOXES);
  HIMAGELIST il = ListView_GetImageList(lv, LVSIL_NORMAL);
  CHECK(il != nullptr && ImageList_GetImageCount(il) == 2);

  f.listClicks = 0;
  f.selections.clear();
  // The box changes on the screen first (a click or the space bar); the model follows and hears of it.
  ListView_SetItemState(lv, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  CHECK(f.lst.Item(2).checked);
  CHECK_EQ(f.listClicks, 1);
  ListView_SetItemState(lv, 2, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
  CHECK(!f.lst.Item(2).checked);
  CHECK_EQ(f.listClicks, 2);
  // Selection: the losing item first, then the gaining one.
  ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  CHECK_EQ(f.lst.Selected(), 1);
  CHECK(f.selections == (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
  f.selections.clear();
  ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
  CHECK_EQ(f.lst.Selected(), -1);
  CHECK(f.selections == (std::vector<std::pair<int, bool>>{{1, false}}));

  // What the program does raises nothing from the backend.
  f.selections.clear();
  f.listClicks = 0;
  f.lst.SetChecked(0, true);
  CHECK(IsChecked(lv, 0));
  f.lst.Select(2);
  CHECK_EQ(static_cast<int>(ListView_GetNextItem(lv, -1, LVNI_SELECTED)), 2);
  CHECK(f.selections == (std::vector<std::pair<int, bool>>{{2, true}}));
  CHECK_EQ(f.listClicks, 0);
  f.lst.SetChecked(0, false);

  // Keyboard and mouse, through the backend's loop.
  POINT box{-1, -1}, label{-1, -1};
  RECT ir;
  ListView_GetItemRect(lv, 0, &ir, LVIR_BOUNDS);
  for (int y = ir.top; y < ir.bottom && (box.x < 0 || label.x < 0); ++y) {
    for (int x = ir.left; x < ir.right; ++x) {
      LVHITTESTINFO hit{};
      hit.pt = {x, y};
      int i = static_cast<int>(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (i != 0) continue;
      if ((hit.flags & LVHT_ONITEMSTATEICON) && box.x < 0) box = hit.pt;
      if ((hit.flags & LVHT_ONITEMLABEL) && label.x < 0) label = hit.pt;
    }
  }
  CHECK(box.x >= 0);
  CHECK(label.x >= 0);
  RunSteps(f, {
                  [&] {
                    f.listClicks = 0;
                    SetFocus(lv);
                    ListView_SetItemState(lv, 0, LVIS_FOCUSED, LVIS_FOCUSED);
                    PostKey(lv, VK_SPACE);
                  },
                  [&] { CHECK(f.lst.Item(0).checked); CHECK(f.listClicks >= 1); },
                  [&] { f.listClicks = 0; PostClick(lv, box); },
                  [&] { CHECK(!f.lst.Item(0).checked); CHECK(!IsChecked(lv, 0)); CHECK(f.listClicks >= 1); },
                  [&] {
                    f.lst.Select(2);
                    f.listClicks = 0;
                    f.selections.clear();
                    PostClick(lv, label);
                  },
                  [&] {
                    CHECK_EQ(f.lst.Selected(), 0);
                    CHECK(!f.lst.Item(0).checked);  // a click on the caption selects only
                    CHECK(f.listClicks >= 1);
                    CHECK(f.selections == (std::vector<std::pair<int, bool>>{{2, false}, {0, true}}));
                  },
              });

  f.lst.Delete(1);
  CHECK_EQ(static_cast<int>(ListView_GetItemCount(lv)), 2);
  CHECK_EQ(ItemText(lv, 1), std::string("Третье"));
  f.lst.SetItemCaption(1, "Переименовано");
  CHECK_EQ(ItemText(lv, 1), std::string("Переименовано"));
}

// The rows of a memo: where the edit control breaks its lines.
// Wine's edit control, unlike that of Windows 2000 to 7, ends a row at a lone LF.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

void CheckRowsCover(const ui::Memo& m) {
  const std::string& t = m.Text();
  auto rows = m.Rows();
  CHECK(!rows.empty());
  std::size_t at = 0;
  for (auto [start, len] : rows) {
    // Between rows lies nothing (a wrap) or one CR LF.
    CHECK(start == at || (start == at + 2 && t.compare(at, 2, "\r\n") == 0) ||
          (UnderWine() && start == at + 1 && t[at] == '\n'));
    CHECK(start + len <= t.size());
    if (start < t.size()) CHECK((static_cast<unsigned char>(t[start]) & 0xC0) != 0x80);  // whole characters
    at = start + len;
  }
  CHECK_EQ(at, t.size());
}

void TestMemo(MainForm& f) {
  g_section = "memo";
  std::string para;
  for (int i = 0; i < 8; ++i) para += "длинная строка текста ";
  const std::string text = "Первая\r\n" + para + "\r\nx\ny\rz\r\n\r\nпоследняя\r\n";
  f.wide.SetText(text);
  CHECK_EQ(WindowText(H(f.wide)), text);  // the edit holds exactly the model's text
  CheckRowsCover(f.wide);
  auto rows = f.wide.Rows();
  auto lines = f.wide.Lines();
  CHECK(rows.size() > 6);  // the long paragraph wraps
  CHECK_EQ(lines.front(), std::string("Первая"));
  bool loneBreaksKept = false;
  for (const auto& l : lines) loneBreaksKept |= l == (UnderWine() ? "y\rz" : "x\ny\rz");
  CHECK(loneBreaksKept);
  CHECK_EQ(rows.back().first, text.size());  // the empty row after the last CR LF
  CHECK_EQ(rows.back().second, std::size_t{0});
  CHECK_EQ(lines.back(), std::string("последняя"));
  f.wide.SetLine(0, "Новая");
  CHECK_EQ(WindowText(H(f.wide)), "Новая\r\n" + para + "\r\nx\ny\rz\r\n\r\nпоследняя\r\n");
  // The second row is the start of the wrapped paragraph.
  CHECK(lines.size() > 2 && lines[1].size() < para.size() && para.compare(0, lines[1].size(), lines[1]) == 0);

  // A form never shown answers from its memo's font and makes no window for
  // the question; its edit control wraps the same text much the same way.
  struct Hidden : ui::Form {
    Hidden() : ui::Form("frmHidden", "Скрытое", 300, 120), memo(*this, nullptr, "memo", 8, 8, 120, 100) {}
    ui::Memo memo;
  } hidden;
  const std::string twoParas = para + "\r\n" + para;
  hidden.memo.SetText(twoParas);
  CheckRowsCover(hidden.memo);
  auto measured = hidden.memo.Rows();
  CHECK(measured.size() > 6);
  CHECK(H(hidden) == nullptr);
  CHECK(H(hidden.memo) == nullptr);
  CHECK(!hidden.Visible());
  CHECK(FindWindowW(L"TfrmHidden", nullptr) == nullptr);
  hidden.memo.SetText("");
  CHECK(hidden.memo.Rows() == (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
  CHECK(H(hidden) == nullptr);
  hidden.memo.SetText(twoParas);
  RunSteps(hidden, {[&] {
             auto shown = hidden.memo.Rows();
             CHECK(H(hidden.memo) != nullptr);
             long diff = static_cast<long>(shown.size()) - static_cast<long>(measured.size());
             CHECK(diff >= -2 && diff <= 2);
           }});
}

// ---- message boxes -------------------------------------------------------------

struct BoxSeen {
  std::string caption, text;
  std::vector<std::pair<int, std::string>> buttons;
  bool icon = false;
  int defId = 0;
  HWND owner = nullptr;
  bool ownerEnabled = true;
  bool found = false;
};

struct Answer {
  explicit Answer(std::string act, int button = 0) : action(std::move(act)), id(button) {}
  std::string action;  // "esc", "enter", "close", "click"
  int id = 0;          // for "click"
  DWORD delayMs = 100;
  BoxSeen seen;
};

DWORD WINAPI Answerer(void* p) {
  auto* a = static_cast<Answer*>(p);
  HWND box = nullptr;
  WaitFor([&] {
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == GetCurrentProcessId() && IsWindowVisible(w) && ClassOf(w) == "#32770") box = w;
    }
    return box != nullptr;
  });
  if (!box) return 0;
  Sleep(a->delayMs);
  BoxSeen& s = a->seen;
  s.found = true;
  s.caption = WindowText(box);
  s.text = WindowText(GetDlgItem(box, 0xFFFF));
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND b = GetDlgItem(box, id);
    if (b && IsWindowVisible(b)) s.buttons.emplace_back(id, WindowText(b));
  }
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == "Static" && SendMessageW(c, STM_GETICON, 0, 0)) s.icon = true;
  // The default button is the one that has the focus when the box opens.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui);
  s.defId = gui.hwndFocus ? GetDlgCtrlID(gui.hwndFocus) : 0;
  s.owner = GetWindow(box, GW_OWNER);
  s.ownerEnabled = s.owner && IsWindowEnabled(s.owner);
  HWND target = GetDlgItem(box, s.defId);
  if (!target) target = box;
  if (a->action == "esc") PostKey(target, VK_ESCAPE);
  else if (a->action == "enter") PostKey(target, VK_RETURN);
  else if (a->action == "close") PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  else PostMessageW(GetDlgItem(box, a->id), BM_CLICK, 0, 0);
  return 0;
}

template <typename F>
auto WithAnswer(Answer& a, F show) {
  HANDLE t = CreateThread(nullptr, 0, Answerer, &a, 0, nullptr);
  auto r = show();
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  return r;
}

using Buttons = std::vector<std::pair<int, std::string>>;

void TestMessageBoxes(MainForm& f) {
  g_section = "message boxes";
  using ui::ModalResult;
  {
    Answer a{"enter"};
    WithAnswer(a, [] { ui::ShowMessage("Строка 1\n\rСтрока 2"); return 0; });
    CHECK(a.seen.found);
    CHECK_EQ(a.seen.caption, std::string("Nelvora-test"));
    CHECK_EQ(a.seen.text, std::string("Строка 1\n\rСтрока 2"));  // line breaks as given
    CHECK(a.seen.buttons == (Buttons{{IDOK, "OK"}}));
    CHECK(!a.seen.icon);
    CHECK(a.seen.owner == H(f));
    CHECK(!a.seen.ownerEnabled);  // the main window takes no input meanwhile
    CHECK(IsWindowEnabled(H(f)));
  }
  struct Case {
    ui::DlgType type;
    unsigned buttons, def;
    const char* action;
    int id;
    const char* caption;
    Buttons shown;
    int defId;
    ModalResult result;
  };
  const Case cases[] = {
      {ui::DlgType::Confirmation, ui::mbYes | ui::mbNo, ui::mbYes, "esc", 0, "Подтверждение",
       {{IDYES, "&Да"}, {IDNO, "&Нет"}}, IDYES, ModalResult::No},
      {ui::DlgType::Confirmation, ui::mbYes | ui::mbNo, ui::mbYes, "enter", 0, "Подтверждение",
       {{IDYES, "&Да"}, {IDNO, "&Нет"}}, IDYES, ModalResult::Yes},
      {ui::DlgType::Confirmation, ui::mbYes | ui::mbNo, ui::mbYes, "close", 0, "Подтверждение",
       {{IDYES, "&Да"}, {IDNO, "&Нет"}}, IDYES, ModalResult::Cancel},
      {ui::DlgType::Warning, ui::mbYes | ui::mbNo, ui::mbNo, "enter", 0, "Предупреждение",
       {{IDYES, "&Да"}, {IDNO, "&Нет"}}, IDNO, ModalResult::No},
      {ui::DlgType::Error, ui::mbYes | ui::mbNo, ui::mbNo, "click", IDYES, "Ошибка",
       {{IDYES, "&Да"}, {IDNO, "&Нет"}}, IDNO, ModalResult::Yes},
      {ui::DlgType::Information, ui::mbOK, 0, "esc", 0, "Информация", {{IDOK, "OK"}}, IDOK, ModalResult::OK},
      {ui::DlgType::Information, ui::mbAbort, 0, "enter", 0, "Информация", {{IDOK, "&Выход"}}, IDOK,
       ModalResult::Abort},
      {ui::DlgType::Information, ui::mbAbort, 0, "esc", 0, "Информация", {{IDOK, "&Выход"}}, IDOK,
       ModalResult::Abort},
      {ui::DlgType::Warning, ui::mbOK | ui::mbCancel, ui::mbCancel, "esc", 0, "Предупреждение",
       {{IDOK, "OK"}, {IDCANCEL, "Отмена"}}, IDCANCEL, ModalResult::Cancel},
      {ui::DlgType::Warning, ui::mbOK | ui::mbCancel, ui::mbOK, "click", IDOK, "Предупреждение",
       {{IDOK, "OK"}, {IDCANCEL, "Отмена"}}, IDOK, ModalResult::OK},
  };
  for (const Case& c : cases) {
    Answer a{c.action, c.id};
    ModalResult r = WithAnswer(a, [&] { return ui::MessageDlg("Текст\n\rвопроса", c.type, c.buttons, c.def); });
    g_section = std::string("message boxes: ") + c.caption + " " + c.action;
    CHECK(a.seen.found);
    CHECK_EQ(a.seen.caption, std::string(c.caption));
    CHECK_EQ(a.seen.text, std::string("Текст\n\rвопроса"));
    CHECK(a.seen.buttons == c.shown);
    CHECK(a.seen.icon);
    CHECK_EQ(a.seen.defId, c.defId);
    CHECK_EQ(r, c.result);
  }
  g_section = "message boxes";
  {
    Answer a{"click", IDNO};
    int r = WithAnswer(a, [] {
      return ui::SystemMessageBox("Системный", "Подтверждение", MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2);
    });
    CHECK_EQ(r, static_cast<int>(IDNO));
    CHECK_EQ(a.seen.caption, std::string("Подтверждение"));
    CHECK_EQ(a.seen.defId, static_cast<int>(IDNO));
    CHECK(a.seen.icon);
  }
  {
    Answer a{"enter"};
    WithAnswer(a, [] { ui::ShowErrorReport("Соединение разорвано"); return 0; });
    CHECK_EQ(a.seen.caption, std::string("Nelvora-test"));
    CHECK_EQ(a.seen.text, std::string("Соединение разорвано."));
    CHECK(a.seen.icon);
    CHECK_EQ(a.seen.buttons.size(), std::size_t{1});
  }
  {
    // The timer goes on behind a message box.
    ui::Timer t(f);
    t.interval = 20;
    int ticks = 0;
    t.onTimer = [&] { ++ticks; };
    t.SetEnabled(true);
    Answer a{"enter"};
    a.delayMs = 600;
    WithAnswer(a, [] { ui::ShowMessage("Ждем"); return 0; });
    t.SetEnabled(false);
    CHECK(ticks >= 5);
    int after = ticks;
    Pump(200);
    CHECK_EQ(ticks, after);
  }
}

// ---- modal forms and the end of the program ---------------------------------------

struct Dialog : ui::Form {
  Dialog()
      : ui::Form("frmDialog", "Отправка сообщения", 200, 100),
        btn(*this, nullptr, "btn", 10, 10, 100, 25),
        memo(*this, nullptr, "memo", 10, 40, 100, 40) {
    border = ui::BorderStyle::Dialog;
    systemMenu = false;
    position = ui::Position::OwnerCenter;
    btn.SetCaption("Закрыть");
    onClose = [this] { ++closes; };
  }
  ui::Button btn;
  ui::Memo memo;
  int closes = 0;
};

struct Watch {
  HWND dialog = nullptr, main = nullptr;
  bool mainDisabled = false, dialogShown = false;
};

DWORD WINAPI CloseDialogLater(void* p) {
  auto* w = static_cast<Watch*>(p);
  WaitFor([&] {
    if (!w->dialog) w->dialog = FindWindowW(L"TfrmDialog", nullptr);
    return w->dialog && IsWindowVisible(w->dialog);
  });
  Sleep(300);
  w->dialogShown = IsWindowVisible(w->dialog);
  w->mainDisabled = !IsWindowEnabled(w->main);
  PostMessageW(w->dialog, WM_CLOSE, 0, 0);
  return 0;
}

void TestModal(MainForm& f) {
  g_section = "modal";
  Dialog d;
  d.owner = &f;
  ui::Timer t(f);
  t.interval = 25;
  int ticks = 0;
  t.onTimer = [&] { ++ticks; };
  t.SetEnabled(true);
  Watch w;
  w.main = H(f);
  // The watcher finds the dialog's window by its class once it is made.
  HANDLE th = CreateThread(nullptr, 0, CloseDialogLater, &w, 0, nullptr);
  d.ShowModal();
  WaitForSingleObject(th, 10000);
  CloseHandle(th);
  CHECK(w.dialog != nullptr);
  CHECK(w.dialog == H(d));
  t.SetEnabled(false);
  CHECK(w.dialogShown);
  CHECK(w.mainDisabled);
  CHECK_EQ(d.closes, 1);
  CHECK(!d.Visible());
  CHECK(!IsWindowVisible(w.dialog));
  CHECK(IsWindowEnabled(H(f)));
  CHECK(ticks >= 5);
  LONG style = GetWindowLongW(w.dialog, GWL_STYLE), ex = GetWindowLongW(w.dialog, GWL_EXSTYLE);
  CHECK(!(style & WS_SYSMENU));
  CHECK(ex & WS_EX_DLGMODALFRAME);
  CHECK(GetClassLongW(w.dialog, GCL_STYLE) & CS_NOCLOSE);
  CHECK(GetWindow(w.dialog, GW_OWNER) == H(f));
  // Centred over its owner.
  RECT dr, fr;
  GetWindowRect(w.dialog, &dr);
  GetWindowRect(H(f), &fr);
  CHECK(std::abs((dr.left + dr.right) - (fr.left + fr.right)) <= 2);
  CHECK(std::abs((dr.top + dr.bottom) - (fr.top + fr.bottom)) <= 2);

  // The program disables the main window while the dialog is up; closing the
  // dialog gives the input back all the same.
  RunSteps(d, {[&] { f.SetEnabled(false); CHECK(!IsWindowEnabled(H(f))); }});
  CHECK(IsWindowEnabled(H(f)));
  f.SetEnabled(true);
}

// The wait pointer shows at once, holds while nested guards end and while the
// form is asked which pointer to show, and the one before comes back however
// the guard ends.
void TestWaitCursor(MainForm& f) {
  g_section = "wait pointer";
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const LPARAM overClient = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  SetCursor(arrow);
  {
    ui::WaitCursor busy;
    CHECK(GetCursor() == wait);
    { ui::WaitCursor inner; }
    CHECK(GetCursor() == wait);
    SetCursor(arrow);
    CHECK_EQ(
        static_cast<long long>(SendMessageW(H(f), WM_SETCURSOR, reinterpret_cast<WPARAM>(H(f)), overClient)),
        static_cast<long long>(TRUE));
    CHECK(GetCursor() == wait);
  }
  CHECK(GetCursor() == arrow);
  try {
    ui::WaitCursor busy;
    throw std::runtime_error("failed");
  } catch (const std::exception&) {
  }
  CHECK(GetCursor() == arrow);
  // Without a guard the form leaves the pointer to the system.
  SendMessageW(H(f), WM_SETCURSOR, reinterpret_cast<WPARAM>(H(f)), overClient);
  CHECK(GetCursor() != wait);
}

// A stream to a listener of this test on 127.0.0.1, found by the name
// "localhost" (the lookup runs on a thread of its own): what each side sends
// arrives, and Readable tells, without waiting, when there is something.
void TestNet() {
  g_section = "net";
  WSADATA wsa;
  CHECK_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  CHECK(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0);
  const int port = ntohs(a.sin_port);

  net::TcpStream s;
  try {
    s.Connect("localhost", port, 5000);
  } catch (const std::exception& e) {
    Fail(std::string("Connect: ") + e.what(), __LINE__);
  }
  CHECK(s.IsOpen());
  SOCKET peer = accept(listener, nullptr, nullptr);
  CHECK(peer != INVALID_SOCKET);
  CHECK(!s.Readable());
  send(peer, "220 ready\r\n", 11, 0);
  CHECK(WaitFor([&] { return s.Readable(); }));
  CHECK_EQ(s.Receive(100, 1000), std::string("220 ready\r\n"));
  CHECK(!s.Readable());
  CHECK_EQ(static_cast<long long>(s.Send("QUIT\r\n", 1000)), 6LL);
  char got[16] = {};
  CHECK_EQ(recv(peer, got, sizeof got, 0), 6);
  CHECK_EQ(std::string(got), std::string("QUIT\r\n"));
  closesocket(peer);
  CHECK(WaitFor([&] { return s.Readable(); }));  // the end of the stream is there to be read
  CHECK_EQ(s.Receive(100, 1000), std::string());
  s.Close();
  closesocket(listener);
}

DWORD WINAPI CloseMainLater(void* p) {
  Sleep(500);
  PostMessageW(static_cast<HWND>(p), WM_CLOSE, 0, 0);
  return 0;
}

// A close the program refuses, and the end of the user's session.
void TestCloseQueryAndEndSession(MainForm& f) {
  g_section = "close query";
  int queries = 0, closes = 0, ends = 0;
  f.onCloseQuery = [&] {
    ++queries;
    return false;
  };
  f.onClose = [&] { ++closes; };
  f.onEndSession = [&] { ++ends; };
  f.Show();
  HWND app = GetWindow(H(f), GW_OWNER);
  CHECK(app != nullptr);
  SendMessageW(H(f), WM_CLOSE, 0, 0);  // the title-bar button, Alt+F4
  PostMessageW(app, WM_CLOSE, 0, 0);   // the taskbar
  Pump(300);
  CHECK_EQ(queries, 2);
  CHECK_EQ(closes, 0);
  CHECK(f.Visible());
  CHECK(IsWindowVisible(H(f)));
  CHECK(!ui::app::Terminated());

  CHECK_EQ(SendMessageW(app, WM_QUERYENDSESSION, 0, 0), static_cast<LRESULT>(TRUE));
  SendMessageW(app, WM_ENDSESSION, FALSE, 0);  // the log-off was called off
  CHECK_EQ(ends, 0);
  SendMessageW(app, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  CHECK_EQ(ends, 1);
  CHECK_EQ(closes, 0);

  f.onCloseQuery = nullptr;
  f.onEndSession = nullptr;
}

void TestRunAndClose(MainForm& f) {
  g_section = "run";
  int closes = 0;
  f.onClose = [&] { ++closes; };
  f.Hide();
  // Idle jobs wait for the main window to be shown and painted, and run once, in order.
  std::vector<std::string> idle;
  ui::app::WhenIdle([&] {
    idle.push_back(IsWindowVisible(H(f)) ? "shown" : "hidden");
    idle.push_back(GetUpdateRect(H(f), nullptr, FALSE) ? "unpainted" : "painted");
  });
  ui::app::WhenIdle([&] { idle.push_back("second"); });
  CHECK(idle.empty());
  HANDLE th = CreateThread(nullptr, 0, CloseMainLater, H(f), 0, nullptr);
  DWORD t0 = GetTickCount();
  ui::app::Run();  // shows the main window; its close ends the loop
  WaitForSingleObject(th, 10000);
  CloseHandle(th);
  CHECK(GetTickCount() - t0 < 8000);
  CHECK((idle == std::vector<std::string>{"shown", "painted", "second"}));
  CHECK_EQ(closes, 1);
  CHECK(ui::app::Terminated());
  CHECK(!f.Visible());
  t0 = GetTickCount();
  ui::app::Run();  // the end was requested: returns at once
  CHECK(GetTickCount() - t0 < 1000);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 3 && std::wcscmp(argv[1], L"sleep") == 0) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (argc >= 3 && std::wcscmp(argv[1], L"take-mutex") == 0)
    return instance::TakeMutex(Narrow(argv[2])) ? 0 : 3;
  if (argc < 2) return 2;
  g_out = _wfopen(argv[1], L"w");
  if (!g_out) return 2;
  g_exe = Narrow(argv[0]);
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  g_work = Narrow(tmp) + "nelvora-backend-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryW(Widen(g_work).c_str(), nullptr);

  InitCommonControls();
  ui::app::Initialize();
  ui::app::SetTitle("Nelvora-test");

  TestFiles();
  TestProcesses();
  TestSingleCopy();
  TestCodePages();
  TestNet();
  TestWorkers();
  {
    MainForm f;
    TestForm(f);
    TestWaitCursor(f);
    TestLabelWidths(f);
    TestButtons(f);
    TestListView(f);
    TestMemo(f);
    TestMessageBoxes(f);
    TestModal(f);
    TestCloseQueryAndEndSession(f);
    TestRunAndClose(f);
  }
  if (g_failures) std::fprintf(g_out, "FAIL %d\n", g_failures);
  else std::fprintf(g_out, "PASS\n");
  std::fclose(g_out);
  return g_failures ? 1 : 0;
}
