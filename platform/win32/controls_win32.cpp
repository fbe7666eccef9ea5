// Controls on the Windows API: one peer per kind of control, the fonts and
// colours they draw with, and their hints.
#include "platform/win32/ui_win32.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/codepage.h"
#include "platform/win32/wide.h"

namespace ui {
namespace detail {

constexpr int kFirstControlId = 100;
const wchar_t kGroupBoxProp[] = L"Nelvora.GroupBox";

HINSTANCE Inst() { return GetModuleHandleW(nullptr); }

Control* FindControl(const Form& f, HWND h) {
  if (!h) return nullptr;
  for (Control* c : f.controls)
    if (Hwnd(*c) == h) return c;
  return nullptr;
}

// ---- Colours and fonts --------------------------------------------------

namespace {
bool IsSystemColor(uint32_t c) { return (c & 0xFF000000u) == 0xFF000000u; }
int SystemIndex(uint32_t c) { return c == 0xFFFFFFFFu ? COLOR_WINDOW : static_cast<int>(c & 0xFFu); }
}  // namespace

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

int ControlId(const Control& c) {
  const auto& v = c.form.controls;
  return kFirstControlId + static_cast<int>(std::find(v.begin(), v.end(), &c) - v.begin());
}

namespace {

// ---- Places and states ------------------------------------------------------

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

// ---- Tooltips -------------------------------------------------------------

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
  HWND tip = c.form.peer ? c.form.peer->tooltip : nullptr;
  HWND h = Hwnd(c);
  if (!tip || !h || c.hint.empty()) return;
  HWND owner = Hwnd(c.form);
  std::wstring text = win32::Widen(c.hint);
  RECT none{};
  UINT_PTR rectId = static_cast<UINT_PTR>(ControlId(c));
  SendTool(tip, TTM_DELTOOLW, owner, 0, rectId, none, nullptr);
  bool onRect = c.peer->HintOnRect() || !EnabledOnScreen(c);
  if (ShownOnScreen(c) && onRect) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&r), 2);
    SendTool(tip, TTM_ADDTOOLW, owner, TTF_SUBCLASS, rectId, r, &text);
  }
}

// ---- Mirroring the model ------------------------------------------------------

void PushFont(Control& c) {
  HWND h = Hwnd(c);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(EffectiveFont(c))), TRUE);
  c.peer->FontChanged();
  // Controls that take this one's font follow it.
  for (Control* other : c.form.controls)
    if (other->parent == &c && other->parentFont && Hwnd(*other)) PushFont(*other);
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

}  // namespace

HWND CreateControl(Form& f, Control& c) {
  if (!c.peer) c.peer = c.MakePeer();
  ControlPeer& p = *c.peer;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | p.Style();
  if (ShownOnScreen(c)) style |= WS_VISIBLE;
  if (!EnabledOnScreen(c)) style |= WS_DISABLED;
  std::wstring text = p.ShowsCaption() ? win32::Widen(c.Caption()) : std::wstring();
  int x, y;
  FormPlace(c, x, y);
  p.hwnd = CreateWindowExW(p.ExStyle(), p.ClassName(), text.c_str(), style, x, y, c.width, c.height, Hwnd(f),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c))), Inst(), nullptr);
  if (!p.hwnd) return nullptr;
  PushFont(c);
  p.Created();
  return p.hwnd;
}

void AddTools(Form& f) {
  FormPeer& d = PeerOf(f);
  d.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, d.hwnd, nullptr, Inst(),
                              nullptr);
  if (!d.tooltip) return;
  RECT none{};
  for (Control* c : f.controls) {
    if (c->hint.empty() || !Hwnd(*c)) continue;
    std::wstring text = win32::Widen(c->hint);
    SendTool(d.tooltip, TTM_ADDTOOLW, d.hwnd, TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(Hwnd(*c)),
             none, &text);
    UpdateTools(*c);
  }
}

}  // namespace detail

using namespace detail;

// ---- The peer every kind of control starts from -------------------------------

ControlPeer::~ControlPeer() {
  if (hwnd) DestroyWindow(hwnd);
}

void ControlPeer::Push(Prop what) {
  switch (what) {
    case Prop::Caption:
    case Prop::Text:
      PushText();
      break;
    case Prop::Enabled:
    case Prop::Visible:
      PushState(control);
      break;
    case Prop::Font:
      PushFont(control);
      break;
    default:
      break;
  }
}

void ControlPeer::PushText() { SetWindowTextW(hwnd, win32::Widen(control.Caption()).c_str()); }

