// Forms on the Windows API: their windows (made when first shown), the
// window procedure that passes what happens on to the controls' peers,
// modal showing and the wait pointer.
#include "platform/win32/ui_win32.h"

#include <algorithm>

#include "platform/win32/wide.h"

namespace ui {
namespace detail {
namespace {

std::vector<Form*> g_forms;  // forms with a window or a timer
std::vector<Form*> g_modal;  // forms shown modally, innermost last
int g_waitCursors = 0;       // live WaitCursor guards
HCURSOR g_cursorBefore = nullptr;

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l);

// Controls in tab order, which is also their stacking order: siblings by
// tabOrder, and a group box's controls just before the group box, so that they
// lie above it.
void TabSequence(Form& f, Control* parent, std::vector<Control*>& out) {
  std::vector<Control*> siblings;
  for (Control* c : f.controls)
    if (c->parent == parent) siblings.push_back(c);
  std::stable_sort(siblings.begin(), siblings.end(),
                   [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
  for (Control* c : siblings) {
    TabSequence(f, c, out);
    out.push_back(c);
  }
}

void RegisterFormClass(const Form& f, const std::wstring& name) {
  WNDCLASSW probe;
  if (GetClassInfoW(Inst(), name.c_str(), &probe)) return;
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS | (f.systemMenu ? 0 : CS_NOCLOSE);
  wc.lpfnWndProc = FormProc;
  wc.hInstance = Inst();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.c_str();
  RegisterClassW(&wc);
}

void PlaceForm(Form& f) {
  HWND h = Hwnd(f);
  RECT wr;
  GetWindowRect(h, &wr);
  int w = wr.right - wr.left, ht = wr.bottom - wr.top;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HWND owner = f.owner ? Hwnd(*f.owner) : nullptr;
  if (f.position == Position::OwnerCenter && owner && IsWindowVisible(owner)) GetWindowRect(owner, &area);
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - ht) / 2;
  x = std::max(0, std::min(x, GetSystemMetrics(SM_CXSCREEN) - w));
  y = std::max(0, std::min(y, GetSystemMetrics(SM_CYSCREEN) - ht));
  SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HeldByModal(HWND h) {
  for (Form* m : g_modal) {
    const auto& held = PeerOf(*m).heldDisabled;
    if (std::find(held.begin(), held.end(), h) != held.end()) return true;
  }
  return false;
}

void ReleaseHeld(Form& f) {
  FormPeer& d = PeerOf(f);
  for (HWND h : d.heldDisabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  d.heldDisabled.clear();
}

// The keyboard focus goes back to where it was when the form was last
// active, else to the first control that takes it.
void RestoreFocus(Form& f) {
  FormPeer& d = PeerOf(f);
  HWND target = d.lastFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target) || !IsWindowEnabled(target))
    target = FirstTabStop(d.hwnd);
  if (target) SetFocus(target);
}

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* f = reinterpret_cast<Form*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!f) return DefWindowProcW(h, msg, w, l);
  switch (msg) {
    case WM_COMMAND:
      if (Control* c = FindControl(*f, reinterpret_cast<HWND>(l))) c->peer->OnCommand(HIWORD(w));
      return 0;
    case WM_NOTIFY: {
      const auto* nh = reinterpret_cast<const NMHDR*>(l);
      if (Control* c = FindControl(*f, nh->hwndFrom)) c->peer->OnNotify(*nh);
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      Control* c = FindControl(*f, d->hwndItem);
      if (c && c->peer->OnDrawItem(*d)) return TRUE;
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
      Control* c = FindControl(*f, reinterpret_cast<HWND>(l));
      if (!c) break;
      uint32_t back = c->peer->Background();
      HDC dc = reinterpret_cast<HDC>(w);
      SetTextColor(dc, ToColorRef(EffectiveFont(*c).color));
      SetBkColor(dc, ToColorRef(back));
      return reinterpret_cast<LRESULT>(BrushFor(back));
    }
    case WM_SETCURSOR:
      // Nothing looks at the queue while the program is busy, but whatever
      // does meanwhile must not put the normal pointer back.
      if (g_waitCursors > 0) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(w), &r, BrushFor(f->color));
      return 1;
    }
    case WM_CLOSE:
      f->Close();
      AfterHandler();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(h, focus)) PeerOf(*f).lastFocus = focus;
        break;
      }
      if (HIWORD(w)) break;  // minimised
      RestoreFocus(*f);
      return 0;
    case WM_SETFOCUS:
      RestoreFocus(*f);
      return 0;
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(l) ? reinterpret_cast<HWND>(w) : nullptr;
      if (!target) {
        HWND focus = GetFocus();
        target = focus && IsChild(h, focus) ? GetNextDlgTabItem(h, focus, w != 0) : FirstTabStop(h);
      }
      if (target) SetFocus(target);
      return 0;
    }
    case DM_GETDEFID:
      for (Control* c : f->controls)
        if (Hwnd(*c) && c->peer->IsDefaultButton()) return MAKELRESULT(ControlId(*c), DC_HASDEFID);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, w, l);
}

}  // namespace

