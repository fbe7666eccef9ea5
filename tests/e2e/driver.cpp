// e2e-driver.exe: looks at and acts on the windows of another process, one
// command per run, for the end-to-end tests under Wine.
//
//   e2e-driver.exe --out RESULT.json COMMAND [options]
//
// The result is written as one UTF-8 JSON object to RESULT.json (not to the
// standard output: Wine's helper processes may keep a pipe open long after we
// have ended). It always has "ok" (true/false) and, on failure, "error".
// Exit code: 0 ok, 1 the command failed (not found, timed out, ...), 2 bad usage.
//
// Commands (window filters: --hwnd H | --caption TEXT | --caption-part TEXT,
// --class NAME, --pid WINPID, --exe NAME.exe, --hidden to include hidden windows;
// --timeout MS waits until a match exists):
//   info                                 temp path, code pages, OS version, cwd, system folder
//   processes                            all processes: pid, parent, exe
//   windows [filters]                    top-level windows matching the filters
//   wait-window [filters]                first matching window, dumped with its controls
//   dump [filters]                       the same, default timeout 0
//   wait-gone --hwnd H [--or-hidden]     waits until the window is destroyed (or hidden)
//   wait-exit --pid WINPID | --exe NAME  waits until the process has ended; its exit code
//   lv-items [filters] [--id ID]         items of the window's SysListView32
//   click [filters] --id ID | --text T [--method post|send|mouse|command] [--force]
//   lv-check [filters] [--id ID] --item N [--state on|off|toggle] [--method mouse|message]
//   lv-select [filters] [--id ID] --item N [--method mouse|message]
//   key [filters] --vk CODE [--method post|input]
//   close [filters]                      posts WM_CLOSE
//   set-foreground [filters]
//   text-ink [filters] --id ID [--face F] [--points P]
//                                        the control's text drawn whole, as a static
//                                        control draws it, in the font given (the
//                                        program's form font by default): its ink
//                                        width and pixels, and the ink the control
//                                        shows on the screen
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace {

// ---- text and JSON ---------------------------------------------------------

std::string Utf8(const std::wstring& w) { return win32::Narrow(w); }

std::string Quote(const std::wstring& w) {
  std::string s = Utf8(w), q = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        q += "\\\"";
        break;
      case '\\':
        q += "\\\\";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\r':
        q += "\\r";
        break;
      case '\t':
        q += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          q += buf;
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  return q + "\"";
}

// A JSON object built member by member; values are JSON texts.
class Obj {
 public:
  Obj& Set(const std::string& key, const std::string& jsonValue) {
    if (!body_.empty()) body_ += ",";
    body_ += "\"" + key + "\":" + jsonValue;
    return *this;
  }
  Obj& Str(const std::string& key, const std::wstring& v) { return Set(key, Quote(v)); }
  Obj& Int(const std::string& key, long long v) { return Set(key, std::to_string(v)); }
  Obj& Bool(const std::string& key, bool v) { return Set(key, v ? "true" : "false"); }
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

std::string Array(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s + "]";
}

std::string RectJson(const RECT& r) {
  return Obj().Int("x", r.left).Int("y", r.top).Int("w", r.right - r.left).Int("h", r.bottom - r.top).Text();
}

std::wstring Hex(unsigned long long v) {
  wchar_t buf[32];
  std::swprintf(buf, 32, L"0x%llx", v);
  return buf;
}

long long HandleNum(HWND h) { return static_cast<long long>(reinterpret_cast<uintptr_t>(h)); }

// ---- options ---------------------------------------------------------------

struct Failure {
  std::wstring message;
};

class Options {
 public:
  Options(int argc, wchar_t** argv, int first) {
    for (int i = first; i < argc; ++i) {
      std::wstring a = argv[i];
      if (a.rfind(L"--", 0) != 0) throw Failure{L"unexpected argument: " + a};
      std::wstring key = a.substr(2);
      if (IsFlag(key)) {
        values_[key] = L"1";
      } else {
        if (i + 1 >= argc) throw Failure{L"missing value for --" + key};
        values_[key] = argv[++i];
      }
    }
  }
  bool Has(const std::wstring& k) const { return values_.count(k) != 0; }
  std::wstring Get(const std::wstring& k, const std::wstring& def = L"") const {
    auto it = values_.find(k);
    return it == values_.end() ? def : it->second;
  }
  long long Num(const std::wstring& k, long long def) const {
    if (!Has(k)) return def;
    std::wstring v = Get(k);
    wchar_t* end = nullptr;
    long long n = std::wcstoll(v.c_str(), &end, 0);
    if (v.empty() || *end != 0) throw Failure{L"not a number for --" + k + L": " + v};
    return n;
  }

 private:
  static bool IsFlag(const std::wstring& k) { return k == L"hidden" || k == L"force" || k == L"or-hidden"; }
  std::map<std::wstring, std::wstring> values_;
};

// ---- processes -------------------------------------------------------------

struct ProcInfo {
  DWORD pid, parent;
  std::wstring exe;
};

std::vector<ProcInfo> Processes() {
  std::vector<ProcInfo> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
    out.push_back({pe.th32ProcessID, pe.th32ParentProcessID, pe.szExeFile});
  CloseHandle(snap);
  return out;
}

std::wstring ExeOf(DWORD pid) {
  for (const auto& p : Processes())
    if (p.pid == pid) return p.exe;
  return L"";
}

bool SameText(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// ---- windows ---------------------------------------------------------------

std::wstring ClassOf(HWND h) {
  wchar_t buf[256];
  int n = GetClassNameW(h, buf, 256);
  return std::wstring(buf, n > 0 ? n : 0);
}

// The caption of a top-level window: never sends a message, so it also works
// while the window's thread is busy.
std::wstring CaptionOf(HWND h) {
  int n = GetWindowTextLengthW(h);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(h, s.data(), n + 1);
  s.resize(n > 0 ? n : 0);
  return s;
}

// The text of a control: asks the control itself (edit controls keep their
// text where only WM_GETTEXT reaches), with a time-out for a busy owner.
std::wstring TextOf(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 3000, &len)) return CaptionOf(h);
  std::wstring s(len + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(s.data()), SMTO_NORMAL, 3000,
                           &got))
    return CaptionOf(h);
  s.resize(got);
  return s;
}

