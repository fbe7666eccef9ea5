// Message boxes on the Windows API: the system's box, with our button
// captions and answers to Esc and the title-bar button put in by a hook as
// the box first activates.
#include "platform/win32/ui_win32.h"

#include <algorithm>
#include <cwchar>

#include "platform/win32/wide.h"

namespace ui {
namespace {

using namespace detail;

// What a typed box answers when it is closed by its title-bar button.
constexpr int kBoxClosed = 0x7F01;
const wchar_t kBoxProp[] = L"Nelvora.MessageBox";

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