uint32_t ControlPeer::Background() const { return control.form.color; }

void PeerDelete::operator()(ControlPeer* p) const noexcept { delete p; }

void Control::Changed(Prop what) {
  if (peer && peer->hwnd) peer->Push(what);
}

namespace {

// ---- Buttons --------------------------------------------------------------------

struct ButtonPeer : ControlPeer {
  explicit ButtonPeer(Button& b) : ControlPeer(b), button(b) {}
  Button& button;

  // A button whose text has a colour of its own is drawn by the backend: the
  // system's push button draws its text in the window-text colour only.
  bool OwnerDrawn() const { return EffectiveFont(button).color != clWindowText; }
  DWORD Type() const {
    if (OwnerDrawn()) return BS_OWNERDRAW;
    return button.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  }

  const wchar_t* ClassName() const override { return L"BUTTON"; }
  DWORD Style() const override { return WS_TABSTOP | Type(); }

  void PushText() override {
    ControlPeer::PushText();
    InvalidateRect(hwnd, nullptr, TRUE);
  }

  void FontChanged() override {
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    LONG_PTR wanted = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | static_cast<LONG_PTR>(Type());
    if (wanted != style) SetWindowLongPtrW(hwnd, GWL_STYLE, wanted);
    InvalidateRect(hwnd, nullptr, TRUE);
  }

  // A click counts only where a user could make it: an enabled button on a
  // form that takes input.
  void OnCommand(WORD code) override {
    if (code == BN_CLICKED && IsWindowEnabled(hwnd) && IsWindowEnabled(Hwnd(control.form))) Press();
  }

  bool OnDrawItem(const DRAWITEMSTRUCT& d) override;

  bool IsButton() const override { return true; }
  bool IsDefaultButton() const override { return button.isDefault; }
  void Press() override {
    button.Click();
    AfterHandler();
  }
};

bool ButtonPeer::OnDrawItem(const DRAWITEMSTRUCT& d) {
  HDC dc = d.hDC;
  RECT r = d.rcItem;
  bool pushed = d.itemState & ODS_SELECTED;
  bool focus = d.itemState & ODS_FOCUS;
  bool disabled = d.itemState & ODS_DISABLED;
  bool framed = button.isDefault || focus;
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
  std::wstring text = win32::Widen(button.Caption());
  HGDIOBJ old = SelectObject(dc, FontHandle(EffectiveFont(button)));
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
    SetTextColor(dc, ToColorRef(EffectiveFont(button).color));
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, fmt);
  SelectObject(dc, old);
  if (focus && !(d.itemState & ODS_NOFOCUSRECT)) {
    RECT fr = r;
    InflateRect(&fr, -3, -3);
    DrawFocusRect(dc, &fr);
  }
  return true;
}

// ---- Labels ---------------------------------------------------------------------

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

struct LabelPeer : ControlPeer {
  explicit LabelPeer(Label& l) : ControlPeer(l), label(l) {}
  Label& label;

  const wchar_t* ClassName() const override { return L"STATIC"; }
  DWORD Style() const override { return label.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP; }

  void AutoSize() {
    if (!label.autoSize || !hwnd) return;
    std::wstring text = win32::Widen(label.Caption());
    if (text.empty()) text = L" ";  // an empty label keeps the height of a line
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontHandle(EffectiveFont(label)));
    RECT r{0, 0, label.wordWrap ? label.width : 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_EXPANDTABS | (label.wordWrap ? DT_WORDBREAK : 0));
    if (!label.wordWrap) r.right = std::max(static_cast<int>(r.right), BilevelWidth(dc, text));
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    if (!label.wordWrap) label.width = r.right;
    label.height = r.bottom;
    SetWindowPos(hwnd, nullptr, 0, 0, label.width, label.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void PushText() override {
    ControlPeer::PushText();
    AutoSize();
  }
  void FontChanged() override { AutoSize(); }
};

// ---- Group boxes ----------------------------------------------------------------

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

struct GroupBoxPeer : ControlPeer {
  using ControlPeer::ControlPeer;
  const wchar_t* ClassName() const override { return L"BUTTON"; }
  DWORD Style() const override { return BS_GROUPBOX; }
  void Created() override {
    SetPropW(hwnd, kGroupBoxProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc));
  }
  bool HintOnRect() const override { return true; }
};

// ---- Memos ----------------------------------------------------------------------