struct Filter {
  HWND hwnd = nullptr;
  std::wstring caption, captionPart, cls, exe;
  DWORD pid = 0;
  bool hidden = false;

  explicit Filter(const Options& o) {
    hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(o.Num(L"hwnd", 0)));
    caption = o.Get(L"caption");
    captionPart = o.Get(L"caption-part");
    cls = o.Get(L"class");
    exe = o.Get(L"exe");
    pid = static_cast<DWORD>(o.Num(L"pid", 0));
    hidden = o.Has(L"hidden") || hwnd != nullptr;
  }
  bool Matches(HWND h, const std::vector<ProcInfo>& procs) const {
    if (hwnd && h != hwnd) return false;
    if (!hidden && !IsWindowVisible(h)) return false;
    if (o_has(caption) && CaptionOf(h) != caption) return false;
    if (o_has(captionPart) && CaptionOf(h).find(captionPart) == std::wstring::npos) return false;
    if (o_has(cls) && !SameText(ClassOf(h), cls)) return false;
    DWORD p = 0;
    GetWindowThreadProcessId(h, &p);
    if (pid && p != pid) return false;
    if (o_has(exe)) {
      bool found = false;
      for (const auto& pi : procs)
        if (pi.pid == p && SameText(pi.exe, exe)) found = true;
      if (!found) return false;
    }
    return true;
  }
  static bool o_has(const std::wstring& s) { return !s.empty(); }
};

std::vector<HWND> TopLevel() {
  std::vector<HWND> all;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> FindWindows(const Filter& f) {
  std::vector<HWND> out;
  if (f.hwnd) {
    if (IsWindow(f.hwnd) && f.Matches(f.hwnd, Processes())) out.push_back(f.hwnd);
    return out;
  }
  auto procs = Processes();
  for (HWND h : TopLevel())
    if (f.Matches(h, procs)) out.push_back(h);
  return out;
}

// Milliseconds since 1970 by the system clock, which Wine takes from the
// host's: comparable with times taken on the Linux side.
long long NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  return static_cast<long long>((t.QuadPart - 116444736000000000ULL) / 10000ULL);
}

