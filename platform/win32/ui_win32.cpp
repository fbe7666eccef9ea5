// Window toolkit on the Windows API.
//
// The controls keep their state in the portable model (platform/ui.cpp); this
// file mirrors it onto windows and turns what the user does back into calls of
// the model's entry points (Button::Click, ListView::Select, Form::Close ...),
// which run the program's handlers under the standard error report.
//
// Forms get their windows late: a form and its handlers are fully set up in
// its constructor (start-up runs there) before anything is shown, so the
// windows are created when a form is first needed and then take over the
// whole state of the model at once.
//
// Control IDs: the control at index i of Form::controls has the ID 100 + i,
// and every control is a direct child of its form's window (a group box's
// controls are placed onto the form, offset by the group box's place).
// platform/ui.h first: <windows.h> defines macros (MB_OK, IDOK, DEFAULT_CHARSET
// ...) that would otherwise rewrite the constants of the same names in it.
#include "platform/codepage.h"
#include "platform/ui.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "platform/win32/wide.h"
#include "resources/resource.h"

namespace ui {
namespace {

constexpr int kFirstControlId = 100;
// What a typed box answers when it is closed by its title-bar button.
constexpr int kBoxClosed = 0x7F01;
const wchar_t kAppClass[] = L"TApplication";
const wchar_t kBoxProp[] = L"Nelvora.MessageBox";
const wchar_t kGroupBoxProp[] = L"Nelvora.GroupBox";

HINSTANCE Inst() { return GetModuleHandleW(nullptr); }
HWND Hwnd(const Control& c) { return static_cast<HWND>(c.handle); }
HWND Hwnd(const Form& f) { return static_cast<HWND>(f.handle); }

// Backend state of a form beyond its window handle.
struct FormData {
  HWND tooltip = nullptr;
  HWND lastFocus = nullptr;
  std::vector<HWND> heldDisabled;  // what a modal showing of this form disabled
  HWND activeBefore = nullptr;     // the window active before that showing
  std::vector<HIMAGELIST> imageLists;
};

HWND g_appWnd = nullptr;
std::vector<Form*> g_forms;  // forms with a window or a timer
std::map<const Form*, FormData> g_data;
std::vector<Form*> g_modal;  // forms shown modally, innermost last
int g_pushing = 0;           // > 0 while the model is being mirrored onto a control
UINT_PTR g_nextTimerId = 1;
int g_waitCursors = 0;  // live WaitCursor guards
HCURSOR g_cursorBefore = nullptr;

void Remember(Form& f) {
  if (std::find(g_forms.begin(), g_forms.end(), &f) == g_forms.end()) g_forms.push_back(&f);
}

Form* FormOfWindow(HWND h) {
  if (!h) return nullptr;
  for (Form* f : g_forms)
    if (Hwnd(*f) == h) return f;
  return nullptr;
}

Control* FindControl(const Form& f, HWND h) {
  if (!h) return nullptr;
  for (Control* c : f.controls)
    if (Hwnd(*c) == h) return c;
  return nullptr;
}

// Ends a blocked GetMessage so that the loops look at their end conditions.
void Wake() {
  if (g_appWnd) PostMessageW(g_appWnd, WM_NULL, 0, 0);
}

void AfterHandler() {
  if (app::Terminated()) Wake();
}

// ---- Colours and fonts --------------------------------------------------

bool IsSystemColor(uint32_t c) { return (c & 0xFF000000u) == 0xFF000000u; }
int SystemIndex(uint32_t c) { return c == 0xFFFFFFFFu ? COLOR_WINDOW : static_cast<int>(c & 0xFFu); }

COLORREF ToColorRef(uint32_t c) {
  return IsSystemColor(c) ? GetSysColor(SystemIndex(c)) : static_cast<COLORREF>(c & 0x00FFFFFFu);
}

HBRUSH BrushFor(uint32_t c) {
  if (IsSystemColor(c)) return GetSysColorBrush(SystemIndex(c));
  static std::map<uint32_t, HBRUSH> brushes;
  HBRUSH& b = brushes[c];
  if (!b) b = CreateSolidBrush(ToColorRef(c));
  return b;
}

HFONT FontHandle(const Font& f) {
  static std::map<std::tuple<std::string, int, bool, int>, HFONT> fonts;
  HFONT& h = fonts[{f.name, f.points, f.bold, f.charset}];
  if (!h) {
    HDC dc = GetDC(nullptr);
    int height = -MulDiv(f.points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(nullptr, dc);
    h = CreateFontW(height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                    static_cast<DWORD>(f.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, win32::Widen(f.name).c_str());
  }
  return h;
}

// The font a control draws with: its own, or the one it takes from its parent.
const Font& EffectiveFont(const Control& c) {
  if (!c.parentFont) return c.font;
  return c.parent ? EffectiveFont(*c.parent) : c.form.font;
}

// ---- Text of memos --------------------------------------------------------

// The UTF-16 text of a memo and, for every UTF-16 unit, the byte offset in the
// UTF-8 text where its character starts (plus one entry for the end). Decoded
// by our own converter rather than by the system so that the offsets and the
// text agree on every Windows version, malformed bytes included.
std::wstring MemoWide(const std::string& s, std::vector<std::size_t>* offsets) {
  std::u16string w = cp::Utf8ToUtf16(s, offsets);
  return std::wstring(w.begin(), w.end());
}

// ---- Tooltips -------------------------------------------------------------

bool ShownOnScreen(const Control& c) {
  for (const Control* p = &c; p; p = p->parent)
    if (!p->Visible()) return false;
  return true;
}

bool EnabledOnScreen(const Control& c) {
  for (const Control* p = &c; p; p = p->parent)
    if (!p->Enabled()) return false;
  return true;
}

void FormPlace(const Control& c, int& x, int& y) {
  x = c.left;
  y = c.top;
  for (const Control* p = c.parent; p; p = p->parent) {
    x += p->left;
    y += p->top;
  }
}

int ControlId(const Control& c) {
  const auto& v = c.form.controls;
  return kFirstControlId + static_cast<int>(std::find(v.begin(), v.end(), &c) - v.begin());
}

void SendTool(HWND tip, UINT msg, HWND owner, UINT flags, UINT_PTR id, const RECT& r, std::wstring* text) {
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = flags;
  ti.hwnd = owner;
  ti.uId = id;
  ti.rect = r;
  ti.lpszText = text ? text->data() : nullptr;
  SendMessageW(tip, msg, 0, reinterpret_cast<LPARAM>(&ti));
}

// A control's hint shows while the mouse is over it. Windows that get no mouse
// input themselves (group boxes, disabled controls) have their hint on their
// rectangle of the form, which then gets that input instead.
void UpdateTools(Control& c) {
  HWND tip = g_data[&c.form].tooltip;
  HWND h = Hwnd(c);
  if (!tip || !h || c.hint.empty()) return;
  HWND owner = Hwnd(c.form);
  std::wstring text = win32::Widen(c.hint);
  RECT none{};
  UINT_PTR rectId = static_cast<UINT_PTR>(ControlId(c));
  SendTool(tip, TTM_DELTOOLW, owner, 0, rectId, none, nullptr);
  bool onRect = dynamic_cast<GroupBox*>(&c) || !EnabledOnScreen(c);
  if (ShownOnScreen(c) && onRect) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&r), 2);
    SendTool(tip, TTM_ADDTOOLW, owner, TTF_SUBCLASS, rectId, r, &text);
  }
}

void AddTools(Form& f) {
  FormData& d = g_data[&f];
  d.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd(f), nullptr, Inst(),
                              nullptr);
  if (!d.tooltip) return;
  RECT none{};
  for (Control* c : f.controls) {
    if (c->hint.empty()) continue;
    std::wstring text = win32::Widen(c->hint);
    SendTool(d.tooltip, TTM_ADDTOOLW, Hwnd(f), TTF_IDISHWND | TTF_SUBCLASS,
             reinterpret_cast<UINT_PTR>(Hwnd(*c)), none, &text);
    UpdateTools(*c);
  }
}

