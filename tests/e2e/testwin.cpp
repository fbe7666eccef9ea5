// e2e-testwin.exe: a small window with the kinds of controls the program
// uses, so that the end-to-end driver can be checked on its own. Every event
// it sees is appended to the static "status" (ID 202), which the checks read.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <string>

namespace {

enum : int {
  kStart = 101,
  kAsk = 102,
  kHidden = 103,
  kLabel = 201,
  kStatus = 202,
  kGroup = 301,
  kList = 401,
  kMemo = 501,
};

HWND g_status, g_list;

void Note(const std::wstring& what) {
  int n = GetWindowTextLengthW(g_status);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(g_status, s.data(), n + 1);
  s.resize(static_cast<size_t>(n));
  if (!s.empty()) s += L";";
  SetWindowTextW(g_status, (s + what).c_str());
}

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
           int id) {
  return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                         nullptr);
}

HBITMAP SolidBitmap(HDC dc, COLORREF c) {
  HBITMAP bmp = CreateCompatibleBitmap(dc, 32, 32);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  HBRUSH br = CreateSolidBrush(c);
  RECT r{0, 0, 32, 32};
  FillRect(mem, &r, br);
  DeleteObject(br);
  SelectObject(mem, old);
  DeleteDC(mem);
  return bmp;
}

void Create(HWND w) {
  Child(w, L"Button", L"Запустить", BS_OWNERDRAW, 500, 134, 69, 25, kStart);
  Child(w, L"Button", L"Спросить", BS_DEFPUSHBUTTON, 500, 169, 69, 22, kAsk);
  HWND hidden = Child(w, L"Button", L"Отчет", BS_PUSHBUTTON, 500, 221, 69, 22, kHidden);
  ShowWindow(hidden, SW_HIDE);
  EnableWindow(hidden, FALSE);
  Child(w, L"Button", L"Соединение: ", BS_GROUPBOX, 5, 129, 140, 96, kGroup);
  Child(w, L"Static", L"IP-адрес:", 0, 13, 151, 50, 13, kLabel);
  g_status = Child(w, L"Static", L"", 0, 8, 232, 480, 16, kStatus);
  Child(w, L"Edit", L"Строка один\r\nСтрока два", ES_MULTILINE | ES_READONLY, 157, 145, 337, 60, kMemo);

  g_list = Child(w, WC_LISTVIEWW, L"", LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER, 4, 4, 565,
                 121, kList);
  ListView_SetExtendedListViewStyle(g_list, LVS_EX_CHECKBOXES);
  HIMAGELIST il = ImageList_Create(32, 32, ILC_COLOR32, 2, 0);
  HDC dc = GetDC(w);
  ImageList_Add(il, SolidBitmap(dc, RGB(40, 40, 160)), nullptr);
  ImageList_Add(il, SolidBitmap(dc, RGB(40, 160, 40)), nullptr);
  ReleaseDC(w, dc);
  ListView_SetImageList(g_list, il, LVSIL_NORMAL);
  const wchar_t* names[] = {L"Подключение по локальной сети", L"Беспроводное сетевое соединение", L"Третье"};
  for (int i = 0; i < 3; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.pszText = const_cast<wchar_t*>(names[i]);
    it.iImage = i == 1 ? 1 : 0;
    ListView_InsertItem(g_list, &it);
  }
  ListView_SetCheckState(g_list, 0, TRUE);
  // Only what the user does from here on is noted.
  SetWindowTextW(g_status, L"");
}

LRESULT CALLBACK WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      Create(w);
      return 0;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      FillRect(di->hDC, &di->rcItem, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(di->hDC, &di->rcItem, (di->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      wchar_t text[64];
      GetWindowTextW(di->hwndItem, text, 64);
      SetBkMode(di->hDC, TRANSPARENT);
      SetTextColor(di->hDC, RGB(255, 0, 0));
      DrawTextW(di->hDC, text, -1, &di->rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        switch (LOWORD(wp)) {
          case kStart:
            Note(L"start");
            return 0;
          case kHidden:
            Note(L"hidden");
            return 0;
          case kAsk: {
            int r = MessageBoxW(w, L"Первая строка\nвторая строка", L"Вопрос", MB_YESNO | MB_ICONQUESTION);
            Note(r == IDYES ? L"yes" : r == IDNO ? L"no" : L"other");
            return 0;
          }
        }
      }
      break;
    case WM_NOTIFY: {
      auto* nh = reinterpret_cast<NMHDR*>(lp);
      if (nh->idFrom != kList) break;
      if (nh->code == LVN_ITEMCHANGED) {
        auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
        if ((lv->uChanged & LVIF_STATE) && ((lv->uNewState ^ lv->uOldState) & LVIS_STATEIMAGEMASK))
          Note(L"check" + std::to_wstring(lv->iItem) + L"=" +
               std::to_wstring(((lv->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 0));
        if ((lv->uChanged & LVIF_STATE) && (lv->uNewState & LVIS_SELECTED) &&
            !(lv->uOldState & LVIS_SELECTED))
          Note(L"select" + std::to_wstring(lv->iItem));
      } else if (nh->code == NM_CLICK) {
        Note(L"click");
      }
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(7);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = L"NelvoraE2ETestWindow";
  RegisterClassW(&wc);
  RECT r{0, 0, 576, 255};
  DWORD style = WS_CAPTION | WS_SYSMENU;
  AdjustWindowRect(&r, style, FALSE);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"Проверочное окно - вер.1.2.3.4", style, 100, 100,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, nullptr);
  ShowWindow(w, show);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(w, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return static_cast<int>(m.wParam);
}