// When WaitWindow last found its window (NowMs).
long long g_foundAt = 0;

// Waits up to timeoutMs for a window that matches; throws when none comes.
HWND WaitWindow(const Filter& f, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    auto found = FindWindows(f);
    if (!found.empty()) {
      g_foundAt = NowMs();
      return found.front();
    }
    if (GetTickCount() - start >= timeoutMs) throw Failure{L"no such window"};
    Sleep(25);
  }
}

std::vector<HWND> Descendants(HWND top) {
  std::vector<HWND> all;
  EnumChildWindows(
      top,
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

RECT ScreenRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// A rectangle relative to the top-level window's client area.
RECT ClientRelative(HWND top, RECT r) {
  POINT o{0, 0};
  ClientToScreen(top, &o);
  OffsetRect(&r, -o.x, -o.y);
  return r;
}

const wchar_t* ButtonKind(LONG style) {
  switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
      return L"push";
    case BS_DEFPUSHBUTTON:
      return L"defpush";
    case BS_CHECKBOX:
      return L"checkbox";
    case BS_AUTOCHECKBOX:
      return L"autocheckbox";
    case BS_RADIOBUTTON:
      return L"radio";
    case BS_3STATE:
      return L"3state";
    case BS_AUTO3STATE:
      return L"auto3state";
    case BS_GROUPBOX:
      return L"groupbox";
    case BS_USERBUTTON:
      return L"user";
    case BS_AUTORADIOBUTTON:
      return L"autoradio";
    case BS_OWNERDRAW:
      return L"ownerdraw";
    default:
      return L"other";
  }
}

// ---- list views in another process -----------------------------------------

// A block of memory in the list view's process, for the structures that the
// LVM_* messages read and write through their pointer argument.
class Remote {
 public:
  explicit Remote(HWND wnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    proc_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                        FALSE, pid);
    if (!proc_) throw Failure{L"cannot open the list view's process"};
    mem_ =
        static_cast<char*>(VirtualAllocEx(proc_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!mem_) {
      CloseHandle(proc_);
      throw Failure{L"cannot allocate memory in the list view's process"};
    }
  }
  ~Remote() {
    VirtualFreeEx(proc_, mem_, 0, MEM_RELEASE);
    CloseHandle(proc_);
  }
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;

  char* At(size_t offset) const { return mem_ + offset; }
  void Write(size_t offset, const void* data, size_t n) {
    SIZE_T done = 0;
    if (!WriteProcessMemory(proc_, mem_ + offset, data, n, &done) || done != n)
      throw Failure{L"WriteProcessMemory failed"};
  }
  void Read(size_t offset, void* data, size_t n) {
    SIZE_T done = 0;
    if (!ReadProcessMemory(proc_, mem_ + offset, data, n, &done) || done != n)
      throw Failure{L"ReadProcessMemory failed"};
  }
  static constexpr size_t kSize = 16384;
  static constexpr size_t kText = 1024;  // offset of the text buffer
  static constexpr size_t kTextChars = 4096;

 private:
  HANDLE proc_ = nullptr;
  char* mem_ = nullptr;
};

// Time-outs, not SMTO_ABORTIFHUNG: Wine calls a thread hung after five
// seconds without a look at its queue, which the program's start-up wait
// takes, and would then refuse the message at once.
LRESULT Send(HWND h, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(h, msg, w, l, SMTO_NORMAL, 5000, &r)) throw Failure{L"the window did not answer"};
  return static_cast<LRESULT>(r);
}

struct LvItem {
  std::wstring text;
  int image = -1;
  UINT state = 0;
  RECT bounds{}, icon{}, label{};
};

RECT ItemRect(HWND lv, Remote& rm, int i, int code) {
  RECT r{};
  r.left = code;
  rm.Write(0, &r, sizeof r);
  if (!Send(lv, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(rm.At(0)))) return RECT{};
  rm.Read(0, &r, sizeof r);
  return r;
}