// ---- Controls ---------------------------------------------------------------

// A button whose text has a colour of its own is drawn by the backend: the
// system's push button draws its text in the window-text colour only.
bool OwnerDrawn(const Button& b) { return EffectiveFont(b).color != clWindowText; }

DWORD ButtonType(const Button& b) {
  if (OwnerDrawn(b)) return BS_OWNERDRAW;
  return b.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

// The widest line of a label's text as its glyphs are laid out when drawn
// bi-level: the sum of their bi-level advances ("&x" shows x, "&&" one "&").
// Windows measures text by the advances it draws it with, these ones at the
// default quality, so there this adds nothing to DrawText's measure (and
// raster fonts such as MS Sans Serif, without outlines, give 0). Wine measures
// small TrueType text by the advances of its grey-scale glyphs but draws it
// bi-level by these, a pixel wider here and there: a label sized by the
// measure alone cuts off the end of "Windows 10".
int BilevelWidth(HDC dc, const std::wstring& text) {
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  int widest = 0, line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t ch = text[i];
    if (ch == L'\r' || ch == L'\n') {
      line = 0;
      continue;
    }
    if (ch == L'&') {
      if (++i == text.size()) break;
      ch = text[i];
    }
    GLYPHMETRICS gm{};
    if (GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, 0, nullptr, &identity) == GDI_ERROR) return 0;
    line += gm.gmCellIncX;
    widest = std::max(widest, line);
  }
  return widest;
}