std::vector<Form*>& Forms() { return g_forms; }
std::vector<Form*>& ModalForms() { return g_modal; }

void Remember(Form& f) {
  if (std::find(g_forms.begin(), g_forms.end(), &f) == g_forms.end()) g_forms.push_back(&f);
}

Form* FormOfWindow(HWND h) {
  if (!h) return nullptr;
  for (Form* f : g_forms)
    if (Hwnd(*f) == h) return f;
  return nullptr;
}

FormPeer& PeerOf(Form& f) {
  if (!f.peer) f.peer.reset(new FormPeer(f));
  return *f.peer;
}

HWND FirstTabStop(HWND form) {
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    LONG style = GetWindowLongW(c, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return c;
  }
  return nullptr;
}

void Realize(Form& f) {
  FormPeer& p = PeerOf(f);
  if (p.hwnd) return;
  Remember(f);
  HWND app = AppWindow();
  SetWindowTextW(app, win32::Widen(app::Title()).c_str());
  std::wstring cls = L"T" + win32::Widen(f.name);
  RegisterFormClass(f, cls);
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  DWORD ex = 0;
  if (f.systemMenu) style |= WS_SYSMENU;
  if (f.border == BorderStyle::Dialog) ex |= WS_EX_DLGMODALFRAME;
  RECT r{0, 0, f.clientWidth, f.clientHeight};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  HWND owner = app;
  if (f.owner) {
    Realize(*f.owner);
    owner = Hwnd(*f.owner);
  }
  HWND h = CreateWindowExW(ex, cls.c_str(), win32::Widen(f.Caption()).c_str(), style, 0, 0, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, Inst(), &f);
  if (!h) return;
  p.hwnd = h;
  // The frame may differ from what AdjustWindowRectEx assumed: the client
  // area is what counts.
  RECT cr;
  GetClientRect(h, &cr);
  if (cr.right != f.clientWidth || cr.bottom != f.clientHeight) {
    SetWindowPos(h, nullptr, 0, 0, r.right - r.left + f.clientWidth - cr.right,
                 r.bottom - r.top + f.clientHeight - cr.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (&f == app::MainForm()) {
    SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(AppIcon(32)));
    SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(AppIcon(16)));
  }
  std::vector<Control*> order;
  TabSequence(f, nullptr, order);
  HWND prev = HWND_TOP;
  for (Control* c : order) {
    HWND ch = CreateControl(f, *c);
    if (!ch) continue;
    SetWindowPos(ch, prev, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    prev = ch;
  }
  AddTools(f);
  if (!f.Enabled()) EnableWindow(h, FALSE);
}

// The window that message boxes belong to: the innermost modal form, else the
// active or main form; none while no form is on the screen.
HWND BoxOwner() {
  for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it)
    if (HWND mh = Hwnd(**it); mh && IsWindowVisible(mh)) return mh;
  HWND active = GetActiveWindow();
  if (FormOfWindow(active) && IsWindowVisible(active)) return active;
  Form* m = app::MainForm();
  HWND mh = m ? Hwnd(*m) : nullptr;
  if (mh && IsWindowVisible(mh)) return mh;
  return nullptr;
}