std::vector<LvItem> ListItems(HWND lv) {
  Remote rm(lv);
  int count = static_cast<int>(Send(lv, LVM_GETITEMCOUNT, 0, 0));
  std::vector<LvItem> items;
  for (int i = 0; i < count; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
    it.iItem = i;
    it.stateMask = LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED;
    it.pszText = reinterpret_cast<LPWSTR>(rm.At(Remote::kText));
    it.cchTextMax = Remote::kTextChars;
    wchar_t zero = 0;
    rm.Write(Remote::kText, &zero, sizeof zero);
    rm.Write(0, &it, sizeof it);
    if (!Send(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(rm.At(0)))) throw Failure{L"LVM_GETITEMW failed"};
    rm.Read(0, &it, sizeof it);
    std::vector<wchar_t> text(Remote::kTextChars);
    rm.Read(Remote::kText, text.data(), text.size() * sizeof(wchar_t));
    text.back() = 0;
    LvItem item;
    // The list may answer with a pointer of its own instead of filling our buffer.
    if (it.pszText == reinterpret_cast<LPWSTR>(rm.At(Remote::kText))) item.text = text.data();
    item.image = it.iImage;
    item.state = it.state;
    item.bounds = ItemRect(lv, rm, i, LVIR_BOUNDS);
    item.icon = ItemRect(lv, rm, i, LVIR_ICON);
    item.label = ItemRect(lv, rm, i, LVIR_LABEL);
    items.push_back(item);
  }
  return items;
}

std::string ItemsJson(HWND lv) {
  std::vector<std::string> out;
  int index = 0;
  for (const auto& it : ListItems(lv)) {
    UINT stateImage = (it.state & LVIS_STATEIMAGEMASK) >> 12;
    out.push_back(Obj()
                      .Int("index", index++)
                      .Str("text", it.text)
                      .Int("image", it.image)
                      .Int("state_image", stateImage)
                      .Bool("checked", stateImage == 2)
                      .Bool("selected", (it.state & LVIS_SELECTED) != 0)
                      .Bool("focused", (it.state & LVIS_FOCUSED) != 0)
                      .Set("bounds", RectJson(it.bounds))
                      .Set("icon", RectJson(it.icon))
                      .Set("label", RectJson(it.label))
                      .Text());
  }
  return Array(out);
}

// ---- dumps -------------------------------------------------------------------

std::string ControlJson(HWND top, HWND h) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  std::wstring cls = ClassOf(h);
  HWND parent = GetParent(h);
  Obj o;
  o.Int("hwnd", HandleNum(h))
      .Int("parent", parent == top ? 0 : HandleNum(parent))
      .Int("id", GetDlgCtrlID(h))
      .Str("class", cls)
      .Str("text", TextOf(h))
      .Bool("visible", IsWindowVisible(h))
      .Bool("enabled", IsWindowEnabled(h))
      .Str("style", Hex(static_cast<DWORD>(style)))
      .Str("exstyle", Hex(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE))))
      .Set("rect", RectJson(ScreenRect(h)))
      .Set("pos", RectJson(ClientRelative(top, ScreenRect(h))));
  if (SameText(cls, L"Button")) {
    o.Str("button_kind", ButtonKind(style)).Bool("default", (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    o.Int("check", Send(h, BM_GETCHECK, 0, 0));
  }
  if (SameText(cls, L"Static")) o.Bool("icon", (style & SS_TYPEMASK) == SS_ICON);
  if (SameText(cls, WC_LISTVIEWW)) {
    o.Str("lv_exstyle", Hex(static_cast<DWORD>(Send(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0))));
    o.Set("items", ItemsJson(h));
  }
  return o.Text();
}

std::string WindowJson(HWND h, bool withChildren) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(h, &pid);
  RECT client{};
  GetClientRect(h, &client);
  Obj o;
  o.Int("hwnd", HandleNum(h))
      .Int("pid", pid)
      .Str("exe", ExeOf(pid))
      .Str("class", ClassOf(h))
      .Str("caption", CaptionOf(h))
      .Bool("visible", IsWindowVisible(h))
      .Bool("enabled", IsWindowEnabled(h))
      .Str("style", Hex(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE))))
      .Str("exstyle", Hex(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE))))
      .Int("owner", HandleNum(GetWindow(h, GW_OWNER)))
      .Set("rect", RectJson(ScreenRect(h)))
      .Set("client", RectJson(client));
  if (withChildren) {
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    if (GetGUIThreadInfo(tid, &gti)) {
      o.Int("focus", HandleNum(gti.hwndFocus)).Int("active", HandleNum(gti.hwndActive));
    }
    o.Int("foreground", HandleNum(GetForegroundWindow()));
    std::vector<std::string> children;
    for (HWND c : Descendants(h)) children.push_back(ControlJson(h, c));
    o.Set("controls", Array(children));
  }
  return o.Text();
}