void AutoSize(Label& l) {
  HWND h = Hwnd(l);
  if (!l.autoSize || !h) return;
  std::wstring text = win32::Widen(l.Caption());
  if (text.empty()) text = L" ";  // an empty label keeps the height of a line
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontHandle(EffectiveFont(l)));
  RECT r{0, 0, l.wordWrap ? l.width : 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_EXPANDTABS | (l.wordWrap ? DT_WORDBREAK : 0));
  if (!l.wordWrap) r.right = std::max(static_cast<int>(r.right), BilevelWidth(dc, text));
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  if (!l.wordWrap) l.width = r.right;
  l.height = r.bottom;
  SetWindowPos(h, nullptr, 0, 0, l.width, l.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PushMemoText(Memo& m) {
  std::wstring w = MemoWide(m.Text(), nullptr);
  SetWindowTextW(Hwnd(m), w.c_str());
}

void PushFont(Control& c) {
  HWND h = Hwnd(c);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(EffectiveFont(c))), TRUE);
  if (auto* b = dynamic_cast<Button*>(&c)) {
    LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    LONG_PTR wanted = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | static_cast<LONG_PTR>(ButtonType(*b));
    if (wanted != style) SetWindowLongPtrW(h, GWL_STYLE, wanted);
    InvalidateRect(h, nullptr, TRUE);
  }
  if (auto* l = dynamic_cast<Label*>(&c)) AutoSize(*l);
  // Controls that take this one's font follow it.
  for (Control* other : c.form.controls)
    if (other->parent == &c && other->parentFont && other->handle) PushFont(*other);
}

int StateImage(bool checked) { return checked ? 2 : 1; }