// The form that should have the input when the application is activated.
HWND CurrentForm() {
  for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it)
    if (HWND mh = Hwnd(**it); mh && IsWindowVisible(mh)) return mh;
  Form* m = app::MainForm();
  HWND mh = m ? Hwnd(*m) : nullptr;
  if (mh && IsWindowVisible(mh) && IsWindowEnabled(mh)) return mh;
  return nullptr;
}

}  // namespace detail

using namespace detail;

FormPeer::~FormPeer() {
  if (hwnd) {
    // No more calls into the program from this window.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  for (HIMAGELIST il : imageLists) ImageList_Destroy(il);
}

void PeerDelete::operator()(FormPeer* p) const noexcept { delete p; }

// The pointer changes at once: the busy work that follows reads no messages,
// so no WM_SETCURSOR would come to change it.
WaitCursor::WaitCursor() {
  if (g_waitCursors++ == 0) g_cursorBefore = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

WaitCursor::~WaitCursor() {
  if (--g_waitCursors > 0) return;
  SetCursor(g_cursorBefore ? g_cursorBefore : LoadCursorW(nullptr, IDC_ARROW));
  g_cursorBefore = nullptr;
}

void Form::Changed(Prop what) {
  HWND h = Hwnd(*this);
  if (!h) return;
  if (what == Prop::Caption) {
    SetWindowTextW(h, win32::Widen(caption_).c_str());
  } else if (what == Prop::Enabled) {
    // A window held disabled by a modal form gets its input back when that
    // form closes, whatever the program says meanwhile.
    if (!HeldByModal(h)) EnableWindow(h, enabled_);
  }
}

// The window goes with the peer, right after this.
Form::~Form() {
  if (app::MainForm() == this) app::SetMainForm(nullptr);
  g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), this), g_modal.end());
  g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end());
}

void Form::Show() {
  Realize(*this);
  HWND h = Hwnd(*this);
  visible_ = true;
  if (!h) return;
  PlaceForm(*this);
  if (this == app::MainForm()) {
    SetWindowTextW(AppWindow(), win32::Widen(app::Title()).c_str());
    ShowWindow(AppWindow(), SW_SHOWNOACTIVATE);
  }
  ShowWindow(h, SW_SHOW);
  SetForegroundWindow(h);
  UpdateWindow(h);
}

void Form::Hide() {
  HWND h = Hwnd(*this);
  HWND back = nullptr;
  if (modal_) {
    // The windows a modal form disabled take the input back before it goes,
    // so that the system does not hand the activation to another program.
    back = PeerOf(*this).activeBefore;
    ReleaseHeld(*this);
    Wake();
  }
  visible_ = false;
  if (!h) return;
  bool wasActive = GetActiveWindow() == h;
  ShowWindow(h, SW_HIDE);
  if (wasActive) {
    if (!back || !IsWindow(back) || !IsWindowVisible(back) || !IsWindowEnabled(back)) back = CurrentForm();
    if (back) SetActiveWindow(back);
  }
}

void Form::ShowModal() {
  Realize(*this);
  FormPeer& d = PeerOf(*this);
  d.activeBefore = GetActiveWindow();
  d.heldDisabled.clear();
  std::vector<HWND> others;
  for (Form* f : g_forms)
    if (HWND fh = Hwnd(*f); f != this && fh) others.push_back(fh);
  if (HWND app = ExistingAppWindow()) others.push_back(app);
  for (HWND o : others) {
    if (IsWindowVisible(o) && IsWindowEnabled(o)) {
      EnableWindow(o, FALSE);
      d.heldDisabled.push_back(o);
    }
  }
  modal_ = true;
  g_modal.push_back(this);
  Show();
  RunLoop([this] { return !visible_; });
  if (visible_) Hide();
  ReleaseHeld(*this);
  g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), this), g_modal.end());
  modal_ = false;
}

}  // namespace ui