// ---- finding controls ------------------------------------------------------

std::wstring WithoutAmpersands(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// A control of the window by id, by its text (with or without '&') or, for
// the list view, by class when no id is given.
HWND FindControl(HWND top, const Options& o, const wchar_t* wantClass = nullptr) {
  for (HWND c : Descendants(top)) {
    if (wantClass && !SameText(ClassOf(c), wantClass)) continue;
    if (o.Has(L"id") && GetDlgCtrlID(c) != o.Num(L"id", 0)) continue;
    if (o.Has(L"text")) {
      std::wstring t = TextOf(c), want = o.Get(L"text");
      if (t != want && WithoutAmpersands(t) != want) continue;
    }
    if (!wantClass && !o.Has(L"id") && !o.Has(L"text")) throw Failure{L"give --id or --text"};
    return c;
  }
  throw Failure{L"no such control"};
}

POINT Center(HWND h) {
  RECT r = ScreenRect(h);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Every event carries the position: under Wine's virtual desktop a button
// event after SetCursorPos still lands where the pointer was before.
void MouseEvent(POINT screen, DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  in.mi.dx = static_cast<LONG>((screen.x * 65536LL + w / 2) / w);
  in.mi.dy = static_cast<LONG>((screen.y * 65536LL + h / 2) / h);
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof(INPUT));
}

void MouseClickAt(POINT screen) {
  MouseEvent(screen, 0);
  Sleep(50);
  MouseEvent(screen, MOUSEEVENTF_LEFTDOWN);
  Sleep(50);
  MouseEvent(screen, MOUSEEVENTF_LEFTUP);
  Sleep(100);
}

// ---- commands ----------------------------------------------------------------

DWORD Timeout(const Options& o, DWORD def) { return static_cast<DWORD>(o.Num(L"timeout", def)); }

Obj CmdInfo() {
  wchar_t buf[MAX_PATH * 2];
  Obj o;
  DWORD n = GetTempPathW(MAX_PATH * 2, buf);
  o.Str("temp", std::wstring(buf, n));
  n = GetCurrentDirectoryW(MAX_PATH * 2, buf);
  o.Str("cwd", std::wstring(buf, n));
  n = GetWindowsDirectoryW(buf, MAX_PATH * 2);
  o.Str("windows", std::wstring(buf, n));
  n = GetSystemDirectoryW(buf, MAX_PATH * 2);
  o.Str("system", std::wstring(buf, n));
  DWORD len = MAX_PATH;
  if (GetUserNameW(buf, &len)) o.Str("user", buf);
  o.Int("oemcp", GetOEMCP()).Int("acp", GetACP());
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExW(&v)) o.Int("os_major", v.dwMajorVersion).Int("os_minor", v.dwMinorVersion);
  return o;
}

Obj CmdProcesses() {
  std::vector<std::string> list;
  for (const auto& p : Processes())
    list.push_back(Obj().Int("pid", p.pid).Int("parent", p.parent).Str("exe", p.exe).Text());
  return Obj().Set("processes", Array(list));
}

Obj CmdWindows(const Options& o) {
  Filter f(o);
  std::vector<std::string> list;
  for (HWND h : FindWindows(f)) list.push_back(WindowJson(h, false));
  return Obj().Set("windows", Array(list));
}

Obj CmdDump(const Options& o, DWORD defTimeout) {
  HWND h = WaitWindow(Filter(o), Timeout(o, defTimeout));
  return Obj().Int("found_ms", g_foundAt).Set("window", WindowJson(h, true));
}