// Mirrors the items, their captions, pictures, check boxes and the selection.
void PushListView(ListView& lv) {
  HWND h = Hwnd(lv);
  if (!h) return;
  ++g_pushing;
  int have = ListView_GetItemCount(h);
  const int want = static_cast<int>(lv.Count());
  while (have > want) ListView_DeleteItem(h, --have);
  for (int i = 0; i < want; ++i) {
    const ListItem& it = lv.Item(static_cast<std::size_t>(i));
    std::wstring text = win32::Widen(it.caption);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.pszText = text.data();
    item.iImage = it.imageIndex;
    if (i >= have) {
      SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    } else {
      wchar_t current[512] = L"";
      LVITEMW get{};
      get.mask = LVIF_TEXT | LVIF_IMAGE;
      get.iItem = i;
      get.pszText = current;
      get.cchTextMax = 512;
      SendMessageW(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
      if (text != current || get.iImage != it.imageIndex) SendMessageW(h, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (lv.checkBoxes) {
      UINT state = ListView_GetItemState(h, i, LVIS_STATEIMAGEMASK);
      UINT wanted = INDEXTOSTATEIMAGEMASK(StateImage(it.checked));
      if (state != wanted) ListView_SetItemState(h, i, wanted, LVIS_STATEIMAGEMASK);
    }
  }
  int sel = lv.Selected();
  int cur = ListView_GetNextItem(h, -1, LVNI_SELECTED);
  if (cur != sel) {
    if (cur >= 0) ListView_SetItemState(h, -1, 0, LVIS_SELECTED);
    if (sel >= 0) {
      ListView_SetItemState(h, sel, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      ListView_EnsureVisible(h, sel, FALSE);
    }
  }
  --g_pushing;
}

void LoadImages(ListView& lv) {
  HWND h = Hwnd(lv);
  if (lv.imageListResource <= 0) return;
  HIMAGELIST il = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 2, 2);
  if (!il) return;
  for (int k = 0; k < 64; ++k) {
    auto* icon = static_cast<HICON>(
        LoadImageW(Inst(), MAKEINTRESOURCEW(lv.imageListResource + k), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    if (!icon) break;
    ImageList_AddIcon(il, icon);
    DestroyIcon(icon);
  }
  ListView_SetImageList(h, il, LVSIL_NORMAL);
  ListView_SetImageList(h, il, LVSIL_SMALL);
  g_data[&lv.form].imageLists.push_back(il);
}

HWND FirstTabStop(HWND form) {
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    LONG style = GetWindowLongW(c, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return c;
  }
  return nullptr;
}

// Keyboard focus leaves a control that is about to be disabled or hidden.
void MoveFocusFrom(Control& c) {
  HWND h = Hwnd(c);
  if (GetFocus() != h) return;
  HWND form = Hwnd(c.form);
  HWND next = GetNextDlgTabItem(form, h, FALSE);
  SetFocus(next && next != h ? next : form);
}

void PushState(Control& c) {
  HWND h = Hwnd(c);
  if (!h) return;
  bool shown = ShownOnScreen(c), enabled = EnabledOnScreen(c);
  if ((!shown || !enabled) && GetFocus() == h) MoveFocusFrom(c);
  if ((IsWindowEnabled(h) != FALSE) != enabled) EnableWindow(h, enabled);
  if (((GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0) != shown) ShowWindow(h, shown ? SW_SHOWNA : SW_HIDE);
  UpdateTools(c);
  for (Control* other : c.form.controls)
    if (other->parent == &c) PushState(*other);
}

// A group box draws only its frame and caption; the form clips its children
// out of what it paints, so the box fills its inside itself.
LRESULT CALLBACK GroupBoxProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kGroupBoxProp));
  if (msg == WM_ERASEBKGND) {
    HWND parent = GetParent(h);
    if (Form* f = reinterpret_cast<Form*>(GetWindowLongPtrW(parent, GWLP_USERDATA))) {
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(w), &r, BrushFor(f->color));
      return 1;
    }
  } else if (msg == WM_NCDESTROY) {
    RemovePropW(h, kGroupBoxProp);
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  }
  return CallWindowProcW(old, h, msg, w, l);
}

HWND CreateControl(Form& f, Control& c) {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD ex = 0;
  const wchar_t* cls = L"STATIC";
  std::wstring text = win32::Widen(c.Caption());
  if (auto* b = dynamic_cast<Button*>(&c)) {
    cls = L"BUTTON";
    style |= WS_TABSTOP | ButtonType(*b);
  } else if (auto* l = dynamic_cast<Label*>(&c)) {
    style |= l->wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
  } else if (dynamic_cast<GroupBox*>(&c)) {
    cls = L"BUTTON";
    style |= BS_GROUPBOX;
  } else if (auto* m = dynamic_cast<Memo*>(&c)) {
    cls = L"EDIT";
    style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (m->readOnly) style |= ES_READONLY;
    if (!m->wordWrap) style |= ES_AUTOHSCROLL;
    if (m->vScroll) style |= WS_VSCROLL;
    if (m->border) ex |= WS_EX_CLIENTEDGE;
    text.clear();
  } else if (dynamic_cast<ListView*>(&c)) {
    cls = WC_LISTVIEWW;
    style |= WS_TABSTOP | LVS_ICON | LVS_SINGLESEL | LVS_SHAREIMAGELISTS;
    ex |= WS_EX_CLIENTEDGE;
    text.clear();
  }
  if (ShownOnScreen(c)) style |= WS_VISIBLE;
  if (!EnabledOnScreen(c)) style |= WS_DISABLED;
  int x, y;
  FormPlace(c, x, y);
  HWND h = CreateWindowExW(ex, cls, text.c_str(), style, x, y, c.width, c.height, Hwnd(f),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c))), Inst(), nullptr);
  c.handle = h;
  if (!h) return nullptr;
  PushFont(c);
  if (auto* m = dynamic_cast<Memo*>(&c)) {
    SendMessageW(h, EM_LIMITTEXT, 0, 0);
    PushMemoText(*m);
  } else if (dynamic_cast<GroupBox*>(&c)) {
    SetPropW(h, kGroupBoxProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, GWLP_WNDPROC)));
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc));
  } else if (auto* lv = dynamic_cast<ListView*>(&c)) {
    if (lv->checkBoxes) ListView_SetExtendedListViewStyleEx(h, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LoadImages(*lv);
    PushListView(*lv);
  }
  return h;
}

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