// The UTF-16 text of a memo and, for every UTF-16 unit, the byte offset in the
// UTF-8 text where its character starts (plus one entry for the end). Decoded
// by our own converter rather than by the system so that the offsets and the
// text agree on every Windows version, malformed bytes included.
std::wstring MemoWide(const std::string& s, std::vector<std::size_t>* offsets) {
  std::u16string w = cp::Utf8ToUtf16(s, offsets);
  return std::wstring(w.begin(), w.end());
}

struct MemoPeer : ControlPeer {
  explicit MemoPeer(Memo& m) : ControlPeer(m), memo(m) {}
  Memo& memo;

  const wchar_t* ClassName() const override { return L"EDIT"; }
  DWORD Style() const override {
    DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (memo.readOnly) style |= ES_READONLY;
    if (!memo.wordWrap) style |= ES_AUTOHSCROLL;
    if (memo.vScroll) style |= WS_VSCROLL;
    return style;
  }
  DWORD ExStyle() const override { return memo.border ? WS_EX_CLIENTEDGE : 0; }
  bool ShowsCaption() const override { return false; }
  void Created() override {
    SendMessageW(hwnd, EM_LIMITTEXT, 0, 0);
    PushText();
  }
  void PushText() override { SetWindowTextW(hwnd, MemoWide(memo.Text(), nullptr).c_str()); }
  uint32_t Background() const override { return memo.color; }
  bool KeepsEnter() const override { return true; }
};

// Rows of a memo that has no window yet, measured with its font the way its
// edit control will wrap them: at CR LF, and after the last blank that fits
// (within a word where none does), trailing blanks kept on their row.
std::vector<std::pair<std::size_t, std::size_t>> MeasuredRows(const Memo& m) {
  std::vector<std::size_t> offsets;
  std::wstring w = MemoWide(m.Text(), &offsets);
  int avail = m.width - (m.border ? 2 * GetSystemMetrics(SM_CXEDGE) : 0) -
              (m.vScroll ? GetSystemMetrics(SM_CXVSCROLL) : 0) - 2;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontHandle(EffectiveFont(m)));
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  auto add = [&](std::size_t from, std::size_t to) { rows.emplace_back(offsets[from], offsets[to] - offsets[from]); };
  std::size_t pos = 0;
  while (true) {
    std::size_t end = w.find(L"\r\n", pos);
    std::size_t paraEnd = end == std::wstring::npos ? w.size() : end;
    std::size_t start = pos;
    while (m.wordWrap && start < paraEnd) {
      INT fit = 0;
      SIZE size;
      GetTextExtentExPointW(dc, w.data() + start, static_cast<int>(paraEnd - start), std::max(avail, 1), &fit,
                            nullptr, &size);
      std::size_t cut = start + static_cast<std::size_t>(fit);
      if (cut >= paraEnd) break;
      std::size_t rowEnd = cut;
      if (w[cut] == L' ') {
        while (rowEnd < paraEnd && w[rowEnd] == L' ') ++rowEnd;
      } else {
        std::size_t afterBlank = cut;
        while (afterBlank > start && w[afterBlank - 1] != L' ') --afterBlank;
        if (afterBlank > start) rowEnd = afterBlank;
      }
      if (rowEnd == start) rowEnd = start + 1;
      // Never between the two halves of a surrogate pair.
      if (rowEnd < paraEnd && (w[rowEnd] & 0xFC00) == 0xDC00) ++rowEnd;
      if (rowEnd >= paraEnd) break;
      add(start, rowEnd);
      start = rowEnd;
    }
    add(start, paraEnd);
    if (end == std::wstring::npos) break;
    pos = end + 2;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return rows;
}

}  // namespace

PeerPtr<ControlPeer> Button::MakePeer() { return PeerPtr<ControlPeer>(new ButtonPeer(*this)); }
PeerPtr<ControlPeer> Label::MakePeer() { return PeerPtr<ControlPeer>(new LabelPeer(*this)); }
PeerPtr<ControlPeer> GroupBox::MakePeer() { return PeerPtr<ControlPeer>(new GroupBoxPeer(*this)); }
PeerPtr<ControlPeer> Memo::MakePeer() { return PeerPtr<ControlPeer>(new MemoPeer(*this)); }

// The rows are the edit control's once it exists; a question asked before
// that makes no window for it.
std::vector<std::pair<std::size_t, std::size_t>> Memo::Rows() const {
  HWND h = Hwnd(*this);
  if (!h) return MeasuredRows(*this);
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  std::vector<std::size_t> offsets;
  std::wstring w = MemoWide(caption_, &offsets);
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

}  // namespace ui