Obj CmdWaitGone(const Options& o) {
  HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(o.Num(L"hwnd", 0)));
  if (!h) throw Failure{L"give --hwnd"};
  DWORD start = GetTickCount(), limit = Timeout(o, 10000);
  while (IsWindow(h) && !(o.Has(L"or-hidden") && !IsWindowVisible(h))) {
    if (GetTickCount() - start >= limit) throw Failure{L"the window is still there"};
    Sleep(100);
  }
  return Obj().Bool("exists", IsWindow(h));
}

Obj CmdWaitExit(const Options& o) {
  DWORD pid = static_cast<DWORD>(o.Num(L"pid", 0));
  if (!pid && o.Has(L"exe")) {
    for (const auto& p : Processes())
      if (SameText(p.exe, o.Get(L"exe"))) pid = p.pid;
    if (!pid) return Obj().Bool("running", false);
  }
  if (!pid) throw Failure{L"give --pid or --exe"};
  HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!p) return Obj().Bool("running", false);
  DWORD w = WaitForSingleObject(p, Timeout(o, 10000));
  DWORD code = 0;
  GetExitCodeProcess(p, &code);
  CloseHandle(p);
  if (w != WAIT_OBJECT_0) throw Failure{L"the process is still running"};
  return Obj().Bool("running", false).Int("exit_code", code);
}

Obj CmdLvItems(const Options& o) {
  HWND top = WaitWindow(Filter(o), Timeout(o, 0));
  HWND lv = FindControl(top, o, WC_LISTVIEWW);
  return Obj().Int("hwnd", HandleNum(lv)).Set("items", ItemsJson(lv));
}

void RequireUsable(HWND c, const Options& o) {
  if (o.Has(L"force")) return;
  if (!IsWindowVisible(c)) throw Failure{L"the control is hidden"};
  if (!IsWindowEnabled(c)) throw Failure{L"the control is disabled"};
}

Obj CmdClick(const Options& o) {
  HWND top = WaitWindow(Filter(o), Timeout(o, 0));
  HWND c = FindControl(top, o);
  RequireUsable(c, o);
  std::wstring method = o.Get(L"method", L"post");
  if (method == L"post") {
    PostMessageW(c, BM_CLICK, 0, 0);
  } else if (method == L"send") {
    // Returns when the click's handler has returned, unless it shows a modal window.
    DWORD_PTR r = 0;
    SendMessageTimeoutW(c, BM_CLICK, 0, 0, SMTO_NORMAL, 1000, &r);
  } else if (method == L"command") {
    PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED),
                 reinterpret_cast<LPARAM>(c));
  } else if (method == L"mouse") {
    MouseClickAt(Center(c));
  } else {
    throw Failure{L"unknown --method " + method};
  }
  return Obj().Int("hwnd", HandleNum(c)).Str("text", TextOf(c));
}

int ItemIndex(const Options& o, HWND lv) {
  if (!o.Has(L"item")) throw Failure{L"give --item"};
  int i = static_cast<int>(o.Num(L"item", 0));
  int count = static_cast<int>(Send(lv, LVM_GETITEMCOUNT, 0, 0));
  if (i < 0 || i >= count)
    throw Failure{L"no item " + std::to_wstring(i) + L" (" + std::to_wstring(count) + L" items)"};
  return i;
}

void SetItemState(HWND lv, int i, UINT state, UINT mask) {
  Remote rm(lv);
  LVITEMW it{};
  it.state = state;
  it.stateMask = mask;
  rm.Write(0, &it, sizeof it);
  if (!Send(lv, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(rm.At(0))))
    throw Failure{L"LVM_SETITEMSTATE failed"};
}