// ---- Forms ------------------------------------------------------------------

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l);
LRESULT CALLBACK AppProc(HWND h, UINT msg, WPARAM w, LPARAM l);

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

void Realize(Form& f);

void PlaceForm(Form& f) {
  HWND h = Hwnd(f);
  RECT wr;
  GetWindowRect(h, &wr);
  int w = wr.right - wr.left, ht = wr.bottom - wr.top;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (f.position == Position::OwnerCenter && f.owner && f.owner->handle && IsWindowVisible(Hwnd(*f.owner)))
    GetWindowRect(Hwnd(*f.owner), &area);
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - ht) / 2;
  x = std::max(0, std::min(x, GetSystemMetrics(SM_CXSCREEN) - w));
  y = std::max(0, std::min(y, GetSystemMetrics(SM_CYSCREEN) - ht));
  SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Realize(Form& f) {
  if (f.handle) return;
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
  f.handle = h;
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

bool HeldByModal(HWND h) {
  for (Form* m : g_modal) {
    const auto& held = g_data[m].heldDisabled;
    if (std::find(held.begin(), held.end(), h) != held.end()) return true;
  }
  return false;
}

void ReleaseHeld(Form& f) {
  FormData& d = g_data[&f];
  for (HWND h : d.heldDisabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  d.heldDisabled.clear();
}

// The window that message boxes belong to: the innermost modal form, else the
// active or main form; none while no form is on the screen.
HWND BoxOwner() {
  for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it)
    if ((*it)->handle && IsWindowVisible(Hwnd(**it))) return Hwnd(**it);
  HWND active = GetActiveWindow();
  if (FormOfWindow(active) && IsWindowVisible(active)) return active;
  Form* m = app::MainForm();
  if (m && m->handle && IsWindowVisible(Hwnd(*m))) return Hwnd(*m);
  return nullptr;
}

// The form that should have the input when the application is activated.
HWND CurrentForm() {
  for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it)
    if ((*it)->handle && IsWindowVisible(Hwnd(**it))) return Hwnd(**it);
  Form* m = app::MainForm();
  if (m && m->handle && IsWindowVisible(Hwnd(*m)) && IsWindowEnabled(Hwnd(*m))) return Hwnd(*m);
  return nullptr;
}

// ---- Message loop -----------------------------------------------------------

// Enter presses the focused push button, else the form's default button while
// it is enabled; in a memo it stays with the memo.
bool HandleEnter(Form& f) {
  HWND focus = GetFocus();
  Control* c = FindControl(f, focus);
  if (dynamic_cast<Memo*>(c)) return false;
  Button* target = dynamic_cast<Button*>(c);
  if (!target) {
    for (Control* x : f.controls) {
      auto* b = dynamic_cast<Button*>(x);
      if (b && b->isDefault) {
        target = b;
        break;
      }
    }
  }
  if (!target) return false;
  HWND bh = Hwnd(*target);
  if (bh && IsWindowEnabled(bh) && IsWindowVisible(bh)) {
    target->Click();
    AfterHandler();
  }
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

// Dispatches until done() or the end of the program is requested.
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

// ---- Owner-drawn buttons ----------------------------------------------------

void DrawButton(const Button& b, const DRAWITEMSTRUCT& d) {
  HDC dc = d.hDC;
  RECT r = d.rcItem;
  bool pushed = d.itemState & ODS_SELECTED;
  bool focus = d.itemState & ODS_FOCUS;
  bool disabled = d.itemState & ODS_DISABLED;
  bool framed = b.isDefault || focus;
  if (framed) {
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -1, -1);
  }
  if (pushed && framed) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  } else {
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  }
  std::wstring text = win32::Widen(b.Caption());
  HGDIOBJ old = SelectObject(dc, FontHandle(EffectiveFont(b)));
  SetBkMode(dc, TRANSPARENT);
  RECT tr = r;
  if (pushed) OffsetRect(&tr, 1, 1);
  const UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (disabled) {
    RECT hl = tr;
    OffsetRect(&hl, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &hl, fmt);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, ToColorRef(EffectiveFont(b).color));
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, fmt);
  SelectObject(dc, old);
  if (focus && !(d.itemState & ODS_NOFOCUSRECT)) {
    RECT fr = r;
    InflateRect(&fr, -3, -3);
    DrawFocusRect(dc, &fr);
  }
}

