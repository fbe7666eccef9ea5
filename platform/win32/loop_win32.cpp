// The message loop, the application window and the timers it runs.
#include "platform/win32/ui_win32.h"

#include "platform/win32/wide.h"
#include "resources/resource.h"

namespace ui {
namespace detail {
namespace {

const wchar_t kAppClass[] = L"TApplication";
HWND g_appWnd = nullptr;
bool g_terminated = false;
UINT_PTR g_nextTimerId = 1;
// The idle jobs' timer: WM_TIMER comes only once the queue holds nothing
// else, painting included. Far above the ids the form timers take.
const UINT_PTR kIdleTimerId = 0x7FFF0000;
std::vector<Handler> g_idleJobs;

void RunIdleJobs() {
  KillTimer(g_appWnd, kIdleTimerId);
  std::vector<Handler> jobs = std::move(g_idleJobs);
  g_idleJobs.clear();
  for (const Handler& job : jobs) Guard(job);
  AfterHandler();
}

Timer* FindTimer(UINT_PTR id) {
  for (Form* f : Forms())
    for (Timer* t : f->timers)
      if (t->peer && t->peer->id == id) return t;
  return nullptr;
}

LRESULT CALLBACK AppProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_TIMER:
      if (w == kIdleTimerId) {
        RunIdleJobs();
      } else if (Timer* t = FindTimer(w)) {
        t->Tick();
        AfterHandler();
      } else {
        KillTimer(h, w);
      }
      return 0;
    case WM_ACTIVATE:
      // Its taskbar button activates this window: the input goes to the form.
      if (LOWORD(w) != WA_INACTIVE && !HIWORD(w) && CurrentForm()) PostMessageW(h, WM_APP, 0, 0);
      return 0;
    case WM_APP:
      if (HWND target = CurrentForm()) SetActiveWindow(target);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // the program never holds up a log-off or a shutdown
    case WM_ENDSESSION:
      // Sent to every top-level window; this one alone answers for the program.
      if (w) app::EndSession();
      return 0;
    case WM_CLOSE:
      if (Form* m = app::MainForm()) {
        HWND mh = Hwnd(*m);
        if (mh && IsWindowEnabled(mh)) PostMessageW(mh, WM_CLOSE, 0, 0);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, w, l);
}

// Enter presses the focused push button, else the form's default button while
// it is enabled; in a memo it stays with the memo.
bool HandleEnter(Form& f) {
  Control* c = FindControl(f, GetFocus());
  if (c && c->peer->KeepsEnter()) return false;
  ControlPeer* target = c && c->peer->IsButton() ? c->peer.get() : nullptr;
  if (!target) {
    for (Control* x : f.controls) {
      if (x->peer && x->peer->IsDefaultButton()) {
        target = x->peer.get();
        break;
      }
    }
  }
  if (!target) return false;
  HWND bh = target->hwnd;
  if (bh && IsWindowEnabled(bh) && IsWindowVisible(bh)) target->Press();
  return true;
}

void Dispatch(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (Form* f = FormOfWindow(root)) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && HandleEnter(*f)) return;
    if (IsDialogMessageW(root, &msg)) return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

HICON AppIcon(int size) {
  return static_cast<HICON>(
      LoadImageW(Inst(), MAKEINTRESOURCEW(IDI_NELVORA), IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

// The application's own window: hidden behind the forms, it carries the
// taskbar button with the application title, owns the forms that have no
// owner of their own, and runs the timers.
HWND AppWindow() {
  if (g_appWnd) return g_appWnd;
  WNDCLASSW wc{};
  wc.lpfnWndProc = AppProc;
  wc.hInstance = Inst();
  wc.hIcon = AppIcon(32);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kAppClass;
  RegisterClassW(&wc);
  int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
  g_appWnd = CreateWindowExW(0, kAppClass, win32::Widen(app::Title()).c_str(),
                             WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0,
                             nullptr, nullptr, Inst(), nullptr);
  SendMessageW(g_appWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(AppIcon(32)));
  SendMessageW(g_appWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(AppIcon(16)));
  return g_appWnd;
}

HWND ExistingAppWindow() { return g_appWnd; }

void Wake() {
  if (g_appWnd) PostMessageW(g_appWnd, WM_NULL, 0, 0);
}

void AfterHandler() {
  if (app::Terminated()) Wake();
}

void RunLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done() && !app::Terminated()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // A quit request belongs to the outermost loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    Dispatch(msg);
  }
}

}  // namespace detail

using namespace detail;

// ---- Timers ---------------------------------------------------------------------

TimerPeer::~TimerPeer() {
  if (g_appWnd) KillTimer(g_appWnd, id);
}

void PeerDelete::operator()(TimerPeer* p) const noexcept { delete p; }

void Timer::SetEnabled(bool on) {
  enabled_ = on;
  Remember(form);
  HWND w = AppWindow();
  if (!peer) peer.reset(new TimerPeer(g_nextTimerId++));
  if (on && interval > 0) SetTimer(w, peer->id, interval, nullptr);
  else KillTimer(w, peer->id);
}

// ---- The application --------------------------------------------------------------

namespace app {

void Initialize() { AppWindow(); }

void Terminate() { g_terminated = true; }
bool Terminated() { return g_terminated; }

void Run() {
  if (Terminated()) return;
  Form* m = MainForm();
  if (!m) return;
  m->Show();
  RunLoop([] { return false; });
  for (Form* f : Forms())
    if (HWND h = Hwnd(*f)) ShowWindow(h, SW_HIDE);
  if (g_appWnd) ShowWindow(g_appWnd, SW_HIDE);
}

void WhenIdle(Handler job) {
  g_idleJobs.push_back(std::move(job));
  SetTimer(AppWindow(), kIdleTimerId, USER_TIMER_MINIMUM, nullptr);
}

}  // namespace app
}  // namespace ui