// A point on the item's check box, in the list's client coordinates, found
// by asking the list which part of the item lies under each point.
POINT CheckBoxPoint(HWND lv, int i) {
  Remote rm(lv);
  RECT b = ItemRect(lv, rm, i, LVIR_BOUNDS);
  for (int y = b.top; y < b.bottom; y += 2) {
    for (int x = b.left; x < b.right; x += 2) {
      LVHITTESTINFO ht{};
      ht.pt = POINT{x, y};
      rm.Write(0, &ht, sizeof ht);
      int hit = static_cast<int>(Send(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(rm.At(0))));
      rm.Read(0, &ht, sizeof ht);
      if (hit == i && (ht.flags & LVHT_ONITEMSTATEICON)) {
        // Aim at the middle of the run of check-box points on this row.
        int x2 = x;
        for (int xx = x + 1; xx < b.right; ++xx) {
          LVHITTESTINFO h2{};
          h2.pt = POINT{xx, y};
          rm.Write(0, &h2, sizeof h2);
          int hit2 = static_cast<int>(Send(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(rm.At(0))));
          rm.Read(0, &h2, sizeof h2);
          if (hit2 != i || !(h2.flags & LVHT_ONITEMSTATEICON)) break;
          x2 = xx;
        }
        return POINT{(x + x2) / 2, y + 2 < b.bottom ? y + 2 : y};
      }
    }
  }
  throw Failure{L"the item has no check box on screen"};
}