// ---- List view notifications -----------------------------------------------

void ListViewNotify(ListView& lv, const NMHDR& nh) {
  if (g_pushing) return;
  HWND h = Hwnd(lv);
  if (nh.code == LVN_ITEMCHANGED) {
    const auto& nm = reinterpret_cast<const NMLISTVIEW&>(nh);
    if (!(nm.uChanged & LVIF_STATE)) return;
    UINT changed = nm.uNewState ^ nm.uOldState;
    if (lv.checkBoxes && nm.iItem >= 0 && (changed & LVIS_STATEIMAGEMASK)) {
      UINT image = (nm.uNewState & LVIS_STATEIMAGEMASK) >> 12;
      auto i = static_cast<std::size_t>(nm.iItem);
      // The box has changed on the screen already: the model follows it.
      if (image != 0 && i < lv.Count() && lv.Item(i).checked != (image == 2)) lv.UserToggleCheck(i);
    }
    if (changed & LVIS_SELECTED) {
      int cur = ListView_GetNextItem(h, -1, LVNI_SELECTED);
      if (cur != lv.Selected()) lv.Select(cur);
    }
  } else if (nh.code == NM_CLICK) {
    lv.UserClick();
  }
}

// ---- Window procedures --------------------------------------------------------

// The keyboard focus goes back to where it was when the form was last
// active, else to the first control that takes it.
void RestoreFocus(Form& f) {
  HWND h = Hwnd(f);
  HWND target = g_data[&f].lastFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target) || !IsWindowEnabled(target)) target = FirstTabStop(h);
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
    case WM_COMMAND: {
      // A click counts only where a user could make it: an enabled button on
      // a form that takes input.
      auto* b = dynamic_cast<Button*>(FindControl(*f, reinterpret_cast<HWND>(l)));
      if (b && HIWORD(w) == BN_CLICKED && IsWindowEnabled(Hwnd(*b)) && IsWindowEnabled(h)) {
        b->Click();
        AfterHandler();
      }
      return 0;
    }
    case WM_NOTIFY: {
      const auto* nh = reinterpret_cast<const NMHDR*>(l);
      if (auto* lv = dynamic_cast<ListView*>(FindControl(*f, nh->hwndFrom))) {
        ListViewNotify(*lv, *nh);
        AfterHandler();
      }
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (auto* b = dynamic_cast<Button*>(FindControl(*f, d->hwndItem))) {
        DrawButton(*b, *d);
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
      Control* c = FindControl(*f, reinterpret_cast<HWND>(l));
      if (!c) break;
      uint32_t back = f->color;
      if (auto* m = dynamic_cast<Memo*>(c)) back = m->color;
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
        if (focus && IsChild(h, focus)) g_data[f].lastFocus = focus;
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
      for (Control* c : f->controls) {
        auto* b = dynamic_cast<Button*>(c);
        if (b && b->isDefault && c->handle) return MAKELRESULT(ControlId(*c), DC_HASDEFID);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, w, l);
}

Timer* FindTimer(UINT_PTR id) {
  for (Form* f : g_forms)
    for (Timer* t : f->timers)
      if (reinterpret_cast<UINT_PTR>(t->handle) == id) return t;
  return nullptr;
}

LRESULT CALLBACK AppProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_TIMER:
      if (Timer* t = FindTimer(w)) {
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
        if (m->handle && IsWindowEnabled(Hwnd(*m))) PostMessageW(Hwnd(*m), WM_CLOSE, 0, 0);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, w, l);
}

// ---- Message boxes ------------------------------------------------------------

struct BoxSetup {
  std::vector<std::pair<int, std::wstring>> texts;  // button ID, caption
  int escAnswer = 0;        // what Esc answers when the box has no Cancel button (0: the system's way)
  bool closeAnswers = false;  // the title-bar button closes the box with kBoxClosed
  bool bound = false;
  WNDPROC oldProc = nullptr;
};

std::vector<BoxSetup*> g_boxes;
HHOOK g_hook = nullptr;