bool IsChecked(HWND lv, int i) {
  auto items = ListItems(lv);
  return ((items.at(static_cast<size_t>(i)).state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

Obj CmdLvCheck(const Options& o) {
  HWND top = WaitWindow(Filter(o), Timeout(o, 0));
  HWND lv = FindControl(top, o, WC_LISTVIEWW);
  int i = ItemIndex(o, lv);
  RequireUsable(lv, o);
  bool was = IsChecked(lv, i);
  std::wstring want = o.Get(L"state", L"toggle");
  bool target = want == L"on" ? true : want == L"off" ? false : !was;
  if (want != L"on" && want != L"off" && want != L"toggle") throw Failure{L"--state on|off|toggle"};
  std::wstring method = o.Get(L"method", L"mouse");
  if (target != was) {
    if (method == L"mouse") {
      POINT p = CheckBoxPoint(lv, i);
      ClientToScreen(lv, &p);
      MouseClickAt(p);
    } else if (method == L"message") {
      SetItemState(lv, i, INDEXTOSTATEIMAGEMASK(target ? 2 : 1), LVIS_STATEIMAGEMASK);
    } else {
      throw Failure{L"unknown --method " + method};
    }
  }
  return Obj().Bool("was_checked", was).Bool("checked", IsChecked(lv, i)).Set("items", ItemsJson(lv));
}

Obj CmdLvSelect(const Options& o) {
  HWND top = WaitWindow(Filter(o), Timeout(o, 0));
  HWND lv = FindControl(top, o, WC_LISTVIEWW);
  int i = ItemIndex(o, lv);
  RequireUsable(lv, o);
  std::wstring method = o.Get(L"method", L"mouse");
  if (method == L"mouse") {
    Remote rm(lv);
    RECT r = ItemRect(lv, rm, i, LVIR_LABEL);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(lv, &p);
    MouseClickAt(p);
  } else if (method == L"message") {
    SetItemState(lv, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  } else {
    throw Failure{L"unknown --method " + method};
  }
  return Obj().Set("items", ItemsJson(lv));
}

Obj CmdKey(const Options& o) {
  HWND top = WaitWindow(Filter(o), Timeout(o, 0));
  if (!o.Has(L"vk")) throw Failure{L"give --vk"};
  WORD vk = static_cast<WORD>(o.Num(L"vk", 0));
  std::wstring method = o.Get(L"method", L"post");
  DWORD tid = GetWindowThreadProcessId(top, nullptr);
  GUITHREADINFO gti{};
  gti.cbSize = sizeof gti;
  GetGUIThreadInfo(tid, &gti);
  HWND target = gti.hwndFocus ? gti.hwndFocus : top;
  if (method == L"post") {
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
  } else if (method == L"input") {
    SetForegroundWindow(top);
    Sleep(100);
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
  } else {
    throw Failure{L"unknown --method " + method};
  }
  return Obj().Int("target", HandleNum(target));
}

Obj CmdClose(const Options& o) {
  HWND h = WaitWindow(Filter(o), Timeout(o, 0));
  PostMessageW(h, WM_CLOSE, 0, 0);
  return Obj().Int("hwnd", HandleNum(h));
}

Obj CmdSetForeground(const Options& o) {
  HWND h = WaitWindow(Filter(o), Timeout(o, 0));
  return Obj().Bool("done", SetForegroundWindow(h) != 0).Int("foreground", HandleNum(GetForegroundWindow()));
}

// Inked (dark) pixels of a bitmap area: their count and one past the rightmost column.
void CountInk(HDC dc, int x0, int y0, int w, int h, int* pixels, int* right) {
  *pixels = *right = 0;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (GetRValue(GetPixel(dc, x0 + x, y0 + y)) < 128) {
        ++*pixels;
        *right = x + 1;
      }
}

Obj CmdTextInk(const Options& o) {
  HWND top = WaitWindow(Filter(o), Timeout(o, 0));
  if (!o.Has(L"id")) throw Failure{L"give --id"};
  HWND c = FindControl(top, o);
  std::wstring text = TextOf(c), face = o.Get(L"face", L"MS Sans Serif");
  RECT r = ScreenRect(c);
  const int w = r.right - r.left, h = r.bottom - r.top, room = w + 64;
  HDC screen = GetDC(nullptr);
  int shownPixels = 0, shownRight = 0;
  CountInk(screen, r.left, r.top, w, h, &shownPixels, &shownRight);
  int height = -MulDiv(static_cast<int>(o.Num(L"points", 8)), GetDeviceCaps(screen, LOGPIXELSY), 72);
  HFONT font =
      CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, room, h);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT all{0, 0, room, h};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_EXPANDTABS);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &all, DT_LEFT | DT_EXPANDTABS);
  int inkPixels = 0, inkRight = 0;
  CountInk(dc, 0, 0, room, h, &inkPixels, &inkRight);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(font);
  DeleteObject(bmp);
  DeleteDC(dc);
  return Obj()
      .Int("hwnd", HandleNum(c))
      .Str("text", text)
      .Int("width", w)
      .Int("measured", measured.right)
      .Int("ink", inkRight)
      .Int("ink_pixels", inkPixels)
      .Int("shown_pixels", shownPixels);
}

Obj Run(const std::wstring& cmd, const Options& o) {
  if (cmd == L"info") return CmdInfo();
  if (cmd == L"processes") return CmdProcesses();
  if (cmd == L"windows") return CmdWindows(o);
  if (cmd == L"wait-window") return CmdDump(o, 10000);
  if (cmd == L"dump") return CmdDump(o, 0);
  if (cmd == L"wait-gone") return CmdWaitGone(o);
  if (cmd == L"wait-exit") return CmdWaitExit(o);
  if (cmd == L"lv-items") return CmdLvItems(o);
  if (cmd == L"click") return CmdClick(o);
  if (cmd == L"lv-check") return CmdLvCheck(o);
  if (cmd == L"lv-select") return CmdLvSelect(o);
  if (cmd == L"key") return CmdKey(o);
  if (cmd == L"close") return CmdClose(o);
  if (cmd == L"set-foreground") return CmdSetForeground(o);
  if (cmd == L"text-ink") return CmdTextInk(o);
  throw Failure{L"unknown command: " + cmd};
}

bool WriteResult(const std::wstring& path, const std::string& json) {
  std::wstring tmp = path + L".part";
  HANDLE h =
      CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(h, json.data(), static_cast<DWORD>(json.size()), &put, nullptr) && put == json.size();
  CloseHandle(h);
  return ok && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || std::wstring(argv[1]) != L"--out") {
    std::fputs("usage: e2e-driver.exe --out RESULT.json COMMAND [options]\n", stderr);
    return 2;
  }
  std::wstring out = argv[2], cmd = argv[3];
  std::string json;
  int rc = 0;
  try {
    Options o(argc, argv, 4);
    json = Run(cmd, o).Bool("ok", true).Text();
  } catch (const Failure& f) {
    json = Obj().Bool("ok", false).Str("error", f.message).Text();
    rc = 1;
  } catch (const std::exception& e) {
    json =
        Obj().Bool("ok", false).Str("error", std::wstring(e.what(), e.what() + std::strlen(e.what()))).Text();
    rc = 1;
  }
  if (!WriteResult(out, json + "\n")) return 2;
  return rc;
}