LRESULT CALLBACK BoxProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = static_cast<BoxSetup*>(GetPropW(h, kBoxProp));
  WNDPROC old = s->oldProc;
  switch (msg) {
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) == SC_CLOSE && s->closeAnswers) {
        EndDialog(h, kBoxClosed);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(w) == IDCANCEL && s->escAnswer && !GetDlgItem(h, IDCANCEL)) {
        EndDialog(h, s->escAnswer);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemovePropW(h, kBoxProp);
      SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
      break;
    default:
      break;
  }
  return CallWindowProcW(old, h, msg, w, l);
}

void BindBox(HWND h, BoxSetup& s) {
  s.bound = true;
  SetPropW(h, kBoxProp, &s);
  for (auto& [id, text] : s.texts) SetDlgItemTextW(h, id, text.c_str());
  if (s.closeAnswers) EnableMenuItem(GetSystemMenu(h, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  s.oldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BoxProc)));
}

// The box is set up when it is first activated, before it is painted.
LRESULT CALLBACK BoxHook(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE) {
    auto h = reinterpret_cast<HWND>(w);
    wchar_t cls[16] = L"";
    GetClassNameW(h, cls, 16);
    if (std::wcscmp(cls, L"#32770") == 0 && !GetPropW(h, kBoxProp)) {
      for (auto it = g_boxes.rbegin(); it != g_boxes.rend(); ++it) {
        if (!(*it)->bound) {
          BindBox(h, **it);
          break;
        }
      }
    }
  }
  return CallNextHookEx(g_hook, code, w, l);
}

int ShowBox(const std::string& text, const std::string& caption, UINT flags, BoxSetup* setup) {
  if (setup) {
    g_boxes.push_back(setup);
    if (!g_hook) g_hook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
  }
  int r = MessageBoxW(BoxOwner(), win32::Widen(text).c_str(), win32::Widen(caption).c_str(), flags);
  if (setup) {
    g_boxes.erase(std::find(g_boxes.begin(), g_boxes.end(), setup));
    if (g_boxes.empty() && g_hook) {
      UnhookWindowsHookEx(g_hook);
      g_hook = nullptr;
    }
  }
  AfterHandler();
  return r;
}

}  // namespace

// ---- The model's backend entry points -------------------------------------------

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

void Control::Changed(Prop what) {
  HWND h = Hwnd(*this);
  if (!h) return;
  switch (what) {
    case Prop::Caption:
    case Prop::Text:
      if (auto* m = dynamic_cast<Memo*>(this)) {
        PushMemoText(*m);
      } else if (!dynamic_cast<ListView*>(this)) {
        SetWindowTextW(h, win32::Widen(caption_).c_str());
        if (auto* l = dynamic_cast<Label*>(this)) AutoSize(*l);
        if (dynamic_cast<Button*>(this)) InvalidateRect(h, nullptr, TRUE);
      }
      break;
    case Prop::Enabled:
    case Prop::Visible:
      PushState(*this);
      break;
    case Prop::Font:
      PushFont(*this);
      break;
    case Prop::Items:
    case Prop::Checked:
    case Prop::Selected:
    case Prop::Image:
      if (auto* lv = dynamic_cast<ListView*>(this)) PushListView(*lv);
      break;
  }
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

Form::~Form() {
  if (app::MainForm() == this) app::SetMainForm(nullptr);
  g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), this), g_modal.end());
  g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end());
  if (HWND h = Hwnd(*this)) {
    // No more calls into the program from this window.
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
    handle = nullptr;
  }
  auto it = g_data.find(this);
  if (it != g_data.end()) {
    for (HIMAGELIST il : it->second.imageLists) ImageList_Destroy(il);
    g_data.erase(it);
  }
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
    back = g_data[this].activeBefore;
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
  FormData& d = g_data[this];
  d.activeBefore = GetActiveWindow();
  d.heldDisabled.clear();
  std::vector<HWND> others;
  for (Form* f : g_forms)
    if (f != this && f->handle) others.push_back(Hwnd(*f));
  if (g_appWnd) others.push_back(g_appWnd);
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

void Timer::SetEnabled(bool on) {
  enabled_ = on;
  Remember(form);
  HWND w = AppWindow();
  if (!handle) handle = reinterpret_cast<void*>(g_nextTimerId++);
  auto id = reinterpret_cast<UINT_PTR>(handle);
  if (on && interval > 0) SetTimer(w, id, interval, nullptr);
  else KillTimer(w, id);
}

std::vector<std::pair<std::size_t, std::size_t>> Memo::Rows() const {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  Realize(form);
  HWND h = Hwnd(*this);
  std::vector<std::size_t> offsets;
  std::wstring w = MemoWide(caption_, &offsets);
  if (!h) {
    // No window to ask: the rows are the text's CR LF lines.
    std::size_t pos = 0;
    while (true) {
      std::size_t end = caption_.find("\r\n", pos);
      if (end == std::string::npos) break;
      rows.emplace_back(pos, end - pos);
      pos = end + 2;
    }
    rows.emplace_back(pos, caption_.size() - pos);
    return rows;
  }
  const int units = static_cast<int>(w.size());
  int count = static_cast<int>(SendMessageW(h, EM_GETLINECOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    int start = static_cast<int>(SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(i), 0));
    if (start < 0) break;
    int len = static_cast<int>(SendMessageW(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
    start = std::min(start, units);
    int end = std::min(start + std::max(len, 0), units);
    std::size_t from = offsets[static_cast<std::size_t>(start)];
    rows.emplace_back(from, offsets[static_cast<std::size_t>(end)] - from);
  }
  return rows;
}

namespace app {

void Initialize() { AppWindow(); }

void Run() {
  if (Terminated()) return;
  Form* m = MainForm();
  if (!m) return;
  m->Show();
  RunLoop([] { return false; });
  for (Form* f : g_forms)
    if (f->handle) ShowWindow(Hwnd(*f), SW_HIDE);
  if (g_appWnd) ShowWindow(g_appWnd, SW_HIDE);
}

}  // namespace app

void ShowMessage(const std::string& text) {
  BoxSetup s;
  s.texts = {{IDOK, win32::Widen(DlgButtonText(mbOK))}};
  ShowBox(text, app::Title(), MB_OK, &s);
}

ModalResult MessageDlg(const std::string& text, DlgType type, unsigned buttons, unsigned defaultButton) {
  UINT flags = 0;
  switch (type) {
    case DlgType::Warning: flags = MB_ICONWARNING; break;
    case DlgType::Error: flags = MB_ICONERROR; break;
    case DlgType::Information: flags = MB_ICONINFORMATION; break;
    case DlgType::Confirmation: flags = MB_ICONQUESTION; break;
  }
  // The system's layouts that hold the requested buttons; the abort button
  // takes the place of OK.
  struct Slot {
    DlgButton button;
    int id;
  };
  std::vector<Slot> slots;
  if (buttons & (mbYes | mbNo)) {
    slots = {{mbYes, IDYES}, {mbNo, IDNO}};
    if (buttons & mbCancel) slots.push_back({mbCancel, IDCANCEL});
    flags |= (buttons & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
  } else {
    DlgButton first = (buttons & mbOK) || !(buttons & mbAbort) ? mbOK : mbAbort;
    slots = {{first, IDOK}};
    if (buttons & mbCancel) slots.push_back({mbCancel, IDCANCEL});
    flags |= (buttons & mbCancel) ? MB_OKCANCEL : MB_OK;
  }
  for (std::size_t k = 0; k < slots.size(); ++k)
    if (slots[k].button == defaultButton) flags |= k == 1 ? MB_DEFBUTTON2 : k == 2 ? MB_DEFBUTTON3 : MB_DEFBUTTON1;

  BoxSetup s;
  for (const Slot& slot : slots) s.texts.emplace_back(slot.id, win32::Widen(DlgButtonText(slot.button)));
  // Esc picks Cancel, else No, else the only button.
  bool hasNo = std::any_of(slots.begin(), slots.end(), [](const Slot& x) { return x.button == mbNo; });
  s.escAnswer = hasNo ? IDNO : IDOK;
  s.closeAnswers = true;
  int r = ShowBox(text, DlgCaption(type), flags, &s);
  switch (r) {
    case IDYES: return ModalResult::Yes;
    case IDNO: return ModalResult::No;
    case IDCANCEL: return ModalResult::Cancel;
    case IDOK: return slots.front().button == mbAbort ? ModalResult::Abort : ModalResult::OK;
    case kBoxClosed: return ModalResult::Cancel;
    default: return ModalResult::None;
  }
}

int SystemMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return ShowBox(text, caption, flags, nullptr);
}

void ShowErrorReport(const std::string& message) {
  ShowBox(ErrorReportText(message), app::Title(), MB_OK | MB_ICONERROR, nullptr);
}

}  // namespace ui
